#include "http_server.h"

#include "log.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kIdleMs = 30000;
// After a refusal the rest of an oversized request is read and dropped for a while, so the
// client sees the answer instead of a reset connection.
constexpr qint64 kDrainBytes = 64 * 1024 * 1024;

QString decodeFormPart(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// Watches one connection before Qt's server reads from it: counts what a request sends and
// refuses it with 413 once it passes the bound; closes connections that stay idle.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket *socket, qint64 maxBytes)
        : QObject(socket), m_socket(socket), m_maxBytes(maxBytes) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleMs);
        connect(&m_idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
        m_idle.start();
    }

    // A whole request arrived and is being answered.
    void requestDone() { m_received = 0; }

private:
    void onReadyRead() {
        m_idle.start();
        if (m_refused) {
            m_drained += m_socket->readAll().size();
            if (m_drained > kDrainBytes)
                m_socket->abort();
            return;
        }
        m_received += m_socket->bytesAvailable();
        if (m_received <= m_maxBytes)
            return;
        m_refused = true;
        // Qt's server must not see the rest of this request.
        m_drained = m_socket->readAll().size();
        static const QByteArray body = "request too large\n";
        m_socket->write("HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_socket->flush();
        servicelog::warning(
            QStringLiteral("request too large"),
            {{"client", m_socket->peerAddress().toString()}, {"limit", m_maxBytes}});
        // Give the client a moment to read the answer, then close.
        QTimer::singleShot(2000, m_socket, [socket = QPointer<QTcpSocket>(m_socket)] {
            if (socket)
                socket->disconnectFromHost();
        });
    }

    QTcpSocket *m_socket;
    qint64 m_maxBytes;
    qint64 m_received = 0;
    qint64 m_drained = 0;
    bool m_refused = false;
    QTimer m_idle;
};

// Hands Qt's server sockets that already carry their guard.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(qint64 maxBytes, QObject *parent) : QTcpServer(parent), m_maxBytes(maxBytes) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new ConnectionGuard(socket, m_maxBytes);
        addPendingConnection(socket);
    }

private:
    qint64 m_maxBytes;
};

} // namespace

QByteArray WebRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray WebRequest::cookie(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (QByteArray pair : value.split(';')) {
            pair = pair.trimmed();
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0 && pair.left(equals) == name)
                return pair.mid(equals + 1);
        }
    }
    return {};
}

QString formField(const QByteArray &encoded, const QString &name) {
    for (const QByteArray &pair : encoded.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (decodeFormPart(key) == name)
            return equals < 0 ? QString() : decodeFormPart(pair.mid(equals + 1));
    }
    return {};
}

QString WebRequest::formValue(const QString &name) const {
    return formField(body, name);
}

QString WebRequest::queryValue(const QString &name) const {
    return formField(query.toUtf8(), name);
}

namespace {

WebReply reply(int status, const char *contentType, QByteArray body) {
    WebReply out;
    out.status = status;
    out.contentType = contentType;
    out.body = std::move(body);
    return out;
}

} // namespace

WebReply WebReply::html(int status, QByteArray page) {
    return reply(status, "text/html; charset=utf-8", std::move(page));
}

WebReply WebReply::json(int status, QByteArray json) {
    return reply(status, "application/json", std::move(json));
}

WebReply WebReply::text(int status, QByteArray text) {
    return reply(status, "text/plain; charset=utf-8", std::move(text));
}

WebReply WebReply::redirect(const QByteArray &location) {
    WebReply reply;
    reply.status = 303;
    reply.headers.append(header("Location", location));
    return reply;
}

HttpServer::HttpServer(Handler handler, qint64 maxRequestBytes, bool logRequests, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler)),
      m_maxRequestBytes(maxRequestBytes), m_logRequests(logRequests) {}

quint16 HttpServer::listenOn(const QHostAddress &address, quint16 port) {
    // Headers come on top of the body; the bound is for both.
    auto *server = new GuardedTcpServer(m_maxRequestBytes + 16 * 1024, this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    QElapsedTimer timer;
    timer.start();
    for (QObject *child : socket->children())
        if (auto *guard = dynamic_cast<ConnectionGuard *>(child))
            guard->requestDone();

    WebRequest in;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        in.method = "GET";
        break;
    case QHttpServerRequest::Method::Head:
        in.method = "HEAD";
        break;
    case QHttpServerRequest::Method::Post:
        in.method = "POST";
        break;
    default:
        in.method = "OTHER";
        break;
    }
    in.path = request.url().path();
    in.query = request.url().query(QUrl::FullyEncoded);
    in.headers = request.headers();
    in.body = request.body();
    in.client = request.remoteAddress();

    const WebReply out = m_handler(in);
    QHttpServerResponse response(out.contentType, in.method == "HEAD" ? QByteArray() : out.body,
                                 QHttpServerResponder::StatusCode(out.status));
    for (const auto &[name, value] : out.headers)
        response.addHeader(name, value);
    response.write(makeResponder(request, socket));

    if (m_logRequests)
        servicelog::info(QStringLiteral("request"), {{"method", QString::fromLatin1(in.method)},
                                                     {"path", in.path.left(200)},
                                                     {"status", out.status},
                                                     {"ms", double(timer.nsecsElapsed()) / 1e6},
                                                     {"client", in.client.toString()}});
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    QHttpServerResponse response(QHttpServerResponder::StatusCode::NotFound);
    response.write(makeResponder(request, socket));
}
