// The player's window modes as a user meets them: the real program on a private X server under
// a real window manager (openbox), against the demo server, driven with xdotool. Full screen
// fills the screen although the window otherwise has a fixed size, its top-left control then
// leaves full screen; picture mode is the small window in the corner, kept on top.
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::DemoServer;
using testsupport::ProgramRun;
using testsupport::runTool;

namespace {

// A screen larger than the window, so that full screen shows.
const QSize kScreen(1600, 900);
const QSize kWindow(1280, 720);

// Where the controls of the player's bars are, in the 1280 × 720 window.
const QPoint kVideoMiddle(640, 330);
const QPoint kTopLeftControl(28, 30);
const QPoint kFullScreenToggle(1243, 691);
const QPoint kPictureModeButton(1243, 359);

// The window's state as the window manager keeps it.
QByteArray windowState(const QByteArray &window) {
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window),
                                             QStringLiteral("_NET_WM_STATE")});
}

} // namespace

class TestPlayerFlows : public QObject {
    Q_OBJECT
public:
    explicit TestPlayerFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void fullScreenAndPictureModeUnderAWindowManager();

private:
    QString m_displayError;
};

void TestPlayerFlows::initTestCase() {
    QString missing = m_displayError;
    if (const QStringList tools = testsupport::missingGuiTools(); !tools.isEmpty())
        missing += (missing.isEmpty() ? "" : "; ") + tools.join(", ") + " not found";
    if (!missing.isEmpty()) {
        if (testsupport::guiTestsMaySkip())
            QSKIP(qPrintable("QUORVEL_SKIP_GUI_TESTS=1: " + missing));
        QFAIL(qPrintable(testsupport::guiTestsMissing(missing)));
    }
}

void TestPlayerFlows::fullScreenAndPictureModeUnderAWindowManager() {
    testsupport::WindowManager manager;
    QVERIFY2(manager.start(), qPrintable(manager.error()));
    QTemporaryDir home;
    const QString env = home.path() + QStringLiteral("/.env");
    DemoServer server(QStringLiteral(DEMO_SERVER_BIN), env);
    QVERIFY(server.waitReady());
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(), env);
    QVERIFY(program.started());
    // Bounds, not waits: a loaded machine takes its time.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("frame HomeScreen"), program.log().constData(),
                              120000);
    QVERIFY(!program.window().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(program.geometry().size(), kWindow, 5000);

    // "Watch Now" sits at the featured cover's lower left.
    program.click(118, 237);
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("frame PlayerScreen"), program.log().constData(),
                              180000);
    QTest::qWait(1500);

    // Full screen: the window fills the screen, its fixed size lifted.
    program.moveTo(kVideoMiddle.x(), kVideoMiddle.y());
    program.click(kFullScreenToggle.x(), kFullScreenToggle.y());
    QTRY_COMPARE_WITH_TIMEOUT(program.geometry(), QRect(QPoint(0, 0), kScreen), 30000);
    QVERIFY(windowState(program.window()).contains("_NET_WM_STATE_FULLSCREEN"));
    QTest::qWait(500);

    // Its top-left control now leaves full screen (no "Stop Playback?" question); the window
    // is back at its fixed size.
    program.moveTo(kVideoMiddle.x() + 20, kVideoMiddle.y());
    program.click(kTopLeftControl.x(), kTopLeftControl.y());
    QTRY_COMPARE_WITH_TIMEOUT(program.geometry().size(), kWindow, 30000);
    QVERIFY(!windowState(program.window()).contains("_NET_WM_STATE_FULLSCREEN"));
    QTest::qWait(500);
    QVERIFY2(!program.logged("Stop Playback?"), program.log().constData());
    QCOMPARE(program.count("frame PlayerScreen"), 1);

    // Picture mode: 300 × 300 in the bottom-right corner, without a title bar, kept on top.
    program.moveTo(kVideoMiddle.x(), kVideoMiddle.y() + 20);
    program.click(kPictureModeButton.x(), kPictureModeButton.y());
    QTRY_COMPARE_WITH_TIMEOUT(
        program.geometry(),
        QRect(QPoint(kScreen.width() - 300, kScreen.height() - 300), QSize(300, 300)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(windowState(program.window()).contains("_NET_WM_STATE_ABOVE"), 5000);

    // A tap on the video brings the window back, centred, no longer on top.
    program.click(150, 150);
    QTRY_COMPARE_WITH_TIMEOUT(program.geometry().size(), kWindow, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!windowState(program.window()).contains("_NET_WM_STATE_ABOVE"), 5000);
    const QRect back = program.geometry();
    QVERIFY2(qAbs(back.center().x() - kScreen.width() / 2) <= 2,
             qPrintable(QString::number(back.center().x())));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(kScreen);
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlayerFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_flows.moc"
