/*
 * Declares the channel result list. setEntries is its only writer, while count(), entries() and
 * at() read the held vector.
 */
#pragma once

#include "models/channel.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

// Live channels as a list for card rows; the records are read only for the rows in view.
class SearchChannelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screens' states")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // Roles start past Qt::UserRole so they cannot clash with Qt's own roles. roleNames exposes
    // them to QML as entryId, title and icon.
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, IconRole };
    Q_ENUM(Role)

    explicit SearchChannelListModel(QObject *parent = nullptr);

    void setEntries(std::vector<ChannelPtr> entries);
    const std::vector<ChannelPtr> &entries() const { return m_entries; }
    ChannelPtr at(int row) const;
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<ChannelPtr> m_entries;
};
