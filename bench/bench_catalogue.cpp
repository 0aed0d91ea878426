// Catalogue benchmarks. Each target prints its ratio to a floor measured in the same run: each
// iteration times the floor and then the measured work on the same bytes, and the figures are
// medians over the iterations (the ratio the median of the iterations' ratios), which keeps
// them steady on a shared machine.
//   catalogue from cache: the six player-API replies of a large provider (30,000 channels,
//       100,000 movies, 20,000 series, about 60 MB of JSON) parsed and built into records,
//       against simdjson parsing the same bytes alone with a reused parser (target: at most 3);
//       its peak memory, measured in a child process (target: at most 3 times the JSON bytes)
//   parseM3U: 200,000 entries (about 45 MB) against counting its lines with memchr
//       (target: at most 30)
//   merging sources: 200,000 live entries of which a quarter repeat an earlier channel (by
//       tvg-id, or by title where there is none) folded into channels, against reading the
//       list without the fold (target: at most 0.2, the fold adds at most 20 %)
//   title search: lower-cased "contains" over the 150,000 titles, per keystroke
//       (target: at most 5 ms); floor: memchr over the same bytes

#include "bench_support.h"
#include "catalogue_data.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/channel_sources.h"
#include "repositories/content/m3u_parser.h"
#include "repositories/content/title_index.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

using namespace catalogue;

namespace {

constexpr int kM3uEntries = 200'000;
const char *const kKeystrokes[] = {"l", "lo", "los", "lost", "lost ", "lost w"};
constexpr const char *kFileNames[] = {
    "movie-categories", "series-categories", "channel-categories", "movies", "series", "channels"};

benchdata::Catalogue *g_catalogue = nullptr;
QByteArray *g_m3u = nullptr;
TitleIndex *g_titleIndex = nullptr;
std::string *g_titleBytes = nullptr;
std::vector<std::string_view> *g_titles = nullptr;

struct Histories {
    History movies, series, channels;
    M3uHistory m3u;
};

// What a user of such a provider has collected: favourites, history, resume points.
Histories makeHistories() {
    Histories h;
    for (int i = 0; i < 300; ++i) {
        h.movies.addFavorite(std::to_string(200000 + i * 37));
        h.movies.addWatched(std::to_string(200000 + i * 91));
        h.series.addFavorite(std::to_string(300000 + i * 13));
        h.channels.addFavorite(std::to_string(100000 + i * 29));
        h.m3u.channels.addFavorite(std::to_string(i * 17));
        h.m3u.movies.addWatched(std::to_string(i * 23));
    }
    for (int i = 0; i < 100; ++i)
        h.movies.addProgress(std::to_string(200000 + i * 101), 0.5);
    return h;
}

const Histories &histories() {
    static const Histories h = makeHistories();
    return h;
}

struct Loaded {
    ListReply<CategoryModel> movieCategories, seriesCategories, channelCategories;
    ListReply<ContentModel> movies, series;
    ListReply<ChannelModel> channels;
};

// One load from the cached texts, in the content state's order, with one parser.
Loaded load(simdjson::dom::parser &parser, const benchdata::Catalogue &c) {
    const VirtualTitles movieTitles{"Resume to Watch", "ALL", "Favorites"};
    const VirtualTitles otherTitles{"Recently Viewed", "ALL", "Favorites"};
    const Histories &h = histories();
    Loaded l;
    l.movieCategories =
        readCategories(parser, JsonText::of(c.movieCategories), ContentsType::movie, movieTitles);
    l.seriesCategories =
        readCategories(parser, JsonText::of(c.seriesCategories), ContentsType::series, otherTitles);
    l.channelCategories = readCategories(parser, JsonText::of(c.channelCategories),
                                         ContentsType::channel, otherTitles);
    l.movies = readContents(parser, JsonText::of(c.movies), ContentsType::movie, h.movies);
    l.series = readContents(parser, JsonText::of(c.series), ContentsType::series, h.series);
    l.channels = readChannels(parser, JsonText::of(c.channels), h.channels);
    return l;
}

using benchsupport::Clock;
using benchsupport::msBetween;

// Times of a measured piece of work and of its floor, paired run by run. The ratio is the
// median of the runs' ratios: each pair ran under the same load of the machine.
struct Best {
    std::vector<double> floors, works, ratios;
    int runs = 0;
    double floor = 0, work = 0, ratio = 0; // medians, after finish()

