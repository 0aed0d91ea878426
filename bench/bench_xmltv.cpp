// The XMLTV guide of an M3U playlist: a generated guide of about 200 MB (4,000 channels, seven
// days back and three ahead, an hour a programme), of which the playlist has every other
// channel.
//   read and reduced: xmltv::readSource against reading every token of the same file with the
//       same parser and keeping nothing (xmltv::countTokens), paired run by run (target <= 2)
//   peak memory of one read (in a child process) against the size of the kept programmes
//       (target: under that size plus 50 MB)
//   heartbeat: the list and its gzip guide fetched from a loopback server (on a thread of its
//       own) through ContentRepository::parseM3U until the guide is stored, while a 10 ms timer
//       ticks on the UI thread: the worst lateness of a tick (target never over 50 ms)

#include "bench_support.h"
#include "repositories/content/content_repository.h"
#include "repositories/content/xmltv_reader.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using benchsupport::Clock;
using benchsupport::median;
using benchsupport::msBetween;

namespace {

// Ten days of hourly programmes per channel: 4,000 × (168 + 72) = 960,000 programmes in all.
constexpr int kChannels = 4000;
constexpr int kHoursBack = 7 * 24;
constexpr int kHoursAhead = 3 * 24;
// The heartbeat interval. Lateness is the gap between ticks minus these 10 ms.
constexpr auto kHeartbeat = std::chrono::milliseconds(10);
// Only passed to `xmltv::readSource` as an argument; the guide itself is read from the local file.
const QString kGuideUrl = QStringLiteral("http://guide.example/epg.xml");

// Filled once in `main` before any benchmark runs. `plainBytes` adds up the bytes handed to
// `fwrite`, while `gzipBytes` is the file size after `gzclose`.
struct Setup {
    QString plain, gzip;
    qint64 now = 0;
    qint64 plainBytes = 0, gzipBytes = 0;
    std::size_t programmes = 0;
};
Setup g_setup;
// Built once in `main` so that building the keys is not part of the timed read.
std::vector<GuideKeys> g_keys;

using benchsupport::statusKb;

// "YYYYMMDDhhmmss +0100" of a UTC time, written at UTC+01:00.
void appendTime(std::string &out, qint64 utc) {
    using namespace std::chrono;
    // Shifts by one hour so the digits match the fixed "+0100" offset. A start at 23:30 UTC is
    // written as 00:30 of the next day.
    const sys_seconds local{seconds(utc + 3600)};
    // `floor<days>` rounds down to midnight even for times before the epoch, so the time of day
    // below is never negative.
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    char text[32];
    // The text needs 14 digits plus the 6-character offset and a nul, which fits in 32 bytes.
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d +0100", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    out += text;
}

// Writes the guide, plain and gzip, a megabyte at a time.
bool writeGuide(Setup &setup) {
    std::FILE *plain = std::fopen(QFile::encodeName(setup.plain).constData(), "wb");
    // Mode "wb1" is zlib's compression level 1, the fastest one.
    gzFile packed = gzopen(QFile::encodeName(setup.gzip).constData(), "wb1");
    if (!plain || !packed)
        return false;
    std::string buffer;
    // Writes the same bytes to both files, only once the buffer holds 1 MiB or more unless
    // `always` is set. This keeps memory bounded while the roughly 200 MB guide is written.
    const auto flush = [&](bool always) {
        if (!always && buffer.size() < (1 << 20))
            return;
        std::fwrite(buffer.data(), 1, buffer.size(), plain);
        // `gzwrite` takes an `unsigned` length. The buffer is flushed soon after passing 1 MiB, so
        // its size fits.
        gzwrite(packed, buffer.data(), unsigned(buffer.size()));
        setup.plainBytes += qint64(buffer.size());
        buffer.clear();
    };
    buffer += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
    // All 4,000 channels are declared, but the playlist keys name only the even ones, so the
    // reader has to drop half.
    for (int c = 0; c < kChannels; ++c)
        buffer += "<channel id=\"ch" + std::to_string(c) +
                  ".example\"><display-name lang=\"en\">Channel " + std::to_string(c) +
                  "</display-name><icon src=\"http://logo.example/" + std::to_string(c) +
                  ".png\"/></channel>\n";
    // Goes channel by channel, so each channel's 240 programmes are adjacent in the file.
    for (int c = 0; c < kChannels; ++c) {
        for (int h = -kHoursBack; h < kHoursAhead; ++h) {
            // Programme `h` starts `h` hours after `now`, so h = 0 covers `now` to `now + 3600`.
            const qint64 start = setup.now + qint64(h) * 3600;
            buffer += "<programme start=\"";
            appendTime(buffer, start);
            buffer += "\" stop=\"";
            appendTime(buffer, start + 3600);
            buffer += "\" channel=\"ch" + std::to_string(c) +
                      ".example\"><title lang=\"en\">Evening programme " + std::to_string(h) +
                      "</title><desc lang=\"en\">Reports, interviews &amp; the weather for the "
                      "region, with guests from the studio. Part " +
                      std::to_string(c) + ".</desc></programme>\n";
            ++setup.programmes;
            // Checked after every programme, so the buffer never grows much past 1 MiB.
            flush(false);
        }
    }
    buffer += "</tv>\n";
    // `always` writes out the final part, which is usually under 1 MiB.
    flush(true);
    std::fclose(plain);
    gzclose(packed);
    // Read after `gzclose` so the compressed file is complete.
    setup.gzipBytes = QFileInfo(setup.gzip).size();
    return true;
}

// The playlist's channels: every other guide channel, by tvg-id, and its title.
std::vector<GuideKeys> playlistKeys() {
    std::vector<GuideKeys> keys;
    // 2,000 keys, one for each even channel. The second field is left empty and the third is a
    // lower-case title.
    for (int c = 0; c < kChannels; c += 2)
        keys.push_back({"ch" + std::to_string(c) + ".example", "", "channel " + std::to_string(c)});
    return keys;
}

// Per-iteration milliseconds, kept as paired lists so `main` can take the medians. `result` keeps
// only the last read.
struct ReadFigures {
    std::vector<double> floors, works, ratios;
    xmltv::SourceResult result;
};
ReadFigures g_read;

// In each iteration, the floor (`countTokens`) and the real read run back to back on freshly
// opened files. The ratio of each pair therefore compares runs made under the same machine
// conditions.
void BM_ReadGuide(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QFile file(g_setup.plain);
            file.open(QIODevice::ReadOnly);
            // `DoNotOptimize` stops the token count from being optimised away.
            benchmark::DoNotOptimize(xmltv::countTokens(file));
        }
        const auto floorDone = Clock::now();
        QByteArray out;
        {
            QFile file(g_setup.plain);
            file.open(QIODevice::ReadOnly);
            g_read.result = xmltv::readSource(file, kGuideUrl, g_keys, g_setup.now, out);
        }
        const auto done = Clock::now();
        // A failed read marks the benchmark as errored, but its times are still recorded below.
        if (!g_read.result.ok)
            state.SkipWithError(qPrintable(g_read.result.error));
        g_read.floors.push_back(msBetween(start, floorDone));
        g_read.works.push_back(msBetween(floorDone, done));
        g_read.ratios.push_back(g_read.works.back() / g_read.floors.back());
        // Google Benchmark takes seconds, so only the `readSource` time is reported as the
        // iteration time.
        state.SetIterationTime(g_read.works.back() / 1000);
    }
    state.counters["kept_programmes"] = double(g_read.result.programmes);
}
// Manual time with exactly three iterations, matching the paired runs reported in `main`.
BENCHMARK(BM_ReadGuide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The child: one read of the plain guide, reporting its peak over what it had before.
int memoryChild(const QString &path, qint64 now) {
    // The keys are built before the baseline, so their memory is not counted in the peak.
    const std::vector<GuideKeys> keys = playlistKeys();
    const long baseline = statusKb("VmRSS");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QByteArray out;
    const xmltv::SourceResult result = xmltv::readSource(file, kGuideUrl, keys, now, out);
    // VmHWM is the process's highest resident size. Subtracting the VmRSS taken before the read
    // leaves the growth during the read, in a fresh process.
    const long peak = statusKb("VmHWM");
    // `reportMemory` parses this exact line format, and the exit code reflects `result.ok`.
    std::printf("peak_kb=%ld kept_bytes=%lld ok=%d\n", peak - baseline,
                static_cast<long long>(out.size()), int(result.ok));
    return result.ok ? 0 : 1;
}

// Starts this same program in child mode so the measured peak is not raised by guide writing or by
// the benchmark reads in this process.
void reportMemory(const char *program) {
    QProcess child;
    child.start(QString::fromLocal8Bit(program),
                {"--memory-child", g_setup.plain, QString::number(g_setup.now)});
    // Waits up to 600,000 ms (ten minutes). A timeout and a non-zero exit are reported the same
    // way.
    if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
        std::printf("XMLTV read peak memory: child failed\n");
        return;
    }
    long long peakKb = 0, kept = 0;
    int ok = 0;
    // All three fields must parse; otherwise nothing is printed.
    if (std::sscanf(child.readAllStandardOutput().constData(), "peak_kb=%lld kept_bytes=%lld ok=%d",
                    &peakKb, &kept, &ok) != 3)
        return;
    // A `peakKb` of 153,600 is 150 MB; with 110 MB kept, that leaves 40 MB above the kept
    // programmes, which passes.
    const double peakMb = double(peakKb) / 1024, keptMb = double(kept) / (1024 * 1024);
    std::printf("XMLTV read peak memory: %.1f MB over the process start, kept programmes %.1f MB "
                "(stored form): %.1f MB above them (target under 50) %s\n",
                peakMb, keptMb, peakMb - keptMb, peakMb - keptMb < 50 ? "PASS" : "FAIL");
}

