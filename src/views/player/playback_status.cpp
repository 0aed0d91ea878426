#include "playback_status.h"

#include <QTimer>

bool StatusWatcher::apply(Event event, bool onScreen) {
    bool refresh = false;
    PlayerStatus next = status;
    switch (event) {
    case Event::BufferingStarted:
        retryCount = 0;
        next = PlayerStatus::buffering;
        break;
    case Event::BufferingEnded:
        if (retryCount < kMaxRetries) {
            ++retryCount;
            refresh = true;
        } else {
            retryCount = 0;
        }
        next = PlayerStatus::playing;
        break;
    case Event::Error:
        if (retryCount < kMaxRetries) {
            ++retryCount;
            refresh = true;
            next = PlayerStatus::playing;
        } else {
            next = PlayerStatus::error;
        }
        break;
    case Event::PlayingStarted:
        retryCount = 0;
        next = PlayerStatus::playing;
        break;
    }
    if (refresh || onScreen)
        status = next;
    return refresh;
}

StreamRecovery::StreamRecovery(QObject *parent) : QObject(parent) {
    m_schedule = [this](int milliseconds, std::function<void()> run) {
        QTimer::singleShot(milliseconds, this, std::move(run));
    };
}

void StreamRecovery::setLive(bool live) {
    if (m_live == live)
        return;
    reset();
    m_live = live;
}

void StreamRecovery::fileEnded(MpvPlayer::EndReason reason, double position, double duration,
                               bool endedShort) {
    if (reason == MpvPlayer::EndReason::None || reason == MpvPlayer::EndReason::Stopped)
        return;
    if (m_live) {
        if (m_active)
            attemptFailed();
        else if (reason == MpvPlayer::EndReason::Eof)
            start();
        // Other errors outside a reopen belong to the status watcher.
        return;
    }
    // Broken off: short of the announced size, or well before the stated length (a file that
    // learns its length only at its end, as MPEG-TS does, can show only the first).
    const bool early = endedShort || (duration > 0 && position < duration - kEarlyEndMargin);
    if (reason == MpvPlayer::EndReason::Eof && !m_resumed && early) {
        m_resumed = true;
        emit resumeRequested(position);
    }
}

void StreamRecovery::stalled() {
    if (!m_live)
        return;
    m_active ? attemptFailed() : start();
}

void StreamRecovery::playingStarted() {
    if (!m_active)
        return;
    ++m_generation; // a pending attempt is no longer needed
    m_active = false;
    m_waiting = false;
    m_attempts = 0;
    emit stateChanged();
}

void StreamRecovery::userActed() {
    if (!m_gaveUp)
        return;
    m_gaveUp = false;
    start();
}

void StreamRecovery::reset() {
    ++m_generation;
    const bool changed = m_active || m_gaveUp;
    m_active = m_waiting = m_gaveUp = m_resumed = false;
    m_attempts = 0;
    if (changed)
        emit stateChanged();
}

void StreamRecovery::start() {
    if (m_gaveUp)
        return;
    m_active = true;
    m_attempts = 0;
    scheduleAttempt();
    emit stateChanged();
}

void StreamRecovery::attemptFailed() {
    // Reports about the broken load that arrive while the pause runs change nothing.
    if (m_waiting)
        return;
    if (m_attempts >= kMaxAttempts) {
        ++m_generation;
        m_active = false;
        m_gaveUp = true;
        emit stateChanged();
        return;
    }
    scheduleAttempt();
}

void StreamRecovery::scheduleAttempt() {
    m_waiting = true;
    const quint64 generation = m_generation;
    m_schedule(1000 << m_attempts, [this, generation] {
        if (generation != m_generation || !m_active)
            return;
        m_waiting = false;
        ++m_attempts;
        emit reopenRequested();
    });
}
