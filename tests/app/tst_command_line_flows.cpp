// The program's command line as a user meets it: the options that answer at once, the ones
// that change a run (seen on a private X server against a loopback playlist service), and one
// run per data directory.
#include "support/playlist_service_peer.h"
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include "build_settings.h"
#include "shared/config/app_config.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::PlaylistServicePeer;
using testsupport::ProgramRun;
using testsupport::runTool;

namespace {

// Result of a run that ended on its own. code stays -1 and both outputs stay empty when the run
// did not finish in time.
struct Finished {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A run that ends by itself (no window is needed for these).
Finished runToEnd(const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing DISPLAY keeps these runs off any X server, so the options under test must answer
    // without one.
    environment.remove(QStringLiteral("DISPLAY"));
    // Leak detection is switched off so that a sanitizer build adds no leak report to stderr,
    // which answersAtOnce requires to be empty on success.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_BIN), arguments);
    // A run still going after 20 seconds yields the default Finished with code -1, which fails
    // every expected code.
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Every file below `dir`, relative to it.
QStringList filesBelow(const QString &dir) {
    QStringList files;
    // Hidden files are listed and subdirectories are walked, so dot directories such as
    // configuration or cache are compared too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    return files;
}

} // namespace

class TestCommandLineFlows : public QObject {
    Q_OBJECT
public:
    // An empty displayError means the virtual X server is running; otherwise every flow needing a
    // window skips and reports this text.
    explicit TestCommandLineFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void answersAtOnce_data();
    void answersAtOnce();
    void envFileAndLog();
    void dataDirHoldsEverythingWritten();
    void fullScreen();
    void oneRunPerDataDirectory();

private:
    QString m_displayError;
    std::unique_ptr<PlaylistServicePeer> m_service;
};

void TestCommandLineFlows::initTestCase() {
    const AppConfig &config = AppConfig::instance();
    // One playlist service peer serves every test function. It is built from the same AppConfig
    // alphabet and path the program uses.
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    PlaylistServicePeer::Scenario scenario;
    // The scenario offers one English language and one unprotected playlist entry, which is what a
    // started program stores as its playlists.
    scenario.languages = R"([{"code":"en","name":"English","words":{}}])";
    scenario.urls = QJsonDocument(QJsonArray{QJsonObject{{"id", 1},
                                                         {"name", "List"},
                                                         {"url", "http://127.0.0.1:9/list.m3u"},
                                                         {"is_protected", 0}}})
                        .toJson(QJsonDocument::Compact);
    m_service->setScenario(scenario);
}

void TestCommandLineFlows::answersAtOnce_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // Each row gives the arguments, the exit code, and text that stdout and stderr must contain.
    // An empty expectation matches any output, because every byte array contains the empty one.
    const QByteArray version = QByteArray("quorvel ") + build_settings::version + '\n';
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
    // The usage line names the program as people type it, not a placeholder.
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QByteArray("Usage: quorvel [options]\n") << QByteArray();
    // For -h only one option line is checked, so the rest of the help text may change freely.
    QTest::newRow("-h lists the options")
        << QStringList{"-h"} << 0 << QByteArray("--data-dir <DIR>") << QByteArray();
    // Usage errors end with code 2 and name the offending word on stderr.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                    << QByteArray("Unknown option 'frobnicate'");
    QTest::newRow("option without its value")
        << QStringList{"--env"} << 2 << QByteArray() << QByteArray("Missing value after '--env'");
    QTest::newRow("stray argument") << QStringList{"movie.mkv"} << 2 << QByteArray()
                                    << QByteArray("Unexpected argument 'movie.mkv'");
}

void TestCommandLineFlows::answersAtOnce() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Finished run = runToEnd(arguments);
    QCOMPARE(run.code, code);
    QVERIFY2(run.out.contains(out), run.out.constData());
    QVERIFY2(run.err.contains(err), run.err.constData());
    // A successful answer must write nothing at all to stderr.
    if (code == 0)
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    else
        QVERIFY2(run.err.contains("--help"), run.err.constData()); // says where to look
}

