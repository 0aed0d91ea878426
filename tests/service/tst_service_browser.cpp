// The /mylist page in headless Chromium, served by the real quorvel-service program: sign-in,
// add, reorder, remove, a wrong key refused and the tenth wrong key in a minute held back.
#include "service_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using servicetest::Browser;

namespace {

// The device that signs in for the add, reorder and remove test. It is seeded with kKey in
// initTestCase and typed there upper-cased, so the page must match the address without regard to
// case.
const QString kMac = QStringLiteral("5a:1f:00:3c:9e:21");
const QString kKey = QStringLiteral("48392011");
// The second seeded device, whose key is 99999999. Only the rate-limit test signs in with it, so
// its wrong attempts never hold back kMac.
const QString kOtherMac = QStringLiteral("5a:1f:00:3c:9e:22");

// Makes a JavaScript string literal to splice into evaluated code. It encodes a one-element JSON
// array and drops the brackets, so quotes and backslashes come out escaped. Example: text a"b
// becomes ["a\"b"], and mid(1).chopped(1) leaves "a\"b" with its surrounding quotes.
QString js(const QString &text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

} // namespace

// One service process and one headless browser serve both test functions for the whole run. The
// database is not reset between them, so the second test runs against the state the first one
// left.
class TestServiceBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInAddReorderRemove();
    void wrongKeysAreRefusedThenHeldBack();

private:
    bool signIn(const QString &mac, const QString &key);
    bool addPlaylist(const QString &name, const QString &url);
    QStringList names();
    void picture(const QString &name, int width, int height);

    // Holds the SQLite file and the seed file. It is removed when the test object is destroyed,
    // after cleanupTestCase has stopped the service.
    QTemporaryDir m_dir;
    QProcess m_service;
    QString m_base;
    Browser m_browser;
};

// The order matters: seed the database with the import command, start the service on it, wait for
// /health, then start the browser.
void TestServiceBrowser::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString database =
        QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("service.sqlite"));
    // Two devices, made with the admin command.
    const QString seed = m_dir.filePath(QStringLiteral("seed.json"));
    // The seed uses the import format of the admin command. %1, %2 and %3 are filled by arg() with
    // kMac, kKey and kOtherMac.
    const QString devices = QStringLiteral(
        R"({"format":"quorvel-service","devices":[)"
        R"({"id":1,"device_id":"one","mac_address":"%1","device_key":"%2","playlists":[]},)"
        R"({"id":2,"device_id":"two","mac_address":"%3","device_key":"99999999","playlists":[]}]})");
    QVERIFY(servicetest::writeFile(seed, devices.arg(kMac, kKey, kOtherMac).toUtf8()));
    QProcess import;
    import.start(QStringLiteral(SERVICE_BIN),
                 {QStringLiteral("--database"), database, QStringLiteral("import"), seed});
    QVERIFY(import.waitForFinished(30000));
    // A non-zero exit fails the setup and shows the import's standard error as the message.
    QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());

    // The port is chosen before the service starts, so m_base is known without asking the running
    // process.
    const quint16 port = servicetest::freePort();
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // ForwardedErrorChannel passes the service's standard error through to the test's own, so
    // startup problems show up in the test output.
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(QStringLiteral(SERVICE_BIN),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                     QStringLiteral("--database"), database});
    servicetest::WebClient probe(m_base);
    // QTRY repeats the GET until /health answers 200 or 20 s have passed. This is the only
    // readiness check before the tests begin.
    QTRY_COMPARE_WITH_TIMEOUT(probe.get(QStringLiteral("/health")).status, 200, 20000);

    QString why;
    // Skipping inside initTestCase skips every test function, so a machine without Chromium
    // reports skips, not failures.
    if (!m_browser.start(&why))
        QSKIP(qPrintable(why));
}

void TestServiceBrowser::cleanupTestCase() {
    // terminate asks the service to stop, and the wait gives it up to 10 s before the temporary
    // folder with its database is removed.
    m_service.terminate();
    m_service.waitForFinished(10000);
}

// Saves a screenshot only when QUORVEL_PICTURE_DIR is set. If the file cannot be opened, nothing
// is written and the test carries on.
void TestServiceBrowser::picture(const QString &name, int width, int height) {
    const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR");
    if (dir.isEmpty())
        return;
    QFile out(QDir(dir).filePath(name));
    if (out.open(QIODevice::WriteOnly))
        out.write(m_browser.screenshot(width, height));
}

// Opens /mylist fresh each time, so every attempt submits a newly served form. It returns true
// when both page loads happen. Whether the sign-in succeeded is left to the caller, which checks
// the page text.
bool TestServiceBrowser::signIn(const QString &mac, const QString &key) {
    return m_browser.open(m_base + QStringLiteral("/mylist")) &&
           m_browser.actAndWait(
               QStringLiteral(
                   "document.querySelector('input[name=mac_address]').value = %1;"
                   "document.querySelector('input[name=device_key]').value = %2;"
                   "document.querySelector('form[action=\"/mylist/login\"] button').click();")
                   .arg(js(mac), js(key)));
}

