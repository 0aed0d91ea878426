#pragma once

#include "config.h"
#include "http_server.h"
#include "pages.h"
#include "rate_limiter.h"
#include "store.h"

#include <functional>
#include <optional>

// The /mylist pages: sign-in with the MAC-style address and device key, then the device's
// playlists. Sessions are random tokens in an HttpOnly, SameSite=Strict cookie, kept hashed
// in the store; every signed-in form carries a one-time token, the sign-in form a token that
// must match its cookie.
class WebSite {
public:
    WebSite(const ServiceConfig &config, Store &store);

    // Nothing when the path is not one of the site's.
    std::optional<WebReply> handle(const WebRequest &request);

    // Milliseconds and seconds since 1970; tests move time on.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

private:
    struct Session {
        QByteArray hash;
        qint64 device = 0;
    };

    std::optional<Session> session(const WebRequest &request);
    WebReply signInPage(const WebRequest &request, int status, const pages::Notice &notice,
                        const QString &mac = {});
    WebReply listPage(const Session &session, int status, const pages::Notice &notice,
                      const pages::FormValues &add = {});
    WebReply editPage(const Session &session, const Store::Playlist &playlist, int status,
                      const pages::Notice &notice, const pages::FormValues &values);
    QString newFormToken(const Session &session);

    WebReply login(const WebRequest &request);
    WebReply logout(const WebRequest &request, const Session &session);
    WebReply add(const WebRequest &request, const Session &session);
    WebReply edit(const WebRequest &request, const Session &session);
    WebReply move(const WebRequest &request, const Session &session);
    WebReply remove(const WebRequest &request, const Session &session);
    WebReply unavailable();

    qint64 nowSeconds() const { return m_nowMs() / 1000; }
    QByteArray cookieName(const QByteArray &name) const;
    QByteArray cookie(const QByteArray &name, const QByteArray &value, int maxAgeSeconds) const;

    const ServiceConfig &m_config;
    Store &m_store;
    RateLimiter m_perAddress;
    RateLimiter m_perClient;
    std::function<qint64()> m_nowMs;
    qint64 m_lastPrune = 0;
};
