// The program as a user starts it: the real executable on a private X server, against the
// playlist service and a provider on loopback. Screens are read from its diagnostic output.
#include "support/playlist_service_peer.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include "shared/config/app_config.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::PlaylistServicePeer;
using testsupport::XtreamProviderPeer;

namespace {

// The program with its own data, cache and configuration directories.
class ProgramRun {
public:
    // Gives each run a home of its own: data and cache directories under `home`, an env file
    // naming `baseUrl`, and XDG variables that send the data, cache and config lookups there, then
    // starts the program with no arguments.
    ProgramRun(const QString &home, const QString &baseUrl) {
        // mkpath creates what is missing and does nothing when the saved home is reused by the
        // second start.
        QDir(home).mkpath(QStringLiteral("data"));
        QDir(home).mkpath(QStringLiteral("cache"));
        const QString env = home + QStringLiteral("/.env");
        // Rewritten on every start, so the second start keeps the saved boxes but points at the
        // service as it is now.
        testsupport::writeFile(
            env,
            QStringLiteral("BASE_URL=%1\nAPP_VERSION=1.0.0\nTMDB_KEY=k\n").arg(baseUrl).toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_ENV"), env);
        environment.insert(QStringLiteral("QUORVEL_LOG"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        // The X platform, so the program draws on the X server whose settings the system
        // environment above passed on.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Killed at the end of each case; a leak report of a killed process says nothing.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(environment);
        // stderr is appended as it arrives, so log() grows while a QTRY loop spins the event loop;
        // connected to the process itself, the slot ends with it.
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(QUORVEL_BIN), {});
    }
    // A kill, not a close request: every case ends the program abruptly, then waits up to 5 s for
    // it to go.
    ~ProgramRun() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // True once the process has started, within 10 s; it says nothing about which screen is shown.
    bool started() { return m_process.waitForStarted(10000); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // A substring search over the whole log so far, so "screen HomeScreen" also matches "screen
    // HomeScreen shown".
    bool logged(const QByteArray &line) const { return m_log.contains(line); }
    const QByteArray &log() const { return m_log; }

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

class TestStartupFlow : public QObject {
    Q_OBJECT
public:
    explicit TestStartupFlow(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void firstStartReachesHome();
    // Needs the home that firstStartReachesHome saved; QtTest runs slots in declaration order, so
    // this order must stay.
    void secondStartWithServiceDownUsesSavedCopy();
    void serviceDownWithNothingSavedStaysOnSplash();

private:
    void useService(bool up);

    QString m_displayError;
    std::unique_ptr<PlaylistServicePeer> m_service;
    XtreamProviderPeer m_provider;
    QTemporaryDir m_savedHome; // kept from the first start for the second
};

void TestStartupFlow::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    const AppConfig &config = AppConfig::instance();
    // The peer uses the alphabet and path from the program's own configuration, so it is reached
    // at the path the program asks for.
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    QVERIFY(m_provider.listen());
    QVERIFY(m_savedHome.isValid());
}

// Sets what the following requests get: one English language and one unprotected playlist at the
// provider; with `up` false the answers are status 503 instead.
void TestStartupFlow::useService(bool up) {
    PlaylistServicePeer::Scenario scenario;
    scenario.languages = R"([{"code":"en","name":"English","words":{}}])";
    const QJsonArray urls{QJsonObject{{"id", 1},
                                      {"name", "Provider"},
                                      {"url", m_provider.playlistAddress()},
                                      {"is_protected", 0}}};
    scenario.urls = QJsonDocument(urls).toJson(QJsonDocument::Compact);
    if (!up) {
        scenario.failure = PlaylistServicePeer::Scenario::Failure::status;
        scenario.status = 503;
    }
    m_service->setScenario(scenario);
}

void TestStartupFlow::firstStartReachesHome() {
    useService(true);
    // The peer's request list spans all cases, so each case counts from its own starting size.
    const qsizetype asked = m_service->received().size();
    ProgramRun program(m_savedHome.path(), m_service->baseUrl());
    QVERIFY(program.started());
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("screen SplashScreen shown"), 20000);
    // The splash screen stays ten seconds while the catalogue loads.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    // Exactly one request to the service on a first start that succeeds.
    QCOMPARE(m_service->received().size() - asked, 1);
    QVERIFY(program.running());
}

void TestStartupFlow::secondStartWithServiceDownUsesSavedCopy() {
    useService(false);
    const qsizetype asked = m_service->received().size();
    ProgramRun program(m_savedHome.path(), m_service->baseUrl());
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    // The saved copy is used after the first failure, without retries.
    QCOMPARE(m_service->received().size() - asked, 1);
    // The failure toast's text never appears when the saved copy is used.
    QVERIFY(!program.logged("Failed to connect server"));
}

void TestStartupFlow::serviceDownWithNothingSavedStaysOnSplash() {
    useService(false);
    // A fresh empty home: nothing saved to fall back on.
    QTemporaryDir home;
    const qsizetype asked = m_service->received().size();
    ProgramRun program(home.path(), m_service->baseUrl());
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("toast: \"Failed to connect server\""),
                              program.log().constData(), 30000);
    // By the time the toast shows, exactly three requests have reached the service.
    QCOMPARE(m_service->received().size() - asked, 3);
    // Nothing further happens: no fourth request, no home screen, the program stays up.
    QTest::qWait(1500);
    QCOMPARE(m_service->received().size() - asked, 3);
    QVERIFY(program.logged("screen SplashScreen shown"));
    QVERIFY(!program.logged("screen HomeScreen"));
    QVERIFY(program.running());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    // 1280×720, the same size the service flow test uses.
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestStartupFlow test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_flow.moc"
