/*
 * Serves files over HTTP/1.1 from a worker that runs on a thread of its own. LoopbackMediaServer
 * owns the thread and the worker; start makes the worker listen and blocks until the port is
 * known. The worker buffers each connection's bytes until a header ends, parses, counts and logs
 * the request, then, after an optional delay, answers from an in-memory copy of the file, shaped
 * by the path prefix and query options. Counters are atomics and the log sits behind a mutex, so
 * the test's thread can read them while the worker runs.
 */
#include "media_server.h"

#include "paced_send.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace testsupport {

class MediaServerWorker : public QObject {
public:
    explicit MediaServerWorker(const QString &root) : m_root(root) {}

    // Port 0 lets the system choose a free port; 0 is returned when binding fails, which start
    // reports as false. The server is created here, on the worker's thread, so it belongs to that
    // thread.
    quint16 listen() {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
        return m_server->serverPort();
    }

    // Milliseconds to wait before answering; it is read once per request, so a change applies to
    // requests parsed afterwards.
    std::atomic<int> delay{0};
    std::atomic<int> requests{0};
    std::atomic<int> rangeRequests{0};
    mutable QMutex logLock;
    QStringList log;

private:
    struct Request {
        QString path;
        QUrlQuery query;
        QString target;
        qint64 rangeStart = -1;
        qint64 rangeEnd = -1;
        bool keepAlive = true;
    };

    void accept(QTcpSocket *socket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }

