#include "http_client.h"

#include "logger_setup.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

// What the watchers saw; shared with the lambdas so none of them points into the coroutine.
struct Watch {
    bool connectTimedOut = false;
    bool tooLarge = false;
    bool tooSlow = false;
};

bool isWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QNetworkAccessManager *makeManager(QObject *parent) {
    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

// The thread big downloads run on, so that reading and copying their bodies never holds up the
// UI thread. It belongs to the application object and stops with it.
class DownloadThread : public QObject {
public:
    static DownloadThread *instance() {
        static QPointer<DownloadThread> thread;
        if (!thread && QCoreApplication::instance())
            thread = new DownloadThread(QCoreApplication::instance());
        return thread;
    }

    ~DownloadThread() override {
        m_thread.quit();
        m_thread.wait();
    }

    // Lives on the download thread.
    QObject *context() const { return m_context; }
    // Only on the download thread; made on first use so that it lives there.
    QNetworkAccessManager *manager() {
        if (!m_manager)
            m_manager = makeManager(m_context);
        return m_manager;
    }

private:
    explicit DownloadThread(QObject *application) : QObject(application) {
        m_thread.setObjectName(QStringLiteral("HTTP downloads"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // Replies still open when the thread stops go with their manager.
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
};

// Runs on the download thread; the caller waits for `done`, then reads `slot`.
QCoro::Task<> answerInBackground(HttpClient client, QUrl url, QString sinkPath,
                                 std::shared_ptr<HttpResponse> slot,
                                 std::shared_ptr<QPromise<void>> done) {
    QCoro::Task<HttpResponse> request = sinkPath.isEmpty()
                                            ? client.get(std::move(url))
                                            : client.getToFile(std::move(url), std::move(sinkPath));
    *slot = co_await request;
    done->finish();
}

// A gzip or deflate body unpacked, nothing when it is damaged, cut short or would unpack to more
// than `limit` bytes. Deflate bodies come with and without their zlib wrapper.
std::optional<QByteArray> unpack(const QByteArray &packed, const QByteArray &encoding,
                                 qint64 limit) {
    const bool gzip = encoding == "gzip" || encoding == "x-gzip";
    if (!gzip && encoding != "deflate")
        return std::nullopt;
    const auto attempt = [&](int windowBits) -> std::optional<QByteArray> {
        z_stream stream{};
        if (inflateInit2(&stream, windowBits) != Z_OK)
            return std::nullopt;
        QByteArray out;
        char chunk[64 * 1024];
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
        stream.avail_in = uInt(packed.size());
        int result = Z_OK;
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(chunk);
            stream.avail_out = sizeof chunk;
            result = inflate(&stream, Z_NO_FLUSH);
            out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
            if (out.size() > limit || (result != Z_OK && result != Z_STREAM_END))
                break;
            // A gzip body may hold several members, one after the other.
            if (result == Z_STREAM_END && gzip && stream.avail_in > 0) {
                inflateReset(&stream);
                continue;
            }
            if (result == Z_STREAM_END || stream.avail_in == 0)
                break;
        }
        inflateEnd(&stream);
        if (result != Z_STREAM_END || out.size() > limit)
            return std::nullopt;
        return out;
    };
    // 15 + 32: a gzip or zlib header, told apart by the stream itself; -15: raw deflate.
    std::optional<QByteArray> out = attempt(15 + 32);
    if (!out && !gzip)
        out = attempt(-15);
    return out;
}

} // namespace

void guardSlowTransfer(QNetworkReply *reply, std::chrono::milliseconds window, qint64 minBytes,
                       std::function<void()> onSlow) {
    // Counters shared with the lambdas; the timer belongs to the reply and dies with it.
    struct Progress {
        qint64 received = 0;
        qint64 atWindowStart = 0;
    };
    auto progress = std::make_shared<Progress>();
    auto *timer = new QTimer(reply);
    timer->setInterval(window);
    // The first window starts with the headers (each reply's, when redirects bring several).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, [timer, progress] {
        *progress = Progress();
        timer->start();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer,
                     [progress](qint64 received, qint64) { progress->received = received; });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    QObject::connect(timer, &QTimer::timeout, reply,
                     [reply, timer, progress, minBytes, onSlow = std::move(onSlow)] {
                         const qint64 moved = progress->received - progress->atWindowStart;
                         progress->atWindowStart = progress->received;
                         if (moved >= minBytes || reply->isFinished())
                             return;
                         timer->stop();
                         if (onSlow)
                             onSlow();
                         reply->abort();
                     });
}

HttpClient::HttpClient(HttpOptions options, QNetworkAccessManager *manager)
    : m_options(options), m_manager(manager) {}

QNetworkAccessManager *HttpClient::sharedManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = makeManager(QCoreApplication::instance());
    return manager;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url) const {
    return send(std::move(url), false, {});
}

