// The service over HTTP, in this process: the program's endpoint spoken with the program's
// own scrambler, the web page as a browser uses it, and what it does with bad input.
#include "log.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "service.h"
#include "service_test_support.h"
#include "shared/config/app_config.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using servicetest::Page;
using servicetest::WebClient;

namespace {

// ask() returns the HTTP status, the unscrambled JSON record (left empty when the reply could not
// be unscrambled) and the Retry-After header (empty when there was none).
struct Reply {
    int status = 0;
    QJsonObject record; // the unscrambled reply
    QByteArray retryAfter;
};

// Sends `request` as it is on a connection of its own; the answer's status line, or "" when
// the connection closed without one.
QByteArray rawStatus(quint16 port, const QByteArray &request) {
    // There is no waitForConnected here. The connection and the buffered write complete while
    // qWait runs the event loop that the in-process service also needs.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    // The service runs in this thread: wait with its events running.
    QByteArray answer;
    // Reads in 5 ms steps until the first CRLF arrives or 10 s have passed.
    for (QDeadlineTimer deadline(10000); !answer.contains("\r\n") && !deadline.hasExpired();) {
        QTest::qWait(5);
        answer += socket.readAll();
    }
    // When no CRLF came, indexOf gives -1 and left(-1) returns everything received, which is empty
    // if nothing arrived.
    return answer.left(answer.indexOf("\r\n"));
}

} // namespace

// Each test function gets a new Service inside this process, built by init() on a new database.
// Its clocks read m_nowMs, so rate-limit windows move only when a test adds to m_nowMs.
class TestServiceHttp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deviceEndpointSpeaksTheProgramsProtocol();
    void deviceEndpointRefusesBadInput_data();
    void deviceEndpointRefusesBadInput();
    void oversizedBodyIsRefused();
    void requestFraming_data();
    void requestFraming();
    void slowHeadersAreCutOff();
    void registrationsAreLimitedPerClient();
    void registrationTextsAreTamed();
    void changedServerNeedsThePassword_data();
    void changedServerNeedsThePassword();
    void clientBehindTrustedProxies_data();
    void clientBehindTrustedProxies();
    void httpsPublicAddress();
    void signInAndManagePlaylists();
    void wrongKeysAreRateLimited();
    void formsNeedAFreshTokenOfTheirSession();
    void badAddressesAndHtmlInNames_data();
    void badAddressesAndHtmlInNames();
    void sessionOfAnotherDevice();
    void healthAndVersion();
    void configuration_data();
    void configuration();
    void wordTablesCoverTheProgramsKeys();

private:
    // Replaces the running service. Used by init() with no settings and by tests that need extra
    // settings.
    void restart(const QList<std::pair<QString, QString>> &settings);
    // Registers or looks up a device through the device endpoint, speaking the program's scrambled
    // protocol.
    Reply ask(const QString &deviceId, const QByteArray &appType = "windows");
    // Creates or fetches a device directly through the store, not over HTTP, and returns it.
    Store::Device device(const QString &deviceId);
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Shared by all tests. Each restart() creates a new file db1.sqlite, db2.sqlite and so on,
    // counted by m_files, so no test sees another's data.
    QTemporaryDir m_dir;
    std::unique_ptr<Service> m_service;
    quint16 m_port = 0;
    // The fake clock in milliseconds. init() does not reset it, so tests only ever move it forward
    // and a later test starts where an earlier one stopped.
    qint64 m_nowMs = 1'700'000'000'000;
    // Collects every log line written by the service during the current test, through the sink set
    // in init().
    QByteArray m_log;
    int m_files = 0;
};

// The sink is set before restart(), so log lines written at startup are captured too.
void TestServiceHttp::init() {
    m_log.clear();
    servicelog::setSink([this](const QByteArray &line) { m_log += line; });
    restart({});
}

// A fresh service on a fresh database with `settings` on top of the test's own.
void TestServiceHttp::restart(const QList<std::pair<QString, QString>> &settings) {
    // The old service is destroyed first, so it releases its port and database before the new one
    // is configured.
    m_service.reset();
    QString error;
    // Loaded with no file and an empty environment, so neither a config file nor variables in the
    // real environment affect the tests. Port 0 lets the system pick a free port. The test's
    // settings are appended after listen and database.
    const auto config = ServiceConfig::load(
        {}, QProcessEnvironment(),
        QList<std::pair<QString, QString>>{
            {"listen", "127.0.0.1:0"},
            {"database",
             QStringLiteral("sqlite:%1/db%2.sqlite").arg(m_dir.path()).arg(++m_files)}} +
            settings,
        &error);
    QVERIFY2(config, qPrintable(error));
    // On failure, create reports the reason through error, and the verify shows it.
    m_service = Service::create(*config, &error);
    QVERIFY2(m_service, qPrintable(error));
    // Both clocks read m_nowMs: the web site in milliseconds, the device endpoint in seconds.
    // Example: 1'700'000'000'000 ms becomes 1'700'000'000 s.
    m_service->webSite().setClock([this] { return m_nowMs; });
    m_service->deviceEndpoint().setClock([this] { return m_nowMs / 1000; });
    // start() returns the port that was actually bound, and 0 when it could not listen.
    m_port = m_service->start();
    QVERIFY(m_port != 0);
}

void TestServiceHttp::cleanup() {
    // The service is destroyed before the sink is cleared, so its shutdown lines still go to
    // m_log, which the next init() clears.
    m_service.reset();
    servicelog::setSink({});
}

// Builds the same compact JSON the program sends, scrambles it with the configured alphabet, posts
// it as {"data": …} and unscrambles the data field of the reply.
Reply TestServiceHttp::ask(const QString &deviceId, const QByteArray &appType) {
    const DataEncodeRepository encoder(AppConfig::instance().scramblerAlphabet);
    const QString request =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"app_device_id", deviceId},
                                                    {"app_type", QString::fromUtf8(appType)},
                                                    {"version", "1.0.0"}})
                              .toJson(QJsonDocument::Compact));
    WebClient client(base());
    const Page page =
        client.postRaw(QLatin1Char('/') + AppConfig::instance().playlistServicePath,
                       QJsonDocument(QJsonObject{{"data", encoder.customEncode(request)}})
                           .toJson(QJsonDocument::Compact),
                       "application/json");
    Reply reply;
    reply.status = page.status;
    reply.retryAfter = page.header("Retry-After");
    // If the body is not JSON or has no data field, the text given to customDecode is empty, and
    // the record stays empty unless the decode reports a value.
    const auto decoded = encoder.customDecode(
        QJsonDocument::fromJson(page.body).object().value(QLatin1String("data")).toString());
    if (decoded.status == DataEncodeRepository::Decoded::Status::value)
        reply.record = QJsonDocument::fromJson(decoded.json).object();
    return reply;
}

