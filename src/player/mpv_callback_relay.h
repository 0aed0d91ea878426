#pragma once

#include <QMetaObject>

#include <atomic>
#include <mutex>

class MpvPlayer;

// The door through which mpv's threads and the render thread reach a player. It lives as long
// as the engine (it is the handle's keep-alive), so a callback never sees a freed context, and
// it forgets the player when the player goes, so nothing is posted to a dead object.
class MpvCallbackRelay {
public:
    explicit MpvCallbackRelay(MpvPlayer *player) : m_player(player) {}

    void detach();

    // mpv_set_wakeup_callback and mpv_render_context_set_update_callback; any thread.
    static void wakeup(void *relay);
    static void frameUpdate(void *relay);

    // The renderer made (true) or freed (false) the engine's render context; render thread.
    void reportVideoOutput(bool ready);

    // Called by the player when it runs the queued call, so the next one can be posted.
    void eventsTaken() { m_eventsPending.store(false); }
    void frameTaken() { m_framePending.store(false); }

private:
    template <typename Call> void post(Call call);

    std::mutex m_mutex;
    MpvPlayer *m_player;
    std::atomic<bool> m_eventsPending{false};
    std::atomic<bool> m_framePending{false};
};
