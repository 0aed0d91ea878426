/*
 * Keeps the track or source dialog's pending row within the rows, with -1 meaning nothing pending;
 * every change goes through setPending. setCurrent moves the pending choice to the new current
 * row. accept closes the dialog through DialogService and only then hands the pending row to the
 * control bar, either as a source or as an audio or subtitle track.
 */
#include "set_subtitle_widget_state.h"

#include "player_control_bar_state.h"
#include "player_rules.h"
#include "views/app/dialog_service.h"

void SetSubtitleWidgetState::setDialogId(int id) {
    if (m_dialogId == id)
        return;
    m_dialogId = id;
    emit changed();
}

void SetSubtitleWidgetState::setRows(const QStringList &rows) {
    if (m_rows == rows)
        return;
    m_rows = rows;
    emit changed();
    // Shorter rows can leave the pending index past the end; it then drops to -1.
    if (m_pending >= m_rows.size())
        setPending(-1);
}

void SetSubtitleWidgetState::setCurrent(int current) {
    if (m_current == current)
        return;
    m_current = current;
    emit changed();
    // A current row outside the rows, such as -1, leaves nothing pending.
    setPending(current);
}

void SetSubtitleWidgetState::setSubtitle(bool subtitle) {
    if (m_subtitle == subtitle)
        return;
    m_subtitle = subtitle;
    emit changed();
}

QObject *SetSubtitleWidgetState::chooser() const {
    return m_chooser;
}

void SetSubtitleWidgetState::setChooser(QObject *chooser) {
    // Anything that is not a control bar becomes null, so accept then applies nothing.
    m_chooser = qobject_cast<PlayerControlBarState *>(chooser);
    emit changed();
}

void SetSubtitleWidgetState::setPending(int index) {
    // Any index outside -1 to rows-1 collapses to -1.
    if (index < -1 || index >= m_rows.size())
        index = -1;
    if (m_pending == index)
        return;
    m_pending = index;
    emit pendingChanged();
}

void SetSubtitleWidgetState::tap(int index) {
    if (index >= 0 && index < m_rows.size())
        setPending(index);
}

void SetSubtitleWidgetState::accept() {
    // Every value the apply step needs is copied first. If the control bar itself goes away, the
    // QPointer becomes null and the apply is skipped.
    const int position = m_pending;
    const QPointer<PlayerControlBarState> chooser = m_chooser;
    const bool subtitle = m_subtitle;
    const bool source = m_source;
    // Closing may destroy this content (and this state) before the choice is applied.
    DialogService::instance()->close(m_dialogId);
    if (position >= 0 && chooser)
        source ? chooser->chooseSource(position) : chooser->chooseTrack(subtitle, position);
}

void SetSubtitleWidgetState::cancel() {
    DialogService::instance()->close(m_dialogId);
}

void SetSubtitleWidgetState::afterFirstLayout() {
    const int target = playback::trackListScrollTarget(m_current);
    // A negative target means the current row needs no scroll.
    if (target >= 0)
        emit scrollRequested(target, kOpeningScrollMs);
}

bool SetSubtitleWidgetState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    switch (key) {
    case Qt::Key_Up:
        // Up does nothing on the first row or with nothing pending. Down from -1 goes to row 0.
        if (m_pending > 0) {
            setPending(m_pending - 1);
            emit showRequested(m_pending);
        }
        return true;
    case Qt::Key_Down:
        if (m_pending + 1 < m_rows.size()) {
            setPending(m_pending + 1);
            emit showRequested(m_pending);
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return true;
    default:
        return false;
    }
}