Store::Device TestServiceHttp::device(const QString &deviceId) {
    // The optional result is dereferenced without a check. The app type is fixed to windows and
    // the version to 1.
    return *m_service->store().deviceFor(deviceId, QStringLiteral("windows"), QStringLiteral("1"),
                                         1);
}

void TestServiceHttp::deviceEndpointSpeaksTheProgramsProtocol() {
    const Reply first = ask(QStringLiteral("4f1c-device"));
    QCOMPARE(first.status, 200);
    const QString mac = first.record.value(QLatin1String("mac_address")).toString();
    const QString key = first.record.value(QLatin1String("device_key")).toString();
    // The address must be six lower-case hex pairs joined by colons, such as 5a:1f:00:3c:9e:21.
    // The key must be exactly eight digits.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(mac).hasMatch(),
        qPrintable(mac));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(key).hasMatch(),
             qPrintable(key));
    QCOMPARE(first.record.value(QLatin1String("urls")).toArray(), QJsonArray());

    // English first, and at least two more languages with the same keys.
    const QJsonArray languages = first.record.value(QLatin1String("languages")).toArray();
    QVERIFY(languages.size() >= 3);
    QCOMPARE(languages.at(0).toObject().value(QLatin1String("code")).toString(),
             QStringLiteral("en"));
    const QStringList englishKeys =
        languages.at(0).toObject().value(QLatin1String("words")).toObject().keys();
    QVERIFY(englishKeys.contains(QStringLiteral("watch_now")));
    for (const QJsonValue &language : languages) {
        const QJsonObject words = language.toObject().value(QLatin1String("words")).toObject();
        // QJsonObject::keys() comes back sorted, so comparing the lists checks that every language
        // has the same set of keys, whatever order they were written in.
        QCOMPARE(words.keys(), englishKeys);
        for (const QJsonValue &word : words)
            QVERIFY(!word.toString().isEmpty());
    }

    // The same device again: the same record, now with its playlists in the user's order.
    const Store::Device known = *m_service->store().deviceByLogin(mac, key);
    // a is protected and its name has a non-ASCII letter and quotes. b is added after it, then
    // moved by -1 to the front, so the reply must follow the stored order rather than the order of
    // adding.
    const qint64 a = *m_service->store().addPlaylist(
        known.id,
        {0, QStringLiteral("Ä \"quoted\""),
         QStringLiteral("http://a/get.php?username=u&password=p"), true},
        1);
    const qint64 b = *m_service->store().addPlaylist(
        known.id, {0, QStringLiteral("B"), QStringLiteral("https://b/list.m3u"), false}, 1);
    QVERIFY(m_service->store().movePlaylist(known.id, b, -1));
    const Reply second = ask(QStringLiteral("4f1c-device"));
    QCOMPARE(second.record.value(QLatin1String("mac_address")).toString(), mac);
    QCOMPARE(second.record.value(QLatin1String("device_key")).toString(), key);
    const QJsonArray urls = second.record.value(QLatin1String("urls")).toArray();
    QCOMPARE(urls.size(), 2);
    // is_protected arrives as the number 0 or 1, not as a JSON boolean, and the name comes back
    // exactly as stored.
    QCOMPARE(urls[0].toObject(),
             (QJsonObject{
                 {"id", b}, {"name", "B"}, {"url", "https://b/list.m3u"}, {"is_protected", 0}}));
    QCOMPARE(urls[1].toObject(), (QJsonObject{{"id", a},
                                              {"name", "Ä \"quoted\""},
                                              {"url", "http://a/get.php?username=u&password=p"},
                                              {"is_protected", 1}}));

    // A request with nothing but the device id still registers the device.
    const Scrambler scrambler(AppConfig::instance().scramblerAlphabet);
    WebClient client(base());
    // The scrambled body is built by hand from a request with only app_device_id, without app_type
    // or version.
    QCOMPARE(client
                 .postRaw(QLatin1Char('/') + AppConfig::instance().playlistServicePath,
                          "{\"data\":\"" +
                              scrambler.scrambleRequest(R"({"app_device_id":"bare-device-id"})") +
                              "\"}",
                          "application/json")
                 .status,
             200);

    // Another device gets another address and key.
    const Reply other = ask(QStringLiteral("another-device"));
    // A different device id must get a different MAC address and start with no playlists.
    QVERIFY(other.record.value(QLatin1String("mac_address")).toString() != mac);
    QCOMPARE(other.record.value(QLatin1String("urls")).toArray(), QJsonArray());
}

// Every row must be refused with 400, from bytes that are not JSON at all up to a well-scrambled
// request with a bad device id.
void TestServiceHttp::deviceEndpointRefusesBadInput_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const Scrambler scrambler(AppConfig::instance().scramblerAlphabet);
    QTest::newRow("garbage") << QByteArray("\x01\xff<html>{{{") << 400;
    QTest::newRow("no data") << QByteArray(R"({"result":"x"})") << 400;
    QTest::newRow("data not text") << QByteArray(R"({"data":42})") << 400;
    QTest::newRow("not scrambled") << QByteArray(R"({"data":"%%%not scrambled!!"})") << 400;
    // Unscrambling succeeds here, but the result is not JSON, so this failure comes after the
    // unscrambling step.
    QTest::newRow("scrambled, not JSON")
        << QByteArray("{\"data\":\"" + scrambler.scrambleRequest("this is no JSON object at all") +
                      "\"}")
        << 400;
    QTest::newRow("no device id")
        << QByteArray("{\"data\":\"" +
                      scrambler.scrambleRequest(
                          R"({"app_type":"windows","version":"1.0.0","x":"padding"})") +
                      "\"}")
        << 400;
    QTest::newRow("device id not text")
        << QByteArray("{\"data\":\"" +
                      scrambler.scrambleRequest(
                          R"({"app_device_id":7,"app_type":"windows","version":"1"})") +
                      "\"}")
        << 400;
}

// Each row runs on a new service and database. After the bad POST, a GET to the same path must
// give 405 and no device may have been stored.
void TestServiceHttp::deviceEndpointRefusesBadInput() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    WebClient client(base());
    const QString path = QLatin1Char('/') + AppConfig::instance().playlistServicePath;
    QCOMPARE(client.postRaw(path, body, "application/json").status, status);
    QCOMPARE(client.get(path).status, 405);
    // Checked before the ask below, which itself registers the device fine.
    QVERIFY(m_service->store().devices()->isEmpty());
    // The service carries on.
    QCOMPARE(ask(QStringLiteral("fine")).status, 200);
}

