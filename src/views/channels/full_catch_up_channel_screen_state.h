#pragma once

#include "live_list_models.h"
#include "live_screen_state.h"

#include <QtQml/qqmlregistration.h>

// The second screen of the catch-up chain: the archived channels of one category as tiles.
class FullCatchUpChannelScreenState : public CatchUpGridState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY listsChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY listsChanged)
    Q_PROPERTY(ChannelListModel *channels READ channels CONSTANT)

public:
    explicit FullCatchUpChannelScreenState(QObject *parent = nullptr);

    QString categoryId() const { return m_categoryId; }
    void setCategoryId(const QString &id);
    // The category title and, in brackets, how many channels are shown.
    QString heading() const;
    ChannelListModel *channels() { return &m_model; }

    Q_INVOKABLE void selectChannel(int position);
    // Enter: selects the channel, then opens its programmes.
    Q_INVOKABLE void onClickChannel(int position);
    // A click on a tile: opens its programmes, the selection stays.
    Q_INVOKABLE void goToPrograms(int position);

private:
    void contentChanged() override;
    int entryCount() const override { return m_model.count(); }
    void select(int position) override { selectChannel(position); }
    void enter(int position) override { onClickChannel(position); }
    void leaving() override;
    void openPrograms(const ChannelPtr &channel);

    QString m_categoryId;
    CategoryPtr m_category;
    ChannelListModel m_model;
};
