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
using testsupport::screenShot;
using testsupport::storedValue;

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
    std::unique_ptr<ProgramRun> startAtHome(const QString &home);
    // From the home screen: the menu entry `index` (0 Live TV … 4 Search).
    void openMenu(ProgramRun &program, int index);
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
    QVERIFY(m_server->waitReady());
}

std::unique_ptr<ProgramRun> TestMoviesFlows::startAtHome(const QString &home) {
    auto program = std::make_unique<ProgramRun>(QStringLiteral(QUORVEL_BIN), home, m_env);
    if (!program->started())
        return nullptr;
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen HomeScreen shown"),
                              program->log().constData(), 40000);
    if (program->window().isEmpty())
        return nullptr;
    program->moveTo(640, 30);
    return program;
}

void TestMoviesFlows::openMenu(ProgramRun &program, int index) {
    program.key("Down"); // the first menu entry
    for (int i = 0; i < index; ++i)
        program.key("Right");
    program.key("Return");
}

void TestMoviesFlows::playThenLeave(ProgramRun &program, qsizetype detailShown) {
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen PlayerScreen shown"),
                              program.log().constData(), 20000);
    QTest::qWait(3000);
    QImage first;
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(first = screenShot()) > 100,
                              "the player shows a black screen", 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(screenShot() != first, "the picture does not change", 30000);
    program.key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("dialog: \"Stop Playback?\""), 10000);
    program.key("Return"); // YES
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen ContentDetailScreen shown"), detailShown + 1,
                              10000);
}

void TestMoviesFlows::movieFromTheBrowserPlaysAndItsCastFindsIt() {
    QTemporaryDir home;
    auto program = startAtHome(home.path());
    QVERIFY(program);
    openMenu(*program, 1);
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen ContentScreen shown"),
                              program->log().constData(), 10000);
    program->key("Tab");    // the first tile of "All": The Long Road
    program->key("Return"); // its page
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen ContentDetailScreen shown"),
                              program->log().constData(), 10000);
    // Its cast comes from the movie database of the demo server.
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("details: 3 cast, 0 seasons"),
                              program->log().constData(), 10000);
    program->key("Return"); // Watch Now
    playThenLeave(*program, 1);

    // The provider was asked for this movie and it played part-way: its progress is kept.
    const QString box = program->boxDir() + "quorvel-1.box";
    QByteArray entry;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(entry = storedValue(QStringLiteral(BOX_TOOL_BIN), box, "continue-watch-movies"))
             .isEmpty(),
        5000);
    QVERIFY2(entry.startsWith("1001-"), entry.constData());

    // The first of the cast, the movies that person played in, and "Find Movie".
    program->key("Down");
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen CastMoviesScreen shown"),
                              program->log().constData(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("cast movies: 7"), program->log().constData(), 10000);
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen SearchScreen shown"),
                              program->log().constData(), 10000);
    QVERIFY2(!program->scriptErrors(), program->log().constData());
    QVERIFY(program->running());
}

void TestMoviesFlows::seriesEpisodeOfTheSecondSeasonPlays() {
    QTemporaryDir home;
    auto program = startAtHome(home.path());
    QVERIFY(program);
    openMenu(*program, 2);
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen ContentScreen shown"),
                              program->log().constData(), 10000);
    program->key("Tab"); // The Quiet Valley
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("details: 0 cast, 2 seasons"),
                              program->log().constData(), 10000);
    program->key("Right");  // the second season
    program->key("Down");   // its first episode
    program->key("Return"); // plays it
    playThenLeave(*program, 1);
    const QString box = program->boxDir() + "quorvel-1.box";
    QByteArray entry;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(entry = storedValue(QStringLiteral(BOX_TOOL_BIN), box, "continue-watch-episods"))
             .isEmpty(),
        5000);
    QVERIFY2(entry.startsWith("501:50121-"), entry.constData());
    // Leaving the series page returns to the grid.
    program->key("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(program->count("screen ContentScreen shown"), 2, 10000);
    QVERIFY2(!program->scriptErrors(), program->log().constData());
}

void TestMoviesFlows::searchOpensAChannelAndAnAdultMovieAsksForThePin() {
    QTemporaryDir home;
    auto program = startAtHome(home.path());
    QVERIFY(program);
    openMenu(*program, 4);
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen SearchScreen shown"),
                              program->log().constData(), 10000);
    program->click(300, 41); // the search field
    program->key("a");
    program->moveTo(1200, 30);
    program->key("Down"); // the first channel holding an "a": Sport Arena
    program->key("Return");
    // The channels screen opens on it (or, in a build without it, is asked for).
    QTRY_VERIFY2_WITH_TIMEOUT(
        program->logged("screen ChannelsScreen shown") ||
            program->logged("screen \"ChannelsScreen\" is not part of this build"),
        program->log().constData(), 10000);
    if (program->logged("screen ChannelsScreen shown")) {
        program->key("Escape");
        program->key("Escape");
    }
    program->key("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(program->count("screen HomeScreen shown"), 2, 10000);

    // A movie of "XXX Cinema" found by its title asks for the PIN first.
    openMenu(*program, 4);
    QTRY_COMPARE_WITH_TIMEOUT(program->count("screen SearchScreen shown"), 2, 10000);
    program->click(300, 41);
    for (const char *letter : {"m", "i", "d", "n", "i", "g", "h", "t"})
        program->key(letter);
    program->moveTo(1200, 30);
    program->key("Down"); // the channel row, empty
    program->key("Down"); // the movie row: Midnight Club
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("dialog: \"PARENT CONTROL\""),
                              program->log().constData(), 10000);
    QTest::qWait(500);
    QVERIFY(!program->logged("screen ContentDetailScreen shown"));
    for (const char *digit : {"5", "8", "3", "1"})
        program->key(digit);
    program->key("Return");
    QTRY_VERIFY2_WITH_TIMEOUT(program->logged("screen ContentDetailScreen shown"),
                              program->log().constData(), 10000);
    QVERIFY2(!program->scriptErrors(), program->log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestMoviesFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_movies_flows.moc"
