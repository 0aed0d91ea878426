#include "fault_proxy.h"

#include "loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace testsupport {

namespace {

// Dynamic property names on client sockets: the bytes read so far, the part of a reply still to
// drip, and whether the connection is still open.
constexpr const char *kBuffer = "faultproxy_buffer";
constexpr const char *kDrip = "faultproxy_drip";
constexpr const char *kOpen = "faultproxy_open";

// A reply split into its head (status line and headers, without the blank line) and body.
struct Response {
    QByteArray statusLine;
    QList<QByteArray> headers; // "Name: value"
    QByteArray body;

    // Lines are split on '\n' and trimmed, which drops the '\r', and blank header lines are
    // skipped; with no blank line the whole input is taken as head and the body is empty.
    static Response parse(const QByteArray &raw) {
        Response r;
        const qsizetype end = raw.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = raw.left(end < 0 ? raw.size() : end).split('\n');
        r.statusLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                r.headers.append(lines[i].trimmed());
        r.body = end < 0 ? QByteArray() : raw.mid(end + 4);
        return r;
    }

    void drop(const QByteArray &lowerName) {
        headers.removeIf(
            [&](const QByteArray &h) { return h.toLower().startsWith(lowerName + ':'); });
    }

    // Always writes its own Content-Length and Connection: close, which is why forward drops the
    // server's first; the length given may differ from the body on purpose.
    QByteArray head(qint64 contentLength) const {
        QByteArray out = statusLine + "\r\n";
        for (const QByteArray &h : headers)
            out += h + "\r\n";
        out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out;
    }
};

// Closes with a reset instead of an orderly end: the peer sees the connection torn.
void reset(QTcpSocket *socket) {
    // SO_LINGER on with a zero timeout makes the close send an RST rather than a FIN.
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

} // namespace

FaultProxy::FaultProxy(QString upstream, QObject *parent)
    : QObject(parent), m_upstream(std::move(upstream)), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

FaultProxy::~FaultProxy() = default;

// The first call binds a free port (m_port starts at 0) and keeps it, so setPlan can listen again
// on the same port and baseUrl stays valid.
bool FaultProxy::listen() {
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

QString FaultProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FaultProxy::viaProxy(const QString &address) const {
    QUrl url(address);
    url.setPort(m_port);
    return url.toString(QUrl::FullyEncoded);
}

// With refuse the server closes and new connects fail; any other plan listens again on the saved
// port, and connections already accepted are left as they are.
void FaultProxy::setPlan(Plan plan) {
    m_plan = std::move(plan);
    // A refused connection carries no request: refusing is for every request at once.
    if (m_plan.fault == Fault::refuse)
        m_server->close();
    else if (!m_server->isListening())
        m_server->listen(QHostAddress::LocalHost, m_port);
}

int FaultProxy::openConnections() const {
    int open = 0;
    for (const QObject *child : children())
        open += child->property(kOpen).toBool();
    return open;
}

void FaultProxy::accept() {
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        client->setProperty(kOpen, true);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { read(client); });
        connect(client, &QTcpSocket::disconnected, client, [client] {
            client->setProperty(kOpen, false);
            client->deleteLater();
        });
    }
}

void FaultProxy::read(QTcpSocket *client) {
    // readyRead can deliver a request in pieces, so the bytes so far are kept on the socket until
    // the head and then Content-Length bytes of body are in.
    QByteArray buffer = client->property(kBuffer).toByteArray() + client->readAll();
    client->setProperty(kBuffer, buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    qsizetype contentLength = 0;
    for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() < headEnd + 4 + contentLength)
        return;
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    // The target is the second word of the request line, e.g. "/a.ts?x=1" from "GET /a.ts?x=1
    // HTTP/1.1"; it is recorded before any fault is chosen.
    const QByteArray target = buffer.left(buffer.indexOf('\n')).split(' ').value(1);
    m_targets.append(target);
    forward(client, buffer.left(headEnd + 4 + contentLength), target);
}

