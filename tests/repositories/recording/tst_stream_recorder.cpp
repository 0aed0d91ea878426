// The recorder against loopback servers serving ffmpeg-made TS and HLS; what it wrote is read
// back with ffprobe.
#include "repositories/recording/stream_recorder.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;

namespace {

// Upper bound in milliseconds for every wait on a recorder to finish. When a spy wait passes it,
// record reports the run as not ended.
constexpr int kFinish = 60000;

// The video packets' times of a media file, in seconds.
QList<double> videoTimes(const QString &path) {
    // ffprobe prints the pts_time of each packet of the first video stream, one value per line
    // with no prefix. A timeout or a nonzero exit yields an empty list, which the tests treat as
    // an unreadable file.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    QList<double> times;
    // Only the first comma field counts. Lines that do not parse as a number, such as the trailing
    // blank line or N/A, are skipped.
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        bool number = false;
        const double time = line.split(',').first().trimmed().toDouble(&number);
        if (number)
            times.append(time);
    }
    // Sorted so that gaps and repeats can be checked between neighbours, whatever order the
    // packets have in the file.
    std::sort(times.begin(), times.end());
    return times;
}

// Serves the files of a folder, or one file's first bytes and then silence.
void serveFolder(LoopbackHttpServer &server, const QString &dir, qint64 stallAfter = -1) {
    // Request paths are mapped onto the folder, and anything that cannot be opened gets 404. Each
    // file goes out in one reply. stallAfter stays -1 to send everything, or holds the number of
    // bytes after which the server falls silent.
    server.setHandler([dir, stallAfter](const HttpRequest &request) {
        QFile file(dir + request.path);
        if (!file.open(QIODevice::ReadOnly))
            return HttpReply::withStatus(404);
        HttpReply reply = HttpReply::text(file.readAll());
        // Content type follows the extension: playlists as HLS, everything else as MPEG-TS.
        reply.contentType =
            request.path.endsWith(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
        reply.stallAfter = stallAfter;
        return reply;
    });
}

// ended stays false when start was refused or finished did not come within kFinish. failure and
// detail are the first two arguments of the first finished signal.
struct Outcome {
    StreamRecorder::Failure failure = StreamRecorder::Failure::none;
    QString detail;
    bool ended = false;
};

Outcome record(StreamRecorder &recorder, StreamRecorder::Options options) {
    // The spy exists before start is called, so a finished signal emitted from inside start is
    // still caught.
    QSignalSpy finished(&recorder, &StreamRecorder::finished);
    Outcome outcome;
    if (!recorder.start(std::move(options)) || !finished.wait(kFinish))
        return outcome;
    outcome.ended = true;
    outcome.failure = finished.first().at(0).value<StreamRecorder::Failure>();
    outcome.detail = finished.first().at(1).toString();
    return outcome;
}

} // namespace

class TestStreamRecorder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void copiesTheSourcesPackets_data();
    void copiesTheSourcesPackets();
    void sourceThatStopsLeavesAPlayableFile();
    void stopEndsAtOnceAndKeepsTheFile();
    void lostSourceIsReconnectedAndTheGapClosed();
    void faults_data();
    void faults();
    void fullDiskStopsWithItsReason();
    void sendsTheSourcesHeaders_data();
    void sendsTheSourcesHeaders();
    void downloadCopiesTheFileAsItIs_data();
    void downloadCopiesTheFileAsItIs();

private:
    QTemporaryDir m_media;
    LoopbackHttpServer m_server;
};

void TestStreamRecorder::initTestCase() {
    QVERIFY(m_media.isValid());
    QString error;
    // A six-second TS file and an HLS playlist of the same length in hls/, served as /live.ts and
    // /hls/index.m3u8 by the shared server.
    QVERIFY2(testsupport::makeMpegTs(m_media.filePath("live.ts"), 6, &error), qPrintable(error));
    QVERIFY(QDir(m_media.path()).mkpath("hls"));
    QVERIFY2(testsupport::makeHls(m_media.filePath("hls"), 6, &error), qPrintable(error));
    QVERIFY(m_server.listen());
    serveFolder(m_server, m_media.path());
}

void TestStreamRecorder::copiesTheSourcesPackets_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("TS") << "/live.ts";
    QTest::newRow("HLS") << "/hls/index.m3u8";
}

