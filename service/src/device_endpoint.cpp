/*
 * Answers a device's POST: the body's "data" string is unscrambled into a JSON object naming the
 * device, the store is asked for that device's record, and the device is registered or its record
 * rewritten when needed. The reply carries the device's key, MAC-style address and playlists,
 * scrambled back into "data". Its text is Base64 built from two halves: the languages prefix,
 * encoded once in the constructor, and the per-device rest, encoded per request. New registrations
 * are limited per client address.
 */
#include "device_endpoint.h"

#include "log.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

WebReply failure(int status, const char *why) {
    return WebReply::json(status, QByteArray("{\"error\":\"") + why + "\"}");
}

// What a device says of itself is shown to operators: short, and letters, digits and ._+-
// only.
QString deviceText(const QJsonObject &fields, const char *name) {
    // A missing or non-string field gives "", so the device is then stored with an empty text.
    const QString text = fields.value(QLatin1String(name)).toString();
    QString kept;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == '.' || u == '_' || u == '+' || u == '-')
            kept += c;
        // Only kept characters count toward the cap: "my app 1.0" becomes "myapp1.0", and anything
        // past 32 kept characters is dropped.
        if (kept.size() == 32)
            break;
    }
    return kept;
}

} // namespace

DeviceEndpoint::DeviceEndpoint(Store &store, const Languages &languages, const QString &alphabet,
                               int registrationsPerMinute)
    : m_store(store), m_scrambler(alphabet),
      m_nowSeconds([] { return QDateTime::currentSecsSinceEpoch(); }),
      m_registrations(registrationsPerMinute, 60000) {
    // The prefix opens the reply object and ends with a comma; the per-device rest supplies the
    // remaining members and the closing brace.
    QByteArray prefix = "{\"languages\":" + languages.json + ',';
    // JSON allows spaces between members; they make the prefix a whole number of Base64 groups.
    while (prefix.size() % 3 != 0)
        prefix += ' ';
    // A prefix of 100 bytes gets 2 spaces, making 102 bytes, which encode to 136 Base64 characters
    // with no '=' padding, so the rest's Base64 can follow directly and the whole decodes as one
    // text.
    m_prefixBase64 = prefix.toBase64();
}

WebReply DeviceEndpoint::handle(const WebRequest &request) {
    if (request.method != "POST")
        return failure(405, "POST only");
    QJsonParseError parseError;
    const QJsonDocument body = QJsonDocument::fromJson(request.body, &parseError);
    const QJsonValue data = body.object().value(QLatin1String("data"));
    // For a non-object body, object() is empty and "data" is undefined, so every malformed shape
    // lands here with 400.
    if (!body.isObject() || !data.isString())
        return failure(400, "expected {\"data\": scrambled text}");
    // An unscramble failure gives an empty document, which fails the object check below.
    const auto decoded = m_scrambler.unscrambleRequest(data.toString().toLatin1());
    const QJsonDocument message =
        decoded ? QJsonDocument::fromJson(*decoded, &parseError) : QJsonDocument();
    if (!message.isObject())
        return failure(400, "data does not unscramble to a JSON object");
    const QJsonObject fields = message.object();
    const QString deviceId = fields.value(QLatin1String("app_device_id")).toString();
    // Whitespace-only ids are refused; the 200 limit counts UTF-16 units.
    if (deviceId.trimmed().isEmpty() || deviceId.size() > 200)
        return failure(400, "app_device_id missing or too long");
    const QString appType = deviceText(fields, "app_type");
    const QString version = deviceText(fields, "version");

    const qint64 now = m_nowSeconds();
    // The usual request is a known device seen within the hour: one query. Otherwise the
    // device is registered or its time of contact written first.
    std::optional<Store::Record> record = m_store.record(deviceId);
    if (record && !record->found) {
        // Each new device takes a key for good: new ones per client are limited.
        const QString client = request.client.toString();
        // The limiter is fed milliseconds; its answer goes into Retry-After unchanged.
        const int wait = m_registrations.retryAfter(client, now * 1000);
        if (wait > 0) {
            servicelog::warning(QStringLiteral("registration rate-limited"),
                                {{"client", client}, {"retry_after", wait}});
            WebReply reply = failure(429, "too many new devices, try again later");
            reply.headers.append(header("Retry-After", QByteArray::number(wait)));
            return reply;
        }
        // The attempt counts against the client even if writing the device fails later.
        m_registrations.fail(client, now * 1000);
    }
    // A known device seen 3599 s ago with the same type and version is served from the single
    // query; at 3600 s, or after a type or version change, it is written again.
    if (record && (!record->found || now - record->device.lastSeenAt >= 3600 ||
                   record->device.appType != appType || record->device.appVersion != version)) {
        const auto device = m_store.deviceFor(deviceId, appType, version, now);
        const auto playlists = device ? m_store.playlists(device->id) : std::nullopt;
        if (device && playlists) {
            if (!record->found)
                servicelog::info(QStringLiteral("device registered"), {{"device", device->id}});
            record = Store::Record{true, *device, *playlists};
        } else {
            // A failed write or playlist read turns into 503 below.
            record.reset();
        }
    }
    if (!record) {
        servicelog::error(QStringLiteral("database unavailable"),
                          {{"client", request.client.toString()}});
        return failure(503, "database unavailable");
    }
    const Store::Device *device = &record->device;
    const QList<Store::Playlist> *playlists = &record->playlists;

    QJsonArray urls;
    for (const Store::Playlist &playlist : *playlists)
        urls.append(QJsonObject{{"id", playlist.id},
                                {"name", playlist.name},
                                {"url", playlist.url},
                                {"is_protected", playlist.isProtected ? 1 : 0}});
    // Wrapping a string in an array and cutting the brackets leaves it as an escaped JSON string
    // literal: abc becomes "abc".
    const QByteArray rest = "\"device_key\":" +
                            QJsonDocument(QJsonArray{device->deviceKey})
                                .toJson(QJsonDocument::Compact)
                                .mid(1)
                                .chopped(1) +
                            ",\"mac_address\":" +
                            QJsonDocument(QJsonArray{device->macAddress})
                                .toJson(QJsonDocument::Compact)
                                .mid(1)
                                .chopped(1) +
                            ",\"urls\":" + QJsonDocument(urls).toJson(QJsonDocument::Compact) + '}';
    const QByteArray scrambled = m_scrambler.scrambleReply(m_prefixBase64 + rest.toBase64());
    return WebReply::json(200, "{\"data\":\"" + scrambled + "\"}");
}
