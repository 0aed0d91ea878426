#pragma once

#include "models/category.h"
#include "models/channel.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

// The channel rows and tiles of the live screens, over the records the content state holds.
// Rows are made only for what a view shows.
class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live screens' states")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        NumberRole,
        TitleRole,
        IconRole,
        ArchivedRole,
        LikedRole,
        SourcesRole, // "2 sources" for a channel of several entries, else empty
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_channels.size()); }
    const std::vector<ChannelPtr> &channels() const { return m_channels; }
    ChannelPtr at(int position) const;
    // Replaces the rows when they hold other records (or the same in another order); the
    // same list leaves the view as it is. True when the rows changed.
    bool setChannels(std::vector<ChannelPtr> channels);
    // The favourite marks changed in place.
    void refreshMarks();
    // How a row tells its channel's number; by default the channel's own, else row + 1.
    using NumberOf = std::function<int(const ChannelModel &channel, int row)>;
    void setNumberOf(NumberOf numberOf) { m_numberOf = std::move(numberOf); }

signals:
    void countChanged();

private:
    std::vector<ChannelPtr> m_channels;
    NumberOf m_numberOf;
};

// The entries of a category column or grid with what each counts.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live screens' states")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, TitleRole, CountRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_categories.size()); }
    const std::vector<CategoryPtr> &categories() const { return m_categories; }
    CategoryPtr at(int position) const;
    void setCategories(std::vector<CategoryPtr> categories, std::vector<int> counts);

signals:
    void countChanged();

private:
    std::vector<CategoryPtr> m_categories;
    std::vector<int> m_counts;
};
