// The guide grid over 1,000 channels with ten days of programmes each (half-hour and hour-long
// programmes, about 370 a channel), read from provider-style replies by the real reader. Each
// figure is printed with its ratio to a floor measured in the same run, under the same load:
//   opening the grid screen, scrolling a screen of rows (Page Down) and a day of time: the
//       step plus the next frame's QML work on the UI thread (from QQuickWindow's afterAnimating
//       to afterSynchronizing), against the next frame's QML work after moving a plain
//       rectangle (target: within one frame, 16 ms)
//   memory: the resident set added by the grid's data once every row's guide is held (all
//       1,000 channels fetched), against the replies' own text size (target: under 100 MB)
//
// Needs an X server with OpenGL (a private Xvfb is started when DISPLAY is unset).

#include "blocs/content/content_bloc.h"
#include "frame_meter.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/virtual_display.h"
#include "views/app/navigator.h"
#include "views/channels/guide_screen_state.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchsupport::FrameMeter;
using benchsupport::median;
using benchsupport::wait;

constexpr int kChannels = 1000;
constexpr int kDays = 10;

class LoadedContentBloc : public ContentBloc {
public:
    LoadedContentBloc(std::vector<CategoryPtr> categories, std::vector<ChannelPtr> channels)
        : ContentBloc(service<ContentRepository>(), service<PlayerRepository>(),
                      service<StorageRepository>()) {
        publish(state().copyWith(ContentProcessStatus::LOADED,
                                 {.channelCategories = makeSharedList(std::move(categories)),
                                  .channels = makeSharedList(std::move(channels)),
                                  .selectedChannelCategoryIndex = 0}));
    }
};

// The provider's wall clock, which the reader takes for the programme's time.
std::string wall(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

// A channel's guide reply as a provider sends it: ten days around now, titles and descriptions
// in Base64, programmes of 30 or 60 minutes.
std::string guideReply(int channel, qint64 from) {
    std::string json = R"({"epg_listings":[)";
    qint64 t = from;
    int i = 0;
    while (t < from + kDays * 86400) {
        const qint64 length = (i + channel) % 3 == 0 ? 1800 : 3600;
        const QByteArray title =
            QStringLiteral("Programme %1 of channel %2").arg(i).arg(channel).toUtf8().toBase64();
        const QByteArray about = QByteArray("What happens in this programme, told in a sentence "
                                            "or two as guides do.")
                                     .toBase64();
        if (i)
            json += ',';
        json += R"({"id":")" + std::to_string(channel * 10000 + i) + R"(","title":")" +
                title.toStdString() + R"(","description":")" + about.toStdString() +
                R"(","start":")" + wall(t) + R"(","end":")" + wall(t + length) +
                R"(","start_timestamp":")" + std::to_string(t) + R"(","stop_timestamp":")" +
                std::to_string(t + length) + R"(","has_archive":)" +
                (t < from + 7 * 86400 ? "1" : "0") + "}";
        t += length;
        ++i;
    }
    json += "]}";
    return json;
}

