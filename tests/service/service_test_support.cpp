/*
 * Supports service tests that talk to a running server over HTTP, a throwaway PostgreSQL instance
 * and a headless Chromium. WebClient sends blocking requests, turns each reply into a Page, and
 * keeps cookies in its own map, which it sends with every request and updates from each Set-Cookie
 * line. PostgresServer finds the installed binaries, initialises a cluster in a temporary folder,
 * starts it on a free local port and hands out fresh databases by URL; start must succeed before
 * url or newDatabase are of use. Browser launches Chromium, finds its DevTools page socket and
 * drives it with numbered JSON calls, waiting for replies by pumping the event loop.
 */
#include "service_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <unistd.h>

namespace servicetest {

namespace {

// The client keeps its cookies itself, so tests can see and swap them.
class NoCookies : public QNetworkCookieJar {
public:
    // Returning nothing means the network layer adds no Cookie header of its own; send writes it
    // from the cookies map.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    // Rejecting every cookie leaves the Set-Cookie headers for send to parse.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Waits by processing events rather than sleeping, so socket reads and queued signals still
// arrive; each pass blocks at most 20 ms.
void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Header names compare case-insensitively; the first match wins and a missing header gives an
// empty array.
QByteArray Page::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<QByteArray> Page::setCookies() const {
    QList<QByteArray> list;
    for (const auto &[key, value] : headers)
        if (key.compare("set-cookie", Qt::CaseInsensitive) == 0)
            list += value.split('\n');
    return list;
}

QString Page::csrf() const {
    // Matches the attributes only in this order and quoting; the first such field's value is
    // returned, or an empty string if there is none.
    static const QRegularExpression field(QStringLiteral(R"re(name="csrf" value="([^"]+)")re"));
    return field.match(QString::fromUtf8(body)).captured(1);
}

QByteArray formEncode(const QList<QPair<QString, QString>> &fields) {
    QByteArrayList parts;
    for (const auto &[name, value] : fields)
        parts << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return parts.join('&');
}

WebClient::WebClient(QString base) : baseUrl(std::move(base)) {
    // The manager takes ownership of the jar.
    m_network.setCookieJar(new NoCookies);
}

Page WebClient::send(const QByteArray &method, const QString &path, const QByteArray &body,
                     const QByteArray &contentType) {
    QNetworkRequest request(QUrl(baseUrl + path));
    // Redirects are not followed, so the test sees the 3xx status and its headers itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // 20 s without data aborts the transfer instead of leaving the test hanging.
    request.setTransferTimeout(20000);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Every stored cookie goes with every path, joined as name=value; name2=value2.
    QByteArrayList cookieList;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        cookieList << it.key() + '=' + it.value();
    if (!cookieList.isEmpty())
        request.setRawHeader("Cookie", cookieList.join("; "));
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The finished signal may already have fired, and waiting for it then would block for good.
    if (!reply->isFinished())
        loop.exec();
    Page page;
    // Stays 0 when no HTTP response arrived, such as after a connection failure or timeout.
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        page.headers.append(pair);
    // Deferred deletion is enough, since the reply's status, body and headers have already been
    // copied into page.
    reply->deleteLater();
    for (const QByteArray &line : page.setCookies()) {
        // Only the name=value part before the first semicolon is kept; of the attributes only
        // Max-Age=0 has an effect below.
        const QByteArray pair = line.split(';').value(0).trimmed();
        const qsizetype equals = pair.indexOf('=');
        // A pair with no '=' or with an empty name is skipped.
        if (equals <= 0)
            continue;
        const QByteArray name = pair.left(equals);
        // Max-Age=0 or an empty value deletes the cookie: "sid=; Path=/" removes sid, while
        // "sid=abc; Path=/" stores abc.
        if (line.contains("Max-Age=0") || pair.mid(equals + 1).isEmpty())
            cookies.remove(name);
        else
            cookies.insert(name, pair.mid(equals + 1));
    }
    return page;
}

Page WebClient::get(const QString &path) {
    return send("GET", path, {}, {});
}

Page WebClient::post(const QString &path, const QList<QPair<QString, QString>> &fields) {
    return send("POST", path, formEncode(fields), "application/x-www-form-urlencoded");
}

Page WebClient::postRaw(const QString &path, const QByteArray &body,
                        const QByteArray &contentType) {
    return send("POST", path, body, contentType);
}

int WebClient::signIn(const QString &mac, const QString &key) {
    // The form is fetched first for its csrf token; any cookie it sets is kept by send and goes
    // along with the post.
    const Page form = get(QStringLiteral("/mylist"));
    const Page answer = post(QStringLiteral("/mylist/login"),
                             {{"csrf", form.csrf()}, {"mac_address", mac}, {"device_key", key}});
    // Returns the HTTP status of the login post, or 0 if it got no response.
    return answer.status;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // True only if the file opened and every byte was written; an existing file is truncated.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

quint16 freePort() {
    QTcpServer server;
    // Port 0 lets the system choose a free port; the listener closes on return, so the port is
    // free again but not reserved, which is why start retries with a new one.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

PostgresServer::~PostgresServer() {
    // Stops the server at once without a clean shutdown; the data folder goes with m_dir after
    // this body runs.
    if (m_running)
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("stop")},
            nullptr);
}

bool PostgresServer::run(const QString &program, const QStringList &arguments, QString *output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // When running as root every command goes through runuser as the postgres user, with the
    // program and its arguments after --.
    if (m_asOther)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    // Success needs completion within 60 s, a normal exit and exit code 0; output is captured
    // either way so callers can report it.
    const bool ok = process.waitForFinished(60000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool PostgresServer::start(QString *why) {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Each version folder holding initdb overwrites m_bin, so the last one in the listing wins.
    for (const QString &version : versions)
        if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)))
            m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    if (m_bin.isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (Debian package postgresql)");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    // initdb refuses to run as root: the server then runs as the postgres user.
    m_asOther = ::geteuid() == 0;
    // The temporary folder is handed to the postgres user's id, read from id -u; a gid of -1
    // leaves the group unchanged.
    if (m_asOther &&
        ::chown(
            QFile::encodeName(m_dir->path()).constData(),
            [] {
                QProcess id;
                id.start(QStringLiteral("id"), {QStringLiteral("-u"), QStringLiteral("postgres")});
                id.waitForFinished();
                return uid_t(id.readAll().trimmed().toUInt());
            }(),
            gid_t(-1)) != 0) {
        *why = QStringLiteral("cannot hand the data folder to the postgres user");
        return false;
    }
    // initdb creates this subfolder itself, inside the folder the server's user now owns.
    const QString data = m_dir->path() + QStringLiteral("/data");
    QString output;
    // The superuser named here is the one url connects as; trust authentication needs no password,
    // and --no-sync skips flushing to disk for speed.
    if (!run(m_bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("quorvel"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("--no-sync"),
              QStringLiteral("-E"), QStringLiteral("UTF8")},
             &output)) {
        *why = QStringLiteral("initdb failed: ") + output.right(400);
        return false;
    }
    // Each attempt takes a fresh port, since another process may take the one freePort returned
    // before the server binds it.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = freePort();
        // -w with -t 60 makes pg_ctl return only once the server accepts connections or 60 s have
        // passed; -k puts the Unix socket in the temporary folder, and the fsync and commit
        // settings give up durability for speed.
        m_running = run(m_bin + QStringLiteral("/pg_ctl"),
                        {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("60"), QStringLiteral("-l"),
                         m_dir->path() + QStringLiteral("/server.log"), QStringLiteral("-o"),
                         QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off "
                                        "-c synchronous_commit=off -c full_page_writes=off")
                             .arg(m_port)
                             .arg(m_dir->path()),
                         QStringLiteral("start")},
                        &output);
    }
    if (!m_running) {
        *why = QStringLiteral("pg_ctl start failed: ") + output.right(400);
        return false;
    }
    return true;
}

QString PostgresServer::url(const QString &name) const {
    return QStringLiteral("postgresql://quorvel@127.0.0.1:%1/%2").arg(m_port).arg(name);
}

QString PostgresServer::newDatabase() {
    // Names run test1, test2 and so on per server, so each call gives a new empty database.
    const QString name = QStringLiteral("test%1").arg(++m_databases);
    {
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("postgres-admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(m_port);
        admin.setUserName(QStringLiteral("quorvel"));
        // The new database does not exist yet, so the connection goes to the postgres maintenance
        // database.
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery create(admin);
            create.exec(QStringLiteral("CREATE DATABASE ") + name);
        }
        admin.close();
    }
    // The block above has ended, so no QSqlDatabase handle to this connection is still alive when
    // it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("postgres-admin"));
    return url(name);
}

Browser::Browser() = default;

Browser::~Browser() {
    // Closed through its own protocol, the browser takes its helper processes along, and
    // none of them writes into the profile while it is removed.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        call(QStringLiteral("Browser.close"), {}, 5000);
        m_process.waitForFinished(10000);
        m_socket->close();
    }
    // Kills the browser if it is still running, because it was never connected or did not exit
    // after Browser.close.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool Browser::start(QString *why) {
    QString program;
    // When both paths exist the second one is used.
    for (const char *candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (QFile::exists(QLatin1String(candidate)))
            program = QLatin1String(candidate);
    if (program.isEmpty()) {
        *why = QStringLiteral("Chromium is not installed (Debian package chromium)");
        return false;
    }
    // Output is discarded so the browser's logging cannot fill a pipe nobody reads.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // A debugging port of 0 lets the browser choose its port; the profile lives in m_profile,
    // where the port file is read below.
    m_process.start(
        program,
        {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--remote-allow-origins=*"),
         QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("about:blank")});
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("Chromium did not start");
        return false;
    }
    // Chromium writes the port it took into the profile folder.
    const QString portFile = m_profile.path() + QStringLiteral("/DevToolsActivePort");
    // Polls every 100 ms for up to 30 s until the file's first line holds the port.
    QDeadlineTimer deadline(30000);
    QByteArray port;
    while (!deadline.hasExpired() && port.isEmpty()) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly))
            port = file.readLine().trimmed();
        if (port.isEmpty())
            spin(100);
    }
    if (port.isEmpty()) {
        *why = QStringLiteral("Chromium opened no DevTools port");
        return false;
    }
    WebClient list(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port));
    QString pageSocket;
    // The target list may be empty at first, so it is asked for up to 50 times, 100 ms apart; the
    // last page target found supplies the socket URL.
    for (int attempt = 0; attempt < 50 && pageSocket.isEmpty(); ++attempt) {
        const QJsonArray targets =
            QJsonDocument::fromJson(list.get(QStringLiteral("/json/list")).body).array();
        for (const QJsonValue &target : targets)
            if (target.toObject().value(QLatin1String("type")).toString() == QLatin1String("page"))
                pageSocket =
                    target.toObject().value(QLatin1String("webSocketDebuggerUrl")).toString();
        if (pageSocket.isEmpty())
            spin(100);
    }
    if (pageSocket.isEmpty()) {
        *why = QStringLiteral("Chromium offered no page to drive");
        return false;
    }
    m_socket = std::make_unique<QWebSocket>();
    // Every incoming message is parsed and queued; call takes its reply from this queue.
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [this](const QString &text) {
                         m_messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
                     });
    bool connected = false;
    // The flag is set by the connected signal while spin pumps events below.
    QObject::connect(m_socket.get(), &QWebSocket::connected, m_socket.get(),
                     [&connected] { connected = true; });
    m_socket->open(QUrl(pageSocket));
    QDeadlineTimer connectDeadline(15000);
    while (!connected && !connectDeadline.hasExpired())
        spin(20);
    if (!connected) {
        *why = QStringLiteral("could not connect to Chromium's DevTools socket");
        return false;
    }
    return true;
}

