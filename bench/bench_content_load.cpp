// LoadContents of a large provider's catalogue (30,000 channels, 100,000 movies, 20,000 series,
// about 60 MB of JSON) through the content state, while a 10 ms heartbeat timer runs on the UI
// thread: from the playlist's cache, and fetched from a loopback provider (served from a thread
// of its own) and cached.
//   heartbeat: the worst lateness of a tick over all loads (target: never late by more than
//       50 ms), the UI thread staying free while the records are built on a worker
//   load time: from loadContents to LOADED, against building the same records directly on one
//       thread with one reused parser (the floor), paired run by run

#include "bench_support.h"
#include "blocs/content/content_bloc.h"
#include "catalogue_data.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/xtream_provider_peer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace catalogue;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::msBetween;

namespace {

constexpr auto kHeartbeat = std::chrono::milliseconds(10);
constexpr const char *kKeys[] = {
    "saved-movie-categories", "saved-series-categories", "saved-channel-categories", "saved-movies",
    "saved-series",           "saved-channels"};

benchdata::Catalogue *g_catalogue = nullptr;
ContentBloc *g_bloc = nullptr;
ContentRepository *g_content = nullptr;

struct Figures {
    std::vector<double> loads, floors, ratios;
    double worstLateMs = 0;
    int ticks = 0;
};
Figures g_figures[2]; // from the cache, from the provider

// The records of the six texts built directly, as a load would without the state container.
std::size_t buildDirectly(simdjson::dom::parser &parser) {
    const benchdata::Catalogue &c = *g_catalogue;
    const VirtualTitles titles{"Recently Viewed", "ALL", "Favorites"};
    const History none;
    std::size_t records = 0;
    records += readCategories(parser, JsonText::of(c.movieCategories), ContentsType::movie, titles)
                   .records.size();
    records +=
        readCategories(parser, JsonText::of(c.seriesCategories), ContentsType::series, titles)
            .records.size();
    records +=
        readCategories(parser, JsonText::of(c.channelCategories), ContentsType::channel, titles)
            .records.size();
    records +=
        readContents(parser, JsonText::of(c.movies), ContentsType::movie, none).records.size();
    records +=
        readContents(parser, JsonText::of(c.series), ContentsType::series, none).records.size();
    records += readChannels(parser, JsonText::of(c.channels), none).records.size();
    return records;
}

// One load through the state container with the heartbeat running; the worst lateness of a tick.
double loadWithHeartbeat(Figures &figures) {
    QEventLoop loop;
    QObject context;
    QObject::connect(g_bloc, &BlocBase::stateChanged, &context, [&] {
        if (g_bloc->state().status == ContentProcessStatus::LOADED)
            loop.quit();
    });
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kHeartbeat);
    Clock::time_point last = Clock::now();
    double worst = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, &context, [&] {
        const Clock::time_point now = Clock::now();
        worst = std::max(worst, msBetween(last, now) - double(kHeartbeat.count()));
        last = now;
        ++figures.ticks;
    });
    heartbeat.start();
    g_bloc->loadContents();
    loop.exec();
    // The wait since the last tick counts too.
    worst = std::max(worst, msBetween(last, Clock::now()) - double(kHeartbeat.count()));
    return worst;
}

void BM_LoadContents(benchmark::State &state) {
    const bool fromProvider = state.range(0) == 1;
    Figures &figures = g_figures[state.range(0)];
    simdjson::dom::parser parser;
    std::size_t records = 0;
    for (auto _ : state) {
        if (fromProvider)
            g_content->clearLocalContentsData(); // every catalogue is fetched and cached again
        const auto start = Clock::now();
        records = buildDirectly(parser);
        const auto floorDone = Clock::now();
        const double late = loadWithHeartbeat(figures);
        const auto done = Clock::now();
        figures.worstLateMs = std::max(figures.worstLateMs, late);
        figures.floors.push_back(msBetween(start, floorDone));
        figures.loads.push_back(msBetween(floorDone, done));
        figures.ratios.push_back(figures.loads.back() / figures.floors.back());
        state.SetIterationTime(figures.loads.back() / 1000);
    }
    const ContentState &loaded = g_bloc->state();
    state.counters["records"] = double(records);
    state.counters["movies"] = double(loaded.movies->size());
    state.counters["worst_late_ms"] = figures.worstLateMs;
}
BENCHMARK(BM_LoadContents)
    ->ArgName("fromProvider")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// The provider on a thread of its own, so that serving 60 MB does not count against the UI