void FaultProxy::forward(QTcpSocket *client, const QByteArray &request, const QByteArray &target) {
    // Requests whose target does not contain pathContains pass through unharmed.
    const bool chosen =
        m_plan.pathContains.isEmpty() || QString::fromUtf8(target).contains(m_plan.pathContains);
    const Fault fault = chosen ? m_plan.fault : Fault::none;
    // The redirect points back at the same target and never reaches the server, so the client is
    // sent in a circle.
    if (fault == Fault::redirectLoop) {
        ++m_faulted;
        answer(client,
               "HTTP/1.1 302 Found\r\nLocation: " + target +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
               true);
        return;
    }
    // The server's whole reply first (one request per connection, closed when answered).
    auto *upstream = new QTcpSocket(client);
    // collected is shared by the lambdas below and freed in done; upstream, a child of the client,
    // goes when the client does.
    auto *collected = new QByteArray;
    connect(upstream, &QTcpSocket::readyRead, upstream,
            [upstream, collected] { *collected += upstream->readAll(); });
    connect(upstream, &QTcpSocket::connected, upstream,
            [upstream, request] { upstream->write(request); });
    auto done = [this, client, upstream, collected, fault] {
        *collected += upstream->readAll();
        const QByteArray raw = std::move(*collected);
        delete collected;
        upstream->deleteLater();
        Response r = Response::parse(raw);
        // Keep the body the server meant, whatever else it sent after it.
        r.drop("content-length");
        r.drop("connection");
        const qint64 size = r.body.size();
        switch (fault) {
        case Fault::none:
        case Fault::refuse:
        case Fault::redirectLoop:
            answer(client, r.head(size) + r.body, false);
            return;
        case Fault::resetAfterBody: {
            // With the default bodyBytes of 16, a 1000-byte body is cut to its first 16 bytes
            // after the full head.
            const QByteArray sent = r.head(size) + r.body.left(m_plan.bodyBytes);
            ++m_faulted;
            client->write(sent);
            // Once those bytes are out, the connection is torn.
            QPointer<QTcpSocket> guarded(client);
            // QPointer skips the reset if the client was deleted during the wait.
            QTimer::singleShot(50, client, [guarded] {
                if (guarded)
                    reset(guarded);
            });
            return;
        }
        case Fault::stallAfterHeaders:
            ++m_faulted;
            client->write(r.head(size));
            return;
        case Fault::stallMidBody:
            ++m_faulted;
            // A 101-byte body sends 50 bytes, by integer division.
            client->write(r.head(size) + r.body.left(size / 2));
            return;
        case Fault::drip:
            ++m_faulted;
            client->setProperty(kDrip, r.head(size) + r.body);
            drip(client);
            return;
        case Fault::dripBody:
            ++m_faulted;
            client->write(r.head(size));
            client->setProperty(kDrip, r.body);
            drip(client);
            return;
        case Fault::longerLength:
            answer(client, r.head(size + 100) + r.body, true);
            return;
        case Fault::shorterLength:
            answer(client, r.head(size / 2) + r.body, true);
            return;
        case Fault::cutGzip: {
            r.drop("content-encoding");
            r.headers.append("Content-Encoding: gzip");
            const QByteArray packed = gzip(r.body);
            // The stated length matches the cut bytes, so the HTTP message is whole while the gzip
            // stream inside it is truncated.
            const QByteArray cut = packed.left(packed.size() / 2);
            answer(client, r.head(cut.size()) + cut, true);
            return;
        }
        }
    };
    connect(upstream, &QTcpSocket::disconnected, client, done);
    connect(upstream, &QTcpSocket::errorOccurred, client,
            [upstream, client](QAbstractSocket::SocketError error) {
                // Other errors, such as the server refusing, reset the client so it sees a torn
                // connection.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return; // `disconnected` follows
                upstream->deleteLater();
                reset(client);
            });
    const QUrl base(m_upstream);
    upstream->connectToHost(QHostAddress::LocalHost, quint16(base.port()));
}

void FaultProxy::answer(QTcpSocket *client, const QByteArray &response, bool faulted) {
    m_faulted += faulted;
    client->write(response);
    client->disconnectFromHost();
}

void FaultProxy::drip(QTcpSocket *client) {
    // Sends one byte per tick, so a 300-byte reply at the default 1000 ms takes about five
    // minutes; the loop closes the connection when nothing is left or the client is no longer
    // connected.
    QByteArray left = client->property(kDrip).toByteArray();
    if (left.isEmpty() || client->state() != QAbstractSocket::ConnectedState) {
        client->disconnectFromHost();
        return;
    }
    client->write(left.left(1));
    client->setProperty(kDrip, left.mid(1));
    QPointer<QTcpSocket> guarded(client);
    QTimer::singleShot(m_plan.dripIntervalMs, client, [this, guarded] {
        if (guarded)
            drip(guarded);
    });
}

} // namespace testsupport