// --env names the configuration (no QUORVEL_ENV); --log prints diagnostics (no QUORVEL_LOG).
void TestCommandLineFlows::envFileAndLog() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    QTemporaryDir home;
    const QString env = ProgramRun::writeEnv(home.path(), m_service->baseUrl());
    // The service peer is shared across tests, so each run below is judged by how its request
    // count grows beyond this snapshot.
    const qsizetype asked = m_service->received().size();
    {
        ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), QString(),
                           {QStringLiteral("--env"), env, QStringLiteral("--log")}, false);
        QVERIFY(program.started());
        QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen SplashScreen shown"),
                                  program.log().constData(), 30000);
        // A new request to the service shows that the run used the configuration named by --env.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->received().size() > asked, 20000);
    }
    {
        // Without --log the program is silent.
        ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), QString(),
                           {QStringLiteral("--env"), env}, false);
        QVERIFY(program.started());
        // The first run added at least one request, so only a count above asked + 1 is taken as
        // this second run reaching the service too.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->received().size() > asked + 1, 30000);
        // The half-second pause gives any late log line time to appear before checking that none
        // did.
        QTest::qWait(500);
        QVERIFY2(!program.logged("screen"), program.log().constData());
    }
}

// With --data-dir nothing lands in the user's data, cache or state directories.
void TestCommandLineFlows::dataDirHoldsEverythingWritten() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    QTemporaryDir home, dataDir;
    const QString env = ProgramRun::writeEnv(home.path(), m_service->baseUrl());
    // This listing already includes the .env file written just above, so only files the program
    // adds will change it.
    const QStringList before = filesBelow(home.path());
    {
        ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), env,
                           {QStringLiteral("--data-dir"), dataDir.path()});
        QVERIFY(program.started());
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(dataDir.filePath("localData/core.box")),
                                  program.log().constData(), 30000);
        // Waiting for non-empty stored playlists makes sure the run has written its data before
        // the scope ends.
        QTRY_VERIFY2_WITH_TIMEOUT(!testsupport::storedValue(QStringLiteral(BOX_TOOL_BIN),
                                                            dataDir.filePath("localData/core.box"),
                                                            QStringLiteral("playlists"))
                                       .isEmpty(),
                                  program.log().constData(), 30000);
    }
    // Any file the program creates under home, whether configuration, cache or state, makes the
    // two listings differ.
    QCOMPARE(filesBelow(home.path()), before);
}

void TestCommandLineFlows::fullScreen() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    // Full screen is the window manager's to grant.
    testsupport::WindowManager manager;
    QVERIFY2(manager.start(), qPrintable(manager.error()));
    QTemporaryDir home;
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(),
                       ProgramRun::writeEnv(home.path(), m_service->baseUrl()),
                       {QStringLiteral("--fullscreen")});
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen SplashScreen shown"),
                              program.log().constData(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!program.window().isEmpty(), 10000);
    // The screen is 1280 x 800; the window covers it.
    QTRY_VERIFY_WITH_TIMEOUT(
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("getwindowgeometry"), QString::fromLatin1(program.window())})
            .contains("Geometry: 1280x800"),
        10000);
}

// A second start on the same data raises the first and ends with 0; on other data it runs.
void TestCommandLineFlows::oneRunPerDataDirectory() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    QTemporaryDir home, other;
    const QString env = ProgramRun::writeEnv(home.path(), m_service->baseUrl());
    // The first and second runs share one home and so share one data directory.
    ProgramRun first(QStringLiteral(QUORVEL_BIN), home.path(), env);
    QVERIFY(first.started());
    QTRY_VERIFY2_WITH_TIMEOUT(first.logged("screen SplashScreen shown"), first.log().constData(),
                              30000);

    ProgramRun second(QStringLiteral(QUORVEL_BIN), home.path(), env);
    QVERIFY(second.started());
    // The second start must end by itself within 20 seconds; if it does not, its log is shown.
    QVERIFY2(second.waitForExit(20000), second.log().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.logged("screen SplashScreen"), second.log().constData());
    // The first run logs that it raised its window, which is how the second start's hand-over is
    // seen.
    QTRY_VERIFY2_WITH_TIMEOUT(first.logged("window raised for another start"),
                              first.log().constData(), 10000);
    QVERIFY(first.running());

    // A third run with its own home is not turned away, so the one-run limit applies per data
    // directory.
    ProgramRun third(QStringLiteral(QUORVEL_BIN), other.path(),
                     ProgramRun::writeEnv(other.path(), m_service->baseUrl()));
    QVERIFY(third.started());
    QTRY_VERIFY2_WITH_TIMEOUT(third.logged("screen SplashScreen shown"), third.log().constData(),
                              30000);
    QVERIFY(third.running());
}

int main(int argc, char **argv) {
    // If the virtual display fails to start, its error is handed to the test object, so flows
    // needing a window skip instead of failing.
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 800));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestCommandLineFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_command_line_flows.moc"
