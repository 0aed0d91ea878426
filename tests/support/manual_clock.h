#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>
#include <map>

namespace testsupport {

// A clock for the players' retry schedules: what is scheduled runs only when the test moves
// the clock on, so minutes of pauses pass at once and in order.
class ManualClock {
public:
    using Run = std::function<void()>;

    std::function<void(int, Run)> schedule() {
        return [this](int milliseconds, Run run) {
            delays << milliseconds;
            m_due.emplace(m_now + milliseconds, std::move(run));
        };
    }

    qint64 now() const { return m_now; }
    bool hasPending() const { return !m_due.empty(); }
    // Moves to the earliest entry due at or before `limit` and runs it; false when none is.
    bool runNext(qint64 limit) {
        if (m_due.empty() || m_due.begin()->first > limit)
            return false;
        const auto first = m_due.begin();
        m_now = first->first;
        Run run = std::move(first->second);
        m_due.erase(first);
        run();
        return true;
    }

    // Every pause asked for, in milliseconds.
    QList<int> delays;

private:
    qint64 m_now = 0;
    std::multimap<qint64, Run> m_due;
};

} // namespace testsupport
