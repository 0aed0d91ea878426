/*
 * Keeps each key's recent failure times. fail appends a time and keeps only the newest limit.
 * retryAfter drops times outside the window and, with limit times left, waits until the oldest
 * expires: with window 60000 and the oldest at 10000, now 40000 gives 30 s, and a 1 ms wait rounds
 * up to 1.
 */
#include "rate_limiter.h"

int RateLimiter::retryAfter(const QString &key, qint64 nowMs) {
    if (++m_calls % 1024 == 0)
        prune(nowMs);
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return 0;
    QList<qint64> &times = it.value();
    while (!times.isEmpty() && times.front() <= nowMs - m_windowMs)
        times.removeFirst();
    if (times.size() < m_limit)
        return 0;
    const qint64 waitMs = times.front() + m_windowMs - nowMs;
    return int(qMax<qint64>(1, (waitMs + 999) / 1000));
}

void RateLimiter::fail(const QString &key, qint64 nowMs) {
    QList<qint64> &times = m_failures[key];
    times.append(nowMs);
    // Only the newest `limit` failures decide anything.
    while (times.size() > m_limit)
        times.removeFirst();
}

void RateLimiter::prune(qint64 nowMs) {
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it.value().isEmpty() || it.value().back() <= nowMs - m_windowMs)
            it = m_failures.erase(it);
        else
            ++it;
    }
}
