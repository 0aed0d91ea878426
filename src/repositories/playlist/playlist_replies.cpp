#include "playlist_replies.h"

#include "shared/utils/local_time.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include <simdjson.h>

#include <utility>

namespace playlist_replies {

namespace {

Q_LOGGING_CATEGORY(lcReplies, "quorvel.playlist")

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray toBytes(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A text field that may be missing or null ("" then); false when it holds anything else.
bool readOptionalText(simdjson::ondemand::value value, QString *out) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type == simdjson::ondemand::json_type::null)
        return true;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return false;
    *out = toQString(text);
    return true;
}

// An array field kept as its raw JSON text; anything but an array counts as missing.
bool readRawArray(simdjson::ondemand::value value, std::optional<QByteArray> *out) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type != simdjson::ondemand::json_type::array)
        return true;
    simdjson::ondemand::array array;
    std::string_view raw;
    if (value.get_array().get(array) != simdjson::SUCCESS ||
        array.raw_json().get(raw) != simdjson::SUCCESS)
        return false;
    *out = toBytes(raw);
    return true;
}

// The whole number of a text or a JSON integer.
std::optional<qint64> wholeNumber(const simdjson::dom::element &value) {
    int64_t number = 0;
    if (value.get_int64().get(number) == simdjson::SUCCESS)
        return number;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = toQString(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

std::optional<QString> serviceData(const QByteArray &body) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(body.constData(), size_t(body.size()));
    simdjson::dom::object object;
    std::string_view data;
    if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS ||
        object["data"].get_string().get(data) != simdjson::SUCCESS)
        return std::nullopt;
    return toQString(data);
}

std::optional<DeviceRecord> parseDeviceRecord(const QByteArray &json) {
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
        document.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;

    DeviceRecord record;
    bool seenKey = false, seenMac = false, seenLanguages = false, seenUrls = false;
    for (auto field : object) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
            field.value().get(value) != simdjson::SUCCESS)
            return std::nullopt;
        bool ok = true;
        // A name given twice counts once, with its first value.
        if (key == "device_key" && !std::exchange(seenKey, true))
            ok = readOptionalText(value, &record.deviceKey);
        else if (key == "mac_address" && !std::exchange(seenMac, true))
            ok = readOptionalText(value, &record.macAddress);
        else if (key == "languages" && !std::exchange(seenLanguages, true))
            ok = readRawArray(value, &record.languages);
        else if (key == "urls" && !std::exchange(seenUrls, true))
            ok = readRawArray(value, &record.urls);
        if (!ok)
            return std::nullopt;
    }
    return record;
}

std::optional<QList<PlayListModel>> parsePlaylists(const QByteArray &json) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::array items;
    if (parser.parse(padded).get_array().get(items) != simdjson::SUCCESS)
        return std::nullopt;
    QList<PlayListModel> playlists;
    for (simdjson::dom::element item : items) {
        std::optional<PlayListModel> playlist = PlayListModel::fromJson(item);
        if (!playlist) {
            qCWarning(lcReplies) << "playlists: an item without a text url";
            return std::nullopt;
        }
        playlists.append(std::move(*playlist));
    }
    return playlists;
}

namespace {
// A text, or a number written as text (whole numbers without a fraction); nothing for
// anything else.
std::optional<QString> numberOrText(const simdjson::dom::element &value) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS)
        return toQString(text);
    int64_t whole = 0;
    if (value.get_int64().get(whole) == simdjson::SUCCESS)
        return QString::number(whole);
    uint64_t large = 0;
    if (value.get_uint64().get(large) == simdjson::SUCCESS)
        return QString::number(large);
    double real = 0;
    if (value.get_double().get(real) == simdjson::SUCCESS)
        return QString::number(real, 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}
QTimeZone serverZone(simdjson::dom::object &serverInfo, std::string_view timeNow, qint64 stamp) {
    std::string_view name;
    if (serverInfo["timezone"].get_string().get(name) == simdjson::SUCCESS) {
        const QTimeZone named(QByteArray(name.data(), qsizetype(name.size())));
        if (named.isValid())
            return named;
    }
    const QDateTime wall =
        QDateTime::fromString(toQString(timeNow), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!wall.isValid())
        return QTimeZone::utc();
    const qint64 ahead =
        QDateTime(wall.date(), wall.time(), QTimeZone::utc()).toSecsSinceEpoch() - stamp;
    // The two fields are read a moment apart; zones differ by quarter hours.
    constexpr qint64 quarter = 15 * 60;
    const qint64 rounded =
        (ahead >= 0 ? ahead + quarter / 2 : ahead - quarter / 2) / quarter * quarter;
    // Real zones lie within 14 hours of UTC; anything else is a wrong clock.
    if (rounded < -14 * 3600 || rounded > 14 * 3600)
        return QTimeZone::utc();
    return QTimeZone(int(rounded));
}

} // namespace

std::optional<Login> parseLogin(const QByteArray &body) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(body.constData(), size_t(body.size()));
    simdjson::dom::object reply, userInfo, serverInfo;
    if (parser.parse(padded).get_object().get(reply) != simdjson::SUCCESS)
        return std::nullopt;
    if (reply["user_info"].get_object().get(userInfo) != simdjson::SUCCESS ||
        reply["server_info"].get_object().get(serverInfo) != simdjson::SUCCESS)
        return std::nullopt;

    std::string_view timeNow;
    if (serverInfo["time_now"].get_string().get(timeNow) != simdjson::SUCCESS)
        return std::nullopt;
    // The provider's wall clock read as this device's local time.
    const std::optional<qint64> providerClock = localDateTimeToSecs(toQString(timeNow));
    simdjson::dom::element stampValue;
    if (!providerClock || serverInfo["timestamp_now"].get(stampValue) != simdjson::SUCCESS)
        return std::nullopt;
    const std::optional<qint64> stamp = wholeNumber(stampValue);
    if (!stamp)
        return std::nullopt;

    Login login;
    simdjson::dom::element expValue;
    if (userInfo["exp_date"].get(expValue) == simdjson::SUCCESS && !expValue.is_null()) {
        // Some panels send the date as a number: it reads as the same number written as text.
        login.expiry = numberOrText(expValue);
        if (!login.expiry)
            return std::nullopt;
    }
    // Streams at a time the account allows; a missing or odd value says nothing.
    simdjson::dom::element connections;
    if (userInfo["max_connections"].get(connections) == simdjson::SUCCESS) {
        const std::optional<qint64> count = wholeNumber(connections);
        if (count && *count > 0 && *count < 1000)
            login.maxConnections = int(*count);
    }
    // A time stamp so far out that no offset can be made of it is no clock.
    if (__builtin_sub_overflow(*stamp, *providerClock, &login.serverTimeOffset))
        return std::nullopt;
    login.zone = serverZone(serverInfo, timeNow, *stamp);
    return login;
}

} // namespace playlist_replies
