#pragma once

#include "player/screen_awake.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

class MpvPlayer;

// Draws a player's picture in the scene through libmpv's OpenGL render API (the program forces
// the scene graph onto OpenGL). The picture fills the item whatever its shape, black behind.
//
// Make one item per player and keep it for the player's life: moving it to another parent or
// geometry keeps the stream going, while destroying it frees the render context and the
// player's video with it. The item keeps the screen awake while its player plays.
class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MpvPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool keepScreenAwake READ keepScreenAwake WRITE setKeepScreenAwake NOTIFY
                   keepScreenAwakeChanged)
    Q_PROPERTY(bool screenAwake READ isScreenAwake NOTIFY screenAwakeChanged)
    Q_PROPERTY(bool fullScreen READ isFullScreen WRITE setFullScreen NOTIFY fullScreenChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    Renderer *createRenderer() const override;

    MpvPlayer *player() const { return m_player; }
    void setPlayer(MpvPlayer *player);

    bool keepScreenAwake() const { return m_keepScreenAwake; }
    void setKeepScreenAwake(bool keep);
    // True while the item asks the desktop to keep the screen on.
    bool isScreenAwake() const { return m_awake.isInhibited(); }

    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);
    Q_INVOKABLE void toggleFullScreen() { setFullScreen(!isFullScreen()); }

    // How many render contexts this item has made; moving the item must not add one.
    int renderContextCount() const { return m_renderContexts.loadRelaxed(); }

signals:
    void playerChanged();
    void keepScreenAwakeChanged();
    void screenAwakeChanged();
    void fullScreenChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class MpvRenderer;

    void updateScreenAwake();

    QPointer<MpvPlayer> m_player;
    QMetaObject::Connection m_windowVisibility;
    ScreenAwake m_awake;
    bool m_keepScreenAwake = true;
    mutable QAtomicInt m_renderContexts;
};
