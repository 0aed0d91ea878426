// Failover of a live channel between its sources, on loopback with a 50 ms wait before every
// HTTP answer. Printed with its floor, measured in the same run: a channel of one working
// source from open() to its first frame.
//   refused: the first source refuses the connection; from the failure (the load's end) to
//            the second source's first frame (target: median <= 1.5 s)
//   stall:   the first source sends a second of its stream and then nothing; from the moment
//            its data runs out (buffering starts) to the second source's first frame (target:
//            median <= 9.5 s: 8 s to call it stalled, then the open)

#include "bench_support.h"
#include "player/mpv_player.h"
#include "shared/config/app_config.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "views/player/channel_player_state.h"
#include "views/player/playback_status.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRequestDelayMs = 50;
constexpr int kRuns = 5;

ChannelPtr channelOf(const QStringList &addresses) {
    std::vector<ChannelPtr> sources;
    for (const QString &address : addresses) {
        ChannelModel::Map map;
        map[ChannelModel::kId] = JsonValue::text("1");
        map[ChannelModel::kTitle] = JsonValue::text("One");
        const QByteArray utf8 = address.toUtf8();
        map[ChannelModel::kM3uUrl] =
            JsonValue::text(std::string_view(utf8.constData(), size_t(utf8.size())));
        sources.push_back(ChannelModel::fromJson(map));
    }
    ChannelPtr first = sources.front();
    first->otherSources.assign(sources.begin() + 1, sources.end());
    return first;
}

MpvPlayerOptions headless() {
    MpvPlayerOptions options;
    options.headless = true;
    options.networkTimeoutSeconds = 3;
    return options;
}

// Milliseconds from `mark` (set by the caller's watcher) to the last source's first frame;
// negative when it did not come.
double failover(const QStringList &addresses, bool fromStall) {
    StreamRecovery::forgetFailedSources();
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    state.setChannel(channelOf(addresses));
    state.ensurePlayer();
    MpvPlayer *player = state.player();
    QElapsedTimer clock;
    clock.start();
    qint64 failedAt = -1, playedAt = -1;
    bool firstPlayed = false;
    QObject::connect(player, &MpvPlayer::fileEnded, player, [&](MpvPlayer::EndReason) {
        if (!fromStall && failedAt < 0)
            failedAt = clock.elapsed();
    });
    QObject::connect(player, &MpvPlayer::bufferingChanged, player, [&](bool buffering) {
        if (fromStall && buffering && firstPlayed && failedAt < 0)
            failedAt = clock.elapsed();
    });
    QObject::connect(player, &MpvPlayer::playbackRestarted, player, [&] {
        if (player->currentUrl() == addresses.last()) {
            if (playedAt < 0)
                playedAt = clock.elapsed();
        } else {
            firstPlayed = true;
        }
    });
    state.rebuild();
    if (!QTest::qWaitFor([&] { return playedAt >= 0; }, 30000))
        return -1;
    if (playedAt < 0 || failedAt < 0)
        return -1;
    return double(playedAt - failedAt);
}

double firstFrame(const QString &address) {
    StreamRecovery::forgetFailedSources();
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    state.setChannel(channelOf({address}));
    state.ensurePlayer();
    QSignalSpy frames(state.player(), &MpvPlayer::playbackRestarted);
    QElapsedTimer clock;
    clock.start();
    state.rebuild();
    if (!frames.wait(15000))
        return -1;
    return double(clock.elapsed());
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    AppConfig::instance().isM3u = true;
    QTemporaryDir dir;
    QString error;
    if (!testsupport::makeMpegTs(dir.filePath("live.ts"), 20, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 size = QFileInfo(dir.filePath("live.ts")).size();
    testsupport::LoopbackMediaServer server(dir.path());
    if (!server.start())
        return 1;
    server.setRequestDelay(kRequestDelayMs);
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/live.ts").arg(testsupport::closedLoopbackPort());

    std::vector<double> floors, refusals, stalls;
    for (int run = 0; run < kRuns; ++run) {
        const QString tag = QString::number(run);
        floors.push_back(firstFrame(server.url("/live/live.ts?floor=" + tag)));
        refusals.push_back(failover({refused, server.url("/live/live.ts?refused=" + tag)}, false));
        stalls.push_back(failover(
            {server.url(QStringLiteral("/live/live.ts?freeze=%1&run=%2").arg(size / 20).arg(tag)),
             server.url("/live/live.ts?stall=" + tag)},
            true));
    }
    for (const std::vector<double> *samples : {&floors, &refusals, &stalls})
        for (double sample : *samples)
            if (sample < 0) {
                std::printf("failover: a run did not reach the next source's first frame\n");
                return 1;
            }
    const double floor = benchsupport::median(floors);
    const double refusal = benchsupport::median(refusals);
    const double stall = benchsupport::median(stalls);
    std::printf("failover, refused connection (%d ms per request): median %.0f ms from the "
                "failure to the next source's first frame, bare open to first frame %.0f ms: "
                "ratio %.2f (target median <= 1500 ms)\n",
                kRequestDelayMs, refusal, floor, refusal / floor);
    std::printf("failover, stalled stream (%d ms per request): median %.0f ms from the data "
                "running out to the next source's first frame, bare open to first frame %.0f "
                "ms: ratio %.2f (target median <= 9500 ms: 8000 ms detection + the open)\n",
                kRequestDelayMs, stall, floor, stall / floor);
    return 0;
}
