/*
 * A fake Xtream provider answering on a LoopbackHttpServer. The constructor routes every request
 * to handle(), which picks the reply in order: the override if one is set; otherwise the test's
 * reply for a non-API path (or 404); a refusal for wrong credentials; the login JSON when no
 * action is given; and the per-action and per-id tables filled by the setters. loginJson builds
 * its reply from the Login scenario, and playlistAddress gives a get.php address carrying the same
 * account.
 */
#include "xtream_provider_peer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>

namespace testsupport {

XtreamProviderPeer::XtreamProviderPeer(QObject *parent) : QObject(parent) {
    m_server.setHandler([this](const HttpRequest &request) { return handle(request); });
}

bool XtreamProviderPeer::listen(quint16 port) {
    return m_server.listen(port);
}

QString XtreamProviderPeer::playlistAddress(const QString &extraQuery) const {
    // Credentials are percent-encoded so characters like '&' or '=' cannot break the query; for
    // example "a&b" becomes "a%26b".
    QString address = baseUrl() + QLatin1String("/get.php?username=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(m_login.username)) +
                      QLatin1String("&password=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(m_login.password));
    if (!extraQuery.isEmpty())
        address += u'&' + extraQuery;
    return address;
}

QString XtreamProviderPeer::timeNow() const {
    // An offset-only QTimeZone is a fixed offset. With the defaults, 1705320000 at 19800 seconds
    // gives "2024-01-15 17:30:00".
    return QDateTime::fromSecsSinceEpoch(m_login.timestampNow, QTimeZone(m_login.zoneOffsetSeconds))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray XtreamProviderPeer::loginJson() const {
    // A set reply is sent exactly as given, so a test can send malformed or partial login JSON.
    if (m_login.reply)
        return *m_login.reply;
    QJsonObject user{{QStringLiteral("username"), m_login.username},
                     {QStringLiteral("password"), m_login.password},
                     {QStringLiteral("auth"), 1},
                     {QStringLiteral("status"), QStringLiteral("Active")},
                     {QStringLiteral("max_connections"), QStringLiteral("1")}};
    switch (m_login.expiry) {
    case Login::Expiry::text:
        user.insert(QStringLiteral("exp_date"), m_login.expDate);
        break;
    case Login::Expiry::null:
        user.insert(QStringLiteral("exp_date"), QJsonValue::Null);
        break;
    case Login::Expiry::number:
        // QString::toLongLong gives 0 for text that is not an integer, so a non-numeric expDate is
        // sent as 0.
        user.insert(QStringLiteral("exp_date"), m_login.expDate.toLongLong());
        break;
    case Login::Expiry::missing:
        break;
    }
    // The same timestamp is sent either as the string "1705320000" or as a JSON number.
    const QJsonValue stamp = m_login.timestampAsText
                                 ? QJsonValue(QString::number(m_login.timestampNow))
                                 : QJsonValue(m_login.timestampNow);
    // The port is sent as text, taken from the port the server actually listens on.
    const QJsonObject server{{QStringLiteral("url"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("port"), QString::number(m_server.port())},
                             {QStringLiteral("timestamp_now"), stamp},
                             {QStringLiteral("time_now"), timeNow()}};
    return QJsonDocument(QJsonObject{{QStringLiteral("user_info"), user},
                                     {QStringLiteral("server_info"), server}})
        .toJson(QJsonDocument::Compact);
}

HttpReply XtreamProviderPeer::handle(const HttpRequest &request) const {
    // The override is checked before any routing, so it answers every path, including non-API
    // ones.
    if (m_override)
        return *m_override;
    if (request.path != QLatin1String("/player_api.php"))
        return m_paths.value(request.path, HttpReply::withStatus(404));

    // A wrong account gets what such providers send: a user_info that says no.
    if (request.queryValue(QStringLiteral("username")) != m_login.username ||
        request.queryValue(QStringLiteral("password")) != m_login.password)
        return HttpReply::json(R"({"user_info":{"auth":0}})");

    const QString action = request.queryValue(QStringLiteral("action"));
    // A correct account with no action is the login call.
    if (action.isEmpty())
        return HttpReply::json(loginJson());
    if (action == QLatin1String("get_simple_data_table"))
        return m_guides.value(request.queryValue(QStringLiteral("stream_id")),
                              HttpReply::json(R"({"epg_listings":[]})"));
    if (action == QLatin1String("get_vod_info"))
        return m_movieInfo.value(request.queryValue(QStringLiteral("vod_id")),
                                 HttpReply::json("{}"));
    if (action == QLatin1String("get_series_info"))
        return m_seriesInfo.value(request.queryValue(QStringLiteral("series_id")),
                                  HttpReply::json("{}"));
    // Any other action, known or not, falls back to an empty JSON array.
    return m_actions.value(action, HttpReply::json("[]"));
}

} // namespace testsupport