// Announces a 10 MiB body, 10 × 1024 × 1024 = 10485760 bytes, and sends it in 64 KiB chunks, about
// 160 of them. The loop stops early once the service closes the connection.
void TestServiceHttp::oversizedBodyIsRefused() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    const qint64 size = 10 * 1024 * 1024;
    socket.write(
        "POST /" + AppConfig::instance().playlistServicePath.toLatin1() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(size) + "\r\n\r\n");
    const QByteArray chunk(64 * 1024, 'a');
    QByteArray answer;
    for (qint64 sent = 0; sent < size && socket.state() == QAbstractSocket::ConnectedState;
         sent += chunk.size()) {
        socket.write(chunk);
        // Short waits plus processEvents let the in-process service, which runs on this same
        // thread, read and answer between chunks.
        socket.waitForBytesWritten(50);
        QCoreApplication::processEvents();
        answer += socket.readAll();
    }
    // The expression appends new bytes on every retry, so an answer that arrives after the loop is
    // still collected.
    QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).startsWith("HTTP/1.1 413"), 10000);
    QVERIFY(m_log.contains("request too large"));
    // Other clients are still served.
    WebClient client(base());
    QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
}

// Goes through the whole page flow with hand-made form posts and checks both the pages and the
// store.
void TestServiceHttp::signInAndManagePlaylists() {
    const Store::Device mine = device(QStringLiteral("mine"));
    WebClient browser(base());
    const Page signIn = browser.get(QStringLiteral("/mylist"));
    QCOMPARE(signIn.status, 200);
    QVERIFY(signIn.body.contains("action=\"/mylist/login\""));
    // The policy starts from default-src 'none', so the page may load nothing it does not list.
    QVERIFY(signIn.header("Content-Security-Policy").contains("default-src 'none'"));
    // The GET before this set the login cookie, and the client sends it back with the form's
    // token. The address is sent upper-cased.
    const Page login =
        browser.post(QStringLiteral("/mylist/login"), {{"csrf", signIn.csrf()},
                                                       {"mac_address", mine.macAddress.toUpper()},
                                                       {"device_key", mine.deviceKey}});
    QCOMPARE(login.status, 303);
    QCOMPARE(login.header("Location"), QByteArray("/mylist"));
    QByteArray session;
    // If several Set-Cookie lines start with the name, the last one is kept.
    for (const QByteArray &line : login.setCookies())
        if (line.startsWith("quorvel_session="))
            session = line;
    // Max-Age=7200 is a two-hour session, limited to the /mylist path.
    for (const char *attribute : {"HttpOnly", "SameSite=Strict", "Path=/mylist", "Max-Age=7200"})
        QVERIFY2(session.contains(attribute), session.constData());
    // The public address from restart() is plain http, so the cookie must not be Secure.
    QVERIFY(!session.contains("Secure")); // plain http here

    Page list = browser.get(QStringLiteral("/mylist"));
    QCOMPARE(list.status, 200);
    QVERIFY(list.body.contains(mine.macAddress.toUtf8()));
    QVERIFY(list.body.contains("No playlists yet"));

    // An address, then an Xtream-style provider by server, user and password.
    Page added = browser.post(
        QStringLiteral("/mylist/add"),
        {{"csrf", list.csrf()}, {"name", "Plain list"}, {"url", " https://lists.example/tv.m3u "}});
    // The address is sent with spaces around it. The stored check below shows they were trimmed.
    QCOMPARE(added.status, 303);
    // done=added is how the page is told to show its notice after the redirect.
    list = browser.get(QStringLiteral("/mylist?done=added"));
    QVERIFY(list.body.contains("Playlist added"));
    // Server, user and password are turned into one address. Example from the check below: the
    // trailing slash of the server is kept once, get.php is appended, the space becomes %20 and &
    // becomes %26, and type=m3u_plus&output=ts is added.
    added =
        browser.post(QStringLiteral("/mylist/add"), {{"csrf", list.csrf()},
                                                     {"name", "Provider"},
                                                     {"server", "http://provider.example:8080/"},
                                                     {"username", "jane doe"},
                                                     {"password", "s3cr&t pw"},
                                                     {"protected", "1"}});
    QCOMPARE(added.status, 303);
    auto stored = *m_service->store().playlists(mine.id);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored[0].url, QStringLiteral("https://lists.example/tv.m3u"));
    QCOMPARE(stored[1].url,
             QStringLiteral(
                 "http://provider.example:8080/"
                 "get.php?username=jane%20doe&password=s3cr%26t%20pw&type=m3u_plus&output=ts"));
    QVERIFY(stored[1].isProtected);

    // The password is never on a page; the list shows it masked.
    list = browser.get(QStringLiteral("/mylist"));
    QVERIFY(!list.body.contains("s3cr"));
    // The list masks the password value with dots but still shows where it is.
    QVERIFY(list.body.contains("password=••••••"));
    const Page editForm = browser.get(QStringLiteral("/mylist/edit?id=%1").arg(stored[1].id));
    QCOMPARE(editForm.status, 200);
    QVERIFY(!editForm.body.contains("s3cr"));
    // The edit form shows the user name and never the password.
    QVERIFY(editForm.body.contains("value=\"jane doe\""));

    // Saving with the password left empty keeps it; the name changes.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/edit"), {{"csrf", editForm.csrf()},
                                                        {"id", QString::number(stored[1].id)},
                                                        {"name", "Provider 2"},
                                                        {"server", "http://provider.example:8080"},
                                                        {"username", "jane doe"},
                                                        {"password", ""},
                                                        {"protected", "1"}})
                 .status,
             303);
    // The server is sent without its trailing slash and the password empty, yet the stored address
    // is unchanged, so the old password was kept and the server counted as the same.
    QCOMPARE(m_service->store().playlist(mine.id, stored[1].id)->url, stored[1].url);
    QCOMPARE(m_service->store().playlist(mine.id, stored[1].id)->name,
             QStringLiteral("Provider 2"));

    // Reorder, then remove.
    list = browser.get(QStringLiteral("/mylist"));
    // Moving the second playlist up puts it first in the store.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/move"), {{"csrf", list.csrf()},
                                                        {"id", QString::number(stored[1].id)},
                                                        {"direction", "up"}})
                 .status,
             303);
    stored = *m_service->store().playlists(mine.id);
    QCOMPARE(stored[0].name, QStringLiteral("Provider 2"));
    list = browser.get(QStringLiteral("/mylist"));
    // The page lists the playlists in stored order.
    QVERIFY(list.body.indexOf("Provider 2") < list.body.indexOf("Plain list"));
    // After the move, stored[0] is "Provider 2", which is the one removed here.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/remove"),
                       {{"csrf", list.csrf()}, {"id", QString::number(stored[0].id)}})
                 .status,
             303);
    QCOMPARE(m_service->store().playlists(mine.id)->size(), 1);

    // Signing out ends the session for good.
    list = browser.get(QStringLiteral("/mylist"));
    // A copy of the signed-in cookies, restored after logout, to check that the server itself
    // forgot the session.
    const QMap<QByteArray, QByteArray> signedIn = browser.cookies;
    // Logging out also needs a fresh token.
    QCOMPARE(browser.post(QStringLiteral("/mylist/logout"), {{"csrf", list.csrf()}}).status, 303);
    QVERIFY(!browser.cookies.contains("quorvel_session"));
    // With the old cookie sent again, the sign-in page comes back, so the session ended on the
    // server, not just in the client.
    browser.cookies = signedIn;
    QVERIFY(browser.get(QStringLiteral("/mylist")).body.contains("Sign in"));

    // Neither the provider's password nor the device key went into the log.
    QVERIFY(!m_log.isEmpty());
    // m_log holds everything logged during this test, including the login and the provider form.
    QVERIFY(!m_log.contains("s3cr"));
    QVERIFY(!m_log.contains(mine.deviceKey.toUtf8()));
}

