// Zapping on the running channels screen: from the key press to the first frame of the next
// channel drawn in the window, its QML and its one player as the program shows them, on a
// private X server. Streams come from loopback with a 50 ms wait before every answer, as a
// real network has: a live MPEG-TS stream and a live HLS media playlist. The floor is a bare
// libmpv client opening the same address (its first frame). Median of 20 zaps each.
// Targets: 1.0 s for MPEG-TS, 0.8 s for HLS. The MPEG-TS zaps again while a recording of a
// third channel runs (its own connection, paced as live): within 10 % of the zaps without.

#include "bare_mpv_client.h"
#include "bench_support.h"
#include "blocs/content/content_bloc.h"
#include "player/mpv_player.h"
#include "repositories/recording/stream_recorder.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "views/app/app_root.h"
#include "views/app/navigator.h"
#include "views/channels/channels_screen_state.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Registers the program's statically linked QML modules with this executable, so the imports in
// the channels screen's QML resolve when the component is loaded.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

namespace {

using benchsupport::Clock;
using benchsupport::median;

// Every answer from the loopback server waits this long, and slowGuide waits the same, so a guide
// request costs as much as one stream request.
constexpr int kRequestDelayMs = 50;

// The length of each generated stream, also the divisor for the recording's pace: a 6,000,000-byte
// c.ts gives pace=50000 bytes a second.
constexpr int kMediaSeconds = 120;

// Pointers into objects that main owns, set once the screen exists and cleared before the screen
// and window are destroyed.
struct Scene {
    QString mediaDir;
    testsupport::LoopbackMediaServer *server = nullptr;
    QQuickWindow *window = nullptr;
    ChannelsScreenState *state = nullptr;
};
Scene g_scene;
// Keyed by kind name and by name plus " floor"; main reads the medians after all benchmarks have
// run.
std::map<std::string, std::vector<double>> g_samples; // milliseconds

// The pairs BM_Zap switches between: 0 and 1 are MPEG-TS, 2 and 3 HLS. main writes the playlist in
// this order, so channel index i plays kAddresses[i].
const char *const kAddresses[] = {"/live/a.ts", "/live/b.ts", "/hls-live/a/index.m3u8",
                                  "/hls-live/b/index.m3u8"};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop rather than sleeping, so queued signals, timers and frames are handled
// meanwhile.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from the key press to the first frame of `url` on screen; negative on failure.
double zap(int key, const QString &url) {
    MpvPlayer *player = g_scene.state->player();
    QEventLoop loop;
    bool restarted = false;
    bool shown = false;
    // A restart counts only when the player already holds the target url, so a late restart of the
    // previous channel does not end the wait.
    const QMetaObject::Connection first =
        QObject::connect(player, &MpvPlayer::playbackRestarted, &loop,
                         [&] { restarted = player->currentUrl() == url; });
    // Queued, so the check runs on this thread's loop; the first swap after the right restart is
    // taken as the new channel's first frame on screen.
    const QMetaObject::Connection drawn = QObject::connect(
        g_scene.window, &QQuickWindow::frameSwapped, &loop,
        [&] {
            if (restarted) {
                shown = true;
                loop.quit();
            }
        },
        Qt::QueuedConnection);
    // With no frame in 10 s the loop quits with shown still false and the zap returns -1.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The clock starts just before the key press, so the figure covers key handling in QML, the
    // player's open and the drawn frame.
    const Clock::time_point start = Clock::now();
    QTest::keyClick(g_scene.window, Qt::Key(key));
    // If the frame came while the key was handled, running the loop would only wait out the 10 s
    // cap.
    if (!shown)
        loop.exec();
    const double elapsed = msSince(start);
    // The lambdas capture locals by reference; disconnecting here ends them before those locals go
    // away.
    QObject::disconnect(first);
    QObject::disconnect(drawn);
    return shown ? elapsed : -1;
}

void BM_Zap(benchmark::State &state) {
    // range 0 is MPEG-TS, 1 HLS, 2 MPEG-TS with a recording; base picks the pair in kAddresses, 0
    // for both MPEG-TS kinds and 2 for HLS.
    const bool hls = state.range(0) == 1;
    const bool recording = state.range(0) == 2;
    const int base = hls ? 2 : 0;
    const std::string name = hls ? "hls" : recording ? "mpeg-ts recording" : "mpeg-ts";
    StreamRecorder recorder;
    QTemporaryDir out;
    if (recording) {
        // The file's bytes per second, passed as the pace so the recording reads c.ts as fast as
        // it would play live.
        const qint64 rate = QFileInfo(g_scene.mediaDir + "/c.ts").size() / kMediaSeconds;
        recorder.start({.url = g_scene.server->url(QStringLiteral("/live/c.ts?pace=%1").arg(rate)),
                        .path = out.filePath("c.ts"),
                        .maxSeconds = kMediaSeconds});
    }
    // Start on the first channel of the pair, playing.
    g_scene.state->selectChannel(base);
    // Lets the first channel of the pair start and play before the first measured zap.
    settle(2500);
    MpvPlayerOptions options;
    options.headless = true;
    // The floor: a bare libmpv client with the same headless options, opening each url right after
    // the program's zap.
    benchsupport::BareClient bare(options);
    int round = 0;
    for (auto _ : state) {
        // Down to the second of the pair, Up back to the first.
        const bool down = round++ % 2 == 0;
        const QString url = g_scene.server->url(kAddresses[base + (down ? 1 : 0)]);
        // A pause before each zap so the previous channel's startup and the bare client's load are
        // done.
        settle(400);
        const double work = zap(down ? Qt::Key_Down : Qt::Key_Up, url);
        const double floor = bare.load(url);
        // A failure in either ends this benchmark with an error; samples already recorded stay in
        // g_samples.
        if (work < 0 || floor < 0) {
            state.SkipWithError("a channel did not start");
            return;
        }
        g_samples[name].push_back(work);
        g_samples[name + " floor"].push_back(floor);
        // Manual time, so the reported figure is the zap alone, without the bare client's load.
        state.SetIterationTime(work / 1000);
    }
    // Checked after all zaps: the recording must still be running and have written bytes, or the
    // recording figures are marked as failed.
    if (recording && (!recorder.isRecording() || recorder.bytesWritten() == 0))
        state.SkipWithError("the recording did not run through the zaps");
}

// 0: MPEG-TS, 1: HLS, 2: MPEG-TS while a recording runs.
BENCHMARK(BM_Zap)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(20)->Unit(
    benchmark::kMillisecond);

// A guide request on the same network: an empty guide after one wait.
QCoro::Task<catalogue::ProgramGuide> slowGuide(QString, bool) {
    // Waits the same delay a stream request does, then returns a guide that only sets hasListings.
    co_await QCoro::sleepFor(std::chrono::milliseconds(kRequestDelayMs));
    catalogue::ProgramGuide guide;
    guide.hasListings = true;
    co_return guide;
}

// Channels a and b each get an MPEG-TS file and an HLS directory; c is MPEG-TS only, used by the
// recording. On a failure the error is printed and false returned.
bool makeMedia(const QString &dir) {
    QString error;
    for (const char *name : {"a", "b"}) {
        if (!testsupport::makeMpegTs(dir + "/" + name + ".ts", kMediaSeconds, &error) ||
            !testsupport::makeHls(dir + "/" + name, kMediaSeconds, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
    }
    if (!testsupport::makeMpegTs(dir + "/c.ts", kMediaSeconds, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    // Always starts a private X server, whether or not DISPLAY is set.
    if (!display.start({1280, 720})) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(display.error()));
        return 1;
    }
    testsupport::PrivateSessionBus bus;
    bus.start();
    // The graphics API must be chosen before the application object exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    if (!makeMedia(dir.path()))
        return 1;
    // An M3U playlist of four channels in group Bench, named by names[i] and pointing at
    // kAddresses[i].
    QByteArray list = "#EXTM3U\n";
    testsupport::LoopbackMediaServer server(dir.path());
    if (!server.start())
        return 1;
    const char *const names[] = {"TS One", "TS Two", "HLS One", "HLS Two"};
    for (int i = 0; i < 4; ++i)
        list += QByteArray("#EXTINF:-1 tvg-name=\"") + names[i] + "\" group-title=\"Bench\"," +
                names[i] + "\n" + server.url(QString::fromLatin1(kAddresses[i])).toUtf8() + "\n";
    QFile file(dir.filePath("list.m3u"));
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
        return 1;
    file.close();
    // Set after the files are written; from here every answer waits, the playlist download
    // included.
    server.setRequestDelay(kRequestDelayMs);

    AppConfig::instance().localDataPath = dir.filePath("localData");
    // The content is read as an M3U playlist from the url given to loadContents.
    AppConfig::instance().isM3u = true;
    QCoro::waitFor(setUpServices());
    if (!QCoro::waitFor(service<StorageRepository>().initCoreStorage()) ||
        !QCoro::waitFor(service<StorageRepository>().initDataStroage("bench")))
        return 1;
    ContentBloc *content = AppRoot::instance()->blocs().content;
    content->loadContents(server.url("/list.m3u"));
    // Polls in 50 ms steps with no time limit until the playlist is loaded.
    while (content->state().status != ContentProcessStatus::LOADED)
        settle(50);

    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent frame(&engine);
    // A bare 1280x720 QML window that hosts the screen.
    frame.setData("import QtQuick\nWindow { width: 1280; height: 720; visible: true }",
                  QUrl("qrc:/bench_window.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(frame.create()));
    QQmlComponent component(&engine, Navigator::urlFor("ChannelsScreen"));
    // Created with the window's content item as its parent from the start, so it is part of the
    // scene when it completes.
    std::unique_ptr<QQuickItem> screen(
        window ? qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                     {{"parent", QVariant::fromValue<QObject *>(window->contentItem())}}))
               : nullptr);
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    screen->setSize(window->size());
    testsupport::keepGlDriversLoaded();
    // The screen's state comes from its screenState property; zap and BM_Zap reach the player and
    // channel selection through it.
    g_scene = {dir.path(), &server, window.get(),
               screen->property("screenState").value<ChannelsScreenState *>()};
    // Guide requests go to slowGuide instead of a provider, costing one network wait each.
    g_scene.state->setGuideSource(slowGuide);
    // Lets the screen load and draw before keys are sent.
    settle(3000);
    // The keys act in the channel column.
    QTest::keyClick(window.get(), Qt::Key_Right);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Targets per kind; a kind filtered out of the run has no samples and is skipped. The
    // recording kind is compared separately below.
    for (const auto &[key, target] : {std::pair{"mpeg-ts", 1000}, std::pair{"hls", 800}}) {
        if (!g_samples.contains(key))
            continue;
        const double work = median(g_samples[key]);
        const double floor = median(g_samples[std::string(key) + " floor"]);
        std::printf("zap %s on the channels screen (%d ms per request), key press to first frame "
                    "on screen: median %.0f ms of %zu (target <= %d ms); bare libmpv client open "
                    "to first frame %.0f ms: ratio %.2f\n",
                    key, kRequestDelayMs, work, g_samples[key].size(), target, floor, work / floor);
    }
    // Printed only when both MPEG-TS kinds ran; the ratio is judged against 1.10.
    if (g_samples.contains("mpeg-ts") && g_samples.contains("mpeg-ts recording")) {
        const double without = median(g_samples["mpeg-ts"]);
        const double with = median(g_samples["mpeg-ts recording"]);
        std::printf("zap mpeg-ts while a recording of another channel runs: median %.0f ms of %zu; "
                    "without it %.0f ms: ratio %.2f (target <= 1.10)\n",
                    with, g_samples["mpeg-ts recording"].size(), without, with / without);
    }
    // Torn down in order: the scene's pointers first, the screen before its window, then the app
    // root and services.
    g_scene = {};
    screen.reset();
    window.reset();
    AppRoot::instance()->shutDown();
    ServiceRegistry::instance().clear();
    return 0;
}
