#include "loopback_http_server.h"

#include "paced_send.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

namespace testsupport {

namespace {

// '+' becomes a space before percent-decoding, so "a+b%2Bc" reads as "a b+c".
QString decodeFormPart(QByteArray part) {
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// Codes not listed get "Status", e.g. "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

constexpr const char *kBuffer = "testsupport_buffer";
constexpr const char *kAnswered = "testsupport_answered";

} // namespace

bool HttpRequest::hasQuery(const QString &name) const {
    for (const auto &item : query)
        if (item.first == name)
            return true;
    return false;
}

// The first value wins; a name with no '=' also yields "", so hasQuery is needed to tell it from
// an absent one.
QString HttpRequest::queryValue(const QString &name) const {
    for (const auto &item : query)
        if (item.first == name)
            return item.second;
    return {};
}

QByteArray HttpRequest::header(const QByteArray &lowerName) const {
    for (const auto &item : headers)
        if (item.first == lowerName)
            return item.second;
    return {};
}

HttpReply HttpReply::json(QByteArray body, int status) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::text(QByteArray body, int status) {
    HttpReply reply = json(std::move(body), status);
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

// The body is the reason phrase as plain text, e.g. 404 gives "Not Found".
HttpReply HttpReply::withStatus(int status) {
    return text(reasonPhrase(status), status);
}

HttpReply HttpReply::redirect(QByteArray location, int status) {
    HttpReply reply = withStatus(status);
    reply.headers.append({"Location", std::move(location)});
    return reply;
}

HttpReply HttpReply::silent() {
    HttpReply reply;
    reply.mode = Mode::silent;
    return reply;
}

HttpReply HttpReply::hangUp() {
    HttpReply reply;
    reply.mode = Mode::hangUp;
    return reply;
}

// windowBits of 15 + 16 asks zlib for a gzip wrapper rather than a zlib one; the output is sized
// from deflateBound plus a margin so one Z_FINISH call can finish, then trimmed to total_out, and
// any failure gives an empty array.
QByteArray gzip(const QByteArray &data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listen(quint16 port) {
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 LoopbackHttpServer::port() const {
    return m_server->serverPort();
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::accept() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackHttpServer::read(QTcpSocket *socket) {
    QByteArray buffer = socket->property(kBuffer).toByteArray() + socket->readAll();
    socket->setProperty(kBuffer, buffer);
    // Once answered, further bytes are buffered but no second reply is made.
    if (socket->property(kAnswered).toBool())
        return;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    if (buffer.size() < headEnd + 4 + contentLength)
        return;
    // Marked before the handler runs, so bytes arriving during a delayed reply cannot start
    // another one.
    socket->setProperty(kAnswered, true);

    // A request line needs exactly three words, as in "GET /a HTTP/1.1"; anything else gets 400
    // without being recorded or reaching the handler.
    if (requestLine.size() != 3) {
        answer(socket, HttpReply::withStatus(400));
        return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.body = buffer.mid(headEnd + 4, contentLength);
    const qsizetype mark = request.target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? request.target : request.target.left(mark);
    request.path = QUrl::fromPercentEncoding(rawPath);
    // Segments are split before decoding and empty ones dropped, so "/a//b%2Fc/" gives "a" and
    // "b/c".
    for (const QByteArray &segment : rawPath.split('/'))
        if (!segment.isEmpty())
            request.pathSegments.append(QUrl::fromPercentEncoding(segment));
    if (mark >= 0) {
        // Pairs split at the first '=' and empty pairs are skipped: "x=1&y&&z=a+b" gives (x,"1"),
        // (y,""), (z,"a b").
        for (const QByteArray &pair : request.target.mid(mark + 1).split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            request.query.append({decodeFormPart(eq < 0 ? pair : pair.left(eq)),
                                  eq < 0 ? QString() : decodeFormPart(pair.mid(eq + 1))});
        }
    }

    // The request is recorded and signalled before the handler runs.
    m_requests.append(request);
    emit requestReceived(request);
    const HttpReply reply = m_handler ? m_handler(request) : HttpReply::withStatus(404);
    // The copied reply is sent later on a timer tied to the socket, so nothing fires once the
    // socket is gone.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
    else
        answer(socket, reply);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const HttpReply &reply) {
    if (reply.mode == HttpReply::Mode::silent)
        return;
    if (reply.mode == HttpReply::Mode::hangUp) {
        socket->abort();
        return;
    }
    // Content-Length below is the compressed size.
    const QByteArray body = reply.gzip ? gzip(reply.body) : reply.body;
    QByteArray response =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n";
    if (reply.gzip)
        response += "Content-Encoding: gzip\r\n";
    // Extra headers come after the fixed ones, so one named like them is sent twice.
    for (const auto &header : reply.headers)
        response += header.first + ": " + header.second + "\r\n";
    response += "\r\n";
    response += body;
    // stallAfter counts bytes of the whole response, head included, and the connection is left
    // open.
    if (reply.stallAfter >= 0) {
        socket->write(response.left(reply.stallAfter));
        return;
    }
    if (reply.bytesPerSecond > 0) {
        // The headers and a second's worth at once, then a tenth of a second's worth at a time.
        const qint64 first = response.size() - body.size() + reply.bytesPerSecond;
        socket->write(response.left(first));
        sendPaced(socket, response, first, reply.bytesPerSecond);
        return;
    }
    socket->write(response);
    // The connection closes once the written response has gone out.
    socket->disconnectFromHost();
}

} // namespace testsupport