// Nine wrong keys, one second apart, must each get 401. All of them fall within the same minute of
// the fake clock.
void TestServiceHttp::wrongKeysAreRateLimited() {
    const Store::Device mine = device(QStringLiteral("mine"));
    WebClient browser(base());
    for (int attempt = 1; attempt <= 9; ++attempt) {
        const Page form = browser.get(QStringLiteral("/mylist"));
        const Page refused = browser.post(
            QStringLiteral("/mylist/login"),
            {{"csrf", form.csrf()}, {"mac_address", mine.macAddress}, {"device_key", "12345678"}});
        QCOMPARE(refused.status, 401);
        QVERIFY(refused.body.contains("wrong"));
        m_nowMs += 1000;
    }
    // The tenth wrong key within the minute, and even the right one now, wait.
    for (const QString &key : {QStringLiteral("12345678"), mine.deviceKey}) {
        // Each try fetches a fresh form, so it is the limit, not a used token, that answers 429.
        const Page form = browser.get(QStringLiteral("/mylist"));
        const Page limited = browser.post(
            QStringLiteral("/mylist/login"),
            {{"csrf", form.csrf()}, {"mac_address", mine.macAddress}, {"device_key", key}});
        QCOMPARE(limited.status, 429);
        // Retry-After must give a wait of 1 to 60 seconds.
        const int wait = limited.header("Retry-After").toInt();
        QVERIFY2(wait > 0 && wait <= 60, limited.header("Retry-After").constData());
    }
    QVERIFY(m_log.contains("sign-in rate-limited"));
    // Sixty more seconds move the clock past the window, and the right key now signs in.
    m_nowMs += 60000;
    QCOMPARE(browser.signIn(mine.macAddress, mine.deviceKey), 303);

    // One client trying many addresses is held back as well.
    WebClient guesser(base());
    int status = 0;
    // Tries up to 31 different addresses with key 1 and stops at the first 429. The addresses end
    // in two lower-case hex digits: 0 gives 00, 10 gives 0a, 30 gives 1e. Each address is tried
    // once, so the limit that stops it must count per client.
    for (int attempt = 0; attempt < 31 && status != 429; ++attempt)
        status = guesser.signIn(QStringLiteral("02:00:00:00:00:%1").arg(attempt, 2, 16, QChar('0')),
                                QStringLiteral("1"));
    QCOMPARE(status, 429);
}

// Forms are accepted only with a token this session was given, and each token works once.
void TestServiceHttp::formsNeedAFreshTokenOfTheirSession() {
    const Store::Device mine = device(QStringLiteral("mine"));
    // Signing in needs the form's token and its cookie.
    WebClient stranger(base());
    // No token and no login cookie: 403.
    QCOMPARE(stranger
                 .post(QStringLiteral("/mylist/login"),
                       {{"mac_address", mine.macAddress}, {"device_key", mine.deviceKey}})
                 .status,
             403);
    // A token the service never issued: 403.
    QCOMPARE(stranger
                 .post(QStringLiteral("/mylist/login"), {{"csrf", "made-up"},
                                                         {"mac_address", mine.macAddress},
                                                         {"device_key", mine.deviceKey}})
                 .status,
             403);

    WebClient browser(base());
    QCOMPARE(browser.signIn(mine.macAddress, mine.deviceKey), 303);
    const QList<QPair<QString, QString>> playlist{{"name", "P"}, {"url", "http://p.example/list"}};
    // Signed in, but the add form carries no token: 403.
    QCOMPARE(browser.post(QStringLiteral("/mylist/add"), playlist).status, 403); // no token
    const QString token = browser.get(QStringLiteral("/mylist")).csrf();
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{{"csrf", token}} + playlist)
                 .status,
             303);
    // The same token sent a second time is refused, so a token works only once.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{{"csrf", token}} + playlist)
                 .status,
             403); // replayed
    // Only the one accepted add reached the store.
    QCOMPARE(m_service->store().playlists(mine.id)->size(), 1);

    // A token of another session does not work here.
    WebClient second(base());
    // A second session for the same device has its own tokens.
    QCOMPARE(second.signIn(mine.macAddress, mine.deviceKey), 303);
    const QString secondToken = second.get(QStringLiteral("/mylist")).csrf();
    // A token from the second session is refused in the first.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{{"csrf", secondToken}} + playlist)
                 .status,
             403);
    // Without a session nothing is changed at all.
    WebClient none(base());
    // Without any session the answer is 401 instead of 403.
    QCOMPARE(none.post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{{"csrf", secondToken}} + playlist)
                 .status,
             401);
    // Still exactly one playlist after all the refused posts.
    QCOMPARE(m_service->store().playlists(mine.id)->size(), 1);
}

// Only the HTML-in-name row is accepted. Bad addresses, an empty name, and names with
// bidirectional or line-separator characters are refused with 400.
void TestServiceHttp::badAddressesAndHtmlInNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("javascript") << QStringLiteral("A") << QStringLiteral("javascript:alert(1)")
                                << false;
    QTest::newRow("file") << QStringLiteral("A") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("ftp") << QStringLiteral("A") << QStringLiteral("ftp://files.example/list.m3u")
                         << false;
    QTest::newRow("no host") << QStringLiteral("A") << QStringLiteral("http://") << false;
    QTest::newRow("spaces") << QStringLiteral("A") << QStringLiteral("http://a.example/a list.m3u")
                            << false;
    QTest::newRow("empty") << QStringLiteral("A") << QStringLiteral("") << false;
    QTest::newRow("no name") << QStringLiteral("") << QStringLiteral("http://a.example/list.m3u")
                             << false;
    QTest::newRow("html in name") << QStringLiteral("<script>alert(1)</script><b>bold</b>")
                                  << QStringLiteral("http://a.example/list.m3u") << true;
    QTest::newRow("right-to-left override") << QStringLiteral("News \u202Egpj.exe")
                                            << QStringLiteral("http://a.example/list.m3u") << false;
    QTest::newRow("isolate") << QStringLiteral("A\u2067B\u2069")
                             << QStringLiteral("http://a.example/list.m3u") << false;
    QTest::newRow("line separator")
        << QStringLiteral("A\u2028B") << QStringLiteral("http://a.example/list.m3u") << false;
    QTest::newRow("html in address")
        << QStringLiteral("A") << QStringLiteral("http://a.example/list.m3u?x=\"><b>bold</b>")
        << false;
}

