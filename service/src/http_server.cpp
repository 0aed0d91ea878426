/*
 * Puts bounds around Qt's HTTP server. GuardedTcpServer accepts each socket, counts it per client
 * in a shared ConnectionCounts, drops those over a client's cap, and pauses accepting at the total
 * cap or near the descriptor limit. Each accepted socket gets a ConnectionGuard child that peeks
 * at incoming bytes before Qt parses them, follows the request framing, and answers 400, 413 or
 * 431 itself. When Qt delivers a parsed request, handleRequest tells the guard, builds a
 * WebRequest whose client is resolved through trusted proxies, calls the handler and writes its
 * reply. A guard's destruction releases its counts, which may resume accepting.
 */
#include "http_server.h"

#include "log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Restarted on every read; 30 s without bytes aborts the connection.
constexpr int kIdleMs = 30000;
// A request's header lines must all arrive within this, however often a line comes.
constexpr int kHeaderMs = 10000;
// Checked both while the head is still arriving and once it is complete.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// Descriptors kept for the database, the listening socket and the event loop.
constexpr int kReservedDescriptors = 64;
// Accepting stops when a new connection's descriptor comes this close to the limit.
constexpr int kDescriptorMargin = 8;
// After a refusal the rest of an oversized request is read and dropped for a while, so the
// client sees the answer instead of a reset connection.
constexpr qint64 kDrainBytes = 64 * 1024 * 1024;

