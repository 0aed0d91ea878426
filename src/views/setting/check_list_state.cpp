/*
 * Keeps a tick list over one kind of record. A subclass's load builds the rows and the starting
 * selection and passes them to setRows, which resets the model and puts the highlight on row 0. A
 * tick edits the ordered m_selection list; selectionReset then rebuilds the m_selected set from it
 * and repaints the checked role of every row. Ids that belong to no row stay in the list
 * untouched. A kind change reloads only once attach has supplied a content container.
 */
#include "check_list_state.h"

#include "blocs/content/content_bloc.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/cards/key_navigation.h"

CheckListState::CheckListState(ContentsType kind, QObject *parent)
    : QAbstractListModel(parent), m_kind(kind) {}

void CheckListState::componentComplete() {
    attach(AppRoot::instance()->blocs());
}

void CheckListState::attach(AppBlocs blocs) {
    m_blocs = std::move(blocs);
    load();
}

void CheckListState::setKindValue(int kind) {
    const ContentsType given = ContentsType(kind);
    // Any other value, none included, keeps the kind and emits nothing.
    if (given != ContentsType::channel && given != ContentsType::movie &&
        given != ContentsType::series)
        return;
    if (m_kind == given)
        return;
    m_kind = given;
    emit kindChanged();
    // Before attach there is no container to read, so only the kind is stored; attach loads later.
    if (m_blocs.content)
        load();
}

int CheckListState::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant CheckListState::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case CheckedRole:
        return m_selected.contains(row.id);
    case HighlightedRole:
        return index.row() == m_index;
    default:
        return {};
    }
}

QHash<int, QByteArray> CheckListState::roleNames() const {
    return {{TitleRole, "title"}, {CheckedRole, "checked"}, {HighlightedRole, "highlighted"}};
}

void CheckListState::setDialogId(int id) {
    if (m_dialogId == id)
        return;
    m_dialogId = id;
    emit dialogIdChanged();
}

bool CheckListState::isChecked(int row) const {
    return row >= 0 && row < count() && m_selected.contains(m_rows[row].id);
}

bool CheckListState::allSelected() const {
    if (m_rows.isEmpty())
        return false;
    for (const Row &row : m_rows)
        if (!m_selected.contains(row.id))
            return false;
    return true;
}

void CheckListState::setRows(QList<Row> rows, QStringList selection) {
    beginResetModel();
    m_rows = std::move(rows);
    m_selection = std::move(selection);
    // Empty ids and duplicates are dropped, so the list and the set hold the same ids once each.
    m_selection.removeAll(QString());
    m_selection.removeDuplicates();
    m_selected = QSet<QString>(m_selection.cbegin(), m_selection.cend());
    // The highlight returns to row 0 even with no rows; data() then never reaches it.
    m_index = 0;
    endResetModel();
    emit countChanged();
    emit currentIndexChanged();
    emit selectionChanged();
}

void CheckListState::selectionReset() {
    m_selected = QSet<QString>(m_selection.cbegin(), m_selection.cend());
    // dataChanged needs a valid range, so an empty list only emits selectionChanged.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(count() - 1), {CheckedRole});
    emit selectionChanged();
}

bool CheckListState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    // listTarget maps the navigation keys, and a mapped key is consumed even when the highlight
    // stays put.
    if (const auto target = keynav::listTarget(key, m_index, count())) {
        if (*target != m_index)
            selectItem(*target);
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        onClick(m_index);
        return true;
    default:
        return false;
    }
}

void CheckListState::selectItem(int row) {
    if (row < 0 || row >= count())
        return;
    const int previous = m_index;
    m_index = row;
    if (previous != row) {
        // The old row is repainted only if it still lies within the rows.
        if (previous >= 0 && previous < count())
            emit dataChanged(index(previous), index(previous), {HighlightedRole});
        emit dataChanged(index(row), index(row), {HighlightedRole});
        emit currentIndexChanged();
    }
    keynav::focusLater(
        this, row, [this] { return m_index; }, [this](int at) { emit focusRequested(at); });
}

void CheckListState::onClick(int row) {
    if (row < 0 || row >= count())
        return;
    const QString &id = m_rows[row].id;
    // Unticking removes the id wherever it sits, while ticking appends it at the end of the list.
    if (m_selected.contains(id))
        m_selection.removeAll(id);
    else
        m_selection.append(id);
    selectionReset();
}

void CheckListState::toggleAll() {
    // With every row ticked, all their ids are removed; otherwise the missing ones are appended.
    // Ids of other rows' kinds are never touched, and with no rows nothing changes.
    const bool untick = allSelected();
    for (const Row &row : m_rows) {
        if (untick)
            m_selection.removeAll(row.id);
        else if (!m_selection.contains(row.id))
            m_selection.append(row.id);
    }
    selectionReset();
}

void CheckListState::cancel() {
    closeDialog();
}

void CheckListState::closeDialog() {
    // A dialog id of 0 stands for no dialog, so nothing is closed.
    if (m_dialogId != 0)
        DialogService::instance()->close(m_dialogId);
}
