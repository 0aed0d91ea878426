#pragma once

#include "config.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

// One request as the handlers see it.
struct WebRequest {
    QByteArray method;
    QString path;
    QString query; // still encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress client;

    QByteArray header(const QByteArray &name) const; // case-insensitive, first value
    QByteArray cookie(const QByteArray &name) const;
    // The first value of a field of a form-encoded body ("" when absent).
    QString formValue(const QString &name) const;
    QString queryValue(const QString &name) const;
};

// One header line of a reply.
inline QPair<QByteArray, QByteArray> header(const QByteArray &name, const QByteArray &value) {
    return {name, value};
}

struct WebReply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static WebReply html(int status, QByteArray page);
    static WebReply json(int status, QByteArray json);
    static WebReply text(int status, QByteArray text);
    static WebReply redirect(const QByteArray &location); // 303, so the browser GETs it
};

// Decodes an application/x-www-form-urlencoded text: first value of `name`.
QString formField(const QByteArray &encoded, const QString &name);

// The client a request speaks for: the peer, or when the peer is a trusted proxy the
// right-most address of X-Forwarded-For (else Forwarded) that is not a trusted proxy itself.
QHostAddress forwardedClient(const QHostAddress &peer,
                             const QList<QPair<QByteArray, QByteArray>> &headers,
                             const QList<std::pair<QHostAddress, int>> &trustedProxies);

// Qt's HTTP server with bounds on what one request may send (413) and how it is framed (400),
// on connections in all and per client address, on the time for a request's header lines
// and on idle connections; one log line per request.
class HttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<WebReply(const WebRequest &)>;

    HttpServer(Handler handler, const ServiceConfig &config, QObject *parent = nullptr);

    // 0 when the address cannot be taken.
    quint16 listenOn(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
    ServiceConfig m_config;
};
