#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

// How the arrow keys move a selection, shared by the screens and dialogs with grids and lists.
namespace keynav {

// The entry a key moves to in a grid of `count` entries, `columns` to a row, from `selected`
// (-1: nothing selected): Right and Tab the next one, Left the previous one, Down and Up a
// row further. `selected` itself when the move would leave the grid; nothing for other keys.
inline std::optional<int> gridTarget(int key, int selected, int columns, int count) {
    int target = selected;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Tab:
        target = selected + 1;
        break;
    case Qt::Key_Left:
        target = selected - 1;
        break;
    case Qt::Key_Down:
        target = selected + columns;
        break;
    case Qt::Key_Up:
        target = selected - columns;
        break;
    default:
        return std::nullopt;
    }
    return target >= 0 && target < count ? target : selected;
}

// The row Down and Up move to in a list of `count` rows, staying within it; nothing for
// other keys.
inline std::optional<int> listTarget(int key, int current, int count) {
    return gridTarget(key == Qt::Key_Down || key == Qt::Key_Up ? key : 0, current, 1, count);
}

// The keys of a page that is one grid of entries: held keys do nothing, arrows and Tab move the
// selection (`select` is called with a new entry only), Escape leaves (`back`), Enter opens the
// selected entry (`open`). True when the key was used.
template <class Select, class Back, class Open>
bool handleGridPage(int key, bool isAutoRepeat, int selected, int columns, int count, Select select,
                    Back back, Open open) {
    if (isAutoRepeat)
        return true;
    if (const auto target = gridTarget(key, selected, columns, count)) {
        if (*target != selected)
            select(*target);
        return true;
    }
    switch (key) {
    case Qt::Key_Escape:
        back();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected >= 0)
            open(selected);
        return true;
    default:
        return false;
    }
}

// The keyboard focus follows a new selection 50 ms later, unless it has moved on by then.
template <class Current, class Focus>
void focusLater(QObject *context, int index, Current current, Focus focus) {
    QTimer::singleShot(50, context, [index, current, focus] {
        if (current() == index)
            focus(index);
    });
}

} // namespace keynav
