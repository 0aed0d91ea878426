// Player benchmarks on loopback, with a 20 ms wait before every HTTP answer as a real network
// has. Each sample pairs the player with a bare client on the raw libmpv API using the same
// options (alternating which goes first), and the ratio of their medians is printed.
//   first frame: open() to the first frame (MPV_EVENT_PLAYBACK_RESTART) of a live MPEG-TS
//                stream and of a live HLS stream, on a fresh engine (target ratio <= 1.1)
//   zap:         the same on an engine that is already playing another channel

#include "bare_mpv_client.h"
#include "bench_support.h"
#include "player/mpv_player.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using benchsupport::Clock;
using benchsupport::median;

constexpr int kRequestDelayMs = 20;

testsupport::LoopbackMediaServer *g_server = nullptr;
std::map<std::string, std::vector<double>> g_samples; // milliseconds

struct Stream {
    const char *name;
    QString channelA;
    QString channelB;
};

Stream stream(int kind) {
    if (kind == 0)
        return {"mpeg-ts", g_server->url("/live/a.ts"), g_server->url("/live/b.ts")};
    return {"hls", g_server->url("/hls-live/a/index.m3u8"),
            g_server->url("/hls-live/b/index.m3u8")};
}

MpvPlayerOptions options() {
    MpvPlayerOptions options;
    options.headless = true;
    return options;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The bare client: the floor, with the same options.
class BareClient : public benchsupport::BareClient {
public:
    BareClient() : benchsupport::BareClient(options()) {}
};

// Milliseconds from open() to the player's first-frame signal; negative on failure.
double playerLoad(MpvPlayer &player, const QString &url) {
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&player, &MpvPlayer::playbackRestarted, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&player, &MpvPlayer::fileEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    player.open(url);
    loop.exec();
    const double elapsed = millisecondsSince(start);
    return ok ? elapsed : -1;
}

// Lets engines released by the previous sample finish on their own thread.
void settle() {
    QCoreApplication::processEvents();
    QThread::msleep(150);
    QCoreApplication::processEvents();
}

void record(benchmark::State &state, const std::string &key, double wrapper, double bare) {
    if (wrapper < 0 || bare < 0) {
        state.SkipWithError("a stream did not start");
        return;
    }
    g_samples[key + " player"].push_back(wrapper);
    g_samples[key + " bare"].push_back(bare);
    state.SetIterationTime(wrapper / 1000);
}

void BM_FirstFrame(benchmark::State &state) {
    const Stream s = stream(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        double wrapper = 0;
        double bare = 0;
        {
            MpvPlayer player(options());
            BareClient client;
            settle();
            if (round++ % 2 == 0) {
                wrapper = playerLoad(player, s.channelA);
                bare = client.load(s.channelA);
            } else {
                bare = client.load(s.channelA);
                wrapper = playerLoad(player, s.channelA);
            }
        }
        record(state, std::string("first frame ") + s.name, wrapper, bare);
        settle();
    }
}

void BM_ChannelChange(benchmark::State &state) {
    const Stream s = stream(int(state.range(0)));
    MpvPlayer player(options());
    BareClient client;
    if (playerLoad(player, s.channelA) < 0 || client.load(s.channelA) < 0) {
        state.SkipWithError("the first channel did not start");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QString &next = round % 2 == 0 ? s.channelB : s.channelA;
        settle();
        double wrapper = 0;
        double bare = 0;
        if (round++ % 4 < 2) {
            wrapper = playerLoad(player, next);
            bare = client.load(next);
        } else {
            bare = client.load(next);
            wrapper = playerLoad(player, next);
        }
        record(state, std::string("zap ") + s.name, wrapper, bare);
    }
}

// Both kinds of stream, a fixed number of paired samples, times as measured.
void pairedSamples(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgName("hls")->Arg(0)->Arg(1)->UseManualTime()->Iterations(31)->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_FirstFrame)->Apply(pairedSamples);
BENCHMARK(BM_ChannelChange)->Apply(pairedSamples);

bool makeMedia(const QString &dir) {
    QString error;
    for (const char *name : {"a", "b"}) {
        if (!testsupport::makeMpegTs(dir + "/" + name + ".ts", 20, &error) ||
            !testsupport::makeHls(dir + "/" + name, 20, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!makeMedia(dir.path()))
        return 1;
    testsupport::LoopbackMediaServer server(dir.path());
    if (!server.start())
        return 1;
    server.setRequestDelay(kRequestDelayMs);
    g_server = &server;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const char *key : {"first frame mpeg-ts", "first frame hls", "zap mpeg-ts", "zap hls"}) {
        const std::string base(key);
        if (!g_samples.contains(base + " player"))
            continue;
        const double player = median(g_samples[base + " player"]);
        const double bare = median(g_samples[base + " bare"]);
        std::printf("%s (%d ms per request): player median %.1f ms, bare client median %.1f ms, "
                    "ratio %.3f%s\n",
                    key, kRequestDelayMs, player, bare, player / bare,
                    base.starts_with("first frame") ? " (target <= 1.1)" : "");
    }
    return 0;
}