// Each row gets a new service from init(), so the device starts with no playlists.
void TestServiceHttp::badAddressesAndHtmlInNames() {
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    const Store::Device mine = device(QStringLiteral("mine"));
    WebClient browser(base());
    QCOMPARE(browser.signIn(mine.macAddress, mine.deviceKey), 303);
    // The token comes from a GET made while the post's arguments are built, just before the post
    // is sent.
    const Page answer = browser.post(
        QStringLiteral("/mylist/add"),
        {{"csrf", browser.get(QStringLiteral("/mylist")).csrf()}, {"name", name}, {"url", url}});
    QCOMPARE(answer.status, accepted ? 303 : 400);
    QCOMPARE(m_service->store().playlists(mine.id)->size(), accepted ? 1 : 0);
    // Whatever was sent comes back as text, never as markup.
    const Page page = accepted ? browser.get(QStringLiteral("/mylist")) : answer;
    QVERIFY(!page.body.contains("<b>bold</b>"));
    QVERIFY(!page.body.contains("<script>alert"));
    if (accepted) {
        // The accepted name is shown with every angle bracket escaped.
        QVERIFY(page.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt;"));
        // The program gets the name as it was typed.
        QCOMPARE(ask(QStringLiteral("mine"))
                     .record.value(QLatin1String("urls"))
                     .toArray()[0]
                     .toObject()
                     .value(QLatin1String("name"))
                     .toString(),
                 name);
    } else {
        // A refusal is shown as an error notice on the answer page.
        QVERIFY(page.body.contains("class=\"notice error\""));
    }
}

// The playlist belongs to another device. Every edit, move and remove must answer 404, as if it
// did not exist, and leave it unchanged.
void TestServiceHttp::sessionOfAnotherDevice() {
    const Store::Device mine = device(QStringLiteral("mine"));
    const Store::Device theirs = device(QStringLiteral("theirs"));
    const qint64 theirPlaylist = *m_service->store().addPlaylist(
        theirs.id,
        {0, QStringLiteral("Theirs"),
         QStringLiteral("http://t.example/get.php?username=t&password=hidden"), false},
        1);
    WebClient browser(base());
    QCOMPARE(browser.signIn(mine.macAddress, mine.deviceKey), 303);
    const QString id = QString::number(theirPlaylist);
    // Even opening the edit form for it is 404.
    QCOMPARE(browser.get(QStringLiteral("/mylist/edit?id=") + id).status, 404);
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/edit"),
                       {{"csrf", browser.get(QStringLiteral("/mylist")).csrf()},
                        {"id", id},
                        {"name", "Mine now"},
                        {"url", "http://evil.example/"}})
                 .status,
             404);
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/move"),
                       {{"csrf", browser.get(QStringLiteral("/mylist")).csrf()},
                        {"id", id},
                        {"direction", "up"}})
                 .status,
             404);
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/remove"),
                       {{"csrf", browser.get(QStringLiteral("/mylist")).csrf()}, {"id", id}})
                 .status,
             404);
    // The other device's playlist keeps its name.
    const auto kept = m_service->store().playlist(theirs.id, theirPlaylist);
    QVERIFY(kept);
    QCOMPARE(kept->name, QStringLiteral("Theirs"));
    // It is also not shown on the signed-in device's list.
    QVERIFY(!browser.get(QStringLiteral("/mylist")).body.contains("Theirs"));
}

void TestServiceHttp::healthAndVersion() {
    WebClient client(base());
    const Page health = client.get(QStringLiteral("/health"));
    QCOMPARE(health.status, 200);
    QCOMPARE(
        QJsonDocument::fromJson(health.body).object().value(QLatin1String("status")).toString(),
        QStringLiteral("ok"));
    const QJsonObject version =
        QJsonDocument::fromJson(client.get(QStringLiteral("/version")).body).object();
    QCOMPARE(version.value(QLatin1String("name")).toString(), QStringLiteral("quorvel-service"));
    QVERIFY(!version.value(QLatin1String("version")).toString().isEmpty());
    // The schema number reported must equal Store::kSchemaVersion.
    QCOMPARE(version.value(QLatin1String("schema")).toInt(), Store::kSchemaVersion);
    QCOMPARE(client.get(QStringLiteral("/nothing-here")).status, 404);
    // An unknown path gives 404, and the root redirects with 303.
    QCOMPARE(client.get(QStringLiteral("/")).status, 303);
}

