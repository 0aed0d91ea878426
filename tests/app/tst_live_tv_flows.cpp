// Live TV as a user meets it: the real program on a private X server against the demo server,
// driven with xdotool. The demo server writes down every request its provider receives, so the
// flows can tell which streams were asked for and when.
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using testsupport::DemoServer;
using testsupport::litSamples;
using testsupport::ProgramRun;
using testsupport::screenShot;

namespace {

const QByteArray kFirstLive = "/live/demo/demo/101.ts";
const QByteArray kThirdLive = "/live/demo/demo/103.ts";

// Share of lit sample points of a region of the screen.
double litShare(const QImage &image, const QRect &area) {
    int lit = 0, all = 0;
    for (int y = area.top(); y < area.bottom(); y += 12)
        for (int x = area.left(); x < area.right(); x += 12) {
            ++all;
            lit += qGray(image.pixel(x, y)) > 70;
        }
    return all ? double(lit) / all : 0;
}

// Share of sample points of a region that differ from the page colour.
double drawnShare(const QImage &image, const QRect &area) {
    const QColor page(0x2B, 0x01, 0x37);
    int drawn = 0, all = 0;
    for (int y = area.top(); y < area.bottom(); y += 6)
        for (int x = area.left(); x < area.right(); x += 6) {
            ++all;
            const QColor c = image.pixelColor(x, y);
            drawn += std::abs(c.red() - page.red()) + std::abs(c.green() - page.green()) +
                         std::abs(c.blue() - page.blue()) >
                     30;
        }
    return all ? double(drawn) / all : 0;
}

// Waits until the home screen is drawn (its menu), then clicks a blank spot so the window has
// the keyboard (there is no window manager to give it) and waits until it has.
void takeKeyboard(ProgramRun &program) {
    QTRY_VERIFY_WITH_TIMEOUT(drawnShare(screenShot(), QRect(30, 330, 1220, 110)) > 0.5, 30000);
    program.click(900, 200);
    QTRY_COMPARE_WITH_TIMEOUT(
        testsupport::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")})
            .trimmed(),
        program.window(), 10000);
}

// Home: the first menu entry, "Live TV", opens the channels screen.
void openLiveTv(ProgramRun &program) {
    program.key(QStringLiteral("Down"));
    program.key(QStringLiteral("Return"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen ChannelsScreen shown"),
                              program.log().constData(), 10000);
}

} // namespace

// The demo server, writing down its provider's requests, and the program using it, in a home
// directory of their own.
struct Session {
    QTemporaryDir home;
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<ProgramRun> program;
};

class TestLiveTvFlows : public QObject {
    Q_OBJECT
public:
    explicit TestLiveTvFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void liveTvZapsAndPlaysCatchUp();
    void catchUpChainPlaysAnArchivedProgramme();
    void guideGridReplaysAnArchivedProgramme();
    void recordsAChannelAndPlaysTheRecording();

private:
    QByteArray requests() const { return testsupport::readFile(m_requestLog); }
    qsizetype asked(const QByteArray &path) const { return requests().count(path + '\n'); }
    // The catch-up request of the run: the programme's start as the provider writes it and the
    // length in minutes.
    void checkTimeshift(const QByteArray &stream);
    QByteArray firstCatchUpRequest() const;
    // Starts both and waits for the home screen, with the keyboard on the window.
    void startAtHome(Session &session);

    QString m_displayError;
    QString m_requestLog;
};

void TestLiveTvFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
}

QByteArray TestLiveTvFlows::firstCatchUpRequest() const {
    for (const QByteArray &line : requests().split('\n'))
        if (line.startsWith("/streaming/timeshift.php?"))
            return line;
    return {};
}

void TestLiveTvFlows::startAtHome(Session &session) {
    const QString env = session.home.path() + QStringLiteral("/.env");
    m_requestLog = session.home.path() + QStringLiteral("/requests.log");
    session.server =
        std::make_unique<DemoServer>(QStringLiteral(DEMO_SERVER_BIN), env,
                                     QStringList{QStringLiteral("--request-log"), m_requestLog});
    // The demo server makes its media with ffmpeg first, which takes long on a busy machine.
    QVERIFY(session.server->waitReady(240000));
    session.program =
        std::make_unique<ProgramRun>(QStringLiteral(QUORVEL_BIN), session.home.path(), env);
    ProgramRun &program = *session.program;
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    QVERIFY(!program.window().isEmpty());
    takeKeyboard(program);
}

