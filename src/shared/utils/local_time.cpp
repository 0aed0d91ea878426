#include "local_time.h"

#include <QDateTime>

#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day) {
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + qint64(dayOfEra) - 719468;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The wall clock's fields as seconds counted as if it were UTC.
std::optional<qint64> wallSeconds(std::string_view text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Qt has no year 0, and the reader never took one.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 +
           second;
}

// The offset from the wall clock to UTC for a wall time, asked of the system's zone rules.
qint64 offsetAt(qint64 wall) {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
    const QDateTime local(utc.date(), utc.time(), Qt::LocalTime);
    if (local.isValid())
        return wall - local.toSecsSinceEpoch();
    // Qt calls a time the local clock skips invalid: read it with the offset in force before
    // the jump, which lands it after the jump, as a clock would.
    return QDateTime::fromSecsSinceEpoch(wall - 86400).offsetFromUtc();
}

// Zones change their offset on a quarter hour of the wall clock, so one answer serves each
// quarter; asking the zone rules costs a look at the zone file each time. A guide reads
// thousands of times over a few days, a few hundred quarters.
constexpr qint64 kQuarter = 900;

struct OffsetCache {
    std::string zone; // TZ when the answers were taken
    bool zoneSet = false;
    std::unordered_map<qint64, qint64> byQuarter;
};

qint64 cachedOffset(qint64 wall) {
    thread_local OffsetCache cache;
    const char *zone = std::getenv("TZ");
    if (bool(zone) != cache.zoneSet || (zone && cache.zone != zone) ||
        cache.byQuarter.size() > 20000) {
        cache.byQuarter.clear();
        cache.zoneSet = zone != nullptr;
        cache.zone = zone ? zone : "";
    }
    const qint64 quarter = wall >= 0 ? wall / kQuarter : (wall - kQuarter + 1) / kQuarter;
    const auto [it, inserted] = cache.byQuarter.try_emplace(quarter, 0);
    if (inserted)
        it->second = offsetAt(quarter * kQuarter);
    return it->second;
}

} // namespace

std::optional<qint64> localDateTimeToSecs(std::string_view text) {
    const std::optional<qint64> wall = wallSeconds(text);
    if (!wall)
        return std::nullopt;
    return *wall - cachedOffset(*wall);
}

std::optional<qint64> localDateTimeToSecs(const QString &text) {
    const QByteArray latin = text.toLatin1();
    return localDateTimeToSecs(std::string_view(latin.constData(), std::size_t(latin.size())));
}