// Each row gives a file, an environment listen value and a command-line listen value. An empty
// listen column means loading must fail with a message that contains the error column.
void TestServiceHttp::configuration_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("environmentListen");
    QTest::addColumn<QString>("overrideListen");
    QTest::addColumn<QString>("listen"); // "" when the settings are refused
    QTest::addColumn<QString>("publicUrl");
    QTest::addColumn<QString>("error");
    QTest::newRow("defaults") << QByteArray() << QStringLiteral("") << QStringLiteral("")
                              << QStringLiteral("127.0.0.1:8780")
                              << QStringLiteral("http://127.0.0.1:8780") << QStringLiteral("");
    // The comment line is skipped, the quotes around public_url are removed, and its trailing
    // slash is dropped.
    QTest::newRow("file")
        << QByteArray("# comment\nlisten = 0.0.0.0:9000\npublic_url = \"https://tv.example/\"\n")
        << QStringLiteral("") << QStringLiteral("") << QStringLiteral("0.0.0.0:9000")
        << QStringLiteral("https://tv.example") << QStringLiteral("");
    // The environment variable wins over the file.
    QTest::newRow("environment over file")
        << QByteArray("listen = 0.0.0.0:9000\n") << QStringLiteral("127.0.0.1:9001")
        << QStringLiteral("") << QStringLiteral("127.0.0.1:9001")
        << QStringLiteral("http://127.0.0.1:9001") << QStringLiteral("");
    // The override wins over both, and an IPv6 listen address keeps its brackets in the public
    // address.
    QTest::newRow("command line over all")
        << QByteArray("listen = 0.0.0.0:9000\n") << QStringLiteral("127.0.0.1:9001")
        << QStringLiteral("[::1]:9002") << QStringLiteral("[::1]:9002")
        << QStringLiteral("http://[::1]:9002") << QStringLiteral("");
    QTest::newRow("any address shows loopback")
        << QByteArray("listen = 0.0.0.0:9000\n") << QStringLiteral("") << QStringLiteral("")
        << QStringLiteral("0.0.0.0:9000") << QStringLiteral("http://127.0.0.1:9000")
        << QStringLiteral("");
    QTest::newRow("bad listen") << QByteArray("listen = nowhere\n") << QStringLiteral("")
                                << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                                << QStringLiteral("listen");
    // Each refused row puts the offending key in the expected message.
    QTest::newRow("bad database") << QByteArray("database = mysql://x\n") << QStringLiteral("")
                                  << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                                  << QStringLiteral("database");
    QTest::newRow("bad alphabet") << QByteArray("scrambler_alphabet = abc\n") << QStringLiteral("")
                                  << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                                  << QStringLiteral("scrambler_alphabet");
    QTest::newRow("bad path") << QByteArray("service_path = a/b\n") << QStringLiteral("")
                              << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                              << QStringLiteral("service_path");
    QTest::newRow("bad public address")
        << QByteArray("public_url = javascript:x\n") << QStringLiteral("") << QStringLiteral("")
        << QStringLiteral("") << QStringLiteral("") << QStringLiteral("public_url");
    // A misspelt key is refused by name, not ignored.
    QTest::newRow("unknown key") << QByteArray("lisen = 1.2.3.4:5\n") << QStringLiteral("")
                                 << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                                 << QStringLiteral("lisen");
    // A line with no = is refused, and the message shows the expected form, key = value.
    QTest::newRow("not a setting")
        << QByteArray("just words\n") << QStringLiteral("") << QStringLiteral("")
        << QStringLiteral("") << QStringLiteral("") << QStringLiteral("key = value");
}

// A file is written only when the row has one; otherwise the path stays empty and no file is read.
void TestServiceHttp::configuration() {
    QFETCH(QByteArray, file);
    QFETCH(QString, environmentListen);
    QFETCH(QString, overrideListen);
    QFETCH(QString, listen);
    QFETCH(QString, publicUrl);
    QFETCH(QString, error);
    QString path;
    if (!file.isEmpty()) {
        path = m_dir.filePath(QStringLiteral("service.conf"));
        QFile out(path);
        // All rows write the same file name, and Truncate removes whatever an earlier row left
        // there.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
    }
    QProcessEnvironment environment;
    if (!environmentListen.isEmpty())
        environment.insert(QStringLiteral("QUORVEL_SERVICE_LISTEN"), environmentListen);
    QList<std::pair<QString, QString>> overrides;
    if (!overrideListen.isEmpty())
        overrides.append({QStringLiteral("listen"), overrideListen});
    QString why;
    const auto config = ServiceConfig::load(path, environment, overrides, &why);
    if (listen.isEmpty()) {
        QVERIFY(!config);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(config, qPrintable(why));
    QCOMPARE(config->listenText(), listen);
    QCOMPARE(config->publicUrl, publicUrl);
    // Cookies are Secure exactly when the public address starts with https.
    QCOMPARE(config->secureCookies(), publicUrl.startsWith(QLatin1String("https")));
    // Without settings the protocol is the program's own.
    QCOMPARE(config->scramblerAlphabet, AppConfig::instance().scramblerAlphabet);
    QCOMPARE(config->servicePath, AppConfig::instance().playlistServicePath);
    QVERIFY(config->database.startsWith(QLatin1String("sqlite:")));
}

// Each key the program's sources look up must exist in every language the service serves.
void TestServiceHttp::wordTablesCoverTheProgramsKeys() {
    // Every key the program looks up in its sources, with the usual ways of calling the lookup.
    static const QRegularExpression lookup(QStringLiteral(
        R"re((?:AppInfo\.text|getText|uiText|playerText)\(\s*(?:QStringLiteral\()?"([a-z][a-z0-9_]*)")re"));
    QSet<QString> used;
    // QUORVEL_SOURCE_DIR is a compile-time string, so the scan reads the source tree of the build,
    // including .qml files.
    QDirIterator files(QStringLiteral(QUORVEL_SOURCE_DIR "/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = lookup.globalMatch(text); match.hasNext();)
            used.insert(match.next().captured(1));
    }
    // Fewer than 21 keys means the pattern no longer matches the sources, which would otherwise
    // let the test pass with nothing checked.
    QVERIFY2(used.size() > 20, "the lookups were not found in the sources");
    for (const QJsonValue &language : m_service->languages().list) {
        const QJsonObject words = language.toObject().value(QLatin1String("words")).toObject();
        QStringList missing;
        for (const QString &key : used)
            if (!words.contains(key))
                missing << key;
        missing.sort();
        QVERIFY2(missing.isEmpty(),
                 qPrintable(language.toObject().value(QLatin1String("code")).toString() +
                            QStringLiteral(" lacks: ") + missing.join(QStringLiteral(", "))));
    }
    // The service's own list of problems found while loading its word tables must be empty.
    QVERIFY(m_service->languages().problems.isEmpty());
}

// Each row is a head without its closing blank line, a body length and the expected status code as
// text.
void TestServiceHttp::requestFraming_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<QByteArray>("status");
    const QByteArray post = "POST /" + AppConfig::instance().playlistServicePath.toLatin1() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const auto length = [](qint64 size) {
        return "Content-Length: " + QByteArray::number(size) + "\r\n";
    };
    // The bound is exact: the handler sees the largest body (not JSON, so 400), not one more.
    QTest::newRow("body at the limit")
        << post + length(65536) << qint64(65536) << QByteArray("400");
    QTest::newRow("one byte over") << post + length(65537) << qint64(65537) << QByteArray("413");
    QTest::newRow("80,000 bytes") << post + length(80000) << qint64(80000) << QByteArray("413");
    // Ambiguous framing to an address that would answer 200.
    const QByteArray health = "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Two different Content-Length values, 5 and 6.
    QTest::newRow("two lengths") << health + length(5) + length(6) << qint64(6)
                                 << QByteArray("400");
    QTest::newRow("length and chunked") << health + length(5) + "Transfer-Encoding: chunked\r\n"
                                        << qint64(5) << QByteArray("400");
    QTest::newRow("line without colon") << health + length(2) + "X-Broken header\r\n"
                                        << qint64(2) << QByteArray("400");
    // Even two identical Content-Length headers are refused.
    QTest::newRow("same length twice")
        << health + length(2) + length(2) << qint64(2) << QByteArray("400");
    QTest::newRow("plain") << health + length(2) << qint64(2) << QByteArray("200");
}

// What the request reader lets through: lengths exactly as configured, and none of the
// ambiguous forms that a proxy in front might read differently.
void TestServiceHttp::requestFraming() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, bodySize);
    QFETCH(QByteArray, status);
    // rawStatus adds the blank line that ends the head and a body of bodySize a's.
    const QByteArray line = rawStatus(m_port, head + "\r\n" + QByteArray(bodySize, 'a'));
    QVERIFY2(line.startsWith("HTTP/1.1 " + status), line.constData());
    // No request in these rows may have reached the device endpoint's registration.
    QVERIFY(m_service->store().devices()->isEmpty());
    WebClient client(base());
    // After each row the service still answers other clients.
    QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
}

