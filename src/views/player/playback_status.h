#pragma once

#include "player/mpv_player.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The playback status shown over the video.
enum class PlayerStatus { none, buffering, playing, error };

// The control bar's status watcher: the player's buffering and playing reports turn into the
// spinner's status. Changes are applied only while the layer is on screen. Failures are the
// stream recovery's: nothing here reopens a stream.
struct StatusWatcher {
    enum class Event { BufferingStarted, BufferingEnded, PlayingStarted };

    PlayerStatus status = PlayerStatus::none;

    void apply(Event event, bool onScreen);
};

// Why a stream does not play, as the engine reported it.
enum class StreamFault {
    none,
    failed,        // nothing more specific is known
    cannotConnect, // refused, unreachable, or a name that does not resolve
    notFound,      // HTTP 404 or 410
    refused,       // another HTTP 4xx, 403 say
    serverError,   // HTTP 5xx, 408 or 429: worth asking again soon
    noData,        // a live stream waited for data too long
    unreadable,    // the answer is no stream the engine knows
    stopped,       // a live stream ended
};

struct StreamProblem {
    StreamFault fault = StreamFault::none;
    int httpStatus = 0;
    int seconds = 0; // noData: how long it waited

    bool operator==(const StreamProblem &) const = default;
};

// The problem of a load that ended: the engine's error code (0 for none), the server's HTTP
// status (0 when unknown), whether no connection could be made, and whether it ended with an
// end of file rather than an error.
StreamProblem streamProblemOf(int engineError, int httpStatus, bool connectFailed, bool endOfFile);
// Asking again soon cannot help: a client error other than a timeout or a rate limit.
bool isPermanent(const StreamProblem &problem);
// The one line shown under the no-signal picture; empty for none.
QString streamProblemText(const StreamProblem &problem);

// Keeps streams going without hammering their servers. A failed load, a live stream that
// ends or stalls: the same address is opened again after 1, 2, 4 and 8 s, then every 30 s
// for as long as the stream stays chosen; a client error (404, 403 …) skips the quick round.
// Live streams reopen at the live edge, on-demand ones at the last position. While a problem
// stands the no-signal picture says why. An on-demand stream that ends well before its
// length reopens once at the last position.
//
// A live channel of several sources moves on instead: a failed source gives way to the next
// one not tried since the last one played (sources that failed earlier in the session come
// last), at most one move per 2 s; when every source failed the no-signal picture stays and a
// new round starts every 30 s. A live stream that dropped after playing shows "Reconnecting"
// over its last frame while the quick round runs.
class StreamRecovery : public QObject {
    Q_OBJECT
public:
    using Schedule = std::function<void(int milliseconds, std::function<void()> run)>;

    // Quick reopens after 1, 2, 4 and 8 s.
    static constexpr int kQuickAttempts = 4;
    static constexpr int kSlowRetryMs = 30000;
    static constexpr int kStallMs = 8000;
    // Moves between sources are at least this far apart.
    static constexpr int kSourceSwitchMs = 2000;
    // An on-demand stream ending this close to its length has simply ended.
    static constexpr double kEarlyEndMargin = 10;

    explicit StreamRecovery(QObject *parent = nullptr);
    // Tests put a fake clock here; the default is a single-shot timer tied to this object.
    void setSchedule(Schedule schedule) { m_schedule = std::move(schedule); }
    // Tests: the milliseconds now; the default is a monotonic clock.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // A live channel's sources, by address in list order. The same list again keeps the round;
    // another starts with the best source (see source()).
    void setSources(const QStringList &addresses);
    int sourceCount() const { return int(m_sources.size()); }
    // The list position of the source to open now.
    int source() const { return m_source; }
    // The user picks a source.
    void chooseSource(int index);
    // Forgets which sources failed in this session (tests).
    static void forgetFailedSources();
    // A live stream that played is being opened again in the quick round: the picture keeps
    // its last frame with a "Reconnecting" line rather than the no-signal picture.
    bool isReconnecting() const;

    void setLive(bool live);
    bool isLive() const { return m_live; }
    // A problem stands: a reopen is waiting or running.
    bool isActive() const { return m_problem.fault != StreamFault::none; }
    StreamProblem problem() const { return m_problem; }
    int attempts() const { return m_attempts; }

    // Player reports.
    // `endedShort`: the stream stopped short of the size its server announced. `problem`: what
    // the engine said about the end.
    void fileEnded(MpvPlayer::EndReason reason, double position, double duration,
                   bool endedShort = false, StreamProblem problem = {});
    // The engine explained the last failure after its end.
    void diagnosed(StreamProblem problem);
    void stalled();
    void playingStarted();
    // The user pressed a key: a stream in the slow round is tried again soon.
    void userActed();
    // Another address was opened: everything starts again.
    void reset();

signals:
    // Live: reopen the same address.
    void reopenRequested();
    // On demand: open the same address again and seek to `position`.
    void resumeRequested(double position);
    // isActive() or problem() changed.
    void stateChanged();
    // Open source `index` of the channel. `automatic`: a failover rather than the user's pick.
    void sourceRequested(int index, bool automatic);

private:
    void failed(StreamProblem problem);
    void scheduleAttempt(int milliseconds);
    int nextDelay() const;
    bool switchSource();
    int bestSource() const;
    void openSource(int index, bool automatic);

    Schedule m_schedule;
    std::function<qint64()> m_clock;
    QStringList m_sources;
    std::vector<bool> m_tried; // since the last source that played
    int m_source = 0;
    qint64 m_lastSwitch = -1;
    bool m_ownSwitch = false; // the next reset() is our own source change
    bool m_played = false;    // this address played since it was opened
    bool m_live = false;
    bool m_waiting = false;
    bool m_resumed = false;
    int m_attempts = 0;
    int m_pendingDelay = 0;
    double m_position = 0;
    StreamProblem m_problem;
    quint64 m_generation = 0;
};
