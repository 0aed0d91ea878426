// The program as a user runs it: the real executable on a private X server, against the
// playlist service and a provider on loopback, driven with xdotool. Screens, dialogs and toasts
// are read from its diagnostic output.
#include "support/playlist_service_peer.h"
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include "shared/config/app_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/file.h>

using testsupport::PlaylistServicePeer;
using testsupport::XtreamProviderPeer;

// The provider's movie list.
const QByteArray kMovies =
    R"([{"num":1,"name":"A Film","stream_id":7,"category_id":"1","added":"1700000000",)"
    R"("container_extension":"mp4","rating":"7.5","stream_icon":""}])";

using testsupport::DemoServer;
using testsupport::litSamples;
using testsupport::ProgramRun;
using testsupport::runTool;
using testsupport::screenShot;

class TestProgramFlows : public QObject {
    Q_OBJECT
public:
    explicit TestProgramFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void firstStartReachesHome();
    void secondStartWithServiceDownUsesSavedCopy();
    void serviceDownWithNothingSavedStaysOnSplash();
    void watchNowThenAnotherPlaylist();
    void hoveredButtonLeavesEnterToTheScreenThenEscapeEnterQuits();
    void closeButtonOnHomeAsksThenYesQuits();
    void closeButtonOnSplashEndsTheProgram();
    void playlistBoxInUseOffersThePlaylistScreen();

private:
    void useService(bool up);
    // The program at its home screen, with its data under `home`.
    std::unique_ptr<ProgramRun> startAtHome(const QString &home);

    QString m_displayError;
    std::unique_ptr<PlaylistServicePeer> m_service;
    XtreamProviderPeer m_provider;
    QTemporaryDir m_savedHome; // kept from the first start for the second
};

void TestProgramFlows::initTestCase() {
    QString missing = m_displayError;
    if (const QStringList tools = testsupport::missingGuiTools(); !tools.isEmpty())
        missing += (missing.isEmpty() ? "" : "; ") + tools.join(", ") + " not found";
    if (!missing.isEmpty()) {
        if (testsupport::guiTestsMaySkip())
            QSKIP(qPrintable("QUORVEL_SKIP_GUI_TESTS=1: " + missing));
        QFAIL(qPrintable(testsupport::guiTestsMissing(missing)));
    }
    const AppConfig &config = AppConfig::instance();
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    QVERIFY(m_provider.listen());
    m_provider.setAction(QStringLiteral("get_vod_streams"), testsupport::HttpReply::json(kMovies));
    QVERIFY(m_savedHome.isValid());
}

