#pragma once

#include <QObject>
#include <QString>

#include <atomic>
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
        double maxSeconds = 3600; // of the stream's own time, from its first packet
        int silenceSeconds = 15;  // a source that sends nothing this long is lost
        // A live source that is lost is opened again, this many times in a row, waiting 1, 2,
        // 4 … s between; the file goes on with the gap closed. The time lost counts towards
        // maxSeconds, so a window still ends on time.
        int reconnects = 0;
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
    double secondsWritten() const { return m_seconds.load(); }
    // The times the source came back after it was lost, and how long it was away.
    int gaps() const { return m_gaps.load(); }
    double gapSeconds() const { return m_gapSeconds.load(); }

signals:
    // Once per recording, on the owner's thread. `detail` is FFmpeg's word for a failure.
    void finished(StreamRecorder::Failure failure, const QString &detail);

private:
    void run(const Options &options);
    void join();

    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::atomic<qint64> m_bytes{0};
    std::atomic<double> m_seconds{0};
    std::atomic<int> m_gaps{0};
    std::atomic<double> m_gapSeconds{0};
};