// thread being measured.
class ProviderThread {
public:
    explicit ProviderThread(const benchdata::Catalogue &catalogue) {
        m_peer.run([&] {
            testsupport::XtreamProviderPeer &peer = m_peer.object();
            const char *actions[] = {"get_vod_categories",  "get_series_categories",
                                     "get_live_categories", "get_vod_streams",
                                     "get_series",          "get_live_streams"};
            const auto texts = catalogue.all();
            for (std::size_t i = 0; i < texts.size(); ++i)
                peer.setAction(QString::fromLatin1(actions[i]),
                               testsupport::HttpReply::json(*texts[i]));
            peer.listen();
            m_baseUrl = peer.baseUrl();
        });
    }
    QString baseUrl() const { return m_baseUrl; }

private:
    benchsupport::OnOwnThread<testsupport::XtreamProviderPeer> m_peer;
    QString m_baseUrl;
};

} // namespace
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    AppConfig::instance().localDataPath = dir.path();
    StorageRepository storage;
    if (!QCoro::waitFor(storage.initCoreStorage()) ||
        !QCoro::waitFor(storage.initDataStroage(QStringLiteral("bench")))) {
        std::fprintf(stderr, "cannot open the boxes: %s\n", qPrintable(storage.lastError()));
        return 1;
    }
    benchdata::Catalogue catalogue = benchdata::makeCatalogue();
    g_catalogue = &catalogue;
    // The playlist's cache, refreshed this hour: every load reads it and asks no provider.
    const auto texts = catalogue.all();
    for (std::size_t i = 0; i < texts.size(); ++i)
        storage.saveStringBytes(QString::fromLatin1(kKeys[i]), *texts[i]);
    storage.saveStringData(QString::fromLatin1(ContentRepository::kUpdateDateKey),
                           QDateTime::currentDateTime().toString(
                               QString::fromLatin1(ContentRepository::kUpdateDateFormat)));
    storage.flush();

    ProviderThread provider(catalogue);
    AppConfig &config = AppConfig::instance();
    config.providerHost = provider.baseUrl();
    config.providerUsername = QStringLiteral("user");
    config.providerPassword = QStringLiteral("pass");

    UtilRepository util(storage);
    PlayerRepository player(storage);
    ContentRepository content(HttpClient(), storage, util);
    g_content = &content;
    ContentBloc bloc(content, player, storage);
    g_bloc = &bloc;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char *cases[] = {"from the cache", "fetched and cached"};
    for (int i = 0; i < 2; ++i) {
        const Figures &f = g_figures[i];
        if (f.loads.empty())
            continue;
        std::printf("LoadContents %s: worst heartbeat lateness %.1f ms over %d ticks of %d ms "
                    "(target at most 50 ms) %s\n",
                    cases[i], f.worstLateMs, f.ticks, int(kHeartbeat.count()),
                    f.worstLateMs <= 50 ? "PASS" : "FAIL");
        std::printf("LoadContents %s: load %.1f ms, floor (records built directly on one "
                    "thread) %.1f ms, ratio %.2f (medians of %zu loads, %.1f MB of JSON)\n",
                    cases[i], median(f.loads), median(f.floors), median(f.ratios), f.loads.size(),
                    double(catalogue.bytes()) / 1e6);
    }
    return 0;
}