void TestProgramFlows::useService(bool up) {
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

void TestProgramFlows::firstStartReachesHome() {
    useService(true);
    const qsizetype asked = m_service->received().size();
    ProgramRun program(QStringLiteral(QUORVEL_BIN), m_savedHome.path(),
                       ProgramRun::writeEnv(m_savedHome.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("screen SplashScreen shown"), 20000);
    // The splash screen stays while the catalogue loads.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    QCOMPARE(m_service->received().size() - asked, 1);
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());

    // What the next start needs is saved: the device and its playlists in the core box, the
    // catalogue in the playlist's box.
    const QString boxes = m_savedHome.path() + QStringLiteral("/data/quorvel/localData/");
    const auto stored = [&](const QString &box, const QString &key) {
        return runTool(QStringLiteral(BOX_TOOL_BIN), {QStringLiteral("get"), boxes + box, key})
            .trimmed();
    };
    const QString core = QStringLiteral("core.box");
    QVERIFY(!stored(core, QStringLiteral("device-id")).isEmpty());
    QCOMPARE(stored(core, QStringLiteral("mac-address")), QByteArray("5a:1f:00:3c:9e:21"));
    QCOMPARE(stored(core, QStringLiteral("device-key")), QByteArray("483920"));
    QVERIFY(stored(core, QStringLiteral("playlists")).contains(m_provider.baseUrl().toUtf8()));
    QVERIFY(stored(core, QStringLiteral("languages")).contains("\"en\""));
    QCOMPARE(stored(core, QStringLiteral("recent-playlist-id")), QByteArray("1"));
    QTRY_COMPARE_WITH_TIMEOUT(
        stored(QStringLiteral("quorvel-1.box"), QStringLiteral("saved-movies")), kMovies, 5000);
}

void TestProgramFlows::secondStartWithServiceDownUsesSavedCopy() {
    useService(false);
    const qsizetype asked = m_service->received().size();
    ProgramRun program(QStringLiteral(QUORVEL_BIN), m_savedHome.path(),
                       ProgramRun::writeEnv(m_savedHome.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    // The saved copy is used after the first failure, without retries.
    QCOMPARE(m_service->received().size() - asked, 1);
    QVERIFY(!program.logged("Failed to connect server"));
}

void TestProgramFlows::serviceDownWithNothingSavedStaysOnSplash() {
    useService(false);
    QTemporaryDir home;
    const qsizetype asked = m_service->received().size();
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(),
                       ProgramRun::writeEnv(home.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("toast: \"Failed to connect server\""),
                              program.log().constData(), 30000);
    QCOMPARE(m_service->received().size() - asked, 3);
    // Nothing further happens: no fourth request, no home screen, the program stays up.
    QTest::qWait(1500);
    QCOMPARE(m_service->received().size() - asked, 3);
    QVERIFY(program.logged("screen SplashScreen shown"));
    QVERIFY(!program.logged("screen HomeScreen"));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

void TestProgramFlows::watchNowThenAnotherPlaylist() {
    QTemporaryDir home;
    const QString env = home.path() + QStringLiteral("/.env");
    DemoServer server(QStringLiteral(DEMO_SERVER_BIN), env);
    QVERIFY(server.waitReady());
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), env);
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);

    QVERIFY(!program.window().isEmpty());
    // "Watch Now" sits at the featured cover's lower left.
    program.click(118, 237);
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen PlayerScreen shown"),
                              program.log().constData(), 20000);

    // The picture is drawn and moves on (the position and the subtitles change); the kept
    // progress below shows the position advanced.
    QTest::qWait(3000);
    QImage first;
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(first = screenShot()) > 100,
                              "the player shows a black screen", 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(screenShot() != first, "the picture does not change", 30000);

    program.key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("dialog: \"Stop Playback?\""), 10000);
    // YES has the focus.
    program.key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(program.log().count("screen HomeScreen shown"), 2, 10000);

    // The movie (id 1001, 30 s long) was left part-way: its progress is kept.
    const QString box = home.path() + QStringLiteral("/data/quorvel/localData/quorvel-1.box");
    QByteArray entry;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(entry = runTool(QStringLiteral(BOX_TOOL_BIN),
                          {QStringLiteral("get"), box, QStringLiteral("continue-watch-movies")})
                      .trimmed())
             .isEmpty(),
        5000);
    QVERIFY2(entry.startsWith("1001-"), entry.constData());
    const double progress = entry.mid(5).toDouble();
    QVERIFY2(progress >= 0.05 && progress <= 0.99, entry.constData());

    // "Change Playlist", then the other playlist: the flow starts again at the splash screen
    // and opens the home screen of the M3U playlist.
    program.click(1150, 345);
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("screen PlaylistScreen shown"), 10000);
    program.click(455, 170);
    QTRY_COMPARE_WITH_TIMEOUT(program.log().count("screen SplashScreen shown"), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(program.log().count("screen HomeScreen shown"), 3, 40000);
    QCOMPARE(runTool(QStringLiteral(BOX_TOOL_BIN),
                     {QStringLiteral("get"),
                      home.path() + QStringLiteral("/data/quorvel/localData/core.box"),
                      QStringLiteral("recent-playlist-id")})
                 .trimmed(),
             QByteArray("2"));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

std::unique_ptr<ProgramRun> TestProgramFlows::startAtHome(const QString &home) {
    useService(true);
    auto program = std::make_unique<ProgramRun>(QStringLiteral(QUORVEL_BIN), home,
                                                ProgramRun::writeEnv(home, m_service->baseUrl()));
    if (!program->started())
        return nullptr;
    // A bound, not a wait: a loaded machine takes its time.
    if (!QTest::qWaitFor([&] { return program->logged("frame HomeScreen"); }, 120000)) {
        qWarning("%s", program->log().constData());
        return nullptr;
    }
    return program;
}

void TestProgramFlows::hoveredButtonLeavesEnterToTheScreenThenEscapeEnterQuits() {
    QTemporaryDir home;
    const auto program = startAtHome(home.path());
    QVERIFY(program);
    QVERIFY(!program->window().isEmpty());

    // The pointer rests on the reload button, which then has the keyboard focus; Enter is the
    // screen's (nothing is selected), so the catalogue is not reloaded.
    program->moveTo(1012, 36);
    QTest::qWait(400);
    program->key(QStringLiteral("Return"));
    QTest::qWait(1500);
    QCOMPARE(program->count("screen SplashScreen shown"), 1);
    QVERIFY(program->running());

    // Escape asks; Enter answers YES, and the program ends by itself with 0.
    program->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(program->logged("dialog: \"Exit\""), 10000);
    program->key(QStringLiteral("Return"));
    QVERIFY2(program->waitForExit(20000), "the program goes on running after YES");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QVERIFY2(!program->scriptErrors(), program->log().constData());
    // Everything it had written is in its boxes.
    const QByteArray check = runTool(QStringLiteral(BOX_TOOL_BIN),
                                     {QStringLiteral("check"), program->boxDir() + "core.box"});
    QVERIFY2(check.contains("torn tail: none"), check.constData());
}

void TestProgramFlows::closeButtonOnHomeAsksThenYesQuits() {
    testsupport::WindowManager manager;
    QVERIFY2(manager.start(), qPrintable(manager.error()));
    QTemporaryDir home;
    const auto program = startAtHome(home.path());
    QVERIFY(program);
    // The window's close button opens the exit dialog; the window stays. NO keeps it all.
    program->clickCloseButton();
    QTRY_VERIFY_WITH_TIMEOUT(program->logged("dialog: \"Exit\""), 10000);
    QTest::qWait(500);
    QVERIFY(program->running());
    program->key(QStringLiteral("Right"));
    program->key(QStringLiteral("Return"));
    QTest::qWait(1000);
    QVERIFY(program->running());
    // Alt+F4 asks the same; YES (the first choice) ends the program with 0.
    program->requestClose();
    QTRY_COMPARE_WITH_TIMEOUT(program->count("dialog: \"Exit\""), 2, 10000);
    program->key(QStringLiteral("Return"));
    QVERIFY2(program->waitForExit(20000), "the program goes on running after YES");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

void TestProgramFlows::closeButtonOnSplashEndsTheProgram() {
    testsupport::WindowManager manager;
    QVERIFY2(manager.start(), qPrintable(manager.error()));
    // The service is down and nothing is saved: the splash screen stays for good.
    useService(false);
    QTemporaryDir home;
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(),
                       ProgramRun::writeEnv(home.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    // A bound, not a wait: a loaded machine takes its time.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("toast: \"Failed to connect server\""),
                              program.log().constData(), 120000);
    QVERIFY(!program.window().isEmpty());
    // The close button works there: no dialog, the program ends with 0.
    program.clickCloseButton();
    QVERIFY2(program.waitForExit(20000), "the window did not close on the splash screen");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!program.logged("dialog:"));
}

void TestProgramFlows::playlistBoxInUseOffersThePlaylistScreen() {
    // The saved home of the first start, whose playlist box another program holds.
    const QString lockPath = m_savedHome.path() + QStringLiteral("/data/quorvel/localData/") +
                             QStringLiteral("quorvel-1.lock");
    QFile lockFile(lockPath);
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(lockFile.handle(), LOCK_EX | LOCK_NB), 0);
    useService(true);
    ProgramRun program(QStringLiteral(QUORVEL_BIN), m_savedHome.path(),
                       ProgramRun::writeEnv(m_savedHome.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    // The reason as a toast, and the playlist screen to choose another.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("toast: \"Cannot open the playlist: "),
                              program.log().constData(), 30000);
    QVERIFY2(program.logged("in use by another process"), program.log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("screen PlaylistScreen shown"), 10000);
    QTest::qWait(500);
    QVERIFY(!program.logged("screen HomeScreen"));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    // Larger than the window, so that a window manager's frame fits on the screen too.
    display.start(QSize(1600, 900));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestProgramFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_flows.moc"
