#pragma once

#include "models/content.h"
#include "models/record_meta_types.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

// Movies or series as a list for grids and rows: the records are read only for the rows in
// view, so a list of a hundred thousand costs one vector of pointers.
class ContentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screens' states")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        IconRole,
        Rating5Role,
        ProgressRole,
        LikedRole,
        WatchedRole,
    };
    Q_ENUM(Role)

    explicit ContentListModel(QObject *parent = nullptr);

    // A new list rebinds the rows the views hold and adds or removes the rest at the end, so
    // the views keep their delegates (a reset makes every one anew), then sends `replaced`.
    // The same records in the same order (whose marks may have changed) only refresh their rows.
    void setEntries(std::vector<ContentPtr> entries);
    const std::vector<ContentPtr> &entries() const { return m_entries; }
    ContentPtr at(int row) const;
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    // Another list is shown: views go back to their start, as a reset would have put them.
    void replaced();

private:
    std::vector<ContentPtr> m_entries;
};
