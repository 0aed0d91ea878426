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

#include <memory>

namespace {

// What the watchers saw; shared with the lambdas so none of them points into the coroutine.
struct Watch {
    bool connectTimedOut = false;
    bool tooLarge = false;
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

} // namespace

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
    connectTimer->start(m_options.connectTimeout);

    co_await reply;
    connectTimer->stop();

    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    if (watch->connectTimedOut) {
        response.error = QNetworkReply::TimeoutError;
        response.errorString =
            QStringLiteral("no connection within %1 ms").arg(m_options.connectTimeout.count());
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
    reply->deleteLater();
    co_return response;
}