// A request whose header lines trickle in is cut off once its header phase has lasted 10 s,
// however often a line comes.
void TestServiceHttp::slowHeadersAreCutOff() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTimer drip;
    // One more header line every second, so the head never ends but is never idle for long.
    connect(&drip, &QTimer::timeout, &socket, [&socket] { socket.write("X-Slow: 1\r\n"); });
    drip.start(1000);
    QElapsedTimer elapsed;
    elapsed.start();
    // Waits up to 20 s for the service to close the connection.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
    // The close must come after at least 9 s, so it is the total time of the header phase that
    // ends the request, not an early idle cut.
    QVERIFY2(elapsed.elapsed() >= 9000, qPrintable(QString::number(elapsed.elapsed())));
}

void TestServiceHttp::registrationsAreLimitedPerClient() {
    // Made through the store, not over HTTP.
    const Store::Device known = device(QStringLiteral("known"));
    // Ten new devices from the same client are registered.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(ask(QStringLiteral("new-%1").arg(i)).status, 200);
    const Reply refused = ask(QStringLiteral("one-too-many"));
    // The eleventh new device from the same client within the window gets 429.
    QCOMPARE(refused.status, 429);
    const int wait = refused.retryAfter.toInt();
    QVERIFY2(wait > 0 && wait <= 60, refused.retryAfter.constData());
    // The refused device was not stored.
    QVERIFY(!m_service->store().record(QStringLiteral("one-too-many"))->found);
    // Devices the service knows are never held back.
    for (const QString &id : {QStringLiteral("known"), QStringLiteral("new-0")})
        QCOMPARE(ask(id).status, 200);
    // The known device still gets its existing key.
    QCOMPARE(ask(QStringLiteral("known")).record.value(QLatin1String("device_key")).toString(),
             known.deviceKey);
    // 61 s later the window has passed and registration works again.
    m_nowMs += 61000;
    QCOMPARE(ask(QStringLiteral("one-too-many")).status, 200);

    // Each signed-in page stores a form token: a session keeps only its newest ones.
    WebClient browser(base());
    QCOMPARE(browser.signIn(known.macAddress, known.deviceKey), 303);
    const QString first = browser.get(QStringLiteral("/mylist")).csrf();
    // A hundred page loads, one second apart, each issue a token. The store must keep between 1
    // and 32 of them.
    for (int i = 0; i < 100; ++i) {
        m_nowMs += 1000;
        browser.get(QStringLiteral("/mylist"));
    }
    const int tokens = m_service->store().formTokenCount();
    QVERIFY2(tokens >= 1 && tokens <= 32, qPrintable(QString::number(tokens)));
    const QList<QPair<QString, QString>> playlist{{"name", "P"}, {"url", "http://p.example/l"}};
    // The first token, issued before the hundred loads, is refused.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{{"csrf", first}} + playlist)
                 .status,
             403); // the oldest was dropped
    // The newest token still works.
    QCOMPARE(browser
                 .post(QStringLiteral("/mylist/add"),
                       QList<QPair<QString, QString>>{
                           {"csrf", browser.get(QStringLiteral("/mylist")).csrf()}} +
                           playlist)
                 .status,
             303);
}

// What a device sends about itself is stored short and printable.
void TestServiceHttp::registrationTextsAreTamed() {
    // The app type carries a newline, double spaces, a terminal escape sequence and 300 x's, and
    // the device is still registered.
    QCOMPARE(ask(QStringLiteral("odd"), "win\n42  02:00:00:00:00:01\x1b[2J" + QByteArray(300, 'x'))
                 .status,
             200);
    const auto record = m_service->store().record(QStringLiteral("odd"));
    QVERIFY(record && record->found);
    const Store::Device &stored = record->device;
    // The stored app type is non-empty, at most 32 characters, and made only of letters, digits
    // and . _ + -.
    QVERIFY(!stored.appType.isEmpty());
    QVERIFY(stored.appType.size() <= 32);
    for (QChar c : stored.appType)
        QVERIFY2(c.isLetterOrNumber() || QStringLiteral("._+-").contains(c),
                 qPrintable(stored.appType));
}

// An empty url column means the edit must be refused and the stored address kept.
void TestServiceHttp::changedServerNeedsThePassword_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url"); // "" when refused
    const QString kept = QStringLiteral("http://provider.example:8080/get.php?username=jane&"
                                        "password=s3cr3tpw&type=m3u_plus&output=ts");
    // The same server with a trailing slash and an empty password keeps the stored password.
    QTest::newRow("same server, empty")
        << QStringLiteral("http://provider.example:8080/") << QString() << kept;
    // The masked dots sent back as the password also count as unchanged.
    QTest::newRow("same server, dots")
        << QStringLiteral("http://provider.example:8080") << QStringLiteral("••••••") << kept;
    // A different host, port or scheme with an empty or masked password is refused, so the stored
    // password never goes to another server.
    QTest::newRow("other host, empty")
        << QStringLiteral("http://attacker.example:8080") << QString() << QString();
    QTest::newRow("other host, dots")
        << QStringLiteral("http://attacker.example:8080") << QStringLiteral("••••••") << QString();
    QTest::newRow("other port") << QStringLiteral("http://provider.example:9999") << QString()
                                << QString();
    QTest::newRow("other scheme") << QStringLiteral("https://provider.example:8080") << QString()
                                  << QString();
    // A new server with a freshly typed password is accepted, and the address is built from it.
    QTest::newRow("other host, typed again")
        << QStringLiteral("http://new.example") << QStringLiteral("fresh")
        << QStringLiteral("http://new.example/get.php?username=jane&password=fresh&type=m3u_plus&"
                          "output=ts");
}

