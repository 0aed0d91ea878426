#include "playback_status.h"

#include "player_support.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

#include <mpv/client.h>

void StatusWatcher::apply(Event event, bool onScreen) {
    if (!onScreen)
        return;
    status = event == Event::BufferingStarted ? PlayerStatus::buffering : PlayerStatus::playing;
}

StreamProblem streamProblemOf(int engineError, int httpStatus, bool connectFailed, bool endOfFile) {
    StreamProblem problem;
    problem.httpStatus = httpStatus;
    if (httpStatus == 404 || httpStatus == 410)
        problem.fault = StreamFault::notFound;
    else if (httpStatus == 408 || httpStatus == 429 || httpStatus >= 500)
        problem.fault = StreamFault::serverError;
    else if (httpStatus >= 400)
        problem.fault = StreamFault::refused;
    else if (connectFailed)
        problem.fault = StreamFault::cannotConnect;
    else if (engineError == MPV_ERROR_UNKNOWN_FORMAT)
        problem.fault = StreamFault::unreadable;
    else if (endOfFile && engineError == 0)
        problem.fault = StreamFault::stopped;
    else
        problem.fault = StreamFault::failed;
    if (problem.fault == StreamFault::cannotConnect || problem.fault == StreamFault::failed ||
        problem.fault == StreamFault::unreadable || problem.fault == StreamFault::stopped)
        problem.httpStatus = 0;
    return problem;
}

bool isPermanent(const StreamProblem &problem) {
    return problem.httpStatus >= 400 && problem.httpStatus < 500 && problem.httpStatus != 408 &&
           problem.httpStatus != 429;
}

QString streamProblemText(const StreamProblem &problem) {
    const QString status = QString::number(problem.httpStatus);
    switch (problem.fault) {
    case StreamFault::none:
        return {};
    case StreamFault::failed:
        return playerText("stream_failed", "The stream cannot be played");
    case StreamFault::cannotConnect:
        return playerText("stream_cannot_connect", "Cannot connect to the server");
    case StreamFault::notFound:
        return playerText("stream_not_found", "Not found (HTTP %1)").arg(status);
    case StreamFault::refused:
        return playerText("stream_refused", "Refused by the server (HTTP %1)").arg(status);
    case StreamFault::serverError:
        return playerText("stream_server_error", "Server error (HTTP %1)").arg(status);
    case StreamFault::noData:
        return playerText("stream_no_data", "No data for %1 s").arg(problem.seconds);
    case StreamFault::unreadable:
        return playerText("stream_unreadable", "The server sent no playable stream");
    case StreamFault::stopped:
        return playerText("stream_stopped", "The stream stopped");
    }
    return {};
}

namespace {

// Sources that failed in this session, by address, with the order they failed in.
struct FailedSources {
    QHash<QString, quint64> order;
    quint64 next = 0;
};

FailedSources &failedSources() {
    static FailedSources failed;
    return failed;
}

} // namespace

StreamRecovery::StreamRecovery(QObject *parent) : QObject(parent) {
    m_schedule = [this](int milliseconds, std::function<void()> run) {
        QTimer::singleShot(milliseconds, this, std::move(run));
    };
    m_clock = [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    };
}

void StreamRecovery::forgetFailedSources() {
    failedSources() = {};
}

void StreamRecovery::setSources(const QStringList &addresses) {
    if (addresses == m_sources)
        return;
    ++m_generation; // a move planned for the last channel is off
    m_waiting = false;
    m_sources = addresses;
    m_tried.assign(std::size_t(m_sources.size()), false);
    m_lastSwitch = -1;
    m_source = bestSource();
}

int StreamRecovery::bestSource() const {
    // Sources that have not failed in this session in list order, then the one that failed
    // longest ago.
    const FailedSources &failed = failedSources();
    int best = -1;
    quint64 bestOrder = 0;
    for (int i = 0; i < m_sources.size(); ++i) {
        const auto found = failed.order.constFind(m_sources[i]);
        if (found == failed.order.cend())
            return i;
        if (best < 0 || *found < bestOrder) {
            best = i;
            bestOrder = *found;
        }
    }
    return std::max(best, 0);
}

bool StreamRecovery::isReconnecting() const {
    return m_live && isActive() && m_played && m_sources.size() <= 1 && !isPermanent(m_problem) &&
           m_attempts < kQuickAttempts;
}

void StreamRecovery::chooseSource(int index) {
    if (index < 0 || index >= m_sources.size())
        return;
    ++m_generation;
    m_waiting = false;
    std::fill(m_tried.begin(), m_tried.end(), false);
    openSource(index, false);
}

void StreamRecovery::openSource(int index, bool automatic) {
    m_source = index;
    m_tried[std::size_t(index)] = true;
    m_lastSwitch = m_clock();
    // Our own move keeps the round and, in the slow round, the problem on screen.
    m_ownSwitch = automatic;
    emit sourceRequested(index, automatic);
    m_ownSwitch = false;
}

