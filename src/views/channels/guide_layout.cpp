#include "guide_layout.h"

#include <QTimeZone>

#include <algorithm>

namespace guide {

std::vector<Programme> programmesOf(const std::vector<ProgramPtr> &records) {
    std::vector<Programme> out;
    out.reserve(records.size());
    for (const ProgramPtr &record : records) {
        if (!record)
            continue;
        const auto start = record->startSeconds();
        const auto stop = record->stopSeconds();
        if (start && stop && *stop > *start)
            out.push_back({*start, *stop, record});
    }
    // Guides are mostly in order already; equal starts keep the reply's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Programme &a, const Programme &b) { return a.start < b.start; });
    return out;
}

std::vector<Slot> layoutRow(const std::vector<Programme> &programmes, qint64 from, qint64 to) {
    std::vector<Slot> cells;
    qint64 covered = from; // the end of what the cells so far cover
    for (std::size_t i = 0; i < programmes.size() && covered < to; ++i) {
        const Programme &p = programmes[i];
        const qint64 start = std::max(p.start, covered);
        const qint64 stop = std::min(p.stop, to);
        if (stop <= start)
            continue; // before the window, or hidden by the programme before it
        if (start > covered)
            cells.push_back({covered, start, -1});
        cells.push_back({start, stop, int(i)});
        covered = stop;
    }
    if (covered < to)
        cells.push_back({covered, to, -1});
    // A thousand rows are held at once: no room kept for growth.
    cells.shrink_to_fit();
    return cells;
}

int slotAt(const std::vector<Slot> &cells, qint64 time) {
    if (cells.empty())
        return -1;
    const auto after = std::upper_bound(cells.begin(), cells.end(), time,
                                        [](qint64 t, const Slot &s) { return t < s.start; });
    if (after == cells.begin())
        return 0;
    return int(after - cells.begin()) - 1;
}

qint64 localMidnight(qint64 time, int days, const QTimeZone &zone) {
    const QDate day = QDateTime::fromSecsSinceEpoch(time, zone).date().addDays(days);
    return day.startOfDay(zone).toSecsSinceEpoch();
}

qint64 halfHourFloor(qint64 time, const QTimeZone &zone) {
    const qint64 local = time + QDateTime::fromSecsSinceEpoch(time, zone).offsetFromUtc();
    const qint64 floored = local - ((local % kHalfHour) + kHalfHour) % kHalfHour;
    return time - (local - floored);
}

} // namespace guide
