#include "http_client.h"

#include "logger_setup.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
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

} // namespace

HttpClient::HttpClient(HttpOptions options, QNetworkAccessManager *manager)
    : m_options(options), m_manager(manager) {}

QNetworkAccessManager *HttpClient::sharedManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return manager;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url) const {
    return send(std::move(url), false, {});
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QByteArray json) const {
    return send(std::move(url), true, std::move(json));
}

QCoro::Task<HttpResponse> HttpClient::send(QUrl url, bool post, QByteArray body) const {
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

    QNetworkReply *reply = post ? manager->post(request, body) : manager->get(request);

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
    if (!watch->tooLarge && reply->isOpen())
        response.body = reply->readAll();
    reply->deleteLater();
    co_return response;
}
