#pragma once

// The program's one way to speak HTTP.
//
//   HttpClient http;                                  // shares the process-wide manager
//   QCoro::Task<HttpResponse> task = http.get(url);   // or postJson(url, jsonBytes)
//   HttpResponse r = co_await task;
//   if (r.ok()) parse(r.body);
//
// Every request has a connect timeout (no connection, or no request sent, within the limit),
// an idle timeout (no body bytes moving for the limit) and a low-speed limit (fewer than
// `minBytesPerWindow` bytes of the body in a window of twice the idle timeout), so no flow waits
// for ever on a silent peer or on one that drips its reply. Redirects are followed
// (never from https to http), gzip and deflate bodies are accepted and unpacked, and a body larger
// than the limit is cut off as an error. The call never throws: every failure arrives as a response
// with `error` set, and `errorString` never contains the address's user names or passwords.
//
// Use on the UI thread (the manager lives there). Take care that a request is finished (it
// always is, at the latest after its timeouts) before the application object goes away.
//
// getInBackground() makes the same request on the download thread, with a manager of its own
// and the same guarantees; the caller resumes on its own thread. It is for replies of many
// megabytes, whose reading and copying would otherwise hold up the UI for hundreds of ms.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

struct HttpResponse {
    int status = 0; // the HTTP status; 0 when no HTTP reply arrived
    QByteArray body;
    // NoError on a 2xx reply. TimeoutError for the timeouts and the low-speed limit,
    // UnknownContentError when the body grew past the limit (the body is dropped),
    // ProtocolFailure for a compressed body that is damaged or cut short (dropped too),
    // ProtocolUnknownError for an address that is not http(s), otherwise Qt's error (4xx/5xx
    // ones keep their body).
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;

    bool ok() const { return error == QNetworkReply::NoError && status >= 200 && status < 300; }
};

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds idleTimeout{30'000};
    qint64 minBytesPerWindow = 1024;
    qint64 maxBodyBytes = qint64(1) << 30;
};

// Aborts `reply` (calling `onSlow` first) when fewer than `minBytes` bytes of its body arrive
// in a window after its headers. A peer that sends a byte now and then keeps an idle timeout,
// which only waits for silence, from ever firing. (Headers that trickle in are the idle
// timeout's: they move no body.)
void guardSlowTransfer(QNetworkReply *reply, std::chrono::milliseconds window, qint64 minBytes,
                       std::function<void()> onSlow = {});

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {}, QNetworkAccessManager *manager = nullptr);

    QCoro::Task<HttpResponse> get(QUrl url) const;
    // A GET run on the download thread; the manager given to this client is not used.
    QCoro::Task<HttpResponse> getInBackground(QUrl url) const;
    // The same, writing the body to the file at `path` (replaced) as it arrives instead of
    // keeping it: for bodies too large to hold. The response's body stays empty.
    QCoro::Task<HttpResponse> getToFile(QUrl url, QString path) const;
    // POSTs the bytes as the body with the type application/json.
    QCoro::Task<HttpResponse> postJson(QUrl url, QByteArray json) const;

    const HttpOptions &options() const { return m_options; }
    void setOptions(const HttpOptions &options) { m_options = options; }

    // The manager every client shares unless given another; owned by the application object.
    static QNetworkAccessManager *sharedManager();

private:
    QCoro::Task<HttpResponse> send(QUrl url, bool post, QByteArray body,
                                   QString sinkPath = {}) const;
    QCoro::Task<HttpResponse> inBackground(QUrl url, QString sinkPath) const;

    HttpOptions m_options;
    QPointer<QNetworkAccessManager> m_manager;
};