bool StreamRecovery::switchSource() {
    FailedSources &failed = failedSources();
    failed.order.insert(m_sources[m_source], ++failed.next);
    m_tried[std::size_t(m_source)] = true;
    // The next source not tried since one played, in the session's order.
    int next = -1;
    quint64 nextOrder = 0;
    for (int i = 0; i < m_sources.size(); ++i) {
        if (m_tried[std::size_t(i)])
            continue;
        const auto found = failed.order.constFind(m_sources[i]);
        const quint64 order = found == failed.order.cend() ? 0 : *found;
        if (next < 0 || order < nextOrder) {
            next = i;
            nextOrder = order;
        }
    }
    if (next < 0)
        return false;
    const qint64 sinceLast = m_lastSwitch < 0 ? kSourceSwitchMs : m_clock() - m_lastSwitch;
    m_waiting = true;
    m_pendingDelay = int(std::max<qint64>(0, kSourceSwitchMs - sinceLast));
    const quint64 generation = ++m_generation;
    m_schedule(m_pendingDelay, [this, generation, next] {
        if (generation != m_generation)
            return;
        m_waiting = false;
        openSource(next, true);
    });
    return true;
}

void StreamRecovery::setLive(bool live) {
    if (m_live == live)
        return;
    reset();
    m_live = live;
}

void StreamRecovery::fileEnded(MpvPlayer::EndReason reason, double position, double duration,
                               bool endedShort, StreamProblem problem) {
    if (reason == MpvPlayer::EndReason::None || reason == MpvPlayer::EndReason::Stopped)
        return;
    if (position > 0)
        m_position = position;
    if (reason == MpvPlayer::EndReason::Eof && !m_live) {
        // Broken off: short of the announced size, or well before the stated length (a file
        // that learns its length only at its end, as MPEG-TS does, can show only the first).
        const bool early = endedShort || (duration > 0 && position < duration - kEarlyEndMargin);
        if (!m_resumed && early) {
            m_resumed = true;
            emit resumeRequested(position);
        }
        return;
    }
    if (problem.fault == StreamFault::none)
        problem.fault =
            reason == MpvPlayer::EndReason::Eof ? StreamFault::stopped : StreamFault::failed;
    failed(problem);
}

void StreamRecovery::diagnosed(StreamProblem problem) {
    if (!isActive() || problem.fault == StreamFault::none || problem == m_problem)
        return;
    m_problem = problem;
    // A client error found out late: the quick round it was waiting for is no use.
    if (m_waiting && isPermanent(problem) && m_pendingDelay < kSlowRetryMs)
        scheduleAttempt(kSlowRetryMs);
    emit stateChanged();
}

void StreamRecovery::stalled() {
    if (!m_live)
        return;
    failed({StreamFault::noData, 0, kStallMs / 1000});
}

void StreamRecovery::failed(StreamProblem problem) {
    if (m_live && m_sources.size() > 1 && !m_waiting && switchSource())
        return;
    const bool changed = !(problem == m_problem);
    m_problem = problem;
    // Reports about the broken load that arrive while the pause runs ask for nothing more.
    if (!m_waiting)
        scheduleAttempt(nextDelay());
    if (changed)
        emit stateChanged();
}

int StreamRecovery::nextDelay() const {
    // Every source of the channel has just been tried: the quick round is done already.
    if (isPermanent(m_problem) || m_attempts >= kQuickAttempts || m_sources.size() > 1)
        return kSlowRetryMs;
    return 1000 << m_attempts;
}

void StreamRecovery::playingStarted() {
    ++m_generation; // a pending attempt is no longer needed
    m_waiting = false;
    m_attempts = 0;
    m_played = true;
    if (m_sources.size() > 1) {
        // A round starts from here; this source is good again.
        failedSources().order.remove(m_sources[m_source]);
        std::fill(m_tried.begin(), m_tried.end(), false);
        m_tried[std::size_t(m_source)] = true;
    }
    if (!isActive())
        return;
    m_problem = {};
    emit stateChanged();
}

void StreamRecovery::userActed() {
    // Only the slow round is shortened; the quick one is on its way anyway.
    if (!isActive() || !m_waiting || m_pendingDelay < kSlowRetryMs)
        return;
    m_attempts = 0;
    scheduleAttempt(1000);
}

void StreamRecovery::reset() {
    ++m_generation;
    m_played = false;
    m_waiting = m_resumed = false;
    m_position = 0;
    if (m_ownSwitch)
        return; // our own move to another source: the round and its problem stand
    const bool changed = isActive();
    m_attempts = 0;
    m_problem = {};
    if (changed)
        emit stateChanged();
}

void StreamRecovery::scheduleAttempt(int milliseconds) {
    m_waiting = true;
    m_pendingDelay = milliseconds;
    const quint64 generation = ++m_generation;
    m_schedule(milliseconds, [this, generation] {
        if (generation != m_generation || !isActive())
            return;
        m_waiting = false;
        ++m_attempts;
        if (m_live && m_sources.size() > 1) {
            // A new round from the best source.
            std::fill(m_tried.begin(), m_tried.end(), false);
            openSource(bestSource(), true);
        } else if (m_live)
            emit reopenRequested();
        else
            emit resumeRequested(m_position);
    });
}