QString decodeFormPart(QByteArray part) {
    // '+' is replaced before percent decoding so an encoded plus survives: "a+b%2B" gives "a b+".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// An IPv4 peer of a dual-stack socket comes as ::ffff:a.b.c.d; ranges are written plainly.
QHostAddress plainAddress(const QHostAddress &address) {
    bool isV4 = false;
    // Succeeds for plain IPv4 and for ::ffff:-mapped addresses alike.
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Each range is an address and a prefix length.
bool isTrusted(const QHostAddress &address, const QList<std::pair<QHostAddress, int>> &ranges) {
    for (const auto &range : ranges)
        if (address.isInSubnet(range))
            return true;
    return false;
}

int descriptorLimit() {
    rlimit limit{};
    // A failed query or an unlimited limit falls back to 65536; the cap at 2^30 keeps the value
    // within int.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 65536;
    return int(qMin<rlim_t>(limit.rlim_cur, 1 << 30));
}

// Open connections in all and per client address, shared by the server and the guards,
// which may outlive one another.
struct ConnectionCounts {
    int open = 0;
    QHash<QString, int> perClient;
    std::function<void()> onFreed;

    // A client's entry is erased at zero, so the map holds only clients with open connections;
    // onFreed lets a paused server resume.
    void release(const QString &client) {
        --open;
        auto it = perClient.find(client);
        if (it != perClient.end() && --it.value() <= 0)
            perClient.erase(it);
        if (onFreed)
            onFreed();
    }
};

// Watches one connection before Qt's server reads from it: frames each request itself and
// refuses what is too large (413) or ambiguous (400) before the handler sees it; closes
// connections whose header lines take too long or that stay idle.
class ConnectionGuard : public QObject {
public:
    // As a child of the socket, the guard is destroyed with it, and its destructor releases the
    // counts taken at accept.
    ConnectionGuard(QTcpSocket *socket, qint64 maxBody, std::shared_ptr<ConnectionCounts> counts,
                    QString client)
        : QObject(socket), m_socket(socket), m_maxBody(maxBody), m_counts(std::move(counts)),
          m_client(std::move(client)) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleMs);
        connect(&m_idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        m_headerDeadline.setSingleShot(true);
        m_headerDeadline.setInterval(kHeaderMs);
        connect(&m_headerDeadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
        m_idle.start();
    }
    ~ConnectionGuard() override { m_counts->release(m_client); }

    // A whole request arrived and is being answered.
    void requestDone() {
        // Chunked bodies are not parsed here, so only Qt's delivery of the request ends that
        // phase; a Body phase ends by its own count.
        if (m_phase == Phase::Chunked) {
            m_phase = Phase::Head;
            m_chunkedBytes = 0;
        }
    }

private:
    enum class Phase { Head, Body, Chunked };

    void onReadyRead() {
        m_idle.start();
        // After a refusal every byte is read and discarded; past 64 MiB the connection is aborted.
        if (m_refused) {
            m_drained += m_socket->readAll().size();
            if (m_drained > kDrainBytes)
                m_socket->abort();
            return;
        }
        // Qt's server reads the same bytes after this.
        const QByteArray data = m_socket->peek(m_socket->bytesAvailable());
        qsizetype pos = 0;
        while (pos < data.size() && !m_refused) {
            if (m_phase == Phase::Body) {
                // With Content-Length 10 and 4 bytes arrived, 6 remain and the next read continues
                // the body.
                const qint64 take = qMin<qint64>(m_bodyLeft, data.size() - pos);
                m_bodyLeft -= take;
                pos += take;
                if (m_bodyLeft == 0)
                    m_phase = Phase::Head;
            } else if (m_phase == Phase::Chunked) {
                // Every byte counts, chunk framing and any pipelined next request included, until
                // Qt reports the request done.
                m_chunkedBytes += data.size() - pos;
                pos = data.size();
                if (m_chunkedBytes > m_maxBody)
                    refuse(413, "Payload Too Large", "request too large");
            } else {
                pos = readHead(data, pos);
            }
        }
    }

    // Takes header bytes from `pos`; where the head's end leaves the data.
    qsizetype readHead(const QByteArray &data, qsizetype pos) {
        // The deadline runs from the first head byte and is not restarted by later lines.
        if (m_head.isEmpty())
            m_headerDeadline.start();
        const qsizetype before = m_head.size();
        m_head += data.mid(pos);
        qsizetype end = -1;
        // Starting 3 bytes back finds a terminator split across reads. The head ends at "\n\n" or
        // "\n\r\n", so both bare LF and CRLF are accepted.
        for (qsizetype i = qMax<qsizetype>(0, before - 3); i < m_head.size(); ++i) {
            if (m_head[i] != '\n' || i == 0)
                continue;
            if (m_head[i - 1] == '\n' ||
                (i >= 2 && m_head[i - 1] == '\r' && m_head[i - 2] == '\n')) {
                end = i + 1;
                break;
            }
        }
        if (end < 0) {
            if (m_head.size() > kMaxHeadBytes)
                refuse(431, "Request Header Fields Too Large", "request head too large");
            // The whole read went into the unfinished head.
            return data.size();
        }
        // Blank lines between requests are allowed and skipped.
        const QByteArray head = m_head.left(end);
        m_head.clear();
        m_headerDeadline.stop();
        // end indexes the accumulated head, so end - before is how much of this read the head
        // used: before 5, end 9 and pos 0 put the body start at 4.
        if (head.trimmed().isEmpty())
            return pos + end - before;
        // Catches an oversized head whose terminator came in the same read as its excess.
        if (head.size() > kMaxHeadBytes) {
            refuse(431, "Request Header Fields Too Large", "request head too large");
            return data.size();
        }
        checkHead(head);
        return pos + end - before;
    }

    // One Content-Length, or chunked alone; every header line a name and a colon.
    void checkHead(const QByteArray &head) {
        // Leading blank lines are dropped, then the first line, the request line, is skipped by
        // starting at 1.
        QList<QByteArray> lines = head.split('\n');
        while (!lines.isEmpty() && lines.front().trimmed().isEmpty())
            lines.removeFirst();
        QByteArray length;
        bool chunked = false;
        bool lengthSeen = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
            // A missing colon, a colon at the start, or a space or tab in the name are all
            // refused.
            if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
                refuse(400, "Bad Request", "malformed header line");
                return;
            }
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                value.toLongLong(&ok);
                // A second Content-Length is refused even when equal; signs are refused
                // explicitly.
                if (lengthSeen || !ok || value.isEmpty() || value.startsWith('-') ||
                    value.startsWith('+')) {
                    refuse(400, "Bad Request", "ambiguous Content-Length");
                    return;
                }
                lengthSeen = true;
                length = value;
            } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
                // Only a single, plain "chunked" passes: "gzip, chunked" or a repeated header is
                // refused.
                if (chunked || value.compare("chunked", Qt::CaseInsensitive) != 0) {
                    refuse(400, "Bad Request", "unsupported Transfer-Encoding");
                    return;
                }
                chunked = true;
            }
        }
        if (chunked && lengthSeen) {
            refuse(400, "Bad Request", "Content-Length with chunked encoding");
            return;
        }
        // Without Content-Length the text is empty, giving 0, so the head is taken as having no
        // body.
        const qint64 bodySize = length.toLongLong();
        if (bodySize > m_maxBody) {
            refuse(413, "Payload Too Large", "request too large");
            return;
        }
        if (chunked) {
            m_phase = Phase::Chunked;
            m_chunkedBytes = 0;
        } else if (bodySize > 0) {
            m_phase = Phase::Body;
            m_bodyLeft = bodySize;
        }
    }

    // The limit logged is the body limit, whatever the status.
    void refuse(int status, const char *reason, const char *event) {
        m_refused = true;
        m_headerDeadline.stop();
        // Qt's server must not see the rest of this request.
        m_drained = m_socket->readAll().size();
        const QByteArray body = QByteArray(event) + '\n';
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                        "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_socket->flush();
        servicelog::warning(QString::fromLatin1(event),
                            {{"client", m_client}, {"limit", m_maxBody}});
        // Give the client a moment to read the answer, then close.
        QTimer::singleShot(2000, m_socket, [socket = QPointer<QTcpSocket>(m_socket)] {
            if (socket)
                socket->disconnectFromHost();
        });
    }

    QTcpSocket *m_socket;
    qint64 m_maxBody;
    std::shared_ptr<ConnectionCounts> m_counts;
    QString m_client;
    Phase m_phase = Phase::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_chunkedBytes = 0;
    // Bytes discarded since the refusal.
    qint64 m_drained = 0;
    bool m_refused = false;
    QTimer m_idle;
    QTimer m_headerDeadline;
};