    void add(benchmark::State &state, Clock::time_point start, Clock::time_point floorDone,
             Clock::time_point workDone) {
        floors.push_back(msBetween(start, floorDone));
        works.push_back(msBetween(floorDone, workDone));
        ratios.push_back(works.back() / floors.back());
        ++runs;
        state.SetIterationTime(works.back() / 1000);
    }
    void finish() {
        if (!runs)
            return;
        floor = benchsupport::median(floors);
        work = benchsupport::median(works);
        ratio = benchsupport::median(ratios);
    }
};

Best g_catalogueBest, g_m3uBest, g_foldBest, g_mergeBest;
Best g_searchBest[std::size(kKeystrokes)];

std::size_t memchrCount(const char *p, const char *end, char c) {
    std::size_t count = 0;
    while ((p = static_cast<const char *>(std::memchr(p, c, std::size_t(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// Floor: simdjson parsing the six texts alone, with a parser reused from run to run.
void BM_CatalogueFromCache(benchmark::State &state) {
    simdjson::dom::parser floorParser, parser;
    std::size_t records = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const QByteArray *text : g_catalogue->all()) {
            simdjson::dom::element root;
            if (floorParser.parse(text->constData(), size_t(text->size()), false).get(root))
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(root);
        }
        const auto floorDone = Clock::now();
        Loaded l = load(parser, *g_catalogue);
        const auto done = Clock::now();
        g_catalogueBest.add(state, start, floorDone, done);
        records = l.movies.records.size() + l.series.records.size() + l.channels.records.size();
    }
    state.counters["records"] = double(records);
}

// Floor: counting the lines of the same text with memchr.
void BM_ParseM3U(benchmark::State &state) {
    const M3uTitles titles{{"Resume to Watch Movies", "ALL", "Favorites"},
                           {"Recently Viewed Series", "ALL", "Favorites"},
                           {"Recently Viewed Channels", "ALL", "Favorites"}};
    std::size_t errors = 0;
    std::size_t records = 0;
    const std::string_view text(g_m3u->constData(), size_t(g_m3u->size()));
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(memchrCount(text.data(), text.data() + text.size(), '\n'));
        const auto floorDone = Clock::now();
        M3uCatalogue c =
            parseM3uText(text, histories().m3u, titles, [&](std::string_view) { ++errors; });
        const auto done = Clock::now();
        g_m3uBest.add(state, start, floorDone, done);
        records = c.movies.size() + c.channels.size();
        for (const ContentPtr &s : c.series)
            records += s->episods->size();
    }
    state.counters["entries"] = double(records);
    state.counters["errors"] = double(errors);
}

// 200,000 live entries: three in four their own channel, the rest another source of an
// earlier one (the same tvg-id, or without one the same title with a quality mark).
QByteArray makeRepeatingLiveList() {
    QByteArray out = "#EXTM3U\n";
    out.reserve(kM3uEntries * 160);
    for (int i = 0; i < kM3uEntries; ++i) {
        const int channel = i % 4 == 3 ? (i * 7919) % (i + 1) : i;
        const bool withId = channel % 5 != 0;
        out += "#EXTINF:-1 tvg-id=\"";
        if (withId)
            out += "Channel" + QByteArray::number(channel) + ".tv";
        out += "\" tvg-logo=\"http://logo.example/" + QByteArray::number(channel) +
               ".png\" group-title=\"Group " + QByteArray::number(channel % 40) + "\",Channel " +
               QByteArray::number(channel) + (i == channel ? " HD" : " (720p)") + "\nhttp://edge" +
               QByteArray::number(i % 5) + ".example/live/" + QByteArray::number(i) + ".ts\n";
    }
    return out;
}

// The fold timed on the entries one read gives, unfolded again; the floor is the read less
// its own fold.
void BM_MergeSources(benchmark::State &state) {
    static const QByteArray list = makeRepeatingLiveList();
    const std::string_view text(list.constData(), size_t(list.size()));
    std::size_t channels = 0, entries = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        M3uCatalogue c = parseM3uText(text, {}, {});
        const auto readDone = Clock::now();
        std::vector<ChannelPtr> flat;
        flat.reserve(kM3uEntries);
        for (const ChannelPtr &channel : c.channels) {
            flat.push_back(channel);
            flat.insert(flat.end(), channel->otherSources.begin(), channel->otherSources.end());
            channel->otherSources.clear();
        }
        entries = flat.size();
        const auto mergeStart = Clock::now();
        channelsources::merge(flat, channelsources::Rule::list);
        const auto done = Clock::now();
        channels = flat.size();
        // The read without its fold: the read's time less the fold's.
        const auto merge = done - mergeStart;
        g_mergeBest.add(state, start, readDone - merge, readDone);
    }
    state.counters["entries"] = double(entries);
    state.counters["channels"] = double(channels);
}

// Floor for folding and searching: memchr over the titles' bytes.
void BM_FoldTitles(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(
            memchrCount(g_titleBytes->data(), g_titleBytes->data() + g_titleBytes->size(), '\0'));
        const auto floorDone = Clock::now();
        TitleIndex index(*g_titles);
        benchmark::DoNotOptimize(index.size());
        g_foldBest.add(state, start, floorDone, Clock::now());
    }
}

void BM_TitleSearch(benchmark::State &state) {
    const QString query = QString::fromUtf8(kKeystrokes[state.range(0)]);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(
            memchrCount(g_titleBytes->data(), g_titleBytes->data() + g_titleBytes->size(), '\0'));
        const auto floorDone = Clock::now();
        const std::vector<int> hits = g_titleIndex->search(query);
        g_searchBest[state.range(0)].add(state, start, floorDone, Clock::now());
        found = hits.size();
    }
    state.counters["found"] = double(found);
}

BENCHMARK(BM_CatalogueFromCache)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ParseM3U)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MergeSources)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FoldTitles)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TitleSearch)
    ->DenseRange(0, std::size(kKeystrokes) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

using benchsupport::statusKb;

// The child: reads the six texts as the data box holds them, loads them, reports its peak.
int memoryChild(const QString &dir) {
    const long baseline = statusKb("VmRSS");
    benchdata::Catalogue c;
    QByteArray *parts[] = {&c.movieCategories, &c.seriesCategories, &c.channelCategories,
                           &c.movies,          &c.series,           &c.channels};
    for (int i = 0; i < 6; ++i) {
        QFile file(QDir(dir).filePath(kFileNames[i]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray &bytes = *parts[i];
        bytes.reserve(file.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        bytes.resize(file.size());
        if (file.read(bytes.data(), file.size()) != file.size())
            return 1;
    }
    simdjson::dom::parser parser;
    const Loaded l = load(parser, c);
    const long peak = statusKb("VmHWM");
    std::printf("peak_kb=%ld json_bytes=%lld records=%zu\n", peak - baseline,
                static_cast<long long>(c.bytes()),
                l.movies.records.size() + l.series.records.size() + l.channels.records.size());
    return 0;
}

void reportMemory(const char *program) {
    QTemporaryDir dir;
    const auto parts = g_catalogue->all();
    for (int i = 0; i < 6; ++i) {
        QFile file(dir.filePath(kFileNames[i]));
        if (!file.open(QIODevice::WriteOnly) || file.write(*parts[i]) != parts[i]->size())
            return;
    }
    QProcess child;
    child.start(QString::fromLocal8Bit(program), {"--memory-child", dir.path()});
    if (!child.waitForFinished(300'000) || child.exitCode() != 0) {
        std::printf("catalogue from cache peak memory: child failed\n");
        return;
    }
    long long peakKb = 0, jsonBytes = 0;
    std::size_t records = 0;
    if (std::sscanf(child.readAllStandardOutput().constData(),
                    "peak_kb=%lld json_bytes=%lld records=%zu", &peakKb, &jsonBytes, &records) != 3)
        return;
    std::printf("catalogue from cache peak memory: %.1f MB over the process start for %.1f MB "
                "of JSON (%zu records): ratio %.2f (target <= 3)\n",
                double(peakKb) / 1024, double(jsonBytes) / (1024 * 1024), records,
                double(peakKb) * 1024 / double(jsonBytes));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);

    benchdata::Catalogue catalogue = benchdata::makeCatalogue();
    g_catalogue = &catalogue;
    QByteArray m3u = benchdata::makeM3u(kM3uEntries);
    g_m3u = &m3u;
    // The titles of one load, as the search screens see them.
    simdjson::dom::parser parser;
    const Loaded loaded = load(parser, catalogue);
    std::vector<std::string_view> titles;
    for (const auto &m : loaded.movies.records)
        titles.push_back(m->title());
    for (const auto &s : loaded.series.records)
        titles.push_back(s->title());
    for (const auto &ch : loaded.channels.records)
        titles.push_back(ch->title());
    g_titles = &titles;
    TitleIndex index(titles);
    g_titleIndex = &index;
    std::string titleBytes;
    for (std::string_view title : titles)
        titleBytes.append(title).push_back('\0');
    g_titleBytes = &titleBytes;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (Best *b : {&g_catalogueBest, &g_m3uBest, &g_foldBest, &g_mergeBest})
        b->finish();
    for (Best &b : g_searchBest)
        b.finish();

    const Best &c = g_catalogueBest;
    if (c.runs)
        std::printf("catalogue from cache (%.1f MB of JSON, %zu records): %.1f ms, simdjson "
                    "parse alone %.1f ms (medians of %d paired runs): ratio %.2f (target <= 3)\n",
                    double(catalogue.bytes()) / (1024 * 1024), titles.size(), c.work, c.floor,
                    c.runs, c.ratio);
    const Best &m = g_m3uBest;
    if (m.runs)
        std::printf("parseM3U of %d entries (%.1f MB): %.1f ms, memchr line count %.2f ms "
                    "(%.1f GB/s) (medians of %d paired runs): ratio %.1f (target <= 30)\n",
                    kM3uEntries, double(g_m3u->size()) / (1024 * 1024), m.work, m.floor,
                    double(g_m3u->size()) / (m.floor * 1e6), m.runs, m.ratio);
    const Best &merged = g_mergeBest;
    if (merged.runs)
        std::printf("merging sources of %d live entries: fold %.1f ms, the read without it "
                    "%.1f ms (medians of %d paired runs): ratio %.3f (target <= 0.2)\n",
                    kM3uEntries, merged.work, merged.floor, merged.runs, merged.ratio);
    double worst = 0, floor = std::numeric_limits<double>::infinity();
    for (const Best &b : g_searchBest) {
        if (b.runs) {
            worst = std::max(worst, b.work);
            floor = std::min(floor, b.floor);
        }
    }
    if (worst > 0)
        std::printf(
            "title search over %zu titles (%.1f MB), median per keystroke, slowest of \"lost w\": "
            "%.2f ms (target <= 5 ms), memchr over the titles %.2f ms: ratio %.1f\n",
            titles.size(), double(titleBytes.size()) / (1024 * 1024), worst, floor, worst / floor);
    if (g_foldBest.runs)
        std::printf("folding the %zu titles once at load: %.1f ms, memchr over them %.2f ms: "
                    "ratio %.1f\n",
                    titles.size(), g_foldBest.work, g_foldBest.floor, g_foldBest.ratio);
    reportMemory(argv[0]);
    return 0;
}
