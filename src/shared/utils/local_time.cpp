#include "local_time.h"

#include <QDateTime>

std::optional<qint64> localDateTimeToSecs(const QString &text) {
    const QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (local.isValid())
        return local.toSecsSinceEpoch();
    // Qt calls a time the local clock skips invalid: read it with the offset in force before
    // the jump, which lands it after the jump, as a clock would.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (text.size() != 19 || text.at(10) != u' ' || !date.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return wall - QDateTime::fromSecsSinceEpoch(wall - 86400).offsetFromUtc();
}
