// The real program against the real playlist service on loopback: a new device registers, its
// user adds a playlist on the web page (the requests a browser sends, cookies and form tokens
// included), and the program's next start lists the playlist and opens it.
#include "service_test_support.h"
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::ProgramRun;
using testsupport::storedValue;
using testsupport::XtreamProviderPeer;

// Runs one case against a service process it starts itself; the display error handed in by main
// decides whether the case runs, and the service process, its database directory, its address and
// the provider last for the whole run.
class TestServiceFlows : public QObject {
    Q_OBJECT
public:
    // An empty `displayError` means the virtual display came up; any other text is the reason it
    // did not, and initTestCase then skips.
    explicit TestServiceFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newDeviceGetsThePlaylistAddedOnThePage();

private:
    QString m_displayError;
    // Holds the service's SQLite file, created anew in a fresh temporary directory each run, so no
    // device is registered at the start.
    QTemporaryDir m_dir;
    QProcess m_service;
    QString m_base;
    XtreamProviderPeer m_provider;
};

void TestServiceFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    QVERIFY(m_dir.isValid());
    QVERIFY(m_provider.listen());
    // The port is picked before the service runs so that the address can be built here and passed
    // on the command line; the service binds it itself.
    const quint16 port = servicetest::freePort();
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The service's stderr goes straight to the test's stderr, so its messages appear beside the
    // test output; its stdout is captured and never read.
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(QStringLiteral(SERVICE_BIN),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                     QStringLiteral("--database"),
                     QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("service.sqlite"))});
    // start() returns before the service listens; the probe polls /health until it answers 200,
    // for at most 20 s.
    servicetest::WebClient probe(m_base);
    QTRY_COMPARE_WITH_TIMEOUT(probe.get(QStringLiteral("/health")).status, 200, 20000);
}

void TestServiceFlows::cleanupTestCase() {
    // A termination request lets the service end by itself; the wait is bounded at 10 s and its
    // result is not checked.
    m_service.terminate();
    m_service.waitForFinished(10000);
}

void TestServiceFlows::newDeviceGetsThePlaylistAddedOnThePage() {
    QTemporaryDir home;
    // One env file for both starts, pointing at this test's service, so the second start finds the
    // device the first one registered.
    const QString env = ProgramRun::writeEnv(home.path(), m_base);
    // Declared outside the block because they are read while the first run is alive and used after
    // its ProgramRun is gone.
    QString mac, key;
    {
        // First start: the device registers. It has no playlist yet, so the splash screen stays
        // and shows the address and key to enter on the page.
        ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), env);
        QVERIFY(program.started());
        QTRY_VERIFY_WITH_TIMEOUT(program.logged("screen SplashScreen shown"), 20000);
        const QString core = program.boxDir() + QStringLiteral("core.box");
        // The splash screen is logged before registration answers, so the key is polled for rather
        // than read once.
        QTRY_VERIFY_WITH_TIMEOUT(
            !storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("device-key"))
                 .isEmpty(),
            20000);
        mac = QString::fromUtf8(
            storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("mac-address")));
        key = QString::fromUtf8(
            storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("device-key")));
        // An empty JSON list: the new device has no playlist yet.
        QCOMPARE(storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("playlists")),
                 QByteArray("[]"));
        QVERIFY(!program.logged("screen HomeScreen"));
        QVERIFY2(!program.scriptErrors(), program.log().constData());
    }
    QVERIFY(!mac.isEmpty());

    // The user signs in on the page with what the program showed and adds the provider.
    servicetest::WebClient browser(m_base);
    // 303 is the redirect a successful sign-in answers with; the requests that follow rely on the
    // session it set.
    QCOMPARE(browser.signIn(mac, key), 303);
    const servicetest::Page list = browser.get(QStringLiteral("/mylist"));
    QCOMPARE(list.status, 200);
    QVERIFY(list.body.contains(mac.toUtf8()));
    // The form token comes from the list page just fetched; 303 again marks success, and the list
    // page then names the playlist.
    const servicetest::Page added =
        browser.post(QStringLiteral("/mylist/add"), {{"csrf", list.csrf()},
                                                     {"name", "My provider"},
                                                     {"server", m_provider.baseUrl()},
                                                     {"username", m_provider.login().username},
                                                     {"password", m_provider.login().password}});
    QCOMPARE(added.status, 303);
    QVERIFY(browser.get(QStringLiteral("/mylist")).body.contains("My provider"));

    // Next start: the playlist is listed, chosen and opened (the provider's login), and the
    // home screen follows.
    const qsizetype before = m_provider.requests().size();
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), env);
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              60000);
    const QString core = program.boxDir() + QStringLiteral("core.box");
    const QJsonArray playlists =
        QJsonDocument::fromJson(
            storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("playlists")))
            .array();
    QCOMPARE(playlists.size(), 1);
    QCOMPARE(playlists[0].toObject().value(QLatin1String("name")).toString(),
             QStringLiteral("My provider"));
    // The stored url is the provider's playlist address, not the bare server address entered on
    // the page.
    QCOMPARE(playlists[0].toObject().value(QLatin1String("url")).toString(),
             m_provider.playlistAddress());
    // The recent playlist is the one opened, stored as its id in decimal text.
    QCOMPARE(storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("recent-playlist-id")),
             QByteArray::number(playlists[0].toObject().value(QLatin1String("id")).toInteger()));
    bool loggedIn = false;
    // Any request after `before` to player_api.php carrying the page's password counts as the
    // login; requests() is read on each pass.
    for (qsizetype i = before; i < m_provider.requests().size(); ++i)
        loggedIn |= m_provider.requests()[i].path.endsWith(QLatin1String("/player_api.php")) &&
                    m_provider.requests()[i].queryValue(QStringLiteral("password")) ==
                        m_provider.login().password;
    QVERIFY(loggedIn);
    // The same device: the same address and key.
    QCOMPARE(QString::fromUtf8(
                 storedValue(QStringLiteral(BOX_TOOL_BIN), core, QStringLiteral("mac-address"))),
             mac);
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    // The display starts before the application, so that its failure reaches the test object,
    // which then skips rather than fails.
    TestServiceFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_flows.moc"
