/*
 * Serves the playlist pages under /mylist and tells the caller when a path is not one of them.
 * handle routes each request. A sign-in POST goes to login, which rate-limits by client and by
 * MAC, checks the form's token against its cookie, then creates a session: the browser gets a
 * random token and the store keeps only its SHA-256 hex digest. Every later POST must carry a
 * one-time form token that newFormToken stored for that session hash when the page was drawn and
 * that takeFormToken then consumes. Form handlers validate through the addresses helpers, change
 * the store and redirect to the list with a done= query, and any store failure becomes the 503
 * page.
 */
#include "web_site.h"

#include "addresses.h"
#include "log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Base cookie names; cookieName adds the host prefix when cookies are secure, so every read and
// write must go through it.
const QByteArray kSessionCookie = "quorvel_session";
const QByteArray kLoginCookie = "quorvel_login";
// Lifetime in seconds of both the one-time form tokens and the sign-in form's cookie.
constexpr int kFormTokenSeconds = 3600;
// Checked only when adding, against the device's current count.
constexpr int kMaxPlaylists = 200;

// 32 bytes (eight quint32 words) from the system generator, base64url-encoded without padding,
// give 43 characters; signInPage's pattern expects exactly that length.
QByteArray randomToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Tokens are looked up by this hex digest, so a presented cookie or form token is always hashed
// before it reaches the store.
QByteArray digest(const QByteArray &token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// "5A-1F-00-3C-9E-21", " 5a:1f:00:3c:9e:21 " → "5a:1f:00:3c:9e:21"
QString normalMac(const QString &text) {
    // Only trims, lowercases and swaps dashes; it does not check that the text is a MAC address,
    // and login caps it at 64 characters afterwards.
    return text.trimmed().toLower().replace(u'-', u':');
}

// ORs the XOR of every byte pair, so an equal-length comparison walks the whole token whichever
// byte differs first; only a length mismatch returns early.
bool sameText(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= uchar(a[i]) ^ uchar(b[i]);
    return difference == 0;
}

// Each field is cut to a fixed length before validation; protected is true only for the exact
// value "1". The password is read separately by add and edit.
pages::FormValues formValues(const WebRequest &request) {
    pages::FormValues values;
    values.name = request.formValue(QStringLiteral("name")).left(200);
    values.url = request.formValue(QStringLiteral("url")).left(4096);
    values.server = request.formValue(QStringLiteral("server")).left(4096);
    values.user = request.formValue(QStringLiteral("username")).left(400);
    values.isProtected = request.formValue(QStringLiteral("protected")) == QLatin1String("1");
    return values;
}

// Gives 0 for a missing or non-numeric id.
qint64 idField(const WebRequest &request) {
    bool ok = false;
    const qint64 id = request.formValue(QStringLiteral("id")).toLongLong(&ok);
    return ok ? id : 0;
}

// HTML pages pass through here; redirects and the stylesheet are returned without these headers.
WebReply withSecurityHeaders(WebReply reply) {
    reply.headers.append(header("Content-Security-Policy",
                                "default-src 'none'; style-src 'self'; img-src 'self'; form-action "
                                "'self'; frame-ancestors 'none'; base-uri 'none'"));
    reply.headers.append(header("X-Content-Type-Options", "nosniff"));
    reply.headers.append(header("Referrer-Policy", "no-referrer"));
    reply.headers.append(header("Cache-Control", "no-store"));
    return reply;
}

} // namespace

// Both limiters count failures in a 60000 ms window with limits from the config; the clock is the
// wall clock until setClock replaces it.
WebSite::WebSite(const ServiceConfig &config, Store &store)
    : m_config(config), m_store(store), m_perAddress(config.loginFailuresPerMinute, 60000),
      m_perClient(config.clientFailuresPerMinute, 60000),
      m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

QByteArray WebSite::cookieName(const QByteArray &name) const {
    // With https the prefix makes browsers take the cookie only from this very host, over
    // https, for the whole site: a neighbouring subdomain cannot plant one.
    return m_config.secureCookies() ? "__Host-" + name : name;
}

