#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Counts failures per key in a sliding window; a key with `limit` failures in the window is
// refused until the oldest of them leaves it. Kept in memory: each service process counts
// for itself.
class RateLimiter {
public:
    RateLimiter(int limit, qint64 windowMs) : m_limit(limit), m_windowMs(windowMs) {}

    // Seconds until the key may try again; 0 when it may now.
    int retryAfter(const QString &key, qint64 nowMs);
    void fail(const QString &key, qint64 nowMs);
    void clear(const QString &key) { m_failures.remove(key); }

private:
    void prune(qint64 nowMs);

    int m_limit;
    qint64 m_windowMs;
    QHash<QString, QList<qint64>> m_failures;
    int m_calls = 0;
};