QCoro::Task<HttpResponse> HttpClient::getInBackground(QUrl url) const {
    return inBackground(std::move(url), {});
}

QCoro::Task<HttpResponse> HttpClient::getToFile(QUrl url, QString path) const {
    // On the download thread itself this is the plain request; elsewhere it moves there.
    DownloadThread *thread = DownloadThread::instance();
    if (thread && QThread::currentThread() != thread->context()->thread())
        return inBackground(std::move(url), std::move(path));
    return send(std::move(url), false, {}, std::move(path));
}

QCoro::Task<HttpResponse> HttpClient::inBackground(QUrl url, QString sinkPath) const {
    DownloadThread *thread = DownloadThread::instance();
    if (!thread) {
        QCoro::Task<HttpResponse> request = send(std::move(url), false, {}, std::move(sinkPath));
        co_return co_await request;
    }
    // What the caller sees if the thread stops before the reply is done.
    auto slot = std::make_shared<HttpResponse>();
    slot->error = QNetworkReply::OperationCanceledError;
    slot->errorString = QStringLiteral("the download was stopped");
    auto done = std::make_shared<QPromise<void>>();
    QFuture<void> finished = done->future();
    done->start();
    const HttpOptions options = m_options;
    QMetaObject::invokeMethod(
        thread->context(),
        [thread, options, url, sinkPath, slot, done] {
            answerInBackground(HttpClient(options, thread->manager()), url, sinkPath, slot, done);
        },
        Qt::QueuedConnection);
    co_await finished;
    HttpResponse response = *slot;
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QByteArray json) const {
    return send(std::move(url), true, std::move(json));
}

