#include "content_list_model.h"

#include "shared/utils/catalogue_lookup.h"

ContentListModel::ContentListModel(QObject *parent) : QAbstractListModel(parent) {}

void ContentListModel::setEntries(std::vector<ContentPtr> entries) {
    if (entries == m_entries) {
        if (!m_entries.empty())
            emit dataChanged(index(0), index(count() - 1), {ProgressRole, LikedRole, WatchedRole});
        return;
    }
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

ContentPtr ContentListModel::at(int row) const {
    return row >= 0 && row < count() ? m_entries[std::size_t(row)] : nullptr;
}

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
        return catalogue::text(entry->rating5());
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

QHash<int, QByteArray> ContentListModel::roleNames() const {
    return {{IdRole, "entryId"},      {TitleRole, "title"},       {IconRole, "icon"},
            {Rating5Role, "rating5"}, {ProgressRole, "progress"}, {LikedRole, "liked"},
            {WatchedRole, "watched"}};
}