void TestLiveTvFlows::checkTimeshift(const QByteArray &stream) {
    QByteArray line;
    QTRY_VERIFY2_WITH_TIMEOUT(!(line = firstCatchUpRequest()).isEmpty(), requests().constData(),
                              20000);
    const QUrlQuery query(QUrl(QString::fromUtf8(line)).query());
    QCOMPARE(query.queryItemValue("stream"), QString::fromLatin1(stream));
    QCOMPARE(query.queryItemValue("username"), QString("demo"));
    // The demo's programmes are whole hours; the provider's clock is the device's.
    QCOMPARE(query.queryItemValue("duration"), QString("60"));
    const QDateTime start =
        QDateTime::fromString(query.queryItemValue("start"), QStringLiteral("yyyy-MM-dd:HH-mm"));
    QVERIFY2(start.isValid(), line.constData());
    const qint64 ago = start.secsTo(QDateTime::currentDateTime());
    QVERIFY2(ago > 3600 && ago < 8 * 3600, line.constData()); // a past, archived programme
}

void TestLiveTvFlows::liveTvZapsAndPlaysCatchUp() {
    Session session;
    startAtHome(session);
    if (QTest::currentTestFailed())
        return;
    ProgramRun &program = *session.program;

    openLiveTv(program);
    if (QTest::currentTestFailed())
        return;
    // The first channel of "all" plays in the preview: its live address was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(asked(kFirstLive), 1, 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(litShare(screenShot(), QRect(740, 100, 500, 280)) > 0.5,
                              "the preview shows no picture", 20000);
    QVERIFY(litShare(screenShot(), QRect(20, 100, 600, 560)) < 0.15); // the columns are not video

    // Enter selects that first channel, a second Enter enlarges it: no new request.
    program.key(QStringLiteral("Return"));
    program.key(QStringLiteral("Return"));
    // The picture covers the columns (the test pattern's blue and black stay dark, and the
    // control bar dims its band).
    QTRY_VERIFY2_WITH_TIMEOUT(litShare(screenShot(), QRect(20, 100, 600, 560)) > 0.3,
                              "the player does not fill the screen", 10000);
    QCOMPARE(asked(kFirstLive), 1);
    // Escape returns to the columns and stays on the screen.
    program.key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(litShare(screenShot(), QRect(20, 100, 600, 560)) < 0.15, 10000);
    QCOMPARE(program.count("screen HomeScreen shown"), 1);
    QCOMPARE(asked(kFirstLive), 1);

    // Typing a channel number switches to that channel.
    program.key(QStringLiteral("3"));
    QTRY_COMPARE_WITH_TIMEOUT(asked(kThirdLive), 1, 10000);

    // Catch Up on that archived channel: today's first programme that the archive keeps.
    program.click(1006, 617); // the "Catch Up" button under the guide
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen CatchUpScreen shown"),
                              program.log().constData(), 10000);
    QTRY_VERIFY(requests().contains("action=get_simple_data_table&stream_id=103"));
    QTest::qWait(1000);
    // Just after midnight today's first programme is still on air: yesterday's then.
    if (QTime::currentTime().hour() == 0)
        program.key(QStringLiteral("Left"));
    program.key(QStringLiteral("Tab"));
    program.key(QStringLiteral("Right"));
    program.key(QStringLiteral("Return"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen ProgramPlayerScreen shown"),
                              program.log().constData(), 10000);
    checkTimeshift("103");
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(screenShot()) > 300, "the programme shows no picture",
                              20000);

    // Leaving the programme asks first; back on the catch-up screen, then the channels screen,
    // whose preview plays again.
    const qsizetype before = asked(kThirdLive);
    program.key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(program.logged("dialog: \"Stop Playback?\""), 10000);
    program.key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen CatchUpScreen shown"), 2, 10000);
    program.key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen ChannelsScreen shown"), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(asked(kThirdLive) > before, 10000);
    // Escape leaves for the home screen.
    program.key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen HomeScreen shown"), 2, 10000);
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

void TestLiveTvFlows::catchUpChainPlaysAnArchivedProgramme() {
    Session session;
    startAtHome(session);
    if (QTest::currentTestFailed())
        return;
    ProgramRun &program = *session.program;

    // Home: a click on the fourth menu entry, "Catch Up" (keys pressed in a row can arrive with
    // one time stamp on a busy X server and then read as one held key).
    program.click(125 + 3 * 205, 345);
    program.moveTo(640, 30); // off the page that opens, so hovering selects nothing there
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen FullCatchUpScreen shown"),
                              program.log().constData(), 10000);
    // The first category with archived channels ("News"), its first channel, its first
    // programme of the day shown.
    for (const char *key : {"Down", "Return"}) {
        program.key(QString::fromLatin1(key));
        QTest::qWait(150);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen FullCatchUpChannelScreen shown"),
                              program.log().constData(), 10000);
    for (const char *key : {"Down", "Return"}) {
        program.key(QString::fromLatin1(key));
        QTest::qWait(150);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen FullCatchUpProgramScreen shown"),
                              program.log().constData(), 10000);
    QTest::qWait(1000);
    for (const char *key : {"Down", "Return"}) {
        program.key(QString::fromLatin1(key));
        QTest::qWait(150);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen ProgramPlayerScreen shown"),
                              program.log().constData(), 10000);
    checkTimeshift("101");
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(screenShot()) > 300, "the programme shows no picture",
                              20000);
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

