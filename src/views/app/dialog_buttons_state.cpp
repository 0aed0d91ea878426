/*
 * Keyboard model of a dialog's button row. It keeps the selection within 0..count-1, moves it with
 * the arrows and Tab, and reports Enter through activated().
 */
#include "dialog_buttons_state.h"

#include <algorithm>

void DialogButtonsState::setCount(int count) {
    count = std::max(0, count);
    if (m_count == count)
        return;
    m_count = count;
    emit countChanged();
    // Re-clamps the selection: going from 3 buttons to 2 moves a selection of 2 to 1.
    setSelected(m_selected);
}

void DialogButtonsState::setSelected(int index) {
    // With no buttons the range is 0..0. Moving stops at either end instead of wrapping round.
    index = std::clamp(index, 0, std::max(0, m_count - 1));
    if (m_selected == index)
        return;
    m_selected = index;
    emit selectedChanged();
}

bool DialogButtonsState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        setSelected(m_selected - 1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        setSelected(m_selected + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_count > 0)
            emit activated(m_selected);
        return true;
    default:
        return false;
    }
}