void print(const char *what, const std::vector<double> &work, const std::vector<double> &floor) {
    const double m = median(work), f = median(floor);
    std::printf("%s: step + next frame's QML work median %.2f ms (worst %.2f ms, %zu runs); "
                "plain rectangle frame %.2f ms: ratio %.1f (target <= 16 ms) %s\n",
                what, m, *std::max_element(work.begin(), work.end()), work.size(), f,
                m / std::max(f, 1e-3), m <= 16 ? "PASS" : "FAIL");
}

} // namespace

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        display.start({1280, 720});
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // as the program
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("guide grid: no X server (%s)\n", qPrintable(display.error()));
        return 0;
    }
    QTemporaryDir dir;
    AppConfig::instance().localDataPath = dir.filePath(QStringLiteral("localData"));
    QCoro::waitFor(setUpServices());
    StorageRepository &storage = service<StorageRepository>();
    if (!QCoro::waitFor(storage.initCoreStorage()) ||
        !QCoro::waitFor(storage.initDataStroage(QStringLiteral("bench")))) {
        std::printf("cannot open the boxes\n");
        return 1;
    }

    std::vector<ChannelPtr> channels;
    for (int i = 1; i <= kChannels; ++i)
        channels.push_back(
            fixture::record<ChannelModel>({{"stream_id", QString::number(i)},
                                           {"category_id", "1"},
                                           {"name", QStringLiteral("Channel %1").arg(i)},
                                           {"tv_archive", 1}}));
    LoadedContentBloc bloc({fixture::category("all", "all"), fixture::category("1", "Everything")},
                           channels);

    // The replies are made before anything is measured; the reader runs as the grid asks.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 from = now - 7 * 86400;
    std::vector<std::string> replies;
    std::size_t replyBytes = 0;
    for (int i = 1; i <= kChannels; ++i) {
        replies.push_back(guideReply(i, from));
        replyBytes += replies.back().size();
    }
    // As the repository does: the reply read on a worker, its result taken on the UI thread.
    std::atomic<std::size_t> programmes = 0;
    const auto source = [&](QString channelId,
                            bool isOnlyReply) -> QCoro::Task<catalogue::ProgramGuide> {
        const std::string *text = &replies[std::size_t(channelId.toInt() - 1)];
        QFuture<catalogue::ProgramGuide> reading = QtConcurrent::run([text, isOnlyReply] {
            simdjson::dom::parser parser;
            return catalogue::readPrograms(parser, catalogue::JsonText::of(*text), 0,
                                           QDateTime::currentSecsSinceEpoch(), isOnlyReply);
        });
        catalogue::ProgramGuide guide = co_await reading;
        programmes += guide.programs.size();
        co_return guide;
    };

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQuickItem plain(window.contentItem());
    plain.setSize({100, 100});
    FrameMeter meter(&window);
    wait(500);

    const auto floorFrame = [&] {
        return meter.measure([&] { plain.setX(plain.x() > 0 ? 0 : 10); }).total();
    };
    std::vector<double> openWork, openFloor;
    std::unique_ptr<QQuickItem> screen;
    GuideScreenState *state = nullptr;
    QQmlComponent component(&engine, Navigator::urlFor(QStringLiteral("GuideScreen")));
    if (component.isError()) {
        std::printf("cannot load the grid: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    for (int run = 0; run < 8; ++run) {
        screen.reset();
        wait(200);
        openFloor.push_back(floorFrame());
        wait(100);
        openWork.push_back(meter
                               .measure([&] {
                                   QObject *made = component.beginCreate(engine.rootContext());
                                   state = made->findChild<GuideScreenState *>();
                                   state->setContentBloc(&bloc);
                                   state->setGuideSource(source);
                                   screen.reset(qobject_cast<QQuickItem *>(made));
                                   screen->setParentItem(window.contentItem());
                                   screen->setSize({1280, 720});
                                   component.completeCreate();
                               })
                               .total());
    }
    print("opening the grid (1,000 channels, rows in view fetched and read)", openWork, openFloor);

    // Page Down reaches rows never shown (their guides are fetched and read on workers in the
    // same moments, on this machine's cores); Page Up returns over rows already held.
    std::vector<double> pageWork, pageFloor, backWork, backFloor, dayWork, dayFloor;
    for (int run = 0; run < 8; ++run) {
        wait(150);
        pageFloor.push_back(floorFrame());
        wait(150);
        pageWork.push_back(
            meter.measure([&] { state->handleKeyboard(Qt::Key_PageDown, false); }).total());
        wait(150);
        dayFloor.push_back(floorFrame());
        wait(150);
        const qint64 day = run % 2 ? -86400 : 86400;
        dayWork.push_back(meter.measure([&] { state->scrollTime(day); }).total());
    }
    for (int run = 0; run < 8; ++run) {
        wait(150);
        backFloor.push_back(floorFrame());
        wait(150);
        backWork.push_back(
            meter.measure([&] { state->handleKeyboard(Qt::Key_PageUp, false); }).total());
    }
    print("a screen of new rows (Page Down)", pageWork, pageFloor);
    print("a screen of rows already fetched (Page Up)", backWork, backFloor);
    print("a day of time", dayWork, dayFloor);

    // Every row's guide held: page through the whole list.
    screen.reset();
    malloc_trim(0);
    wait(300);
    const long before = benchsupport::statusKb("VmRSS");
    QObject *made = component.beginCreate(engine.rootContext());
    state = made->findChild<GuideScreenState *>();
    state->setContentBloc(&bloc);
    state->setGuideSource(source);
    GuideScreenState::clearCache();
    programmes = 0;
    screen.reset(qobject_cast<QQuickItem *>(made));
    screen->setParentItem(window.contentItem());
    screen->setSize({1280, 720});
    component.completeCreate();
    while (state->selectedRow() < kChannels - 1) {
        state->handleKeyboard(Qt::Key_PageDown, false);
        QCoreApplication::processEvents();
    }
    while (state->rowState(kChannels - 1) == GuideScreenState::RowState::Waiting)
        wait(50);
    wait(300);
    malloc_trim(0);
    const long after = benchsupport::statusKb("VmRSS");
    const double mb = double(after - before) / 1024;
    std::printf("memory: every row's guide held (%d channels, %zu programmes, %.1f MB of reply "
                "text): %.1f MB added, ratio %.2f to the text (target < 100 MB) %s\n",
                kChannels, programmes.load(), double(replyBytes) / 1e6, mb,
                mb / (double(replyBytes) / 1048576), mb < 100 ? "PASS" : "FAIL");
    screen.reset();
    return 0;
}