void TestLiveTvFlows::guideGridReplaysAnArchivedProgramme() {
    Session session;
    startAtHome(session);
    if (QTest::currentTestFailed())
        return;
    ProgramRun &program = *session.program;

    // The guide key on the home screen opens the grid of all channels, the programme on air of
    // the first one selected; its row's guide is fetched.
    program.key(QStringLiteral("g"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen GuideScreen shown"), program.log().constData(),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(requests().contains("action=get_simple_data_table&stream_id=101"),
                             10000);
    QTest::qWait(1000);
    // The programme before it, which the archive keeps, plays from the archive.
    program.key(QStringLiteral("Left"));
    QTest::qWait(300);
    program.key(QStringLiteral("Return"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen ProgramPlayerScreen shown"),
                              program.log().constData(), 10000);
    checkTimeshift("101");
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(screenShot()) > 300, "the programme shows no picture",
                              20000);
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

// R on the channels screen records the playing channel; ten seconds later R again asks, and
// stops it. The Recordings screen (R at home) lists it, and Enter plays it.
void TestLiveTvFlows::recordsAChannelAndPlaysTheRecording() {
    Session session;
    // The recordings go to the run's own videos folder, not the user's.
    QFile dirs(session.home.filePath("user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + session.home.path().toUtf8() + "/Videos\"\n");
    dirs.close();
    startAtHome(session);
    if (QTest::currentTestFailed())
        return;
    ProgramRun &program = *session.program;
    openLiveTv(program);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(litShare(screenShot(), QRect(740, 100, 500, 280)) > 0.5,
                              "the preview shows no picture", 20000);

    program.key(QStringLiteral("r"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("toast: \"Recording "), program.log().constData(),
                              10000);
    // The recording has its own connection to the channel.
    QTRY_COMPARE_WITH_TIMEOUT(asked(kFirstLive), 2, 10000);
    QTest::qWait(10000);
    program.key(QStringLiteral("r"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("dialog: \"Stop recording\""),
                              program.log().constData(), 10000);
    program.key(QStringLiteral("Return"));

    // Kept in the playlist's box: done, about ten seconds, its file where the list says.
    QJsonObject entry;
    const auto recorded = [&] {
        for (const QString &box : QDir(program.boxDir()).entryList({"*.box"})) {
            const QJsonArray list =
                QJsonDocument::fromJson(testsupport::storedValue(QStringLiteral(BOX_TOOL_BIN),
                                                                 program.boxDir() + box,
                                                                 QStringLiteral("recordings")))
                    .array();
            if (!list.isEmpty())
                entry = list.first().toObject();
        }
        return entry.value("state").toString() == "done";
    };
    QTRY_VERIFY2_WITH_TIMEOUT(recorded(), QJsonDocument(entry).toJson().constData(), 15000);
    const double seconds = entry.value("seconds").toDouble();
    QVERIFY2(seconds > 7 && seconds < 16, qPrintable(QString::number(seconds)));
    const QString path = entry.value("path").toString();
    QVERIFY2(path.startsWith(session.home.path() + "/Videos/Quorvel/"), qPrintable(path));
    QVERIFY(QFileInfo(path).size() > 100000);

    // Home, then the Recordings screen; Enter plays the recording in the player.
    program.key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen HomeScreen shown"), 2, 10000);
    program.key(QStringLiteral("r"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen RecordingsScreen shown"),
                              program.log().constData(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(drawnShare(screenShot(), QRect(40, 160, 1200, 60)) > 0.1,
                              "the list shows no row", 10000);
    program.key(QStringLiteral("Return"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen PlayerScreen shown"),
                              program.log().constData(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(litSamples(screenShot()) > 300, "the recording shows no picture",
                              20000);
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    // A flow goes through several screens of a real program, which under load takes longer
    // than Qt Test's default five minutes per function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "590000");
    TestLiveTvFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_tv_flows.moc"
