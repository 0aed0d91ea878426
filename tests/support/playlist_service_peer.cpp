/*
 * Plays the playlist service on a loopback HTTP server. Each POST to the configured path is
 * recorded with its body, and with the decoded request when its data field unscrambles. The reply
 * then follows the current Scenario: either one of its failures, or the record built by replyJson,
 * scrambled and wrapped as the data field.
 */
#include "playlist_service_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>

namespace testsupport {

namespace {

// For a"b the array is ["a\"b"], and stripping the brackets leaves "a\"b", quotes included.
QByteArray jsonString(const QString &text) {
    // A one-element array is the simplest document that writes a string with its escapes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

PlaylistServicePeer::PlaylistServicePeer(QString alphabet, QString pathSegment, QObject *parent)
    : QObject(parent), m_alphabet(std::move(alphabet)), m_path(std::move(pathSegment)) {
    m_server.setHandler([this](const HttpRequest &request) { return handle(request); });
}

bool PlaylistServicePeer::listen(quint16 port) {
    return m_server.listen(port);
}

// The first character's position in the alphabet is the split, and the second's is the noise
// length; the noise sits after the first split characters of the rest. With split 3 and noise 2,
// characters 3 and 4 of the rest are dropped. A marker outside the alphabet, too short a rest or
// invalid base64 yields nothing.
std::optional<QByteArray> PlaylistServicePeer::unscrambleRequest(const QString &message) const {
    if (message.size() < 2)
        return std::nullopt;
    const qsizetype split = m_alphabet.indexOf(message.at(0));
    const qsizetype noise = m_alphabet.indexOf(message.at(1));
    if (split < 0 || noise < 0)
        return std::nullopt;
    const QString rest = message.mid(2);
    if (split + noise > rest.size())
        return std::nullopt;
    const QString base64 = rest.left(split) + rest.mid(split + noise);
    auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

QString PlaylistServicePeer::scrambleReply(const QByteArray &json, int split, int noise) const {
    const QString base64 = QString::fromLatin1(json.toBase64());
    QRandomGenerator *random = QRandomGenerator::global();
    // A random split is between 1 and 61 and leaves at least one base64 character after it, so the
    // marker indexes the alphabet's first 62 characters.
    if (split < 0)
        split = 1 + random->bounded(int(qMin<qsizetype>(61, base64.size() - 1)));
    if (noise < 0)
        noise = random->bounded(62);
    QString filler;
    for (int i = 0; i < noise; ++i)
        filler += m_alphabet.at(random->bounded(62));
    // The markers go last: a 12-character encoding with split 4 and noise 3 becomes 4 characters,
    // 3 filler, the other 8, then the two markers, 17 in all.
    return base64.left(split) + filler + base64.mid(split) + m_alphabet.at(split) +
           m_alphabet.at(noise);
}

QByteArray PlaylistServicePeer::replyJson() const {
    if (m_scenario.reply)
        return *m_scenario.reply;
    QByteArrayList fields;
    // Absent fields are left out; strings are escaped, while languages and urls go in as raw JSON.
    if (m_scenario.deviceKey)
        fields << "\"device_key\":" + jsonString(*m_scenario.deviceKey);
    if (m_scenario.macAddress)
        fields << "\"mac_address\":" + jsonString(*m_scenario.macAddress);
    if (m_scenario.languages)
        fields << "\"languages\":" + *m_scenario.languages;
    if (m_scenario.urls)
        fields << "\"urls\":" + *m_scenario.urls;
    return '{' + fields.join(',') + '}';
}

HttpReply PlaylistServicePeer::handle(const HttpRequest &request) {
    if (request.method != "POST" || request.path != u'/' + m_path)
        return HttpReply::withStatus(404);

    Received received;
    received.body = request.body;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (const auto decoded = unscrambleRequest(body.value(QStringLiteral("data")).toString())) {
        received.decoded = true;
        received.request = *decoded;
    }
    // Recorded before the scenario is applied, so tests can check what was sent even when the
    // reply fails.
    m_received.append(received);

    using Failure = Scenario::Failure;
    switch (m_scenario.failure) {
    case Failure::none:
        break;
    case Failure::status:
        return HttpReply::withStatus(m_scenario.status);
    case Failure::garbage:
        return HttpReply::json("<html>\x01\xff{{not json");
    case Failure::missingData:
        return HttpReply::json(R"({"result":"ok"})");
    case Failure::nullData:
        return HttpReply::json(R"({"data":null})");
    case Failure::undecodable:
        return HttpReply::json(R"({"data":"%%%%not-scrambled!!"})");
    case Failure::silent:
        return HttpReply::silent();
    case Failure::hangUp:
        return HttpReply::hangUp();
    }
    // Failure scenarios answer whatever the decoding gave; only the normal path rejects an
    // undecodable request.
    if (!received.decoded)
        return HttpReply::withStatus(400);
    return HttpReply::json("{\"data\":" + jsonString(scrambleReply(replyJson())) + '}');
}

} // namespace testsupport