// Hands Qt's server sockets that already carry their guard. Connections over a client's cap
// are closed at once; at the cap in all, or when descriptors run out, accepting stops until
// a connection ends (the waiting ones stay in the kernel's queue).
class GuardedTcpServer : public QTcpServer {
public:
    // With a descriptor limit of 1024 and no configured cap, at most 960 connections are open; the
    // floor is 16.
    GuardedTcpServer(const ServiceConfig &config, QObject *parent)
        : QTcpServer(parent), m_maxBody(config.maxBodyBytes), m_descriptorLimit(descriptorLimit()),
          m_maxConnections(config.maxConnections > 0
                               ? config.maxConnections
                               : qMax(16, m_descriptorLimit - kReservedDescriptors)),
          m_maxPerClient(config.maxConnectionsPerClient), m_trusted(config.trustedProxies),
          m_counts(std::make_shared<ConnectionCounts>()) {
        // Cleared in the destructor, because the counts may outlive this server.
        m_counts->onFreed = [this] { maybeResume(); };
        m_retry.setSingleShot(true);
        m_retry.setInterval(1000);
        connect(&m_retry, &QTimer::timeout, this, [this] { maybeResume(); });
        // The timer retries after a second even if no connection of this server ends.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            // Out of descriptors: wait for one to be freed (or a second, as one may be freed
            // outside this server) instead of retrying at once.
            if (!m_paused)
                servicelog::warning(QStringLiteral("cannot accept connections"),
                                    {{"reason", errorString()}, {"open", m_counts->open}});
            pause();
            m_retry.start();
        });
    }
    ~GuardedTcpServer() override { m_counts->onFreed = nullptr; }

    int maxConnections() const { return m_maxConnections; }

protected:
    // Paused, the descriptor is closed directly, without a socket object.
    void incomingConnection(qintptr descriptor) override {
        // Qt accepts all that waits in one go, paused or not: those past the cap are closed.
        if (m_paused) {
            ::close(int(descriptor));
            return;
        }
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QHostAddress peer = plainAddress(socket->peerAddress());
        const QString client = peer.toString();
        // operator[] creates a zero entry for a new client.
        int &mine = m_counts->perClient[client];
        // Trusted proxies are exempt from the per-client cap, since many clients share them.
        if (mine >= m_maxPerClient && !isTrusted(peer, m_trusted)) {
            // At most one such log line per 10 s.
            if (!m_lastRefusalLog.isValid() || m_lastRefusalLog.hasExpired(10000)) {
                servicelog::warning(QStringLiteral("too many connections from one client"),
                                    {{"client", client}, {"limit", m_maxPerClient}});
                m_lastRefusalLog.start();
            }
            socket->abort();
            delete socket;
            return;
        }
        ++mine;
        ++m_counts->open;
        // Deleting the socket deletes its guard, which releases the counts.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        new ConnectionGuard(socket, m_maxBody, m_counts, client);
        addPendingConnection(socket);
        // Descriptors are handed out lowest first: a high one means they are running out,
        // and Qt would retry a failing accept at once.
        if (m_counts->open >= m_maxConnections ||
            descriptor >= m_descriptorLimit - kDescriptorMargin)
            pause();
    }

