#pragma once

#include "models/playlist_model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// Readers of the replies that start a playlist: the playlist service's device record and the
// provider's login. Plain functions of the received bytes, so they can be tested and fuzzed
// without a network.
namespace playlist_replies {

// The scrambled text under `data` of the service's reply body; nothing when the body is not an
// object or `data` is missing, null or not a text.
std::optional<QString> serviceData(const QByteArray &body);

// The fields of the unscrambled device record that the flow uses. Only the arrays are kept,
// as received.
struct DeviceRecord {
    QString deviceKey;
    QString macAddress;
    std::optional<QByteArray> languages;
    std::optional<QByteArray> urls;
};
// Nothing when the text is not an object, or `device_key` / `mac_address` hold anything but a
// text or null. A field that is not an array counts as missing.
std::optional<DeviceRecord> parseDeviceRecord(const QByteArray &json);

// The playlists of a `urls` array; nothing when it is no array or one item is unusable, in
// which case nothing is taken or saved.
std::optional<QList<PlayListModel>> parsePlaylists(const QByteArray &json);

// What a successful login tells.
struct Login {
    qint64 serverTimeOffset = 0;   // `timestamp_now` minus `time_now` read as local time
    std::optional<QString> expiry; // `exp_date` when present and not null
    int maxConnections = 0;        // `max_connections`, 0 when not a whole number above 0
    // The server's own zone: `timezone` when this system knows the name, else the fixed
    // offset from UTC that `time_now` and `timestamp_now` show, to the quarter hour.
    QTimeZone zone;
};
// Nothing unless the reply is an object with `user_info` and `server_info` objects, a
// `time_now` in "yyyy-MM-dd HH:mm:ss", a whole `timestamp_now` (number or text) and an
// `exp_date` that is a text, a number (read as its text), null or missing.
std::optional<Login> parseLogin(const QByteArray &body);

} // namespace playlist_replies