// With secure cookies the path must be / and the Secure flag set for the prefix to hold; otherwise
// the cookie is sent only under /mylist. A Max-Age of 0 deletes the cookie, which login and logout
// use.
QByteArray WebSite::cookie(const QByteArray &name, const QByteArray &value,
                           int maxAgeSeconds) const {
    const bool secure = m_config.secureCookies();
    return cookieName(name) + '=' + value + (secure ? "; Path=/" : "; Path=/mylist") +
           "; Max-Age=" + QByteArray::number(maxAgeSeconds) + "; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

// Cookies that are empty or longer than 200 bytes are refused before hashing. The store maps the
// hash to a device while the session is unexpired at the given second; the hash is kept for
// issuing form tokens and for logout.
std::optional<WebSite::Session> WebSite::session(const WebRequest &request) {
    const QByteArray token = request.cookie(cookieName(kSessionCookie));
    if (token.isEmpty() || token.size() > 200)
        return std::nullopt;
    const QByteArray hash = digest(token);
    const auto device = m_store.sessionDevice(hash, nowSeconds());
    if (!device)
        return std::nullopt;
    return Session{hash, *device};
}

// The token is stored as a digest tied to the session hash and expires an hour from now; an empty
// result means the store refused it, and callers turn that into the 503 page.
QString WebSite::newFormToken(const Session &session) {
    const QByteArray token = randomToken();
    if (!m_store.addFormToken(digest(token), session.hash, nowSeconds() + kFormTokenSeconds,
                              nowSeconds()))
        return {};
    return QString::fromLatin1(token);
}

// Shared reply for every failed store call.
WebReply WebSite::unavailable() {
    return withSecurityHeaders(WebReply::html(
        503, pages::message(QStringLiteral("Try again later"),
                            QStringLiteral("The service cannot reach its database just now."))));
}

WebReply WebSite::signInPage(const WebRequest &request, int status, const pages::Notice &notice,
                             const QString &mac) {
    // A sign-in form open in another tab keeps working: its cookie is reused.
    static const QRegularExpression wellFormed(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    // A cookie of the exact randomToken shape is reused, anything else replaced; the cookie is set
    // again on each render, so its hour starts anew.
    QByteArray token = request.cookie(cookieName(kLoginCookie));
    if (!wellFormed.match(QString::fromLatin1(token)).hasMatch())
        token = randomToken();
    WebReply reply = WebReply::html(status, pages::signIn(QString::fromLatin1(token), notice, mac));
    reply.headers.append(header("Set-Cookie", cookie(kLoginCookie, token, kFormTokenSeconds)));
    return withSecurityHeaders(reply);
}

WebReply WebSite::listPage(const Session &session, int status, const pages::Notice &notice,
                           const pages::FormValues &add) {
    // Each list page issues a new one-time token; a failure of any of the three store calls gives
    // 503.
    const auto device = m_store.deviceById(session.device);
    const auto list = m_store.playlists(session.device);
    const QString token = newFormToken(session);
    if (!device || !list || token.isEmpty())
        return unavailable();
    return withSecurityHeaders(
        WebReply::html(status, pages::playlists(*device, *list, token, notice, add)));
}

WebReply WebSite::editPage(const Session &session, const Store::Playlist &playlist, int status,
                           const pages::Notice &notice, const pages::FormValues &values) {
    const QString token = newFormToken(session);
    if (token.isEmpty())
        return unavailable();
    return withSecurityHeaders(
        WebReply::html(status, pages::edit(playlist, token, notice, values)));
}

// Order matters: the root redirect and foreign paths come first, the stylesheet needs no session,
// pruning runs before session lookup, sign-in needs no session, GET pages come next, and every
// remaining POST must pass the session and form-token checks.
std::optional<WebReply> WebSite::handle(const WebRequest &request) {
    const QString &path = request.path;
    if (path == QLatin1String("/") && request.method != "POST")
        return WebReply::redirect("/mylist");
    if (!path.startsWith(QLatin1String("/mylist")))
        return std::nullopt;
    if (path == QLatin1String("/mylist/style.css") && request.method != "POST") {
        // Read from the compiled-in resource; cached for an hour, without the page security
        // headers.
        QFile css(QStringLiteral(":/service/web/style.css"));
        css.open(QIODevice::ReadOnly);
        WebReply reply = WebReply::text(200, css.readAll());
        reply.contentType = "text/css; charset=utf-8";
        reply.headers.append(header("Cache-Control", "max-age=3600"));
        return reply;
    }

    // Prunes at most once per 600 seconds; m_lastPrune starts at 0, so the first page request
    // prunes.
    if (nowSeconds() - m_lastPrune > 600) {
        m_lastPrune = nowSeconds();
        m_store.pruneExpired(m_lastPrune);
    }

    // Sign-in runs before session lookup because it has no session and checks its own cookie-bound
    // token instead.
    if (path == QLatin1String("/mylist/login") && request.method == "POST")
        return login(request);

    const auto current = session(request);
    if (request.method != "POST") {
        // Without a session the list address shows the sign-in form instead.
        if (path == QLatin1String("/mylist") || path == QLatin1String("/mylist/")) {
            if (!current)
                return signInPage(request, 200, {});
            pages::Notice notice;
            // Only the three known values produce a notice; any other done value shows none.
            const QString done = request.queryValue(QStringLiteral("done"));
            if (done == QLatin1String("added"))
                notice.text = QStringLiteral("Playlist added. Quorvel lists it at its next start.");
            else if (done == QLatin1String("saved"))
                notice.text = QStringLiteral("Playlist saved.");
            else if (done == QLatin1String("removed"))
                notice.text = QStringLiteral("Playlist removed.");
            return listPage(*current, 200, notice);
        }
        if (path == QLatin1String("/mylist/edit")) {
            if (!current)
                return WebReply::redirect("/mylist");
            bool ok = false;
            // A non-numeric id skips the lookup; the lookup is scoped to this device, so another
            // device's id gives the same 404.
            const qint64 id = request.queryValue(QStringLiteral("id")).toLongLong(&ok);
            const auto playlist = ok ? m_store.playlist(current->device, id) : std::nullopt;
            if (!playlist)
                return withSecurityHeaders(WebReply::html(
                    404, pages::message(QStringLiteral("Not found"),
                                        QStringLiteral("This device has no such playlist."))));
            pages::FormValues values;
            values.name = playlist->name;
            values.isProtected = playlist->isProtected;
            // Provider-style addresses show server and user but never the password; other
            // addresses are shown masked, and formAddress treats that unchanged masked text as
            // keeping the stored address.
            if (const auto parts = addresses::xtreamParts(playlist->url)) {
                values.server = parts->server;
                values.user = parts->user;
            } else {
                values.url = addresses::masked(playlist->url);
            }
            return editPage(*current, *playlist, 200, {}, values);
        }
        return withSecurityHeaders(WebReply::html(
            404, pages::message(QStringLiteral("Not found"), QStringLiteral("No such page."))));
    }

    // Every other form needs a session and a fresh one-time token of that session.
    if (!current)
        return withSecurityHeaders(WebReply::html(
            401, pages::message(QStringLiteral("Signed out"),
                                QStringLiteral("Your session has ended. Sign in again."))));
    // takeFormToken consumes the token for this session, so sending the same form twice, or a
    // token of another session, gets 403.
    const QByteArray token = request.formValue(QStringLiteral("csrf")).toLatin1();
    if (token.isEmpty() || !m_store.takeFormToken(digest(token), current->hash, nowSeconds())) {
        servicelog::warning(QStringLiteral("form token refused"),
                            {{"client", request.client.toString()}, {"path", path}});
        return withSecurityHeaders(WebReply::html(
            403, pages::message(QStringLiteral("Form expired"),
                                QStringLiteral("This form was already sent or has expired. Open "
                                               "your playlists and try again."))));
    }
    // The token is already consumed here, even for a path that then gets 404.
    if (path == QLatin1String("/mylist/logout"))
        return logout(request, *current);
    if (path == QLatin1String("/mylist/add"))
        return add(request, *current);
    if (path == QLatin1String("/mylist/edit"))
        return edit(request, *current);
    if (path == QLatin1String("/mylist/move"))
        return move(request, *current);
    if (path == QLatin1String("/mylist/remove"))
        return remove(request, *current);
    return withSecurityHeaders(WebReply::html(
        404, pages::message(QStringLiteral("Not found"), QStringLiteral("No such page."))));
}

WebReply WebSite::login(const WebRequest &request) {
    // Normalised and capped so "5A-1F-…" and "5a:1f:…" share one rate-limit key.
    const QString mac = normalMac(request.formValue(QStringLiteral("mac_address"))).left(64);
    const QString key = request.formValue(QStringLiteral("device_key")).trimmed().left(64);
    // Prefixes keep the client and address keys distinct inside the limiters.
    const QString client = QStringLiteral("client:") + request.client.toString();
    const QString account = QStringLiteral("mac:") + mac;
    const qint64 now = m_nowMs();
    // The longer of the two waits applies, and it is checked before the form token, so a limited
    // client gets 429 whatever it sends.
    const int wait =
        qMax(m_perClient.retryAfter(client, now), m_perAddress.retryAfter(account, now));
    if (wait > 0) {
        servicelog::warning(QStringLiteral("sign-in rate-limited"),
                            {{"client", request.client.toString()}, {"retry_after", wait}});
        WebReply reply = WebReply::html(
            429, pages::message(QStringLiteral("Too many attempts"),
                                QStringLiteral("Too many wrong sign-in attempts. Wait %1 seconds "
                                               "and try again.")
                                    .arg(wait)));
        reply.headers.append(header("Retry-After", QByteArray::number(wait)));
        return withSecurityHeaders(reply);
    }
    // The form's token must match the cookie set with the form: another site cannot send it.
    const QByteArray token = request.formValue(QStringLiteral("csrf")).toLatin1();
    const QByteArray expected = request.cookie(cookieName(kLoginCookie));
    // A mismatch redraws the sign-in form with 403 and the typed MAC kept; signInPage reuses the
    // cookie if it still has the right shape.
    if (token.isEmpty() || expected.isEmpty() || !sameText(token, expected)) {
        servicelog::warning(QStringLiteral("form token refused"),
                            {{"client", request.client.toString()}, {"path", request.path}});
        return signInPage(request, 403,
                          {QStringLiteral("The sign-in form had expired. Please try again."), true},
                          mac);
    }
    // An empty MAC or key skips the store lookup but still counts as a failed attempt below.
    const auto device =
        mac.isEmpty() || key.isEmpty() ? std::nullopt : m_store.deviceByLogin(mac, key);
    if (!device) {
        // A failure counts against both the client and the MAC.
        m_perClient.fail(client, now);
        m_perAddress.fail(account, now);
        servicelog::info(QStringLiteral("sign-in refused"),
                         {{"client", request.client.toString()}});
        return signInPage(request, 401,
                          {QStringLiteral("The MAC address or the device key is wrong."), true},
                          mac);
    }
    // Success clears only the per-MAC count; failures already counted for this client stay in its
    // window.
    m_perAddress.clear(account);
    const QByteArray session = randomToken();
    // The same number of seconds sets the store expiry and the cookie's Max-Age.
    const int seconds = m_config.sessionMinutes * 60;
    if (!m_store.createSession(digest(session), device->id, nowSeconds() + seconds))
        return unavailable();
    servicelog::info(QStringLiteral("signed in"),
                     {{"client", request.client.toString()}, {"device", device->id}});
    WebReply reply = WebReply::redirect("/mylist");
    reply.headers.append(header("Set-Cookie", cookie(kSessionCookie, session, seconds)));
    // The sign-in cookie is no longer needed and is deleted with Max-Age 0.
    reply.headers.append(header("Set-Cookie", cookie(kLoginCookie, "", 0)));
    return reply;
}

// Removes the session by its hash and deletes the cookie; the redirect then lands on the sign-in
// form.
WebReply WebSite::logout(const WebRequest &, const Session &session) {
    m_store.deleteSession(session.hash);
    WebReply reply = WebReply::redirect("/mylist");
    reply.headers.append(header("Set-Cookie", cookie(kSessionCookie, "", 0)));
    return reply;
}

namespace {

// An empty password field, or the dots the page shows, asks to keep the stored password.
bool keepsPassword(const QString &password) {
    // An empty string returns true, since the loop never runs; "••••" is true, "•a" false.
    for (QChar c : password)
        if (c != QChar(0x2022))
            return false;
    return true;
}

// Scheme, host and port: what the stored password is sent to.
bool sameServer(const QString &a, const QString &b) {
    const QUrl left(a.trimmed()), right(b.trimmed());
    const auto port = [](const QUrl &url) {
        return url.port(
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return left.isValid() && right.isValid() &&
           left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0 &&
           left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && port(left) == port(right);
}

// The address a filled-in form asks for: the Xtream-style fields when a server is given,
// else the address field. `kept` is the stored provider's server and password, which an
// empty password field keeps only for that same server; `stored` stands for an address
// field left as the page showed it.
std::optional<QString> formAddress(const pages::FormValues &values, const QString &password,
                                   const std::optional<addresses::XtreamParts> &kept,
                                   const QString &stored, QString *why) {
    if (!values.server.trimmed().isEmpty()) {
        if (!keepsPassword(password) || !kept)
            return addresses::xtreamAddress(values.server, values.user.trimmed(),
                                            keepsPassword(password) ? QString() : password, why);
        if (!sameServer(kept->server, values.server)) {
            *why = QStringLiteral("The server changed. Type the password again: the stored one "
                                  "is only sent to the server it was given for.");
            return std::nullopt;
        }
        return addresses::xtreamAddress(values.server, values.user.trimmed(), kept->password, why);
    }
    // The masked text left unchanged returns the stored address unmasked; anything else is
    // validated as a new address.
    if (!stored.isEmpty() && values.url.trimmed() == addresses::masked(stored))
        return stored;
    return addresses::checkPlaylistAddress(values.url, why);
}

} // namespace

// Nothing is stored yet, so a blank password gives an address without one. The name is checked
// first and the address only if the name passes; either failure redraws the list with 400 and the
// typed values.
WebReply WebSite::add(const WebRequest &request, const Session &session) {
    const pages::FormValues values = formValues(request);
    QString why;
    const auto name = addresses::checkName(values.name, &why);
    const auto url = name ? formAddress(values, request.formValue(QStringLiteral("password")),
                                        std::nullopt, {}, &why)
                          : std::nullopt;
    if (!name || !url)
        return listPage(session, 400, {why, true}, values);
    const auto list = m_store.playlists(session.device);
    if (!list)
        return unavailable();
    // At 200 playlists the add is refused.
    if (list->size() >= kMaxPlaylists)
        return listPage(
            session, 400,
            {QStringLiteral("A device can hold at most %1 playlists.").arg(kMaxPlaylists), true},
            values);
    if (!m_store.addPlaylist(session.device, {0, *name, *url, values.isProtected}, nowSeconds()))
        return unavailable();
    servicelog::info(QStringLiteral("playlist added"), {{"device", session.device}});
    return WebReply::redirect("/mylist?done=added");
}

// The playlist is looked up on this device first; its stored address feeds the masked-address and
// kept-password rules.
WebReply WebSite::edit(const WebRequest &request, const Session &session) {
    const auto stored = m_store.playlist(session.device, idField(request));
    if (!stored)
        return withSecurityHeaders(WebReply::html(
            404, pages::message(QStringLiteral("Not found"),
                                QStringLiteral("This device has no such playlist."))));
    const pages::FormValues values = formValues(request);
    const auto parts = addresses::xtreamParts(stored->url);
    QString why;
    const auto name = addresses::checkName(values.name, &why);
    const auto url = name ? formAddress(values, request.formValue(QStringLiteral("password")),
                                        parts, stored->url, &why)
                          : std::nullopt;
    if (!name || !url)
        return editPage(session, *stored, 400, {why, true}, values);
    // The update keeps the stored id, so the form's id is used only for the lookup above.
    if (!m_store.updatePlaylist(session.device, {stored->id, *name, *url, values.isProtected}))
        return unavailable();
    return WebReply::redirect("/mylist?done=saved");
}

// The direction is checked, then the playlist's existence, before the store moves it by -1 for up
// or +1 for down.
WebReply WebSite::move(const WebRequest &request, const Session &session) {
    const QString direction = request.formValue(QStringLiteral("direction"));
    if (direction != QLatin1String("up") && direction != QLatin1String("down"))
        return listPage(session, 400, {QStringLiteral("Choose up or down."), true});
    if (!m_store.playlist(session.device, idField(request)))
        return listPage(session, 404, {QStringLiteral("This device has no such playlist."), true});
    if (!m_store.movePlaylist(session.device, idField(request),
                              direction == QLatin1String("up") ? -1 : 1))
        return unavailable();
    return WebReply::redirect("/mylist");
}

// Any false from removePlaylist is shown as a missing playlist, with 404.
WebReply WebSite::remove(const WebRequest &request, const Session &session) {
    if (!m_store.removePlaylist(session.device, idField(request)))
        return listPage(session, 404, {QStringLiteral("This device has no such playlist."), true});
    servicelog::info(QStringLiteral("playlist removed"), {{"device", session.device}});
    return WebReply::redirect("/mylist?done=removed");
}
