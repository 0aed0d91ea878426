#pragma once

#include "player/mpv_player.h"

#include <QObject>

#include <functional>

// The playback status shown over the video.
enum class PlayerStatus { none, buffering, playing, error };

// The control bar's status watcher: the player's buffering, error and playing reports turn
// into a status and, for a few of them, a refresh of the owner (at most three in a row).
struct StatusWatcher {
    enum class Event { BufferingStarted, BufferingEnded, Error, PlayingStarted };
    static constexpr int kMaxRetries = 3;

    PlayerStatus status = PlayerStatus::none;
    int retryCount = 0;

    // Applies one report; true when the owner's refresh must run. A status change that calls
    // no refresh is applied only while the layer is on screen.
    bool apply(Event event, bool onScreen);
};

// Keeps streams going. Live: an end of file or a stall reopens the same address after 1, 2, 4
// and 8 s; a reopen that fails in turn leads to the next pause, and after the fourth the
// stream is given up until the user acts. On demand: an end well before the length reopens
// once at the last position.
class StreamRecovery : public QObject {
    Q_OBJECT
public:
    using Schedule = std::function<void(int milliseconds, std::function<void()> run)>;

    static constexpr int kMaxAttempts = 4;
    static constexpr int kStallMs = 10000;
    // An on-demand stream ending this close to its length has simply ended.
    static constexpr double kEarlyEndMargin = 10;

    explicit StreamRecovery(QObject *parent = nullptr);
    // Tests put a fake clock here; the default is a single-shot timer tied to this object.
    void setSchedule(Schedule schedule) { m_schedule = std::move(schedule); }

    void setLive(bool live);
    bool isLive() const { return m_live; }
    // A reopen is waiting or running.
    bool isActive() const { return m_active; }
    bool hasGivenUp() const { return m_gaveUp; }
    int attempts() const { return m_attempts; }

    // Player reports.
    // `endedShort`: the stream stopped short of the size its server announced.
    void fileEnded(MpvPlayer::EndReason reason, double position, double duration,
                   bool endedShort = false);
    void stalled();
    void playingStarted();
    // The user pressed a key: a given-up stream is tried again at once.
    void userActed();
    // Another address was opened: everything starts again.
    void reset();

signals:
    // Live: reopen the same address (through the owner's refresh).
    void reopenRequested();
    // On demand: open the same address again and seek to `position`.
    void resumeRequested(double position);
    // isActive() or hasGivenUp() changed.
    void stateChanged();

private:
    void start();
    void attemptFailed();
    void scheduleAttempt();

    Schedule m_schedule;
    bool m_live = false;
    bool m_active = false;
    bool m_waiting = false;
    bool m_gaveUp = false;
    bool m_resumed = false;
    int m_attempts = 0;
    quint64 m_generation = 0;
};