private:
    void pause() {
        if (m_paused)
            return;
        m_paused = true;
        pauseAccepting();
    }

    void maybeResume() {
        // Only the total cap is checked here; the descriptor margin is checked again at the next
        // accept.
        if (!m_paused || m_counts->open >= m_maxConnections)
            return;
        m_paused = false;
        m_retry.stop();
        resumeAccepting();
    }

    qint64 m_maxBody;
    int m_descriptorLimit;
    int m_maxConnections;
    int m_maxPerClient;
    QList<std::pair<QHostAddress, int>> m_trusted;
    std::shared_ptr<ConnectionCounts> m_counts;
    QTimer m_retry;
    QElapsedTimer m_lastRefusalLog;
    bool m_paused = false;
};

// "for=192.0.2.1;proto=https" → 192.0.2.1; "for=\"[2001:db8::1]:80\"" → 2001:db8::1.
QHostAddress forwardedFor(const QByteArray &element) {
    for (const QByteArray &pair : element.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (!trimmed.toLower().startsWith("for="))
            continue;
        QByteArray value = trimmed.mid(4).trimmed();
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        if (value.startsWith('[')) {
            value = value.mid(1, value.indexOf(']') - 1);
        } else if (value.count(':') == 1) {
            value = value.left(value.indexOf(':'));
        }
        return QHostAddress(QString::fromLatin1(value));
    }
    return {};
}

} // namespace

QHostAddress forwardedClient(const QHostAddress &peer,
                             const QList<QPair<QByteArray, QByteArray>> &headers,
                             const QList<std::pair<QHostAddress, int>> &trustedProxies) {
    const QHostAddress direct = plainAddress(peer);
    // An untrusted peer's forwarding headers are ignored.
    if (trustedProxies.isEmpty() || !isTrusted(direct, trustedProxies))
        return direct;
    QList<QByteArray> hops;
    // Every X-Forwarded-For header is joined, in order.
    for (const auto &[name, value] : headers)
        if (name.compare("x-forwarded-for", Qt::CaseInsensitive) == 0)
            hops += value.split(',');
    // Forwarded is read only when X-Forwarded-For gives no entries.
    const bool forwarded = hops.isEmpty();
    if (forwarded)
        for (const auto &[name, value] : headers)
            if (name.compare("forwarded", Qt::CaseInsensitive) == 0)
                hops += value.split(',');
    // From the right: each trusted hop vouches for the one before it.
    QHostAddress client = direct;
    for (qsizetype i = hops.size() - 1; i >= 0; --i) {
        const QHostAddress hop =
            plainAddress(forwarded ? forwardedFor(hops[i])
                                   : QHostAddress(QString::fromLatin1(hops[i].trimmed())));
        // An unparseable hop stops the walk, leaving the last address found.
        if (hop.isNull())
            break;
        client = hop;
        if (!isTrusted(hop, trustedProxies))
            break;
    }
    return client;
}

QByteArray WebRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Cookie names match case-sensitively; the value is returned as sent.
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

// Keys are decoded before comparing; a key with no '=' gives "".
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
    // The query is kept encoded, so it is decoded here like a form body.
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
    // The body is empty; only the Location header carries the answer.
    WebReply reply;
    reply.status = 303;
    reply.headers.append(header("Location", location));
    return reply;
}

HttpServer::HttpServer(Handler handler, const ServiceConfig &config, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler)), m_config(config) {}

quint16 HttpServer::listenOn(const QHostAddress &address, quint16 port) {
    // Each call makes a new guarded listener, and bind hands it to Qt's server.
    auto *server = new GuardedTcpServer(m_config, this);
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
    // Ends the chunked phase, so the guard frames the next request afresh.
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
    in.client = forwardedClient(request.remoteAddress(), in.headers, m_config.trustedProxies);

    const WebReply out = m_handler(in);
    // HEAD gets the headers but no body.
    QHttpServerResponse response(out.contentType, in.method == "HEAD" ? QByteArray() : out.body,
                                 QHttpServerResponder::StatusCode(out.status));
    for (const auto &[name, value] : out.headers)
        response.addHeader(name, value);
    response.write(makeResponder(request, socket));

    if (m_config.logRequests)
        servicelog::info(QStringLiteral("request"), {{"method", QString::fromLatin1(in.method)},
                                                     {"path", in.path.left(200)},
                                                     {"status", out.status},
                                                     {"ms", double(timer.nsecsElapsed()) / 1e6},
                                                     {"client", in.client.toString()}});
    // The request is always taken as handled, so Qt's missingHandler is not called from here.
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    // A 404 with no body.
    QHttpServerResponse response(QHttpServerResponder::StatusCode::NotFound);
    response.write(makeResponder(request, socket));
}