QJsonObject Browser::call(const QString &method, const QJsonObject &params, int timeoutMs) {
    // Ids increase with each call, so a reply can be matched to the request that sent it.
    const int id = m_nextId++;
    m_socket->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
            .toJson(QJsonDocument::Compact)));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Replies with other ids stay queued; only this call's reply is taken out.
        for (qsizetype i = 0; i < m_messages.size(); ++i)
            if (m_messages[i].value(QLatin1String("id")).toInt() == id) {
                const QJsonObject message = m_messages.takeAt(i);
                return message.value(QLatin1String("result")).toObject();
            }
        // Events are not needed: drop them.
        m_messages.removeIf([](const QJsonObject &m) { return !m.contains(QLatin1String("id")); });
        spin(10);
    }
    // An empty object on timeout, which callers see as no result.
    return {};
}

QJsonValue Browser::evaluate(const QString &expression) {
    const QJsonObject result =
        call(QStringLiteral("Runtime.evaluate"),
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    // An undefined QJsonValue comes back when the call produced no result.
    return result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
}

bool Browser::waitForNewPage() {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // The marker is set on the old document and a new one lacks it, so this holds only once
        // navigation has replaced the page and loading is complete.
        if (evaluate(QStringLiteral("!window.__oldPage && document.readyState === 'complete'"))
                .toBool())
            return true;
        spin(50);
    }
    return false;
}

bool Browser::open(const QString &url) {
    // Marked before navigating, so waitForNewPage cannot take the old page for the new one.
    evaluate(QStringLiteral("window.__oldPage = true"));
    call(QStringLiteral("Page.navigate"), {{"url", url}});
    return waitForNewPage();
}

bool Browser::actAndWait(const QString &action) {
    // The marker is set in the same script just before the action, so any navigation the action
    // starts leaves it behind.
    evaluate(QStringLiteral("window.__oldPage = true; ") + action);
    return waitForNewPage();
}

QString Browser::text() {
    return evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

QByteArray Browser::screenshot(int width, int height) {
    call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 600}});
    // captureBeyondViewport asks for content beyond the visible area too.
    const QJsonObject shot = call(QStringLiteral("Page.captureScreenshot"),
                                  {{"format", "png"}, {"captureBeyondViewport", true}});
    // The image arrives base64-encoded; a failed call gives an empty array.
    return QByteArray::fromBase64(shot.value(QLatin1String("data")).toString().toLatin1());
}

} // namespace servicetest
