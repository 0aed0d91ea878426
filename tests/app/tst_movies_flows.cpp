// Movies, series and search as a user goes through them: the real program on a private X
// server against the demo server, driven with xdotool; screens, dialogs and the details read
// from its diagnostic output, what was played from its boxes.
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::DemoServer;
using testsupport::litSamples;
using testsupport::ProgramRun;
using testsupport::runTool;
using testsupport::screenShot;
using testsupport::storedValue;

namespace {
// Generous bounds: the machine running these may be busy with other builds. Waits end as soon
// as what they wait for happens.
constexpr int kStart = 120000; // to the home screen: the ten-second splash and the catalogue
constexpr int kStep = 30000;   // a screen change, a dialog, a reply
} // namespace

class TestMoviesFlows : public QObject {
    Q_OBJECT
public:
    explicit TestMoviesFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void movieFromTheBrowserPlaysAndItsCastFindsIt();
    void seriesEpisodeOfTheSecondSeasonPlays();
    void searchOpensAChannelAndAnAdultMovieAsksForThePin();

private:
    // The program at its home screen, the pointer resting where it selects nothing.
    void startAtHome(const QString &home, std::unique_ptr<ProgramRun> &program);
    // From the home screen: the menu entry `index` (0 Live TV … 4 Search), clicked.
    void openMenu(ProgramRun &program, int index);
    // Waits until `screen` has taken the keys for the `times`-th time: keys pressed while a
    // page is still sliding in would reach the page below it.
    static bool awaitKeys(ProgramRun &program, const char *screen, qsizetype times = 1);
    // Plays a few seconds, then leaves the player through its question.
    void playThenLeave(ProgramRun &program, qsizetype detailShown);

    QString m_displayError;
    QTemporaryDir m_home;
    std::unique_ptr<DemoServer> m_server;
    QString m_env;
};

void TestMoviesFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    QVERIFY(m_home.isValid());
    m_env = m_home.filePath(".env");
    m_server = std::make_unique<DemoServer>(QStringLiteral(DEMO_SERVER_BIN), m_env);
    // The server makes its media with ffmpeg first: slow on a busy machine.
    QVERIFY(m_server->waitReady(240000));
}

void TestMoviesFlows::startAtHome(const QString &home, std::unique_ptr<ProgramRun> &program) {
    program = std::make_unique<ProgramRun>(QStringLiteral(QUORVEL_BIN), home, m_env);
    QVERIFY(program->started());
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen HomeScreen shown"),
                              program->log().constData(), kStart);
    QVERIFY(!program->window().isEmpty());
    // A click where nothing is gives the window the keyboard, as a user's first click would;
    // a bare X server gives no window the focus by itself. Keys sent before the window has
    // taken it would be lost.
    program->click(640, 30);
    QTRY_COMPARE_WITH_TIMEOUT(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed(),
        program->window(), kStep);
}

bool TestMoviesFlows::awaitKeys(ProgramRun &program, const char *screen, qsizetype times) {
    const QByteArray line = QByteArray("screen ") + screen + " active";
    return QTest::qWaitFor([&] { return program.count(line) >= times; }, kStep);
}

void TestMoviesFlows::openMenu(ProgramRun &program, int index) {
    // A click on the entry: the same key pressed twice in a row can arrive with one time stamp
    // on a busy X server and then counts as a held key, which the screens ignore.
    program.click(125 + index * 205, 345);
    program.moveTo(640, 30); // off the page that opens, so hovering selects nothing there
}

void TestMoviesFlows::playThenLeave(ProgramRun &program, qsizetype detailShown) {
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen PlayerScreen shown"),
                              program.log().constData(), kStep);
    QTest::qWait(3000);
    QImage first;
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(first = screenShot()) > 100,
                              "the player shows a black screen", 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(screenShot() != first, "the picture does not change", 30000);
    program.key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("dialog: \"Stop Playback?\""), kStep);
    program.key("Return"); // YES
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen ContentDetailScreen shown"), detailShown + 1,
                              kStep);
}

void TestMoviesFlows::movieFromTheBrowserPlaysAndItsCastFindsIt() {
    QTemporaryDir home;
    std::unique_ptr<ProgramRun> program;
    startAtHome(home.path(), program);
    if (QTest::currentTestFailed())
        return;
    openMenu(*program, 1);
    QVERIFY2(awaitKeys(*program, "ContentScreen"), program->log().constData());
    program->key("Tab");    // the first tile of "All": The Long Road
    program->key("Return"); // its page
    QVERIFY2(awaitKeys(*program, "ContentDetailScreen"), program->log().constData());
    // Its cast comes from the movie database of the demo server.
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("details: 3 cast, 0 seasons"),
                              program->log().constData(), kStep);
    program->key("Return"); // Watch Now
    playThenLeave(*program, 1);

    // The provider was asked for this movie and it played part-way: its progress is kept.
    const QString box = program->boxDir() + "quorvel-1.box";
    QByteArray entry;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(entry = storedValue(QStringLiteral(BOX_TOOL_BIN), box, "continue-watch-movies"))
             .isEmpty(),
        kStep);
    QVERIFY2(entry.startsWith("1001-"), entry.constData());

    // The first of the cast, the movies that person played in, and "Find Movie" with the
    // first of them, which the catalogue has.
    QVERIFY2(awaitKeys(*program, "ContentDetailScreen", 2), program->log().constData());
    program->key("Down");
    program->key("Return");
    QVERIFY2(awaitKeys(*program, "CastMoviesScreen"), program->log().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("cast movies: 7"), program->log().constData(), kStep);
    program->key("Return");
    QVERIFY2(awaitKeys(*program, "SearchScreen"), program->log().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("search \"The Long Road\": 0 channels, 1 movies"),
                              program->log().constData(), kStep);
    // Back through the pages to the grid, whose search field starts empty again.
    program->key("Escape");
    QVERIFY2(awaitKeys(*program, "CastMoviesScreen", 2), program->log().constData());
    program->key("Escape");
    QVERIFY2(awaitKeys(*program, "ContentDetailScreen", 3), program->log().constData());
    program->key("Escape");
    QVERIFY2(awaitKeys(*program, "ContentScreen", 2), program->log().constData());
    QVERIFY2(!program->scriptErrors(), program->log().constData());
    QVERIFY(program->running());
}