// The list and its guide on a thread of their own, so that serving them does not count against
// the UI thread being measured. The list answers /list.m3u, the guide any other path.
class ServerThread {
public:
    // The blocking `run` means `listen` has finished and `m_baseUrl` is set before the constructor
    // returns.
    explicit ServerThread(QByteArray guide) : m_guide(std::move(guide)) {
        m_server.run([this] {
            m_server.object().listen();
            m_baseUrl = m_server.object().baseUrl();
        });
    }
    void setList(QByteArray list) {
        // The handler is built on the server's thread and holds its own copies of the list and the
        // guide, so it never reads `ServerThread` members across threads.
        m_server.run([this, list] {
            m_server.object().setHandler(
                [list, guide = m_guide](const testsupport::HttpRequest &request) {
                    // Only `/list.m3u` returns the list. Every other path returns the gzip guide,
                    // which includes the `/epg.xml.gz` path named in the playlist.
                    if (request.path == u"/list.m3u")
                        return testsupport::HttpReply::text(list);
                    testsupport::HttpReply reply = testsupport::HttpReply::text(guide);
                    reply.contentType = "application/gzip";
                    return reply;
                });
        });
    }
    QString baseUrl() const { return m_baseUrl; }

private:
    QByteArray m_guide;
    benchsupport::OnOwnThread<testsupport::LoopbackHttpServer> m_server;
    QString m_baseUrl;
};

