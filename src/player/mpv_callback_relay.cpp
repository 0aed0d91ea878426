/*
 * Forwards mpv's callbacks to the player's thread as queued calls, and the mutex keeps anything
 * from being posted after detach(). The pending flags collapse a burst of callbacks into one
 * queued call until the player reports that it has taken it.
 */
#include "player/mpv_callback_relay.h"

#include "player/mpv_player.h"

// The lambda runs later on the player's thread; the lock covers only reading m_player and posting.
template <typename Call> void MpvCallbackRelay::post(Call call) {
    std::lock_guard lock(m_mutex);
    if (m_player)
        QMetaObject::invokeMethod(
            m_player, [player = m_player, call] { call(*player); }, Qt::QueuedConnection);
}

void MpvCallbackRelay::detach() {
    std::lock_guard lock(m_mutex);
    m_player = nullptr;
}

void MpvCallbackRelay::wakeup(void *relay) {
    auto *self = static_cast<MpvCallbackRelay *>(relay);
    // One queued drain at a time: mpv may call this for every event.
    if (!self->m_eventsPending.exchange(true))
        self->post([](MpvPlayer &player) { player.drainEvents(); });
}

void MpvCallbackRelay::frameUpdate(void *relay) {
    auto *self = static_cast<MpvCallbackRelay *>(relay);
    // This collapses new-frame callbacks into one queued call in the same way as wakeup.
    if (!self->m_framePending.exchange(true))
        self->post([](MpvPlayer &player) { player.deliverFrame(); });
}

void MpvCallbackRelay::reportVideoOutput(bool ready) {
    post([ready](MpvPlayer &player) { player.setVideoOutputReady(ready); });
}
