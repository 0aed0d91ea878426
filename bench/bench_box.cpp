// Box store benchmarks. Each target prints its ratio to a floor measured in the same run.
//   open:   opening a box of seven values (about 200 MB) against reading the file and
//           running zlib crc32 over it (target: at most 1.5)
//   append: 100,000 small frames, frames per second
//   save:   how long put() of a 50 MB value holds the calling thread (target: under 5 ms)

#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// Set by `main` to a temporary directory that lasts for the whole run.
QTemporaryDir *g_dir = nullptr;
// Seven values of 28,571,428 bytes each, about 200 MB together.
constexpr qsizetype kValueBytes = 200'000'000 / 7;

// Builds JSON-like text by repeating the pattern (its terminating NUL left out). Every 97th byte
// is shifted by `seed`, so the seven values differ while staying the same size.
QByteArray catalogueLike(qsizetype size, char seed) {
    QByteArray value(size, Qt::Uninitialized);
    static const char pattern[] =
        R"({"num":1,"name":"Channel ","stream_id":123,"category_id":"7"},)";
    for (qsizetype i = 0; i < size; ++i)
        value[i] = char(pattern[i % (sizeof(pattern) - 1)] + (i % 97 == 0 ? seed : 0));
    return value;
}

// Written once before any benchmark runs. The flush puts the whole box on disk for the
// read-and-crc floor, and the open benchmark reads the same box.
void makeLargeBox() {
    auto box = Box::open(g_dir->path(), "large");
    for (int i = 0; i < 7; ++i)
        box->putBytes(QString("saved-%1").arg(i), catalogueLike(kValueBytes, char(i)));
    box->flush();
}

// The floor: reading the whole `large.box` file and running crc32 over its bytes.
void BM_ReadAndCrc(benchmark::State &state) {
    const QString path = g_dir->filePath("large.box");
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        benchmark::DoNotOptimize(
            boxfmt::crc32(std::string_view(data.constData(), size_t(data.size()))));
    }
}

void BM_OpenBox(benchmark::State &state) {
    for (auto _ : state) {
        auto box = Box::open(g_dir->path(), "large");
        // Reading one value's size keeps the open from being optimised away.
        benchmark::DoNotOptimize(box->bytes("saved-0").size());
    }
}

void BM_Append100k(benchmark::State &state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        auto box = Box::open(dir.path(), "append");
        for (int i = 0; i < 100'000; ++i)
            box->put(QString("watched-%1").arg(i % 50), QString("id-%1,2,3").arg(i));
        box->flush();
    }
    // A rate counter: 100,000 frames per iteration divided by the real time measured.
    state.counters["frames_per_s"] =
        benchmark::Counter(100'000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time of put() alone: the encoding, checksum and disk write are the writer's.
void BM_Save50MB(benchmark::State &state) {
    QTemporaryDir dir;
    auto box = Box::open(dir.path(), "save");
    const QByteArray bytes = catalogueLike(50'000'000, 1);
    const QString text = QString::fromUtf8(bytes);
    // Argument 0 stores the value as bytes, 1 as text.
    const bool asText = state.range(0) == 1;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Keys alternate between two names, so each put after the first two replaces the value
        // written two puts earlier.
        if (asText)
            box->put(QString("saved-%1").arg(round++ % 2), text);
        else
            box->putBytes(QString("saved-%1").arg(round++ % 2), bytes);
        // Manual time: only the `put` call counts, in seconds.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The flush runs with the timing paused, so the disk write stays out of the figure.
        state.PauseTiming();
        box->flush();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadAndCrc)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenBox)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Append100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save50MB)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("text")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// Passes every run to the console report and also keeps its adjusted real time (in milliseconds
// here). The keys are `function/args` names such as `BM_Save50MB/text:1`, which `main` reads after
// the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            times[run.run_name.function_name +
                  (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    makeLargeBox();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &t = reporter.times;
    // A filter on the command line may skip either benchmark, so the ratio is printed only when
    // both ran.
    if (t.contains("BM_ReadAndCrc") && t.contains("BM_OpenBox"))
        std::printf("open 200 MB box / (read + crc32): ratio %.2f (target <= 1.5)\n",
                    t.at("BM_OpenBox") / t.at("BM_ReadAndCrc"));
    // The character just after the `BM_Save50MB/text:` prefix is the argument, where '1' means
    // text.
    for (const char *name : {"BM_Save50MB/text:0", "BM_Save50MB/text:1"})
        if (t.contains(name))
            std::printf("save 50 MB (%s): calling thread held %.2f ms (target < 5 ms)\n",
                        name[sizeof("BM_Save50MB/text:") - 1] == '1' ? "as text" : "as bytes",
                        t.at(name));
    return 0;
}
