// The CPU one recording costs: a 5 Mbit/s MPEG-TS stream on loopback is copied into a file by
// the recorder, against the floor of reading the same stream to nothing with the same demuxer,
// both in this run. CPU time of the whole process (the loopback server's share is in both), per
// second of the stream: the recorder must stay within 5 % of one core.

#include "repositories/recording/stream_recorder.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kSeconds = 20;
constexpr int kRuns = 3;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Reads every packet of the stream and drops it.
bool readToNothing(const QString &url) {
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, url.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(input, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0)
        av_packet_unref(packet);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    const QString source = dir.filePath("stream.ts");
    if (!testsupport::runFfmpeg(
            {"-f",       "lavfi",
             "-i",       QString("testsrc2=size=1280x720:rate=25:duration=%1").arg(kSeconds),
             "-f",       "lavfi",
             "-i",       QString("sine=frequency=440:duration=%1").arg(kSeconds),
             "-c:v",     "mpeg2video",
             "-b:v",     "5M",
             "-minrate", "5M",
             "-maxrate", "5M",
             "-bufsize", "2M",
             "-c:a",     "mp2",
             "-f",       "mpegts",
             source},
            &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    testsupport::LoopbackMediaServer server(dir.path());
    if (!server.start())
        return 1;
    const QString url = server.url("stream.ts");

    double floor = 1e9, recording = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        double start = processCpuSeconds();
        if (!readToNothing(url)) {
            std::fprintf(stderr, "the stream could not be read\n");
            return 1;
        }
        floor = std::min(floor, processCpuSeconds() - start);

        StreamRecorder recorder;
        QSignalSpy finished(&recorder, &StreamRecorder::finished);
        start = processCpuSeconds();
        recorder.start({.url = url, .path = dir.filePath("rec.ts"), .maxSeconds = 3600});
        if (!finished.wait(120000)) {
            std::fprintf(stderr, "the recording did not end\n");
            return 1;
        }
        recording = std::min(recording, processCpuSeconds() - start);
    }
    const double share = 100 * recording / kSeconds;
    std::printf("recorder, %d s of a 5 Mbit/s TS stream: %.0f ms CPU (%.2f %% of one core in "
                "real time); floor, the same stream read to nothing: %.0f ms (%.2f %%); ratio "
                "%.2f (target: at most 5 %% of one core)\n",
                kSeconds, recording * 1000, share, floor * 1000, 100 * floor / kSeconds,
                recording / floor);
    return 0;
}
