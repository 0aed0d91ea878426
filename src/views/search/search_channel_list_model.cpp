/*
 * Serves a vector of shared channel pointers to QML as a flat, one-column list. setEntries
 * replaces the whole vector under a model reset. at() bounds-checks every row, so data() returns
 * an empty variant for a row outside the list, for any column but 0, and for an unknown role.
 */
#include "search_channel_list_model.h"

#include "shared/utils/catalogue_lookup.h"

SearchChannelListModel::SearchChannelListModel(QObject *parent) : QAbstractListModel(parent) {}

void SearchChannelListModel::setEntries(std::vector<ChannelPtr> entries) {
    // Vectors of shared pointers compare pointer by pointer, so the same channels in the same
    // order cause no reset, and the view keeps its delegates.
    if (entries == m_entries)
        return;
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    // Three channels replaced by three others reset the rows but do not fire countChanged.
    if (count() != before)
        emit countChanged();
}

ChannelPtr SearchChannelListModel::at(int row) const {
    return row >= 0 && row < count() ? m_entries[std::size_t(row)] : nullptr;
}

int SearchChannelListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant SearchChannelListModel::data(const QModelIndex &index, int role) const {
    const ChannelPtr channel = at(index.row());
    if (!channel || index.column() != 0)
        return {};
    switch (role) {
    case IdRole:
        return catalogue::text(channel->id());
    case TitleRole:
        return catalogue::text(channel->title());
    case IconRole:
        return catalogue::text(channel->icon());
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchChannelListModel::roleNames() const {
    return {{IdRole, "entryId"}, {TitleRole, "title"}, {IconRole, "icon"}};
}