QCoro::Task<HttpResponse> HttpClient::send(QUrl url, bool post, QByteArray body,
                                           QString sinkPath) const {
    HttpResponse response;
    // Addresses come from outside (playlists, providers): only the web may be fetched, never a
    // local file or resource.
    if (!isWebAddress(url)) {
        response.error = QNetworkReply::ProtocolUnknownError;
        response.errorString = QStringLiteral("not an http or https address");
        co_return response;
    }
    QNetworkAccessManager *manager = m_manager ? m_manager.data() : sharedManager();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(int(m_options.idleTimeout.count()));
    // Asked for by name, compressed bodies are unpacked here rather than by Qt, which takes a
    // gzip stream cut short for a whole one.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (post)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));

    // A body written to a file leaves the reply's buffer as it arrives.
    std::unique_ptr<QFile> sink;
    if (!sinkPath.isEmpty()) {
        sink = std::make_unique<QFile>(sinkPath);
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            response.error = QNetworkReply::UnknownContentError;
            response.errorString =
                QStringLiteral("cannot write the download: %1").arg(sink->errorString());
            co_return response;
        }
    }

    QNetworkReply *reply = post ? manager->post(request, body) : manager->get(request);
    auto sinkFailed = std::make_shared<bool>(false);
    if (sink)
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply, file = sink.get(), sinkFailed] {
                             if (file->write(reply->readAll()) < 0 && !*sinkFailed) {
                                 *sinkFailed = true;
                                 reply->abort();
                             }
                         });

    // The transfer timeout only notices a stall; the connect timer also bounds the time to
    // reach the peer. It belongs to the reply, so an abort can never delete it mid-signal.
    auto watch = std::make_shared<Watch>();
    auto *connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, watch] {
        watch->connectTimedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    const qint64 maxBody = m_options.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, watch, maxBody](qint64 received, qint64) {
                         if (received > maxBody && !watch->tooLarge) {
                             watch->tooLarge = true;
                             reply->abort();
                         }
                     });
    // Twice the idle timeout: a peer that falls silent is always the idle timeout's.
    guardSlowTransfer(reply, 2 * m_options.idleTimeout, m_options.minBytesPerWindow,
                      [watch] { watch->tooSlow = true; });
    connectTimer->start(m_options.connectTimeout);

    co_await reply;
    connectTimer->stop();

    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    if (watch->connectTimedOut) {
        response.error = QNetworkReply::TimeoutError;
        response.errorString =
            QStringLiteral("no connection within %1 ms").arg(m_options.connectTimeout.count());
    } else if (watch->tooSlow) {
        response.error = QNetworkReply::TimeoutError;
        response.errorString = QStringLiteral("less than %1 bytes in %2 ms")
                                   .arg(m_options.minBytesPerWindow)
                                   .arg(2 * m_options.idleTimeout.count());
    } else if (watch->tooLarge) {
        response.error = QNetworkReply::UnknownContentError;
        response.errorString = QStringLiteral("reply larger than %1 bytes").arg(maxBody);
    } else if (response.error == QNetworkReply::OperationCanceledError) {
        // Nothing else aborts the reply: this is the transfer (idle) timeout.
        response.error = QNetworkReply::TimeoutError;
        response.errorString =
            QStringLiteral("no data for %1 ms").arg(m_options.idleTimeout.count());
    } else if (response.error != QNetworkReply::NoError) {
        // Qt's text names the address, which may carry a user name and password.
        response.errorString = redactSecrets(reply->errorString());
    }
    if (sink && !watch->tooLarge && reply->isOpen() && sink->write(reply->readAll()) < 0)
        *sinkFailed = true;
    if (sink && *sinkFailed) {
        response.error = QNetworkReply::UnknownContentError;
        response.errorString =
            QStringLiteral("cannot write the download: %1").arg(sink->errorString());
    }
    if (!sink && !watch->tooLarge && reply->isOpen())
        response.body = reply->readAll();
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!response.body.isEmpty() && !encoding.isEmpty() && encoding != "identity") {
        std::optional<QByteArray> unpacked = unpack(response.body, encoding, maxBody);
        if (unpacked) {
            response.body = std::move(*unpacked);
        } else if (response.error == QNetworkReply::NoError) {
            // A compressed body cut short looks whole to the transfer: only its end tells.
            response.error = QNetworkReply::ProtocolFailure;
            response.errorString =
                QStringLiteral("the compressed reply is damaged, cut short or too large");
            response.body.clear();
        }
    }
    // A download written to a file is unpacked there too, within the same size bound.
    if (sink && response.error == QNetworkReply::NoError && !encoding.isEmpty() &&
        encoding != "identity") {
        sink->close();
        std::optional<QByteArray> unpacked;
        if (sink->open(QIODevice::ReadOnly))
            unpacked = unpack(sink->readAll(), encoding, maxBody);
        sink->close();
        if (!unpacked || !sink->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            sink->write(*unpacked) < 0) {
            response.error = QNetworkReply::ProtocolFailure;
            response.errorString =
                QStringLiteral("the compressed reply is damaged, cut short or too large");
        }
    }
    reply->deleteLater();
    co_return response;
}
