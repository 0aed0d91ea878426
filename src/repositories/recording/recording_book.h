#pragma once

#include "recording_schedule.h"
#include "stream_recorder.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Box;

// The recordings of the current playlist: kept in its data box under "recordings", started
// and stopped by their windows, each copied by a recorder of its own. A recording that was
// running when the program ended is marked failed ("interrupted"), its file kept; a scheduled
// one whose start passed while the program was closed starts late if its window is still
// open, else it is missed.
class RecordingBook : public QObject {
    Q_OBJECT
public:
    using Recording = recordings::Recording;
    using Clock = std::function<qint64()>;
    static constexpr const char *kKey = "recordings";
    // Core settings.
    static constexpr const char *kFolderKey = "recording-folder";
    static constexpr const char *kEarlyKey = "record-early-minutes"; // 2 when not set
    static constexpr const char *kLateKey = "record-late-minutes";   // 5 when not set
    // Reasons a recording was cut, as kept in the list.
    static constexpr const char *kInterrupted = "interrupted";
    static constexpr qint64 kNoGuideSeconds = 3600;

    explicit RecordingBook(QObject *parent = nullptr);
    ~RecordingBook() override; // every running recording is stopped and its file closed
    static RecordingBook *instance();

    // For tests: a clock and a folder other than the system's and the settings'.
    void setClock(Clock clock);
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const;
    int earlyMinutes() const;
    int lateMinutes() const;

    // Reads the current box's list and brings it up to now; what ran ends first, kept in the
    // list it came from.
    void load();
    // Loads when the current data box is another playlist's than the list's: the content
    // state says "loaded" again for every change of a list, and recordings keep running.
    void followPlaylist();
    const std::vector<Recording> &list() const { return m_list; }
    const Recording *find(const QString &id) const;

    // The channel from now until `until` (the end of the programme on air).
    QString recordNow(const QString &channelId, const QString &channelTitle, const QString &title,
                      const QString &url, qint64 until, const recordings::Headers &headers = {});
    // A programme still to come, with the margins around it.
    QString schedule(const QString &channelId, const QString &channelTitle, const QString &title,
                     const QString &url, qint64 start, qint64 stop,
                     const recordings::Headers &headers = {});
    // A past programme, copied from the channel's archive now.
    QString downloadArchive(const QString &channelId, const QString &channelTitle,
                            const QString &title, const QString &url, qint64 start, qint64 stop,
                            const recordings::Headers &headers = {});
    // A film or an episode, copied as it is; `item` names it ("movie:<id>", "episod:<id>").
    QString download(const QString &item, const QString &series, const QString &title,
                     const QString &url, const QString &extension,
                     const recordings::Headers &headers = {});
    // The newest download of the item; none when there is none.
    const Recording *findDownload(const QString &item) const;
    // Ends a running recording (done, what was written kept), drops a scheduled one, and
    // cancels a download (half a film is no use: its file goes).
    void stop(const QString &id);
    // Where playing it stopped (a fraction of its length), for the next time.
    void setResume(const QString &id, double fraction);
    // Stops it if it runs and deletes its file and its entry.
    void remove(const QString &id);
    // The channel's live stream is being recorded (archive copies do not count).
    bool isRecording(const QString &channelId) const;
    // The channel's recording, scheduled or running, whose window takes in part of
    // [start, stop); none when there is none.
    const Recording *planned(const QString &channelId, qint64 start, qint64 stop) const;
    int runningCount() const { return int(m_running.size()); }
    // Quitting: every running recording ends as done, its file closed.
    void stopAll();
    // Starts what is due and marks what was missed; its timer calls it, and tests with a clock
    // of their own.
    void tick();

signals:
    // The list changed: an entry came, went or changed its state.
    void changed();
    // Once a second while something records: sizes and lengths moved on.
    void progressed();

private:
    qint64 now() const;
    // A new entry of the channel; its window and source are the caller's.
    static Recording entryFor(const QString &channelId, const QString &channelTitle,
                              const QString &title, const QString &url,
                              const recordings::Headers &headers);
    QString add(Recording recording);
    Recording *entry(const QString &id);
    void begin(Recording &recording);
    void finish(const QString &id, StreamRecorder::Failure failure);
    void save();

    Clock m_clock;
    QString m_folder;
    Box *m_box = nullptr; // the playlist's box the list is kept in
    std::vector<Recording> m_list;
    std::map<QString, std::unique_ptr<StreamRecorder>> m_running;
    QTimer m_wake;
    QTimer m_progress;
};
