#pragma once

#include "loopback_http_server.h"

#include <QHash>
#include <QString>

#include <optional>

namespace testsupport {

// An Xtream-style provider on loopback. It answers the player API's login from a scenario
// (expiry as text, null, a number or missing; the clock in a zone of its own), serves the
// catalogue actions, the guide, the detail actions and any other path (streams, M3U lists)
// from replies a test supplies, and records every request.
class XtreamProviderPeer : public QObject {
    Q_OBJECT
public:
    struct Login {
        QString username = QStringLiteral("user");
        QString password = QStringLiteral("pass");
        enum class Expiry { text, null, number, missing };
        Expiry expiry = Expiry::text;
        QString expDate = QStringLiteral("1767225600");
        qint64 timestampNow = 1705320000; // 2024-01-15 12:00:00 UTC
        int zoneOffsetSeconds = 19800;    // the provider's clock runs at UTC+05:30
        bool timestampAsText = true;
        std::optional<QByteArray> reply; // the whole login reply, replacing the above
    };

    explicit XtreamProviderPeer(QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    QString baseUrl() const { return m_server.baseUrl(); }
    // A playlist address of the query form for this provider and its account.
    QString
    playlistAddress(const QString &extraQuery = QStringLiteral("type=m3u_plus&output=ts")) const;

    void setLogin(Login login) { m_login = std::move(login); }
    const Login &login() const { return m_login; }
    // The provider's wall clock at timestampNow, as its login reply writes it.
    QString timeNow() const;
    QByteArray loginJson() const;

    // Replies by action (get_live_categories, get_vod_streams ...); "[]" when not set.
    void setAction(const QString &action, HttpReply reply) {
        m_actions.insert(action, std::move(reply));
    }
    // get_simple_data_table by stream_id; {"epg_listings":[]} when not set.
    void setGuide(const QString &streamId, HttpReply reply) {
        m_guides.insert(streamId, std::move(reply));
    }
    // get_vod_info by vod_id and get_series_info by series_id; {} when not set.
    void setMovieInfo(const QString &id, HttpReply reply) {
        m_movieInfo.insert(id, std::move(reply));
    }
    void setSeriesInfo(const QString &id, HttpReply reply) {
        m_seriesInfo.insert(id, std::move(reply));
    }
    // Any other path, decoded (a stream file, an M3U list); 404 when not set.
    void setPath(const QString &path, HttpReply reply) { m_paths.insert(path, std::move(reply)); }
    // Answers every request with this reply (a provider that is down, slow or broken).
    void setOverride(std::optional<HttpReply> reply) { m_override = std::move(reply); }

    const QList<HttpRequest> &requests() const { return m_server.requests(); }
    LoopbackHttpServer &server() { return m_server; }

private:
    HttpReply handle(const HttpRequest &request) const;

    LoopbackHttpServer m_server;
    Login m_login;
    QHash<QString, HttpReply> m_actions, m_guides, m_movieInfo, m_seriesInfo, m_paths;
    std::optional<HttpReply> m_override;
};

} // namespace testsupport
