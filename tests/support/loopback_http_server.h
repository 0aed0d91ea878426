#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// One request as the server read it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                            // path and query as sent, still encoded
    QString path;                                 // decoded
    QStringList pathSegments;                     // decoded one by one ("a%2Fb" stays one segment)
    QList<QPair<QString, QString>> query;         // decoded as a web form does ("+" is a space)
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    bool hasQuery(const QString &name) const;
    QString queryValue(const QString &name) const; // the first value, "" when absent
    QByteArray header(const QByteArray &lowerName) const;
};

// What the server does with a request.
struct HttpReply {
    enum class Mode {
        respond, // send the reply
        silent,  // read the request and never answer (the connection stays open)
        hangUp,  // close the connection without a word
    };
    Mode mode = Mode::respond;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool gzip = false;      // send the body gzip-compressed with Content-Encoding: gzip
    qint64 stallAfter = -1; // send only the first bytes of the response, then stay silent
    // Sent at this pace after a first second's worth, as a live stream comes; 0 at once.
    qint64 bytesPerSecond = 0;
    int delayMs = 0;

    static HttpReply json(QByteArray body, int status = 200);
    static HttpReply text(QByteArray body, int status = 200);
    static HttpReply withStatus(int status);
    static HttpReply redirect(QByteArray location, int status = 302);
    static HttpReply silent();
    static HttpReply hangUp();
};

// A small HTTP/1.1 server on 127.0.0.1 for tests and the demo: every request is recorded and
// answered by the handler (404 without one). One request per connection.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:<port>

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // A failing server: every request gets `status` and an empty body.
    void answerEveryRequestWith(int status) {
        setHandler([status](const HttpRequest &) { return HttpReply::withStatus(status); });
    }
    const QList<HttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const testsupport::HttpRequest &request);

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpReply &reply);

    QTcpServer *m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
};

// The body packed as gzip.
QByteArray gzip(const QByteArray &data);

} // namespace testsupport