// Three seconds of a six-second source: the file holds the source's video packets of that span,
// not re-encoded, and lasts as long.
void TestStreamRecorder::copiesTheSourcesPackets() {
    QFETCH(QString, source);
    QTemporaryDir out;
    const QString path = out.filePath("rec.ts");
    StreamRecorder recorder;
    const Outcome outcome =
        record(recorder, {.url = m_server.baseUrl() + source, .path = path, .maxSeconds = 3});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure, StreamRecorder::Failure::none);
    QVERIFY(!recorder.isRecording());
    // The recorder's byte counter must agree with the file on disk once it has finished.
    QCOMPARE(recorder.bytesWritten(), QFileInfo(path).size());

    const QList<double> sourceTimes = videoTimes(m_media.filePath("live.ts"));
    QVERIFY(!sourceTimes.isEmpty());
    // Counts the source packets within three seconds of its first one. The 1e-6 leaves out a
    // packet lying exactly on the boundary despite float error. For example, with the first packet
    // at 1.4, only packets before 4.4 count.
    const qsizetype inSpan = std::count_if(sourceTimes.begin(), sourceTimes.end(), [&](double t) {
        return t < sourceTimes.first() + 3 - 1e-6;
    });
    const QList<double> recorded = videoTimes(path);
    // An exact count: no packet dropped, repeated or added by re-encoding.
    QCOMPARE(recorded.size(), inSpan);
    QVERIFY2(std::abs(recorded.last() - recorded.first() - 3) <= 1,
             qPrintable(QString::number(recorded.last() - recorded.first())));
}

// A source that goes silent half-way: the recording fails as "lost" and what came is a
// readable file.
void TestStreamRecorder::sourceThatStopsLeavesAPlayableFile() {
    LoopbackHttpServer stalling;
    QVERIFY(stalling.listen());
    // The stalling server sends half of the file's bytes and then keeps the connection open and
    // silent.
    serveFolder(stalling, m_media.path(), QFileInfo(m_media.filePath("live.ts")).size() / 2);
    QTemporaryDir out;
    const QString path = out.filePath("rec.ts");
    StreamRecorder recorder;
    const Outcome outcome = record(recorder, {.url = stalling.baseUrl() + "/live.ts",
                                              .path = path,
                                              .maxSeconds = 60,
                                              .silenceSeconds = 2});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure, StreamRecorder::Failure::sourceLost);
    QVERIFY(!outcome.detail.isEmpty());
    const QList<double> recorded = videoTimes(path);
    // The half that arrived must still read back as more than 25 video packets.
    QVERIFY2(recorded.size() > 25, qPrintable(QString::number(recorded.size())));
}

// Stopping while the source is silent ends the recording at once, as done, the file kept.
void TestStreamRecorder::stopEndsAtOnceAndKeepsTheFile() {
    LoopbackHttpServer stalling;
    QVERIFY(stalling.listen());
    serveFolder(stalling, m_media.path(), QFileInfo(m_media.filePath("live.ts")).size() / 2);
    QTemporaryDir out;
    const QString path = out.filePath("rec.ts");
    StreamRecorder recorder;
    QSignalSpy finished(&recorder, &StreamRecorder::finished);
    // A 60-second silence limit, so only stop can end this recording within the test's bounds.
    QVERIFY(recorder.start({.url = stalling.baseUrl() + "/live.ts",
                            .path = path,
                            .maxSeconds = 60,
                            .silenceSeconds = 60}));
    QVERIFY(recorder.isRecording());
    // A second start while a recording runs is refused.
    QVERIFY(!recorder.start({.url = stalling.baseUrl() + "/live.ts", .path = path}));
    // Waits until data sent before the stall has been written.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.secondsWritten() > 1, kFinish);
    QElapsedTimer stopping;
    stopping.start();
    recorder.stop();
    QVERIFY(finished.wait(kFinish));
    // Stop must end the recording in well under the 60-second silence limit.
    QVERIFY2(stopping.elapsed() < 10000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(finished.first().at(0).value<StreamRecorder::Failure>(),
             StreamRecorder::Failure::none);
    QVERIFY(videoTimes(path).size() > 25);
}

// A live source that goes silent half-way and comes back: the file goes on where it was, its
// times only going forward without a hole, and the gap is counted. When the source is gone for
// good the retries end and the recording fails as lost, the file kept.
void TestStreamRecorder::lostSourceIsReconnectedAndTheGapClosed() {
    const QString dir = m_media.path();
    const qint64 half = QFileInfo(m_media.filePath("live.ts")).size() / 2;
    LoopbackHttpServer flaky;
    QVERIFY(flaky.listen());
    int requests = 0;
    // The first request stalls after half the file, the second gets the whole file, and every
    // later request gets 404. So the reconnect after the second connection fails.
    flaky.setHandler([&](const HttpRequest &request) {
        ++requests;
        if (requests > 2)
            return HttpReply::withStatus(404);
        QFile file(dir + request.path);
        if (!file.open(QIODevice::ReadOnly))
            return HttpReply::withStatus(404);
        HttpReply reply = HttpReply::text(file.readAll());
        reply.contentType = "video/mp2t";
        reply.stallAfter = requests == 1 ? half : -1;
        return reply;
    });
    QTemporaryDir out;
    const QString path = out.filePath("rec.ts");
    StreamRecorder recorder;
    // One second of silence counts as lost, and two reconnects are allowed.
    const Outcome outcome = record(recorder, {.url = flaky.baseUrl() + "/live.ts",
                                              .path = path,
                                              .maxSeconds = 120,
                                              .silenceSeconds = 1,
                                              .reconnects = 2});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure, StreamRecorder::Failure::sourceLost);
    // The first, the one that came back, and one more: two tries in a row in all, as the
    // source did not run a steady minute in between.
    QCOMPARE(requests, 3);
    QCOMPARE(recorder.gaps(), 1);
    // The gap lasts at least as long as the silence that caused it.
    QVERIFY2(recorder.gapSeconds() >= 1, qPrintable(QString::number(recorder.gapSeconds())));

    const QList<double> source = videoTimes(m_media.filePath("live.ts"));
    const QList<double> recorded = videoTimes(path);
    // Half the source and then all of it, less the frames that overlap at the join.
    QVERIFY2(recorded.size() > source.size() + source.size() / 4,
             qPrintable(QStringLiteral("%1 of %2").arg(recorded.size()).arg(source.size())));
    double widest = 0;
    for (qsizetype i = 1; i < recorded.size(); ++i)
        widest = std::max(widest, recorded[i] - recorded[i - 1]);
    // No step between neighbouring packets reaches half a second, so the join left no hole in the
    // times.
    QVERIFY2(widest < 0.5, qPrintable(QString::number(widest)));
    // On the sorted list this finds any two packets with the same time. There must be none, so the
    // overlapping frames were dropped.
    QVERIFY(std::adjacent_find(recorded.begin(), recorded.end()) == recorded.end());
}

