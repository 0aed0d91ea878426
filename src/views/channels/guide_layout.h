#pragma once

#include "models/channel.h"

#include <QDateTime>
#include <QTimeZone>

#include <QtGlobal>
#include <vector>

// Where the guide grid puts each programme: rows of cells on one timeline in Unix seconds.
namespace guide {

constexpr qint64 kHalfHour = 30 * 60;
constexpr qint64 kDay = 24 * 60 * 60;

// A programme of a row, its times read once.
struct Programme {
    qint64 start = 0, stop = 0;
    ProgramPtr record;
};

// What a row draws between two times: a programme or, with `programme` -1, a stretch without
// information.
struct Slot {
    qint64 start = 0, stop = 0;
    int programme = -1; // index into the row's programmes
    bool isGap() const { return programme < 0; }
};

// The readable programmes of a guide reply in time order; those without a start or with a stop
// not after their start drop out.
std::vector<Programme> programmesOf(const std::vector<ProgramPtr> &records);

// The cells of a row over [from, to): the programmes in time order, each cut to begin where the
// one before it ends (one that is covered entirely drops out) and to the window, and gaps for
// the time that no programme covers. A row without programmes is one gap.
std::vector<Slot> layoutRow(const std::vector<Programme> &programmes, qint64 from, qint64 to);

// The slot of `cells` (in time order, covering their span without holes) that holds `time`;
// the first or the last one for a time before or after them, -1 for no cells.
int slotAt(const std::vector<Slot> &cells, qint64 time);

// The local midnight `days` days after the day of `time` (before it for negative days), in the
// time zone of `zone`; a day across a change of the clock is 23 or 25 hours long.
qint64 localMidnight(qint64 time, int days, const QTimeZone &zone);

// The start of the local half hour that holds `time` (zones with offsets of 15 or 45 minutes
// get their own half hours).
qint64 halfHourFloor(qint64 time, const QTimeZone &zone);

} // namespace guide
