// From starting the program to the first frame of its home screen, with a large provider's
// catalogue (30,000 channels, 100,000 movies, 20,000 series: 150,000 items) fresh in the
// playlist's cache, the playlist service and the provider answering on loopback: the real
// executable on a private X server, timed by its own diagnostic lines.
//   home: start to the home screen's first frame (target at most 2 s on this machine)
//   floor: start to the splash screen's first frame in the same run (the program's own start,
//       before any catalogue), and the ratio of the two

#include "bench_support.h"
#include "catalogue_data.h"
#include "repositories/content/content_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "support/playlist_service_peer.h"
#include "support/program_driver.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using benchsupport::median;

constexpr double kTargetMs = 2000;
constexpr int kGiveUpMs = 60000;
constexpr const char *kKeys[] = {
    "saved-movie-categories", "saved-series-categories", "saved-channel-categories", "saved-movies",
    "saved-series",           "saved-channels"};

QString g_home;
QString g_env;
std::vector<double> g_homeMs, g_splashMs;
bool g_failed = false;

// The milliseconds from start until `line` was logged, or -1 when it never was.
double waitForLine(testsupport::ProgramRun &program, const QElapsedTimer &clock,
                   const QByteArray &line) {
    QDeadlineTimer deadline(kGiveUpMs);
    // Sleeps until the program writes a line or a peer is asked: a polling loop here would
    // take one of the machine's cores from the program it measures.
    QTimer wake;
    wake.start(50);
    while (!program.logged(line)) {
        if (deadline.hasExpired() || !program.running())
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_StartToHome(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        testsupport::ProgramRun program(QStringLiteral(QUORVEL_BIN), g_home, g_env);
        // Until started, the process does not count as running.
        if (!program.started()) {
            std::fprintf(stderr, "the program did not start\n");
            g_failed = true;
            state.SkipWithError("the program did not start");
            break;
        }
        const double splash = waitForLine(program, clock, "frame SplashScreen");
        const double home = waitForLine(program, clock, "frame HomeScreen");
        if (splash < 0 || home < 0) {
            std::fprintf(stderr, "the home screen did not come:\n%s\n", program.log().constData());
            g_failed = true;
            state.SkipWithError("the home screen did not come");
            break;
        }
        g_splashMs.push_back(splash);
        g_homeMs.push_back(home);
        state.SetIterationTime(home / 1000);
    }
}
BENCHMARK(BM_StartToHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The playlist's box with the six replies cached this hour, so the start reads them.
bool seedCache(const QString &dataDir, const benchdata::Catalogue &catalogue) {
    AppConfig::instance().localDataPath = dataDir;
    StorageRepository storage;
    if (!QCoro::waitFor(storage.initCoreStorage()) ||
        !QCoro::waitFor(storage.initDataStroage(QStringLiteral("1")))) {
        std::fprintf(stderr, "cannot open the boxes: %s\n", qPrintable(storage.lastError()));
        return false;
    }
    const auto texts = catalogue.all();
    for (std::size_t i = 0; i < texts.size(); ++i)
        storage.saveStringBytes(QString::fromLatin1(kKeys[i]), *texts[i]);
    storage.saveStringData(QString::fromLatin1(ContentRepository::kUpdateDateKey),
                           QDateTime::currentDateTime().toString(
                               QString::fromLatin1(ContentRepository::kUpdateDateFormat)));
    storage.flush();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (!display.start({1280, 720})) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(display.error()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir home;
    g_home = home.path();
    const benchdata::Catalogue catalogue = benchdata::makeCatalogue();
    if (!seedCache(home.filePath(QStringLiteral("data/quorvel/localData")), catalogue))
        return 1;

    const AppConfig &config = AppConfig::instance();
    testsupport::XtreamProviderPeer provider;
    testsupport::PlaylistServicePeer service(config.scramblerAlphabet, config.playlistServicePath);
    if (!provider.listen() || !service.listen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    testsupport::PlaylistServicePeer::Scenario scenario;
    scenario.languages = R"([{"code":"en","name":"English","words":{}}])";
    scenario.urls =
        QJsonDocument(QJsonArray{QJsonObject{
                          {"id", 1}, {"name", "Provider"}, {"url", provider.playlistAddress()}}})
            .toJson(QJsonDocument::Compact);
    service.setScenario(scenario);
    g_env = testsupport::ProgramRun::writeEnv(g_home, service.baseUrl());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed || g_homeMs.empty())
        return 1;

    const double homeMs = median(g_homeMs);
    const double splashMs = median(g_splashMs);
    std::printf("Start to the home screen's first frame, %d items in the cache: %.0f ms "
                "(target at most %.0f ms) %s\n",
                benchdata::kChannels + benchdata::kMovies + benchdata::kSeries, homeMs, kTargetMs,
                homeMs <= kTargetMs ? "PASS" : "FAIL");
    std::printf("Floor, start to the splash screen's first frame: %.0f ms; ratio %.2f (medians "
                "of %zu starts, %.1f MB of JSON cached)\n",
                splashMs, homeMs / splashMs, g_homeMs.size(), double(catalogue.bytes()) / 1e6);
    return 0;
}
