#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Records a stream into an MPEG-TS file by copying its packets, no re-encoding, on a thread of
// its own. MPEG-TS because a file cut short (the program killed, the disk full) stays readable
// up to its last packet. Live TS and HLS sources both go through FFmpeg's demuxers.
//
//   StreamRecorder recorder;
//   connect(&recorder, &StreamRecorder::finished, ...);
//   recorder.start({.url = ..., .path = ..., .maxSeconds = 3600});
//   ...
//   recorder.stop(); // finished() follows, with what was written kept
class StreamRecorder : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        none,
        sourceUnreachable, // the source could not be opened or read at all
        sourceLost,        // it ended or went silent before the recording was done
        noStreams,         // nothing in it that the file can hold
        notWritable,       // the file could not be made or written
        diskFull,          // no space left, or the file size limit reached
    };
    Q_ENUM(Failure)

    struct Options {
        QString url = {};
        QString path = {};
        QString userAgent = {};
        QString referrer = {};
        double maxSeconds = 3600; // of the stream's own time, from its first packet
        int silenceSeconds = 15;  // a source that sends nothing this long is lost
        // A live source that is lost is opened again, this many times in a row, waiting 1, 2,
        // 4 … s between; the file goes on with the gap closed. The time lost counts towards
        // maxSeconds, so a window still ends on time. A copy as is asks for the rest.
        int reconnects = 0;
        // A film or an episode: the file is copied byte for byte, in its own format.
        bool asIs = false;
    };

    explicit StreamRecorder(QObject *parent = nullptr);
    ~StreamRecorder() override; // stops and waits: the file is closed cleanly

    // Starts a recording; false while one runs.
    bool start(Options options);
    // Ends the recording; finished() is emitted with what was kept.
    void stop();
    bool isRecording() const { return m_running.load(); }
    // Progress, readable from any thread.
    qint64 bytesWritten() const { return m_bytes.load(); }
    // What a copy as is will come to, when the source says; 0 otherwise.
    qint64 bytesExpected() const { return m_total.load(); }
    double secondsWritten() const { return m_seconds.load(); }
    // The times the source came back after it was lost, and how long it was away.
    int gaps() const { return m_gaps.load(); }
    double gapSeconds() const { return m_gapSeconds.load(); }

signals:
    // Once per recording, on the owner's thread. `detail` is FFmpeg's word for a failure.
    void finished(StreamRecorder::Failure failure, const QString &detail);

private:
    using End = std::function<void(Failure, int)>;
    void run(const Options &options);
    void remux(const Options &options, const End &end);
    void download(const Options &options, const End &end);
    void join();

    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_total{0};
    std::atomic<double> m_seconds{0};
    std::atomic<int> m_gaps{0};
    std::atomic<double> m_gapSeconds{0};
};