// Expects the signed-in list page to be open already. Every field is looked up inside the form
// whose action is /mylist/add, so other forms on the page are not touched.
bool TestServiceBrowser::addPlaylist(const QString &name, const QString &url) {
    return m_browser.actAndWait(
        QStringLiteral("const f = document.querySelector('form[action=\"/mylist/add\"]');"
                       "f.querySelector('input[name=name]').value = %1;"
                       "f.querySelector('input[name=url]').value = %2;"
                       "f.querySelector('button[type=submit]').click();")
            .arg(js(name), js(url)));
}

// The names are joined with newlines inside the page and split again here. SkipEmptyParts turns a
// page without playlists into an empty list instead of one empty string.
QStringList TestServiceBrowser::names() {
    return m_browser
        .evaluate(QStringLiteral("[...document.querySelectorAll('li.playlist .name')].map(e => "
                                 "e.textContent).join('\\n')"))
        .toString()
        .split(u'\n', Qt::SkipEmptyParts);
}

void TestServiceBrowser::signInAddReorderRemove() {
    QVERIFY(m_browser.open(m_base + QStringLiteral("/mylist")));
    QVERIFY(m_browser.text().contains(QLatin1String("MAC address")));
    picture(QStringLiteral("service-sign-in-phone.png"), 390, 844);

    // The upper-cased address must still sign in.
    QVERIFY(signIn(kMac.toUpper(), kKey));
    QVERIFY2(m_browser.text().contains(QLatin1String("Your playlists")),
             qPrintable(m_browser.text()));
    QVERIFY(m_browser.text().contains(QLatin1String("No playlists yet")));

    QVERIFY(addPlaylist(QStringLiteral("Evening news"),
                        QStringLiteral("http://news.example/list.m3u")));
    QVERIFY(m_browser.text().contains(QLatin1String("Playlist added")));
    // A name made of markup and an address that carries a password. The checks below require the
    // name to appear as text and the password never to appear.
    QVERIFY(addPlaylist(
        QStringLiteral("<b>Films</b>"),
        QStringLiteral("https://films.example/get.php?username=me&password=topsecret")));
    QCOMPARE(names(),
             (QStringList{QStringLiteral("Evening news"), QStringLiteral("<b>Films</b>")}));
    QVERIFY(!m_browser.text().contains(QLatin1String("topsecret")));
    // No b element inside any playlist item means "<b>Films</b>" was shown as text, not parsed as
    // markup.
    QCOMPARE(m_browser.evaluate(QStringLiteral("document.querySelectorAll('li.playlist b').length"))
                 .toInt(),
             0);
    picture(QStringLiteral("service-list-phone.png"), 390, 844);
    picture(QStringLiteral("service-list-desktop.png"), 1280, 800);

    // "Up" on the second playlist.
    QVERIFY(m_browser.actAndWait(QStringLiteral(
        "document.querySelectorAll('li.playlist')[1].querySelector('button[value=up]').click()")));
    // After the click the two names are swapped, so the move went through the service and the new
    // page shows the stored order.
    QCOMPARE(names(),
             (QStringList{QStringLiteral("<b>Films</b>"), QStringLiteral("Evening news")}));

    // After the move, index 0 is "<b>Films</b>". Its danger button removes that playlist.
    QVERIFY(m_browser.actAndWait(QStringLiteral(
        "document.querySelectorAll('li.playlist')[0].querySelector('button.danger').click()")));
    QVERIFY(m_browser.text().contains(QLatin1String("Playlist removed")));
    QCOMPARE(names(), QStringList{QStringLiteral("Evening news")});

    // Still so after a reload.
    QVERIFY(m_browser.open(m_base + QStringLiteral("/mylist")));
    // The list is read from a freshly opened page, so the removal came from the database, not from
    // what the last page showed.
    QCOMPARE(names(), QStringList{QStringLiteral("Evening news")});
    // Signing out goes through the logout form's button, as a person would.
    QVERIFY(m_browser.actAndWait(QStringLiteral(
        "document.querySelector('form[action=\"/mylist/logout\"] button').click()")));
    QVERIFY(m_browser.text().contains(QLatin1String("Sign in")));
}

// Nine wrong keys must each give the plain refusal. The tenth, and then even the right key, must
// be held back.
void TestServiceBrowser::wrongKeysAreRefusedThenHeldBack() {
    for (int attempt = 1; attempt <= 9; ++attempt) {
        // arg appends the attempt number: attempt 1 sends 11111111 and attempt 9 sends 11111119,
        // so all nine keys differ and all are wrong.
        QVERIFY(signIn(kOtherMac, QStringLiteral("1111111%1").arg(attempt)));
        QVERIFY2(
            m_browser.text().contains(QLatin1String("The MAC address or the device key is wrong.")),
            qPrintable(m_browser.text()));
    }
    // The tenth wrong key, 11111110, is the one that must trigger the hold-back.
    QVERIFY(signIn(kOtherMac, QStringLiteral("11111110")));
    QVERIFY2(m_browser.text().contains(QLatin1String("Too many wrong sign-in attempts")),
             qPrintable(m_browser.text()));
    picture(QStringLiteral("service-rate-limited.png"), 390, 844);
    // Even the right key waits now.
    QVERIFY(signIn(kOtherMac, QStringLiteral("99999999")));
    // The right key 99999999 still gets the hold-back message, so the limit applies to the
    // address, not only to wrong keys.
    QVERIFY(m_browser.text().contains(QLatin1String("Too many wrong sign-in attempts")));
}

QTEST_GUILESS_MAIN(TestServiceBrowser)
#include "tst_service_browser.moc"
