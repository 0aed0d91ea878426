/*
 * Measures the time from a `loadfile` request to the first frame on a bare libmpv handle, the
 * lowest figure the player benchmarks compare against. The constructor creates, configures and
 * initialises the handle, and the destructor destroys it. `load` sends the command asynchronously
 * and then blocks in `mpv_wait_event`, matching the reply and the playback events to the new
 * playlist entry.
 */
#pragma once

// The floor of the player benchmarks: a bare client on the raw libmpv API, no Qt, its thread
// blocking in mpv_wait_event.

#include "player/mpv_engine.h"
#include "player/mpv_node.h"

#include <QString>
#include <QVariantMap>

#include <mpv/client.h>

#include <chrono>
#include <clocale>

namespace benchsupport {

class BareClient {
public:
    explicit BareClient(const MpvPlayerOptions &options) {
        // libmpv expects the C numeric locale, so it is set before `mpv_create`.
        std::setlocale(LC_NUMERIC, "C");
        m_handle = mpv_create();
        applyMpvOptions(m_handle, options);
        mpv_initialize(m_handle);
    }
    ~BareClient() { mpv_terminate_destroy(m_handle); }
    // The client owns the handle, so a copy would destroy it twice.
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    // Milliseconds from the load request to the first frame; negative on failure.
    double load(const QString &url) {
        using Clock = std::chrono::steady_clock;
        const auto since = [](Clock::time_point start) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        MpvNodeBuilder command(MpvNodeBuilder::Pairs{
            {"name", QStringLiteral("loadfile")},
            {"url", url},
            {"flags", QStringLiteral("replace")},
        });
        const Clock::time_point start = Clock::now();
        // Reply userdata 1 tags this command's reply, which the event loop matches below.
        mpv_command_node_async(m_handle, 1, command.node());
        // Stays -1 until the reply arrives, so a playback restart seen before it is not counted.
        int64_t entry = -1;
        for (;;) {
            // The timeout is in seconds. A NONE event means the wait timed out, so the 10,000 ms
            // check gives up after the first empty wait.
            const mpv_event *event = mpv_wait_event(m_handle, 10);
            if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->reply_userdata == 1) {
                const QVariantMap result =
                    mpvNodeToVariant(static_cast<mpv_event_command *>(event->data)->result).toMap();
                // Keeping the new entry's id lets the loop tell this file's END_FILE from the one
                // `replace` sends for the file it displaces.
                entry = result.value(QStringLiteral("playlist_entry_id")).toLongLong();
            } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && entry >= 0) {
                return since(start);
            } else if (event->event_id == MPV_EVENT_END_FILE &&
                       static_cast<mpv_event_end_file *>(event->data)->playlist_entry_id == entry) {
                return -1;
            } else if (event->event_id == MPV_EVENT_NONE && since(start) > 10000) {
                return -1;
            }
        }
    }

private:
    mpv_handle *m_handle = nullptr;
};

} // namespace benchsupport
