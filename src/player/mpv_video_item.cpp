/*
 * Draws a player's video into a Qt Quick framebuffer item and keeps the screen-awake and
 * full-screen state of that item in step. MpvRenderer runs on the render thread. In synchronize()
 * it compares the player's engine handle with the one it holds, and on a change it frees the old
 * libmpv render context and makes a new one; render() then draws into the FBO or clears it to
 * black. The GUI side only schedules frames with update(), on each frame-ready signal, player
 * change or player loss, so the renderer picks up handle changes at its next sync. Screen-awake is
 * recomputed from the flag, playback and item and window visibility, and then pushed into a
 * ScreenAwake.
 */
#include "player/mpv_video_item.h"

#include "player/mpv_callback_relay.h"
#include "player/mpv_player.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <mpv/render_gl.h>

namespace {

// libmpv calls this resolver to find GL entry points. It looks them up in whichever Qt GL context
// is current on the calling thread and yields null when none is. The user-data argument is ignored
// because createContext passes nullptr for it.
void *glProcAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

// Lives on the render thread. It shares the engine with the player, so the render context
// is always freed (here, with the GL context current) before the engine can be destroyed.
class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    // Runs when the scene graph drops the renderer. Freeing here releases the render context and
    // this renderer's share of the engine on the render thread.
    ~MpvRenderer() override { freeContext(); }

    // The GUI thread waits while this runs, so the item may be read.
    void synchronize(QQuickFramebufferObject *item) override {
        auto *video = static_cast<MpvVideoItem *>(item);
        MpvPlayer *player = video->player();
        // The handle is empty when there is no player or the QPointer has gone null. The
        // comparison below therefore also sees the player going away.
        MpvHandle handle = player ? player->handle() : MpvHandle();
        // Same engine as at the last sync, so the existing context is kept. This is why
        // re-parenting or resizing the item never makes a second context.
        if (handle == m_handle)
            return;
        // The old context was made on the old engine, so it must go before the handle is replaced.
        freeContext();
        m_handle = std::move(handle);
        m_relay = player ? player->relay() : nullptr;
        // The counter grows only when a context is really made. A failed create leaves the item
        // drawing black without being counted.
        if (m_handle && createContext())
            video->m_renderContexts.ref();
    }

    void render() override {
        // With no context (no player, or creation failed), the FBO is cleared to opaque black so
        // stale pixels are not shown.
        if (!m_context) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        // Takes the state raised through the update callback before drawing; the returned flags
        // are not used.
        mpv_render_context_update(m_context);
        QOpenGLFramebufferObject *fbo = framebufferObject();
        // Device pixels: the FBO, not the item, has the size to draw.
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        // A zero flipY makes mpv draw without a vertical flip. The INVALID entry ends the
        // parameter list as libmpv requires.
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(m_context, params);
        // mpv leaves its own GL state behind; the scene graph expects its defaults.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    bool createContext() {
        mpv_opengl_init_params glInit{&glProcAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        // On failure m_context is reset to null. render() then falls back to the black clear and
        // freeContext() skips the free, while the handle and relay stay held until the next
        // change.
        if (int error = mpv_render_context_create(&m_context, m_handle.get(), params); error < 0) {
            qWarning("video: no render context: %s", mpv_error_string(error));
            m_context = nullptr;
            return false;
        }
        // The callback goes to the long-lived relay, never to the item.
        mpv_render_context_set_update_callback(m_context, &MpvCallbackRelay::frameUpdate,
                                               m_relay.get());
        // Paired with the false report in freeContext, so each made context is reported on and off
        // exactly once.
        m_relay->reportVideoOutput(true);
        return true;
    }

    void freeContext() {
        if (m_context) {
            // The callback is cleared first so no frame notification reaches the relay while or
            // after the context is freed.
            mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
            mpv_render_context_free(m_context);
            m_context = nullptr;
            m_relay->reportVideoOutput(false);
        }
        // The relay and handle are dropped only after the context is gone, so the engine is never
        // let go while a render context made on it still exists.
        m_relay.reset();
        m_handle.reset();
    }

    MpvHandle m_handle;
    std::shared_ptr<MpvCallbackRelay> m_relay;
    // Null whenever no context is held. render() and freeContext() both branch on this.
    mpv_render_context *m_context = nullptr;
};

MpvVideoItem::MpvVideoItem(QQuickItem *parent) : QQuickFramebufferObject(parent) {
    // Hiding or showing the item changes whether the screen should stay awake.
    connect(this, &QQuickItem::visibleChanged, this, &MpvVideoItem::updateScreenAwake);
}

MpvVideoItem::~MpvVideoItem() = default;

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const {
    // A new renderer holds no handle, so its first synchronize() builds the context.
    return new MpvRenderer;
}

void MpvVideoItem::setPlayer(MpvPlayer *player) {
    if (m_player == player)
        return;
    // Removes every connection from the old player to this item, including the destroyed lambda
    // below.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (player) {
        connect(player, &MpvPlayer::videoFrameReady, this, &QQuickItem::update);
        connect(player, &MpvPlayer::playingChanged, this, &MpvVideoItem::updateScreenAwake);
        // The renderer lets go of the engine on its next sync.
        connect(player, &QObject::destroyed, this, [this] {
            update();
            updateScreenAwake();
        });
    }
    // Schedules a sync so the renderer can swap or free its context even when the new player is
    // null.
    update();
    updateScreenAwake();
    emit playerChanged();
}

void MpvVideoItem::setKeepScreenAwake(bool keep) {
    if (m_keepScreenAwake == keep)
        return;
    m_keepScreenAwake = keep;
    updateScreenAwake();
    emit keepScreenAwakeChanged();
}

bool MpvVideoItem::isFullScreen() const {
    // False while the item is not in any window.
    return window() && window()->visibility() == QWindow::FullScreen;
}

void MpvVideoItem::setFullScreen(bool fullScreen) {
    // Nothing happens without a window or when the state is already the requested one.
    // fullScreenChanged comes later from the window's visibility signal.
    if (!window() || fullScreen == isFullScreen())
        return;
    if (fullScreen)
        window()->showFullScreen();
    else
        window()->showNormal();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value) {
    if (change == ItemSceneChange) {
        // The connection to a previous window is dropped first, so only the current window's
        // visibility drives this item.
        disconnect(m_windowVisibility);
        if (value.window)
            m_windowVisibility = connect(value.window, &QWindow::visibilityChanged, this, [this] {
                updateScreenAwake();
                emit fullScreenChanged();
            });
        // Queued, so the recompute runs after the scene change has been handled rather than in the
        // middle of it.
        QMetaObject::invokeMethod(this, &MpvVideoItem::updateScreenAwake, Qt::QueuedConnection);
    }
    QQuickFramebufferObject::itemChange(change, value);
}

void MpvVideoItem::updateScreenAwake() {
    // Every condition must hold: the flag is on, a player exists and is playing, and both the item
    // and its window are visible.
    const bool awake = m_keepScreenAwake && m_player && m_player->isPlaying() && isVisible() &&
                       window() && window()->isVisible();
    // Compared with the requested state, so repeated calls with nothing changed emit no signal.
    if (awake == m_awake.isInhibited())
        return;
    m_awake.setInhibited(awake);
    emit screenAwakeChanged();
}