void TestServiceHttp::changedServerNeedsThePassword() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, url);
    const Store::Device mine = device(QStringLiteral("mine"));
    const QString stored = QStringLiteral("http://provider.example:8080/get.php?username=jane&"
                                          "password=s3cr3tpw&type=m3u_plus&output=ts");
    // The playlist is stored directly, not through the web form.
    const qint64 id =
        *m_service->store().addPlaylist(mine.id, {0, QStringLiteral("P"), stored, false}, 1);
    WebClient browser(base());
    QCOMPARE(browser.signIn(mine.macAddress, mine.deviceKey), 303);
    const Page form = browser.get(QStringLiteral("/mylist/edit?id=%1").arg(id));
    // The edit form warns that changing the server needs the password again.
    QVERIFY(form.body.contains("the password must be typed again"));
    const Page answer = browser.post(QStringLiteral("/mylist/edit"), {{"csrf", form.csrf()},
                                                                      {"id", QString::number(id)},
                                                                      {"name", "P"},
                                                                      {"server", server},
                                                                      {"username", "jane"},
                                                                      {"password", password}});
    // A refusal is 400 and keeps the stored address; acceptance is 303 and stores the expected
    // one.
    QCOMPARE(answer.status, url.isEmpty() ? 400 : 303);
    QCOMPARE(m_service->store().playlist(mine.id, id)->url, url.isEmpty() ? stored : url);
    if (url.isEmpty())
        QVERIFY(answer.body.contains("Type the password again"));
    // Neither answer may contain the stored password.
    QVERIFY(!answer.body.contains("s3cr3tpw"));
}

// Each row gives the trusted proxies setting, the extra header lines and the client address the
// access log must record.
void TestServiceHttp::clientBehindTrustedProxies_data() {
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QString>("client");
    // Without trusted proxies, forwarding headers are ignored and the peer address is logged.
    QTest::newRow("no proxies: headers ignored")
        << QString() << QByteArrayList{"X-Forwarded-For: 203.0.113.7"}
        << QStringLiteral("127.0.0.1");
    QTest::newRow("untrusted peer: headers ignored")
        << QStringLiteral("10.0.0.0/8") << QByteArrayList{"X-Forwarded-For: 203.0.113.7"}
        << QStringLiteral("127.0.0.1");
    QTest::newRow("trusted peer") << QStringLiteral("127.0.0.1")
                                  << QByteArrayList{"X-Forwarded-For: 203.0.113.7"}
                                  << QStringLiteral("203.0.113.7");
    QTest::newRow("right-most not trusted")
        << QStringLiteral("127.0.0.0/8, 10.1.0.0/16")
        << QByteArrayList{"X-Forwarded-For: 198.51.100.1, 203.0.113.7, 10.1.2.3"}
        << QStringLiteral("203.0.113.7");
    QTest::newRow("forged left part ignored")
        << QStringLiteral("127.0.0.1")
        << QByteArrayList{"X-Forwarded-For: 1.2.3.4", "X-Forwarded-For: 203.0.113.7"}
        << QStringLiteral("203.0.113.7");
    // In the Forwarded header, the quoted IPv6 address loses its brackets and the port :4711.
    QTest::newRow("Forwarded") << QStringLiteral("::1, 127.0.0.1")
                               << QByteArrayList{"Forwarded: for=198.51.100.1, "
                                                 "for=\"[2001:db8::17]:4711\";proto=https"}
                               << QStringLiteral("2001:db8::17");
    // An entry that is not an address leaves the peer address as the client.
    QTest::newRow("garbage") << QStringLiteral("127.0.0.1")
                             << QByteArrayList{"X-Forwarded-For: <script>"}
                             << QStringLiteral("127.0.0.1");
}

void TestServiceHttp::clientBehindTrustedProxies() {
    QFETCH(QString, trusted);
    QFETCH(QByteArrayList, headers);
    QFETCH(QString, client);
    restart(trusted.isEmpty() ? QList<std::pair<QString, QString>>{}
                              : QList<std::pair<QString, QString>>{{"trusted_proxies", trusted}});
    // Cleared after restart(), so only this request's log lines are examined.
    m_log.clear();
    const QByteArray line = rawStatus(m_port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                  headers.join("\r\n") + "\r\n\r\n");
    QVERIFY2(line.startsWith("HTTP/1.1 200"), line.constData());
    // QTRY waits, since the access-log line may be written after the status line has reached the
    // client.
    QTRY_VERIFY(m_log.contains("\"path\":\"/health\""));
    // The last log line is parsed and taken as the /health request's entry.
    const QJsonObject logged = QJsonDocument::fromJson(m_log.trimmed().split('\n').last()).object();
    QCOMPARE(logged.value(QLatin1String("client")).toString(), client);
}

void TestServiceHttp::httpsPublicAddress() {
    restart({{"public_url", "https://tv.example"}});
    const Store::Device mine = device(QStringLiteral("mine"));
    WebClient browser(base());
    const Page form = browser.get(QStringLiteral("/mylist"));
    // With an https public address, every page sends Strict-Transport-Security.
    QVERIFY(form.header("Strict-Transport-Security").contains("max-age="));
    // The login cookie set by the form page carries the __Host- prefix.
    QVERIFY(browser.cookies.contains("__Host-quorvel_login"));
    const Page login = browser.post(
        QStringLiteral("/mylist/login"),
        {{"csrf", form.csrf()}, {"mac_address", mine.macAddress}, {"device_key", mine.deviceKey}});
    QCOMPARE(login.status, 303);
    QByteArray session;
    for (const QByteArray &line : login.setCookies())
        if (line.startsWith("__Host-quorvel_session="))
            session = line;
    // Browsers accept a __Host- cookie only when it is Secure, has Path=/ and has no Domain, which
    // these checks confirm.
    for (const char *attribute : {"Secure", "Path=/;", "HttpOnly"})
        QVERIFY2(session.contains(attribute), session.constData());
    QVERIFY(!session.contains("Domain"));
    QVERIFY(browser.get(QStringLiteral("/mylist")).body.contains(mine.macAddress.toUtf8()));
    // A cookie without the prefix, as a neighbouring host could set, is no session.
    WebClient planted(base());
    // The session value is planted under the name without the prefix.
    planted.cookies.insert("quorvel_session", browser.cookies.value("__Host-quorvel_session"));
    // The sign-in form comes back, so the planted cookie is not taken as a session.
    QVERIFY(planted.get(QStringLiteral("/mylist")).body.contains("action=\"/mylist/login\""));
    // Plain http sends no such header.
    restart({});
    // After restart() without settings the address is plain http, and the header is gone.
    QVERIFY(WebClient(base())
                .get(QStringLiteral("/mylist"))
                .header("Strict-Transport-Security")
                .isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceHttp)
#include "tst_service_http.moc"
