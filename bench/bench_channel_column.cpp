// The channels screen's column with the channels of a large provider (30,000 channels in 300
// categories): building the screen's lists from the content state, filtering by a category and
// by one search letter, each against one plain scan of the channel list (the least any filter
// must do). Target: each at most one frame (16 ms).

#include "bench_support.h"
#include "blocs/content/content_bloc.h"
#include "catalogue_data.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "views/channels/channels_screen_state.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using benchsupport::Clock;
using benchsupport::median;

// The content state with the catalogue put into it as a load would.
class LoadedContentBloc : public ContentBloc {
public:
    // Takes its repositories from the service registry, so `setUpServices` must have run first, as
    // `main` does.
    LoadedContentBloc()
        : ContentBloc(service<ContentRepository>(), service<PlayerRepository>(),
                      service<StorageRepository>()) {}
    void load(std::vector<CategoryPtr> categories, std::vector<ChannelPtr> channels) {
        // Publishes a LOADED state holding the lists with no category or channel selected (-1), as
        // a finished load would.
        publish(state().copyWith(ContentProcessStatus::LOADED,
                                 {.channelCategories = makeSharedList(std::move(categories)),
                                  .channels = makeSharedList(std::move(channels)),
                                  .selectedChannelCategoryIndex = -1,
                                  .selectedChannelIndex = -1}));
    }
    // A search text arriving, as the content state publishes it after its pause.
    void searched(const QString &text) {
        // The screen state reacts to this publish, so the time of the call includes its filtering.
        publish(state().copyWith(ContentProcessStatus::SEARCHED, {.searchTitle = text}));
    }
};

// Set in `main` before the run and cleared before the registry is cleared.
LoadedContentBloc *g_bloc = nullptr;
// Keys are "build", "category" and "search", each paired with the same key plus " floor".
std::map<std::string, std::vector<double>> g_samples; // milliseconds
// Kept apart from the samples because the first letter also builds the search index.
double g_firstSearch = 0;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: one pass over the channel list comparing each category id.
double scanOnce(std::string_view categoryId) {
    // The floor: one comparison per channel, with the hit count kept alive through
    // `DoNotOptimize`.
    const Clock::time_point start = Clock::now();
    std::size_t hits = 0;
    for (const ChannelPtr &channel : *g_bloc->state().channels)
        hits += channel->categoryId() == categoryId;
    benchmark::DoNotOptimize(hits);
    return msSince(start);
}

// Stores the work and its floor under paired keys. It reports the work alone as the iteration
// time, converting milliseconds to seconds.
void record(benchmark::State &state, const std::string &key, double work, double floor) {
    g_samples[key].push_back(work);
    g_samples[key + " floor"].push_back(floor);
    state.SetIterationTime(work / 1000);
}

void BM_Build(benchmark::State &state) {
    for (auto _ : state) {
        // Called before the clock starts, so its cost stays outside the timed build.
        g_bloc->selectChannel(true, -1);
        const Clock::time_point start = Clock::now();
        auto screen = std::make_unique<ChannelsScreenState>();
        // The guide source returns an empty guide at once, so the build waits on no guide data.
        screen->setGuideSource([](QString, bool) -> QCoro::Task<catalogue::ProgramGuide> {
            co_return catalogue::ProgramGuide{};
        });
        screen->setContentBloc(g_bloc);
        const double work = msSince(start);
        benchmark::DoNotOptimize(screen->channels()->count());
        // The floor is measured after the work, scanning for the id "all".
        record(state, "build", work, scanOnce("all"));
    }
}

void BM_FilterByCategory(benchmark::State &state) {
    auto screen = std::make_unique<ChannelsScreenState>();
    screen->setContentBloc(g_bloc);
    int round = 0;
    for (auto _ : state) {
        // A real category (the virtual ones come first), then "all" again.
        const int position = 3 + (round++ % 200);
        const Clock::time_point start = Clock::now();
        screen->selectCategory(position);
        const double work = msSince(start);
        benchmark::DoNotOptimize(screen->channels()->count());
        // The floor scans for the id of the category just selected.
        record(state, "category", work, scanOnce(screen->selectedCategory()->id()));
        // Going back to "all" makes each timed selection start from the full list.
        screen->selectCategory(1);
    }
}

void BM_FilterBySearchLetter(benchmark::State &state) {
    auto screen = std::make_unique<ChannelsScreenState>();
    screen->setContentBloc(g_bloc);
    screen->selectCategory(1); // "all": the longest list
    const QString letters = QStringLiteral("aeiorstn");
    int round = 0;
    for (auto _ : state) {
        // Cycles the eight letters one at a time: round 0 gives "a" and round 8 gives "a" again.
        const QString letter = letters.mid(round % letters.size(), 1);
        const Clock::time_point start = Clock::now();
        g_bloc->searched(letter);
        const double work = msSince(start);
        if (round++ == 0)
            g_firstSearch = work; // the search index is made with the first letter
        benchmark::DoNotOptimize(screen->channels()->count());
        record(state, "search", work, scanOnce("all"));
        // Clearing the search means every letter filters the full "all" list again.
        g_bloc->searched(QString());
    }
}

// A fixed 40 samples per benchmark, timed by hand.
void samples(benchmark::internal::Benchmark *benchmark) {
    benchmark->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Build)->Apply(samples);
BENCHMARK(BM_FilterByCategory)->Apply(samples);
BENCHMARK(BM_FilterBySearchLetter)->Apply(samples);

} // namespace

int main(int argc, char **argv) {
    // The offscreen platform lets the Qt GUI application start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // Keeps the boxes in the temporary directory, so a run leaves no data behind.
    AppConfig::instance().localDataPath = dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    if (!QCoro::waitFor(service<StorageRepository>().initCoreStorage()) ||
        !QCoro::waitFor(service<StorageRepository>().initDataStroage("bench")))
        return 1;

    const benchdata::Catalogue catalogue = benchdata::makeCatalogue();
    simdjson::dom::parser parser;
    // Gives each virtual category title back unchanged.
    const auto fallback = [](const QString &, const QString &text) { return text; };
    auto categories =
        catalogue::readCategories(parser, catalogue::JsonText::of(catalogue.channelCategories),
                                  ContentsType::channel,
                                  catalogue::providerVirtualTitles(ContentsType::channel, fallback))
            .records;
    auto channels =
        catalogue::readChannels(parser, catalogue::JsonText::of(catalogue.channels), History())
            .records;
    // Taken before the list is moved into the bloc.
    const std::size_t channelCount = channels.size();
    LoadedContentBloc bloc;
    bloc.load(std::move(categories), std::move(channels));
    g_bloc = &bloc;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto &[key, what] : {std::pair{"build", "building the lists"},
                                    std::pair{"category", "filtering by a category"},
                                    std::pair{"search", "filtering by a search letter"}}) {
        if (!g_samples.contains(key))
            continue;
        // The work and floor medians are taken separately, and the ratio printed is theirs.
        const double work = median(g_samples[key]);
        const double floor = median(g_samples[std::string(key) + " floor"]);
        std::printf("channel column, %zu channels: %s median %.2f ms (target <= 16 ms), one scan "
                    "of the channel list %.3f ms: ratio %.1f\n",
                    channelCount, what, work, floor, work / floor);
    }
    if (g_firstSearch > 0)
        std::printf("channel column, %zu channels: the first search letter (making the search "
                    "index) %.2f ms (target <= 16 ms)\n",
                    channelCount, g_firstSearch);
    // Cleared before the registry's services are released, so no global points at a bloc built on
    // them.
    g_bloc = nullptr;
    ServiceRegistry::instance().clear();
    return 0;
}