// A url starting with '/' is served by the shared server. The first row uses a loopback port where
// no server is expected to listen.
void TestStreamRecorder::faults_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file"); // under a fresh folder
    QTest::addColumn<StreamRecorder::Failure>("failure");
    QTest::newRow("nobody listens") << "http://127.0.0.1:9/live.ts"
                                    << "rec.ts" << StreamRecorder::Failure::sourceUnreachable;
    QTest::newRow("not found") << "/missing.ts"
                               << "rec.ts" << StreamRecorder::Failure::sourceUnreachable;
    // The file's folder does not exist, and the recorder must report notWritable rather than
    // create it.
    QTest::newRow("folder missing") << "/live.ts"
                                    << "gone/rec.ts" << StreamRecorder::Failure::notWritable;
}

void TestStreamRecorder::faults() {
    QFETCH(QString, url);
    QFETCH(QString, file);
    QTemporaryDir out;
    StreamRecorder recorder;
    const Outcome outcome =
        record(recorder, {.url = url.startsWith('/') ? m_server.baseUrl() + url : url,
                          .path = out.filePath(file),
                          .maxSeconds = 3,
                          .silenceSeconds = 5});
    QVERIFY(outcome.ended);
    QTEST(outcome.failure, "failure");
    // Every failure must come with detail text.
    QVERIFY(!outcome.detail.isEmpty());
}

// A file size limit stands for a full disk: the recording stops and says so.
void TestStreamRecorder::fullDiskStopsWithItsReason() {
    QTemporaryDir out;
    const QString path = out.filePath("rec.ts");
    // RLIMIT_FSIZE is lowered to 64 KiB for the whole process. Writing past it raises SIGXFSZ,
    // whose default action ends the process. With the signal ignored, the write fails with an
    // error instead, and the recorder must report that as diskFull.
    rlimit kept{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &kept), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = kept;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    StreamRecorder recorder;
    const Outcome outcome =
        record(recorder, {.url = m_server.baseUrl() + "/live.ts", .path = path, .maxSeconds = 5});
    // The limit and signal are restored before any check, since a failing QVERIFY returns at once
    // and would otherwise leave the limit for later tests.
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, previous);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure, StreamRecorder::Failure::diskFull);
    QVERIFY(QFileInfo(path).size() <= qint64(small.rlim_cur));
    QVERIFY(!videoTimes(path).isEmpty()); // what fitted is readable
}

// asIs false records the stream, true downloads it as it is. Both must send the same headers.
void TestStreamRecorder::sendsTheSourcesHeaders_data() {
    QTest::addColumn<bool>("asIs");
    QTest::newRow("recording") << false;
    QTest::newRow("download") << true;
}