void reportHeartbeat() {
    QTemporaryDir dir;
    // The data path and M3U mode are set in the config singleton before the storage is
    // initialised.
    AppConfig &config = AppConfig::instance();
    config.localDataPath = dir.path();
    config.isM3u = true;
    StorageRepository storage;
    // Either storage step failing ends the report.
    if (!QCoro::waitFor(storage.initCoreStorage()) ||
        !QCoro::waitFor(storage.initDataStroage(QStringLiteral("bench")))) {
        std::printf("XMLTV heartbeat: cannot open the boxes\n");
        return;
    }
    QFile packed(g_setup.gzip);
    if (!packed.open(QIODevice::ReadOnly))
        return;
    ServerThread server(packed.readAll());
    // The `x-tvg-url` points at this loopback server. The 2,000 entries cover the even channels,
    // which match `playlistKeys`.
    QByteArray list = "#EXTM3U x-tvg-url=\"" + (server.baseUrl() + "/epg.xml.gz").toUtf8() + "\"\n";
    for (int c = 0; c < kChannels; c += 2)
        list += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(c) +
                ".example\" catchup=\"shift\",Channel " + QByteArray::number(c) +
                "\nhttp://live.example/" + QByteArray::number(c) + ".m3u8\n";
    server.setList(list);

    UtilRepository util(storage);
    ContentRepository content(HttpClient(), storage, util);
    QTimer heartbeat;
    // A precise timer keeps the timer's own coarseness out of the measured lateness.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kHeartbeat);
    Clock::time_point last = Clock::now();
    double worst = 0;
    int ticks = 0;
    // Records the worst gap over 10 ms. Ticks at 0 and 35 ms give 25 ms of lateness.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        worst = std::max(worst, msBetween(last, now) - double(kHeartbeat.count()));
        last = now;
        ++ticks;
    });
    const auto start = Clock::now();
    heartbeat.start();
    // `QCoro::waitFor` runs a local event loop, so the heartbeat keeps ticking while `parseM3U`
    // works.
    const M3uCatalogue catalogue = QCoro::waitFor(content.parseM3U(server.baseUrl() + "/list.m3u"));
    {
        QFutureWatcher<void> done;
        QEventLoop loop;
        QObject::connect(&done, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        // The guide can finish after `parseM3U` returns. The loop runs only if the future is still
        // unfinished once it is attached.
        done.setFuture(content.m3uGuideDone());
        if (!done.isFinished())
            loop.exec();
    }
    // Also counts the gap since the last tick, so a stall at the very end that stopped any tick
    // from firing still shows.
    worst = std::max(worst, msBetween(last, Clock::now()) - double(kHeartbeat.count()));
    heartbeat.stop();
    const double total = msBetween(start, Clock::now());
    // Looks up the channel whose id is "7". A PASS needs `hasListings` as well as lateness of at
    // most 50 ms.
    const catalogue::ProgramGuide guide = QCoro::waitFor(content.getPrograms(QStringLiteral("7")));
    const QByteArray stored =
        storage.getStringBytes(QString::fromLatin1(ContentRepository::kM3uGuideKey));
    std::printf("XMLTV guide through parseM3U (%zu channels, %.1f MB gzip over loopback, %.1f MB "
                "stored): ready in %.0f ms, a channel's guide %zu programmes; worst heartbeat "
                "lateness %.1f ms over %d ticks of %d ms (target at most 50 ms) %s\n",
                catalogue.channels.size(), double(g_setup.gzipBytes) / (1024 * 1024),
                double(stored.size()) / (1024 * 1024), total, guide.programs.size(), worst, ticks,
                int(kHeartbeat.count()), worst <= 50 && guide.hasListings ? "PASS" : "FAIL");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Child mode is checked first, so the child neither parses benchmark flags nor writes the
    // guide again.
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]));
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    g_setup.plain = dir.filePath("guide.xml");
    g_setup.gzip = dir.filePath("guide.xml.gz");
    // Rounds down to the hour and adds 1800 s: at 14:47 this gives 14:30. The current time then
    // lies in programme -1 or programme 0.
    g_setup.now = QDateTime::currentSecsSinceEpoch() / 3600 * 3600 + 1800;
    if (!writeGuide(g_setup)) {
        std::fprintf(stderr, "cannot write the guide in %s\n", qPrintable(dir.path()));
        return 1;
    }
    g_keys = playlistKeys();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Skipped when a benchmark filter leaves `BM_ReadGuide` unrun. Otherwise it reports the
    // medians of the paired runs.
    if (!g_read.works.empty())
        std::printf("XMLTV read and reduced (%.1f MB, %d channels, %zu programmes; kept %zu "
                    "channels, %zu programmes): %.0f ms, plain streaming read with the same parser "
                    "%.0f ms (medians of %zu paired runs): ratio %.2f (target <= 2) %s\n",
                    double(g_setup.plainBytes) / (1024 * 1024), kChannels, g_setup.programmes,
                    g_read.result.channels, g_read.result.programmes, median(g_read.works),
                    median(g_read.floors), g_read.works.size(), median(g_read.ratios),
                    median(g_read.ratios) <= 2 ? "PASS" : "FAIL");
    reportMemory(argv[0]);
    reportHeartbeat();
    return 0;
}
