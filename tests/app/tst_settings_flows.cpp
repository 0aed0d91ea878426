// The settings as a user reaches them: the real program on a private X server against the
// demo server, driven with the keyboard and the pointer. Screens, dialogs, toasts and PIN
// answers are read from its diagnostic output, stored values from its boxes.
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::DemoServer;
using testsupport::ProgramRun;
using testsupport::screenShot;
using testsupport::storedValue;

namespace {

// The settings button at the right end of the home screen's top bar.
constexpr int kSettingsX = 1123;
constexpr int kSettingsY = 37;

// The home screen's menu titles, below the featured movie.
const QRect kMenuTitles(30, 330, 1220, 60);

// Waits, by the clock, until `done` holds. (QTRY_* counts its polls rather than the time, so a
// slow check such as a box read under load would stretch its timeout many times over.)
bool waitFor(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestSettingsFlows : public QObject {
    Q_OBJECT
public:
    explicit TestSettingsFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void newPinGuardsAdultContent();
    void secondLanguageReachesTheHomeMenu();
    void hiddenLiveCategoryIsStored();

private:
    // The program on the demo server, at its home screen.
    bool startAtHome();
    bool homeDrawn();
    bool openSettings();
    void keys(const QStringList &names);
    // A value of one of the program's boxes.
    QByteArray stored(const char *box, const char *key) const {
        return storedValue(QStringLiteral(BOX_TOOL_BIN), m_program->boxDir() + QLatin1String(box),
                           QLatin1String(key));
    }

    QString m_displayError;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<ProgramRun> m_program;
};

void TestSettingsFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
}

bool TestSettingsFlows::startAtHome() {
    m_program.reset();
    m_server.reset();
    m_home = std::make_unique<QTemporaryDir>();
    const QString env = m_home->path() + QStringLiteral("/.env");
    m_server = std::make_unique<DemoServer>(QStringLiteral(DEMO_SERVER_BIN), env);
    if (!m_server->waitReady())
        return false;
    m_program = std::make_unique<ProgramRun>(QStringLiteral(QUORVEL_BIN), m_home->path(), env);
    if (!m_program->started())
        return false;
    // The splash screen stays ten seconds while the catalogue loads.
    if (!waitFor([this] { return m_program->logged("screen HomeScreen shown"); }, 90000))
        return false;
    return !m_program->window().isEmpty();
}

bool TestSettingsFlows::homeDrawn() {
    // Under load the picture can lag well behind the log: the home screen is there once its
    // top bar is drawn (the gear is light on the dark page).
    return waitFor(
        [] {
            const QImage shot = screenShot();
            for (int y = kSettingsY - 10; y <= kSettingsY + 10; ++y)
                for (int x = kSettingsX - 10; x <= kSettingsX + 10; ++x)
                    if (shot.valid(x, y) && qGray(shot.pixel(x, y)) > 120)
                        return true;
            return false;
        },
        60000);
}

bool TestSettingsFlows::openSettings() {
    const qsizetype before = m_program->count("screen SettingScreen shown");
    if (!homeDrawn())
        return false;
    m_program->click(kSettingsX, kSettingsY);
    const bool shown =
        waitFor([&] { return m_program->count("screen SettingScreen shown") > before; }, 60000);
    QTest::qWait(1500); // the page's fade-in
    return shown;
}

void TestSettingsFlows::keys(const QStringList &names) {
    for (const QString &name : names) {
        m_program->key(name);
        QTest::qWait(120);
    }
}

void TestSettingsFlows::newPinGuardsAdultContent() {
    QVERIFY2(startAtHome(), m_program ? m_program->log().constData() : "no demo server");
    QVERIFY2(openSettings(), m_program->log().constData());

    // "Parental Control" (the demo service's English): current PIN (the default), the new one
    // twice, OK.
    keys({"Right", "Return"});
    QVERIFY(waitFor([this] { return m_program->logged("dialog: \"Parental Control\""); }, 30000));
    QTest::qWait(1000);
    keys({"5", "8", "3", "1", "Tab", "2", "4", "6", "8", "Tab", "2", "4", "6", "8", "Tab",
          "Return"});
    QVERIFY2(waitFor(
                 [this] {
                     return m_program->logged(
                         "toast: \"Your parent account password changed successfully\"");
                 },
                 30000),
             m_program->log().constData());
    QVERIFY(waitFor([this] { return stored("core.box", "lock-code").startsWith("pbkdf2-sha256$"); },
                    10000));

    // Back home, the newest movies' last one sits in an adult category: the PIN question
    // refuses the old PIN and takes the new one.
    keys({"Escape"});
    QVERIFY(waitFor([this] { return m_program->count("screen HomeScreen shown") == 2; }, 30000));
    QTest::qWait(1500);
    keys({"Down", "Down", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Return"});
    QVERIFY2(waitFor([this] { return m_program->logged("dialog: \"PARENTAL CONTROL\""); }, 30000),
             m_program->log().constData());
    QTest::qWait(1000);
    keys({"5", "8", "3", "1", "Return"});
    QVERIFY(waitFor([this] { return m_program->logged("pin: refused"); }, 30000));
    QVERIFY(!m_program->logged("pin: accepted"));
    QTest::qWait(500);
    keys({"2", "4", "6", "8", "Return"});
    QVERIFY2(waitFor([this] { return m_program->logged("pin: accepted"); }, 30000),
             m_program->log().constData());
    QVERIFY(m_program->running());
    QVERIFY2(!m_program->scriptErrors(), m_program->log().constData());
}

void TestSettingsFlows::secondLanguageReachesTheHomeMenu() {
    QVERIFY2(startAtHome(), m_program ? m_program->log().constData() : "no demo server");
    QVERIFY(homeDrawn());
    const QImage englishMenu = screenShot().copy(kMenuTitles);
    QVERIFY2(openSettings(), m_program->log().constData());

    // "Change Language": English, Deutsch, Español, Français; the third, chosen with Space,
    // then OK.
    keys({"Right", "Right", "Right", "Return"});
    QVERIFY(waitFor([this] { return m_program->logged("dialog: \"Change Language\""); }, 30000));
    QTest::qWait(1000);
    keys({"Down", "Down", "space", "Tab", "Return"});
    QVERIFY2(waitFor([this] { return stored("core.box", "language-code") == "es"; }, 30000),
             m_program->log().constData());

    // The page itself is now in that language; back home, so is the menu.
    keys({"Escape"});
    QVERIFY(waitFor([this] { return m_program->count("screen HomeScreen shown") == 2; }, 30000));
    QVERIFY2(waitFor([&] { return screenShot().copy(kMenuTitles) != englishMenu; }, 30000),
             "the menu still reads the same");
    QVERIFY(m_program->running());
    QVERIFY2(!m_program->scriptErrors(), m_program->log().constData());
}

void TestSettingsFlows::hiddenLiveCategoryIsStored() {
    QVERIFY2(startAtHome(), m_program ? m_program->log().constData() : "no demo server");
    QVERIFY2(openSettings(), m_program->log().constData());
    const QByteArray dialog = "dialog: \"Select categories you want to hide\"";

    // "Hide Live Categories": the first category ("News", id 1) ticked, then OK.
    keys({"Down", "Return"});
    QVERIFY(waitFor([&] { return m_program->count(dialog) == 1; }, 30000));
    QTest::qWait(1000);
    keys({"space", "Tab", "Return"});
    QVERIFY2(waitFor([this] { return stored("quorvel-1.box", "locked-channels") == "1"; }, 30000),
             m_program->log().constData());

    // "Hide Vod Categories", "Select All", OK: the live category stays hidden.
    QTest::qWait(500);
    keys({"Right", "Return"});
    QVERIFY(waitFor([&] { return m_program->count(dialog) == 2; }, 30000));
    QTest::qWait(1000);
    keys({"Tab", "Tab", "Return", "shift+Tab", "Return"});
    QVERIFY2(
        waitFor([this] { return stored("quorvel-1.box", "locked-channels") == "1,10,11,12,13"; },
                10000),
        stored("quorvel-1.box", "locked-channels").constData());
    QVERIFY(m_program->running());
    QVERIFY2(!m_program->scriptErrors(), m_program->log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestSettingsFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_flows.moc"
