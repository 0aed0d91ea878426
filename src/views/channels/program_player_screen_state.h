#pragma once

#include "models/channel.h"

#include "live_screen_state.h"
#include "views/player/channel_player_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The page that plays a past programme of a channel: a channel player in programme mode with
// a player of its own, playing the content state's selected programme and skipping through the
// content state's programme list. Its back action closes the page.
class ProgramPlayerScreenState : public LiveScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelChanged)
    Q_PROPERTY(ChannelPlayerState *playerState READ playerState WRITE setPlayerState NOTIFY
                   playerStateChanged)

public:
    explicit ProgramPlayerScreenState(QObject *parent = nullptr);

    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &id);
    ChannelPlayerState *playerState() const { return m_playerState; }
    void setPlayerState(ChannelPlayerState *playerState);

    // Hands the channel and the programmes to the player, which opens the selected one.
    void start();

signals:
    void channelChanged();
    void playerStateChanged();

private:
    void completed() override { start(); }
    void contentChanged() override;
    void feedPrograms();
    void close();

    QString m_channelId;
    QPointer<ChannelPlayerState> m_playerState;
    bool m_closing = false;
};