    void readRequest(QTcpSocket *socket) {
        // While one answer is pending (delayed, paced or frozen), a second request on the same
        // connection stays unread in the socket; finish comes back for it.
        if (socket->property("busy").toBool())
            return;
        // The head property holds bytes received after the previous header, such as a pipelined
        // request, so they join the new data.
        QByteArray buffered = socket->property("head").toByteArray() + socket->readAll();
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("head", buffered);
            return;
        }
        // Request bodies are not read: anything after the blank line is kept as the start of the
        // next request.
        socket->setProperty("head", buffered.mid(end + 4));
        socket->setProperty("busy", true);
        const Request request = parse(buffered.left(end));
        ++requests;
        {
            QMutexLocker locked(&logLock);
            log << request.target;
        }
        if (request.rangeStart >= 0)
            ++rangeRequests;
        const int wait = delay.load();
        QPointer<QTcpSocket> guard(socket);
        auto answer = [this, guard, request] {
            if (guard)
                respond(guard, request);
        };
        if (wait > 0)
            QTimer::singleShot(wait, this, answer);
        else
            answer();
    }

    // For GET /a.ts?cut=100 HTTP/1.1 the target is /a.ts?cut=100 and the path /a.ts. Keep-alive is
    // on by default only for HTTP/1.1, and a Connection header overrides it. Range bytes=100-
    // gives start 100 and no end; bytes=100-199 gives end 199.
    static Request parse(const QByteArray &head) {
        Request request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QUrl url(QString::fromLatin1(first.value(1)));
        request.target = QString::fromLatin1(first.value(1));
        request.path = url.path();
        request.query = QUrlQuery(url);
        request.keepAlive = first.value(2) == "HTTP/1.1";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "connection")
                request.keepAlive = value.toLower() != "close";
            if (name == "range" && value.startsWith("bytes=")) {
                const QList<QByteArray> bounds = value.mid(6).split('-');
                request.rangeStart = bounds.value(0).toLongLong();
                if (!bounds.value(1).isEmpty())
                    request.rangeEnd = bounds.value(1).toLongLong();
            }
        }
        return request;
    }

    // Cleaned paths that climb out with .. or are absolute are refused. A file is read once and
    // kept in m_files, so later requests see its first contents even if it changes on disk.
    QByteArray load(const QString &relative, bool *found) {
        *found = false;
        const QString clean = QDir::cleanPath(relative);
        if (clean.startsWith(QLatin1String("..")) || clean.startsWith('/'))
            return {};
        if (!m_files.contains(clean)) {
            QFile file(QDir(m_root).filePath(clean));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            m_files.insert(clean, file.readAll());
        }
        *found = true;
        return m_files.value(clean);
    }

    void respond(QTcpSocket *socket, const Request &request) {
        if (m_gone.contains(request.target)) {
            socket->abort();
            return;
        }
        bool live = false;
        bool liveHls = false;
        QString relative = request.path.mid(1);
        if (relative.startsWith(QLatin1String("live/"))) {
            live = true;
            relative = relative.mid(5);
        } else if (relative.startsWith(QLatin1String("hls-live/"))) {
            liveHls = true;
            relative = relative.mid(9);
        }
        bool found = false;
        QByteArray body = load(relative, &found);
        if (!found) {
            finish(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {}, request,
                   true);
            return;
        }
        const bool playlist = relative.endsWith(QLatin1String(".m3u8"));
        if ((live || liveHls) && playlist)
            body.replace("#EXT-X-ENDLIST\n", "");

        QByteArray head;
        const QByteArray type = playlist ? "application/vnd.apple.mpegurl" : "video/mp2t";
        qint64 first = 0; // file offset of the body's first byte
        // A live stream has no length, ignores Range and is closed after the body, so the client
        // reads until the connection ends.
        if (live && !playlist) {
            head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n\r\n";
        } else if (request.rangeStart >= 0) {
            const qint64 size = body.size();
            first = request.rangeStart;
            // For a 1000-byte file and bytes=900-1999 the end is clamped to 999, so 100 bytes go
            // out with Content-Range bytes 900-999/1000; a start of 1000 or more gets 416.
            const qint64 last =
                request.rangeEnd >= 0 ? std::min(request.rangeEnd, size - 1) : size - 1;
            if (first >= size) {
                finish(socket,
                       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                           QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n",
                       {}, request, true);
                return;
            }
            body = body.mid(first, last - first + 1);
            head = "HTTP/1.1 206 Partial Content\r\nContent-Type: " + type +
                   "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " + QByteArray::number(first) +
                   '-' + QByteArray::number(last) + '/' + QByteArray::number(size) +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        } else {
            head =
                "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                "\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n";
        }

        // Both options count in file offsets, so a resumed (Range) request stops at the same
        // byte as the first one.
        auto upTo = [&](const QString &option) {
            // With breakAt=500 on a request for bytes 300 onward, 200 bytes are sent, ending at
            // file offset 500. A limit below the start, or a missing value, sends none.
            const qint64 limit = request.query.queryItemValue(option).toLongLong();
            return body.left(std::max<qint64>(0, limit - first));
        };
        if (request.query.hasQueryItem(QStringLiteral("cut"))) {
            m_gone.insert(request.target);
            socket->write(head);
            socket->write(upTo(QStringLiteral("cut")));
            socket->disconnectFromHost();
            return;
        }
        if (request.query.hasQueryItem(QStringLiteral("breakAt"))) {
            socket->write(head);
            socket->write(upTo(QStringLiteral("breakAt")));
            socket->disconnectFromHost();
            return;
        }
        if (const qint64 pace = request.query.queryItemValue(QStringLiteral("pace")).toLongLong();
            pace > 0) {
            socket->write(head);
            // pace=1000 sends the first 1000 bytes now, then 100 bytes every 100 ms from offset
            // 1000 until the body ends.
            socket->write(body.left(pace));
            sendPaced(socket, body, pace, pace);
            return;
        }
        if (request.query.hasQueryItem(QStringLiteral("freeze"))) {
            socket->write(head);
            // Only the first request for the target gets body bytes; repeats get the head alone.
            // The socket stays busy, so nothing more is read from it.
            if (!m_frozen.contains(request.target))
                socket->write(upTo(QStringLiteral("freeze")));
            m_frozen.insert(request.target);
            return; // open and silent until the client gives up
        }
        finish(socket, head, body, request, live && !playlist);
    }

    void finish(QTcpSocket *socket, const QByteArray &head, const QByteArray &body,
                const Request &request, bool close) {
        socket->write(head);
        socket->write(body);
        // A 404 or 416, a live stream, or a client that asked to close ends the connection.
        // Otherwise the socket is freed, and any request already buffered or waiting is handled at
        // once.
        if (close || !request.keepAlive) {
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty("busy", false);
        if (!socket->property("head").toByteArray().isEmpty() || socket->bytesAvailable() > 0)
            readRequest(socket);
    }

    QString m_root;
    QTcpServer *m_server = nullptr;
    QHash<QString, QByteArray> m_files;
    QSet<QString> m_gone;
    QSet<QString> m_frozen;
};

LoopbackMediaServer::LoopbackMediaServer(const QString &root)
    : m_thread(std::make_unique<QThread>()), m_worker(new MediaServerWorker(root)) {
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
}

LoopbackMediaServer::~LoopbackMediaServer() {
    // Stops the thread's event loop and waits for it to end, by which time the worker has been
    // handed to deleteLater.
    m_thread->quit();
    m_thread->wait();
}

bool LoopbackMediaServer::start() {
    m_thread->start();
    // A blocking queued call runs listen on the worker's thread and returns only after m_port is
    // set; calling start from that thread would deadlock.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    return m_port != 0;
}

QString LoopbackMediaServer::url(const QString &pathAndQuery) const {
    QString path = pathAndQuery;
    if (!path.startsWith('/'))
        path.prepend('/');
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LoopbackMediaServer::setRequestDelay(int milliseconds) {
    m_worker->delay = milliseconds;
}

int LoopbackMediaServer::requestCount() const {
    return m_worker->requests;
}

QStringList LoopbackMediaServer::requestLog() const {
    QMutexLocker locked(&m_worker->logLock);
    return m_worker->log;
}

int LoopbackMediaServer::rangeRequestCount() const {
    return m_worker->rangeRequests;
}

quint16 closedLoopbackPort() {
    // Listening on port 0 takes a free port from the system; closing the listener at once leaves
    // nothing listening there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace testsupport
