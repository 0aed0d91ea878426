/*
 * Exposes a vector of record pointers to QML views through roles, reading a record only when
 * data() is called for its row. setEntries changes the list by inserting or removing rows at the
 * end and marking the common rows as changed, instead of resetting the model, and then sends
 * `replaced`. The count property follows the vector's size through countChanged.
 */
#include "content_list_model.h"

#include "shared/utils/catalogue_lookup.h"

#include <algorithm>
#include <iterator>

ContentListModel::ContentListModel(QObject *parent) : QAbstractListModel(parent) {}

void ContentListModel::setEntries(std::vector<ContentPtr> entries) {
    // Comparing the vectors compares the pointers, so this is the same records in the same order;
    // only the mark roles are refreshed.
    if (entries == m_entries) {
        if (!m_entries.empty())
            emit dataChanged(index(0), index(count() - 1), {ProgressRole, LikedRole, WatchedRole});
        return;
    }
    // Example: 5 rows become 3. Rows 3 and 4 are removed, the 3 new records are moved into rows 0
    // to 2, and dataChanged covers rows 0 to 2.
    const int before = count();
    const int after = int(entries.size());
    const int kept = std::min(before, after);
    // The tail first, so each signal sees the rows it speaks of; then the rows both lists have.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_entries.resize(std::size_t(after));
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        // Only the new tail is moved here; the first `kept` entries of `entries` are still intact
        // for the move below.
        m_entries.insert(m_entries.end(), std::make_move_iterator(entries.begin() + before),
                         std::make_move_iterator(entries.end()));
        endInsertRows();
    }
    std::move(entries.begin(), entries.begin() + kept, m_entries.begin());
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (after != before)
        emit countChanged();
    emit replaced();
}

// Returns null outside 0..count()-1; data() relies on this to answer an invalid index with an
// empty QVariant.
ContentPtr ContentListModel::at(int row) const {
    return row >= 0 && row < count() ? m_entries[std::size_t(row)] : nullptr;
}

// A flat list: a valid parent has no child rows.
int ContentListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ContentListModel::data(const QModelIndex &index, int role) const {
    const ContentPtr entry = at(index.row());
    if (!entry || index.column() != 0)
        return {};
    switch (role) {
    case IdRole:
        return catalogue::text(entry->id());
    case TitleRole:
        return catalogue::text(entry->title());
    case IconRole:
        return catalogue::text(entry->icon());
    case Rating5Role:
        return catalogue::ratingBadge(*entry);
    case ProgressRole:
        return entry->progress;
    case LikedRole:
        return entry->liked;
    case WatchedRole:
        return entry->watched;
    default:
        return {};
    }
}

// These are the names QML delegates use to read the roles.
QHash<int, QByteArray> ContentListModel::roleNames() const {
    return {{IdRole, "entryId"},      {TitleRole, "title"},       {IconRole, "icon"},
            {Rating5Role, "rating5"}, {ProgressRole, "progress"}, {LikedRole, "liked"},
            {WatchedRole, "watched"}};
}