// A source that asks for its own user agent and referrer gets them, recorded or downloaded.
void TestStreamRecorder::sendsTheSourcesHeaders() {
    QFETCH(bool, asIs);
    QList<HttpRequest> requests;
    // Collects every request reaching the shared server during this test. The disconnect right
    // after record keeps later tests from appending to this local list once it is gone.
    connect(&m_server, &LoopbackHttpServer::requestReceived, this,
            [&](const HttpRequest &request) { requests.append(request); });
    QTemporaryDir out;
    StreamRecorder recorder;
    const Outcome outcome = record(recorder, {.url = m_server.baseUrl() + "/live.ts",
                                              .path = out.filePath("rec.ts"),
                                              .userAgent = "Box/1.0",
                                              .referrer = "http://site.example/",
                                              .maxSeconds = 1,
                                              .asIs = asIs});
    disconnect(&m_server, &LoopbackHttpServer::requestReceived, this, nullptr);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure, StreamRecorder::Failure::none);
    QVERIFY(!requests.isEmpty());
    // Every request must carry both headers, including any the recorder made beyond the first.
    // "referer" is the header's HTTP spelling.
    for (const HttpRequest &request : requests) {
        QCOMPARE(request.header("user-agent"), QByteArray("Box/1.0"));
        QCOMPARE(request.header("referer"), QByteArray("http://site.example/"));
    }
}

// stallAfter -1 sends the whole file. 40000 sends that many bytes of the first answer and then
// falls silent.
void TestStreamRecorder::downloadCopiesTheFileAsItIs_data() {
    QTest::addColumn<qint64>("stallAfter"); // of the first answer
    QTest::addColumn<int>("reconnects");
    QTest::addColumn<StreamRecorder::Failure>("failure");
    QTest::newRow("whole") << qint64(-1) << 2 << StreamRecorder::Failure::none;
    QTest::newRow("drops and goes on") << qint64(40000) << 2 << StreamRecorder::Failure::none;
    QTest::newRow("drops for good") << qint64(40000) << 0 << StreamRecorder::Failure::sourceLost;
}

// A film is copied byte for byte in its own format, its length read back for the list. A
// connection that drops goes on from where it broke off; without tries left the download fails
// as lost, what came kept.
void TestStreamRecorder::downloadCopiesTheFileAsItIs() {
    QFETCH(qint64, stallAfter);
    QFETCH(int, reconnects);
    QTemporaryDir media;
    QString error;
    QVERIFY2(testsupport::makeMkvWithTracks(media.filePath("film.mkv"), 4, &error),
             qPrintable(error));
    QFile source(media.filePath("film.mkv"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The stall point must lie inside the file, or the connection would never drop.
    QVERIFY(bytes.size() > stallAfter);
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // Honours "Range: bytes=N-" by sending from N with status 206 and Content-Range
    // N-(size-1)/size. For a 100000-byte file, "bytes=40000-" gives "bytes 40000-99999/100000".
    // Only the first answer, which has no range, is 200 and carries the stall.
    server.setHandler([&](const HttpRequest &request) {
        const QByteArray range = request.header("range"); // "bytes=N-"
        // The digits between "bytes=" (6 characters) and '-' give the offset. With no Range
        // header, the offset is 0.
        const qint64 from =
            range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        HttpReply reply = HttpReply::text(bytes.mid(from), from > 0 ? 206 : 200);
        reply.contentType = "video/x-matroska";
        reply.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        if (from > 0)
            reply.headers.append(
                qMakePair(QByteArray("Content-Range"), QStringLiteral("bytes %1-%2/%3")
                                                           .arg(from)
                                                           .arg(bytes.size() - 1)
                                                           .arg(bytes.size())
                                                           .toLatin1()));
        else
            reply.stallAfter = stallAfter;
        return reply;
    });
    QTemporaryDir out;
    const QString path = out.filePath("film.mkv");
    StreamRecorder recorder;
    // There is no maxSeconds, so the download runs to the end of the file.
    const Outcome outcome = record(recorder, {.url = server.baseUrl() + "/film.mkv",
                                              .path = path,
                                              .silenceSeconds = 2,
                                              .reconnects = reconnects,
                                              .asIs = true});
    QVERIFY(outcome.ended);
    QTEST(outcome.failure, "failure");
    // The expected size is the whole file, even when the download fails.
    QCOMPARE(recorder.bytesExpected(), bytes.size());
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    if (outcome.failure == StreamRecorder::Failure::none) {
        QVERIFY(copy.readAll() == bytes);
        // The length read back from the copy must be the four seconds the film was made with.
        QVERIFY2(std::abs(recorder.secondsWritten() - 4) < 0.5,
                 qPrintable(QString::number(recorder.secondsWritten())));
    } else {
        // What came before the silence (the first bytes counted include the headers).
        const QByteArray kept = copy.readAll();
        // What was kept must be a prefix of the source and more than half the bytes sent before
        // the stall.
        QVERIFY2(kept.size() > stallAfter / 2 && bytes.startsWith(kept),
                 qPrintable(QString::number(kept.size())));
    }
}

// Provides main with a QCoreApplication, no GUI, and runs the slots.
QTEST_GUILESS_MAIN(TestStreamRecorder)
#include "tst_stream_recorder.moc"
