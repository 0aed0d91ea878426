/*
 * Two Qt list models hand vectors of channel and category records to QML through named roles. Each
 * model keeps its records in one vector; `rowCount`, `data` and `at` read it by position, and
 * out-of-range positions give an empty value or null. `setChannels` and `setCategories` reset the
 * whole model only when the list of records differs, and they emit `countChanged` only when the
 * size differs. When only the marks or the counts change, the models emit `dataChanged` for the
 * one role concerned, so views keep their rows.
 */
#include "live_list_models.h"

#include "live_support.h"
#include "shared/utils/catalogue_lookup.h"

int ChannelListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const {
    // `at` gives null for any row outside the list, so an index that is no longer valid yields an
    // empty QVariant and not a crash.
    const ChannelPtr channel = at(index.row());
    if (!channel)
        return {};
    switch (role) {
    case ChannelIdRole:
        return catalogue::text(channel->id());
    case NumberRole:
        // The number comes from the function given to `setNumberOf` when there is one; otherwise
        // `catalogue::channelNumber` decides it from the channel and its row.
        return m_numberOf ? m_numberOf(*channel, index.row())
                          : catalogue::channelNumber(*channel, index.row());
    case TitleRole:
        return catalogue::text(channel->title());
    case IconRole:
        return catalogue::text(channel->icon());
    case ArchivedRole:
        return channel->tvArchived;
    case LikedRole:
        return channel->liked;
    case SourcesRole:
        return channel->otherSources.empty()
                   ? QString()
                   : live::uiText("channel_sources", "%1 sources").arg(channel->sourceCount());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{ChannelIdRole, "channelId"}, {NumberRole, "number"},     {TitleRole, "title"},
            {IconRole, "icon"},           {ArchivedRole, "archived"}, {LikedRole, "liked"},
            {SourcesRole, "sources"}};
}

ChannelPtr ChannelListModel::at(int position) const {
    if (position < 0 || position >= count())
        return nullptr;
    return m_channels[std::size_t(position)];
}

bool ChannelListModel::setChannels(std::vector<ChannelPtr> channels) {
    // Vector equality compares the pointers element by element, so the same records in the same
    // order skip the reset, and the view keeps its scroll position and current row.
    if (channels == m_channels)
        return false;
    // This is taken before the move, because afterwards `m_channels` already holds the new list.
    const bool countChanges = channels.size() != m_channels.size();
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
    if (countChanges)
        emit countChanged();
    return true;
}

void ChannelListModel::refreshMarks() {
    // The guard is needed because on an empty list `index(count() - 1)` would name row -1.
    if (!m_channels.empty())
        emit dataChanged(index(0), index(count() - 1), {LikedRole});
}

int CategoryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const {
    const CategoryPtr category = at(index.row());
    if (!category)
        return {};
    switch (role) {
    case CategoryIdRole:
        return catalogue::text(category->id());
    case TitleRole:
        return catalogue::text(category->title());
    case CountRole:
        return m_counts[std::size_t(index.row())];
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return {{CategoryIdRole, "categoryId"}, {TitleRole, "title"}, {CountRole, "count"}};
}

CategoryPtr CategoryListModel::at(int position) const {
    if (position < 0 || position >= count())
        return nullptr;
    return m_categories[std::size_t(position)];
}

void CategoryListModel::setCategories(std::vector<CategoryPtr> categories,
                                      std::vector<int> counts) {
    // The counts are padded or cut to the number of categories, so `CountRole` can index them by
    // row without a bounds check.
    counts.resize(categories.size());
    // With the same categories, only the counts can differ, so a single `dataChanged` on
    // `CountRole` replaces a reset.
    if (categories == m_categories) {
        if (counts != m_counts) {
            m_counts = std::move(counts);
            emit dataChanged(index(0), index(count() - 1), {CountRole});
        }
        return;
    }
    const bool countChanges = categories.size() != m_categories.size();
    beginResetModel();
    m_categories = std::move(categories);
    m_counts = std::move(counts);
    endResetModel();
    if (countChanges)
        emit countChanged();
}
