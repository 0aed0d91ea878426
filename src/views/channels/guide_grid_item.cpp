/*
 * Paints the guide timeline straight from a GuideScreenState, one pass per update. Size and layout
 * changes go through sizeView, which tells the state how many rows and seconds fit. The state's
 * grid, view and selection signals trigger repaints. Each paint reads the view start, the row
 * range, the slots and the programmes back from the state. It draws the half-hour header, the
 * cells with their marks and text, the row separators and the line of now. rowAt and timeAt invert
 * the same geometry, so QML can map a pointer position to a row and a time.
 */
#include "guide_grid_item.h"

#include "guide_screen_state.h"
#include "shared/theme/app_theme.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Translucent whites draw lines and the past and future fills. kOnAir fills the cell on air,
// kSelected outlines the selection and marks reminders, and kNow draws both the line of now and
// the recording mark.
const QColor kLine(255, 255, 255, 40);
const QColor kPast(255, 255, 255, 14);
const QColor kFuture(255, 255, 255, 26);
const QColor kOnAir(0x6750A4);
const QColor kSelected(0xFFC107);
const QColor kNow(0xE53935);
const QColor kText(255, 255, 255, 230);
const QColor kDimText(255, 255, 255, 140);

} // namespace

// Opaque painting holds because paint fills the whole area with the background first. Width,
// height and the three layout properties all lead to sizeView, so the state's visible rows and
// seconds follow the item.
GuideGridItem::GuideGridItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(true);
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &GuideGridItem::sizeView);
    connect(this, &QQuickItem::heightChanged, this, &GuideGridItem::sizeView);
    connect(this, &GuideGridItem::layoutChanged, this, &GuideGridItem::sizeView);
}

void GuideGridItem::setScreenState(GuideScreenState *state) {
    if (state == m_state)
        return;
    // Cuts every connection from the old state to this item, so a replaced state no longer
    // triggers repaints.
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        const auto repaint = [this] { update(); };
        connect(m_state, &GuideScreenState::gridChanged, this, repaint);
        connect(m_state, &GuideScreenState::viewChanged, this, repaint);
        connect(m_state, &GuideScreenState::selectionChanged, this, repaint);
    }
    // Pushes the item's current size into the new state before its first paint.
    sizeView();
    emit screenStateChanged();
    update();
}

void GuideGridItem::sizeView() {
    // Does nothing until the item has a size, so the state never receives zero rows or seconds
    // from an unsized item.
    if (!m_state || width() <= 0 || height() <= 0)
        return;
    // Counts only whole rows, at least one. Example: height 420, header 36, row 64 gives int(384 /
    // 64) = 6.
    m_state->setVisibleRows(std::max(1, int((height() - m_headerHeight) / m_rowHeight)));
    // Example: width 900 at 180 px per half hour gives 900 / 180 * 1800 = 9000 seconds, two and a
    // half hours.
    m_state->setVisibleSeconds(qint64(width() / m_halfHourWidth * guide::kHalfHour));
    update();
}

// Gives pixels from the view start at m_halfHourWidth per 1800 s, negative for earlier times.
// Example: 45 minutes after the view start is 2700 * 180 / 1800 = 270 px. Callers hold a non-null
// state.
qreal GuideGridItem::xOf(qint64 time) const {
    return qreal(time - m_state->viewStart()) * m_halfHourWidth / qreal(guide::kHalfHour);
}

// The header gives -1, and so does a point below the last row. Example: y 100 with header 36 and
// rows of 64 is firstRow + 1.
int GuideGridItem::rowAt(qreal y) const {
    if (!m_state || y < m_headerHeight)
        return -1;
    const int row = m_state->firstRow() + int((y - m_headerHeight) / m_rowHeight);
    return row < m_state->rowCount() ? row : -1;
}

// The inverse of xOf. Without a state it returns 0.
qint64 GuideGridItem::timeAt(qreal x) const {
    if (!m_state)
        return 0;
    return m_state->viewStart() + qint64(x / m_halfHourWidth * qreal(guide::kHalfHour));
}