void TestMoviesFlows::seriesEpisodeOfTheSecondSeasonPlays() {
    QTemporaryDir home;
    std::unique_ptr<ProgramRun> program;
    startAtHome(home.path(), program);
    if (QTest::currentTestFailed())
        return;
    openMenu(*program, 2);
    QVERIFY2(awaitKeys(*program, "ContentScreen"), program->log().constData());
    program->key("Tab"); // The Quiet Valley
    program->key("Return");
    QVERIFY2(awaitKeys(*program, "ContentDetailScreen"), program->log().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("details: 0 cast, 2 seasons"),
                              program->log().constData(), kStep);
    // Each selection reaches the episodes state before the next key reads it.
    program->key("Right"); // the second season
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("episodes: season 1, episode -1"),
                              program->log().constData(), kStep);
    program->key("Down"); // its first episode
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("episodes: season 1, episode 0"),
                              program->log().constData(), kStep);
    program->key("Return"); // plays it
    playThenLeave(*program, 1);
    const QString box = program->boxDir() + "quorvel-1.box";
    QByteArray entry;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(entry = storedValue(QStringLiteral(BOX_TOOL_BIN), box, "continue-watch-episods"))
             .isEmpty(),
        kStep);
    QVERIFY2(entry.startsWith("501:50121-"), entry.constData());
    // Leaving the series page returns to the grid.
    QVERIFY2(awaitKeys(*program, "ContentDetailScreen", 2), program->log().constData());
    program->key("Escape");
    QVERIFY2(awaitKeys(*program, "ContentScreen", 2), program->log().constData());
    QVERIFY2(!program->scriptErrors(), program->log().constData());
}

void TestMoviesFlows::searchOpensAChannelAndAnAdultMovieAsksForThePin() {
    QTemporaryDir home;
    std::unique_ptr<ProgramRun> program;
    startAtHome(home.path(), program);
    if (QTest::currentTestFailed())
        return;
    openMenu(*program, 4);
    QVERIFY2(awaitKeys(*program, "SearchScreen"), program->log().constData());
    program->click(300, 41); // the search field
    program->key("a");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("search \"a\":"), program->log().constData(), kStep);
    program->key("Down"); // the first channel holding an "a": Sport Arena
    program->key("Return");
    // The channels screen opens on it (or, in a build without it, is asked for).
    QTRY_VERIFY2_WITH_TIMEOUT(
        program->logged("screen ChannelsScreen shown") ||
            program->logged("screen \"ChannelsScreen\" is not part of this build"),
        program->log().constData(), kStep);
    // Escape leaves the channels screen for the home screen, closing the search below it (in a
    // build without channels screen the search screen stayed on top and Escape closes it). The
    // channels screen takes keys once it is on top: a press before that is repeated.
    const qsizetype homeActive = program->count("screen HomeScreen active");
    const auto backHome = [&] { return program->count("screen HomeScreen active") > homeActive; };
    for (int presses = 0; presses < 3 && !backHome(); ++presses) {
        program->key("Escape");
        if (QTest::qWaitFor(backHome, 10000))
            break;
    }
    QVERIFY2(awaitKeys(*program, "HomeScreen", homeActive + 1), program->log().constData());
    QVERIFY(!program->logged("dialog: \"Exit\""));

    // A movie of "XXX Cinema" found by its title asks for the PIN first.
    openMenu(*program, 4);
    QVERIFY2(awaitKeys(*program, "SearchScreen", 2), program->log().constData());
    // Keys sent before the field has the keyboard are lost: the first letter is typed again
    // until the search reads it.
    bool firstLetter = false;
    for (int tries = 0; tries < 3 && !firstLetter; ++tries) {
        program->click(300, 41);
        program->key("m");
        firstLetter = QTest::qWaitFor([&] { return program->logged("search \"m\":"); }, 10000);
    }
    QVERIFY2(firstLetter, program->log().right(3000).constData());
    for (const char *letter : {"i", "d", "n", "i", "g", "h", "t"})
        program->key(letter);
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("search \"midnight\": 0 channels, 1 movies"),
                              program->log().right(3000).constData(), kStep);
    const qsizetype channelRow = program->count("search selection: ChannelRow 0");
    program->key("Down"); // the channel row, empty
    QTRY_VERIFY2_WITH_TIMEOUT(program->count("search selection: ChannelRow 0") > channelRow,
                              program->log().constData(), kStep);
    program->key("Down"); // the movie row: Midnight Club
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("search selection: MovieRow 0"),
                              program->log().constData(), kStep);
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("dialog: \"PARENTAL CONTROL\""),
                              program->log().constData(), kStep);
    QTest::qWait(500);
    QVERIFY(!program->logged("screen ContentDetailScreen shown"));
    for (const char *digit : {"5", "8", "3", "1"})
        program->key(digit);
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen ContentDetailScreen shown"),
                              program->log().constData(), kStep);
    QVERIFY2(!program->scriptErrors(), program->log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    // The three flows and the demo server's start take minutes on a busy machine.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "580000");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestMoviesFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_movies_flows.moc"
