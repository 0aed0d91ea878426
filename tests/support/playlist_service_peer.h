#pragma once

#include "loopback_http_server.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace testsupport {

// The playlist service on loopback: takes the scrambled POST, records what it decoded, and
// answers the device's record from a scenario, or fails the way the scenario says.
class PlaylistServicePeer : public QObject {
    Q_OBJECT
public:
    struct Scenario {
        enum class Failure {
            none,
            status,      // answer with `status` (and an error page)
            garbage,     // 200 with a body that is no JSON
            missingData, // 200 with {"result": ...} and no data
            nullData,    // 200 with {"data": null}
            undecodable, // 200 with data that does not unscramble
            silent,      // never answer
            hangUp,      // drop the connection
        };
        Failure failure = Failure::none;
        int status = 500;
        std::optional<QString> deviceKey = QStringLiteral("483920");
        std::optional<QString> macAddress = QStringLiteral("5a:1f:00:3c:9e:21");
        std::optional<QByteArray> languages; // raw JSON of the reply's `languages`
        std::optional<QByteArray> urls;      // raw JSON of the reply's `urls`
        std::optional<QByteArray> reply;     // the whole decoded reply text, replacing the above
    };

    struct Received {
        QByteArray body; // the POST body as sent
        bool decoded = false;
        QByteArray request; // the unscrambled request text
    };

    PlaylistServicePeer(QString alphabet, QString pathSegment, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    QString baseUrl() const { return m_server.baseUrl(); } // what BASE_URL holds
    void setScenario(Scenario scenario) { m_scenario = std::move(scenario); }
    const Scenario &scenario() const { return m_scenario; }
    const QList<Received> &received() const { return m_received; }
    LoopbackHttpServer &server() { return m_server; }

    // The service's half of the scrambler: requests carry their markers in front, replies at
    // the end. scrambleReply picks the split and the noise at random unless told.
    std::optional<QByteArray> unscrambleRequest(const QString &message) const;
    QString scrambleReply(const QByteArray &json, int split = -1, int noise = -1) const;
    // The decoded reply text the scenario describes.
    QByteArray replyJson() const;

private:
    HttpReply handle(const HttpRequest &request);

    QString m_alphabet;
    QString m_path;
    LoopbackHttpServer m_server;
    Scenario m_scenario;
    QList<Received> m_received;
};

} // namespace testsupport