void GuideGridItem::paint(QPainter *painter) {
    const QRectF area(0, 0, width(), height());
    painter->fillRect(area, AppColors().background);
    // A window end of 0 means the state has not been completed yet, so only the background shows.
    if (!m_state || m_state->windowEnd() == 0)
        return;
    const qint64 viewStart = m_state->viewStart();
    // The +1 lets the `< viewEnd` loops below include a mark or cell that starts exactly at the
    // right edge.
    const qint64 viewEnd = viewStart + qint64(width() / m_halfHourWidth * guide::kHalfHour) + 1;
    const qint64 now = m_state->now();

    // The half-hour marks.
    const QFont labelFont = AppFonts::style(15, AppFonts::fontWeightMedium, 0);
    painter->setFont(labelFont);
    // Starts at the local half hour at or before the view start, so the label of a mark just left
    // of the edge still shows its clipped tail.
    for (qint64 mark = guide::halfHourFloor(viewStart, QTimeZone::systemTimeZone()); mark < viewEnd;
         mark += guide::kHalfHour) {
        const qreal x = xOf(mark);
        painter->setPen(kLine);
        painter->drawLine(QPointF(x, m_headerHeight - 8), QPointF(x, m_headerHeight));
        painter->setPen(kDimText);
        painter->drawText(QRectF(x + 6, 0, m_halfHourWidth - 8, m_headerHeight - 4),
                          Qt::AlignLeft | Qt::AlignVCenter, GuideScreenState::clockText(mark));
    }
    painter->setPen(kLine);
    painter->drawLine(QPointF(0, m_headerHeight - 0.5), QPointF(width(), m_headerHeight - 0.5));

    // The rows.
    const QFont titleFont = AppFonts::style(16, AppFonts::fontWeightMedium, 0);
    const QFont timeFont = AppFonts::style(13, AppFonts::fontWeightRegular, 0);
    const QFontMetricsF titleMetrics(titleFont);
    // One row beyond the visible count fills the partial row at the bottom, capped at the row
    // count.
    const int last =
        std::min(m_state->rowCount(), m_state->firstRow() + m_state->visibleRows() + 1);
    const QString noInformation = QStringLiteral("No information");
    const QString lockedText = GuideScreenState::lockedText();
    for (int row = m_state->firstRow(); row < last; ++row) {
        const qreal top = m_headerHeight + (row - m_state->firstRow()) * m_rowHeight;
        const std::vector<guide::Slot> &cells = m_state->rowSlots(row);
        const GuideScreenState::RowState rowState = m_state->rowState(row);
        const bool locked = m_state->rowLocked(row);
        // Starts at the slot holding the view start (max guards the -1 of no cells) and stops at
        // the first slot starting at or after the view end.
        for (int i = std::max(0, guide::slotAt(cells, viewStart));
             i < int(cells.size()) && cells[std::size_t(i)].start < viewEnd; ++i) {
            const guide::Slot &slot = cells[std::size_t(i)];
            // Clamps the ends to just outside the item so a slot spanning days yields a small
            // rectangle. The cell is then inset 2 px each side.
            const qreal left = std::max<qreal>(xOf(slot.start), -2);
            const qreal right = std::min<qreal>(xOf(slot.stop), width() + 2);
            const QRectF cell(left + 2, top + 3, std::max<qreal>(right - left - 4, 1),
                              m_rowHeight - 6);
            // The selection outline is hidden while the category bar has focus.
            const bool selected = row == m_state->selectedRow() && i == m_state->selectedSlot() &&
                                  !m_state->categoryBarActive();
            const guide::Programme *programme = m_state->programme(row, slot);
            const bool onAir = programme && slot.start <= now && now < slot.stop;
            // Gaps stay transparent, ended programmes are dim, later ones lighter, and the one on
            // air overrides both.
            QColor fill = programme ? (slot.stop <= now ? kPast : kFuture) : Qt::transparent;
            if (onAir)
                fill = kOnAir;
            QPainterPath path;
            path.addRoundedRect(cell, 6, 6);
            painter->fillPath(path, fill);
            if (selected) {
                painter->setPen(QPen(kSelected, 3));
                painter->drawPath(path);
            } else if (!programme) {
                painter->setPen(QPen(kLine, 1, Qt::DashLine));
                painter->drawPath(path);
            }
            // The text stays in view while its programme began left of it.
            const QRectF text(std::max<qreal>(cell.left(), 0) + 10, cell.top() + 6,
                              std::min(cell.right(), width()) - std::max<qreal>(cell.left(), 0) -
                                  20,
                              cell.height() - 12);
            // Cells narrower than this show only their fill and outline.
            if (text.width() < 12)
                continue;
            if (!programme) {
                painter->setFont(timeFont);
                painter->setPen(kDimText);
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                                  rowState == GuideScreenState::RowState::Waiting
                                      ? QStringLiteral("…")
                                      : noInformation);
                continue;
            }
            // Locked rows hide titles and marks until the PIN is given.
            if (locked) {
                painter->setFont(titleFont);
                painter->setPen(kDimText);
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, lockedText);
                continue;
            }
            // Marks at the cell's right end: a recording (red), a reminder (amber) and a replayable
            // past (white).
            qreal markRight = std::min(cell.right(), width()) - 8;
            // Each mark is drawn right of the last and moves markRight 16 px left. Example: a cell
            // ending at 500 puts the first circle at 487 and the second at 471, and the title then
            // stops at 460.
            const auto mark = [&](const QColor &colour, bool filled) {
                painter->setPen(QPen(colour, 2));
                painter->setBrush(filled ? QBrush(colour) : QBrush());
                painter->drawEllipse(QPointF(markRight - 5, cell.top() + 11), 4.5, 4.5);
                painter->setBrush(QBrush());
                markRight -= 16;
            };
            if (m_state->hasRecording(row, *programme))
                mark(kNow, true);
            if (m_state->hasReminder(row, *programme))
                mark(kSelected, true);
            if (slot.stop <= now && programme->record->hasArchive)
                mark(kText, false);
            // The title stops at the leftmost mark and never goes negative, then takes the top
            // half of the text area while the times take the bottom half.
            const qreal titleWidth = std::max<qreal>(markRight - text.left(), 0);
            painter->setFont(titleFont);
            painter->setPen(kText);
            painter->drawText(QRectF(text.left(), text.top(), titleWidth, text.height() / 2),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              titleMetrics.elidedText(GuideScreenState::titleOf(*programme),
                                                      Qt::ElideRight, titleWidth));
            painter->setFont(timeFont);
            painter->setPen(kDimText);
            painter->drawText(
                text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                GuideScreenState::clockText(programme->start) + QStringLiteral(" – ") +
                    GuideScreenState::clockText(programme->stop));
        }
        // The row separator is drawn after the cells so they never cover it.
        painter->setPen(kLine);
        painter->drawLine(QPointF(0, top + m_rowHeight - 0.5),
                          QPointF(width(), top + m_rowHeight - 0.5));
    }

    // The line of now.
    if (now >= viewStart && now < viewEnd) {
        const qreal x = xOf(now);
        painter->setPen(QPen(kNow, 2));
        painter->drawLine(QPointF(x, m_headerHeight - 10), QPointF(x, height()));
    }
}
