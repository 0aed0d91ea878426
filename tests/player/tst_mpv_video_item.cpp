// MpvVideoItem on a real X server (an Xvfb of the test's own, Mesa's software GL): the picture
// reaches the screen, fills the view, survives moving the item, and both teardown orders are
// clean. Skipped with the reason when no X server can be started.

#include "player/mpv_player.h"
#include "player/mpv_video_item.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

#include <mpv/client.h>

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <functional>

Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

namespace {

// The screens move one item between a small and a full-window place the same way.
const QByteArray kScene = R"(
import QtQuick
import Quorvel.Player

Window {
    width: 320
    height: 180
    color: "black"
    flags: Qt.FramelessWindowHint
    property alias video: video
    property bool big: true
    Item { id: preview; x: 0; y: 0; width: 160; height: 90 }
    Item { id: full; anchors.fill: parent }
    MpvVideoItem {
        id: video
        parent: big ? full : preview
        anchors.fill: parent
    }
}
)";

// A picture but no sound: test machines have no audio device.
MpvPlayerOptions silent() {
    MpvPlayerOptions options;
    options.silent = true;
    return options;
}

bool isRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}
bool isBlue(QRgb pixel) {
    return qBlue(pixel) > 180 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}
bool isBlack(QRgb pixel) {
    return qRed(pixel) < 24 && qGreen(pixel) < 24 && qBlue(pixel) < 24;
}

double litShare(const QImage &image) {
    qsizetype lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += !isBlack(image.pixel(x, y));
    return double(lit) / double(image.width() * image.height());
}

// What the engine itself says, past the player's reports.
QString engineState(MpvPlayer &player) {
    QStringList state;
    for (const char *name : {"pause", "core-idle", "paused-for-cache", "eof-reached", "time-pos"}) {
        char *value = mpv_get_property_string(player.handle().get(), name);
        state << QString::fromLatin1(name) + '=' + QString::fromUtf8(value ? value : "-");
        mpv_free(value);
    }
    return state.join(' ');
}

QString describe(const QImage &image, QPoint at) {
    const QRgb pixel = image.pixel(at);
    return QStringLiteral("(%1,%2) rgb %3 %4 %5")
        .arg(at.x())
        .arg(at.y())
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel));
}

// Answers the freedesktop screen-saver calls on the private session bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QSet<uint> held;
    QStringList applications;

    // Waits, call by call, until `count` inhibitions are held; the bound only ends a test that
    // has already failed.
    bool waitForHeld(qsizetype count) {
        QSignalSpy calls(this, &FakeScreenSaver::called);
        QDeadlineTimer deadline(60000);
        while (held.size() != count) {
            if (deadline.hasExpired() || !calls.wait(int(deadline.remainingTime())))
                return held.size() == count;
        }
        return true;
    }

public slots:
    uint Inhibit(const QString &application, const QString &) {
        applications << application;
        held.insert(++m_last);
        emit called();
        return m_last;
    }
    void UnInhibit(uint cookie) {
        held.remove(cookie);
        emit called();
    }

signals:
    void called();

private:
    uint m_last = 0;
};

} // namespace

class TestMpvVideoItem : public QObject {
    Q_OBJECT
public:
    TestMpvVideoItem(QString displayError, QString busError)
        : m_displayError(std::move(displayError)), m_busError(std::move(busError)) {}

private slots:
    void initTestCase();
    void init();
    void pictureFillsTheView();
    void movesWithoutReopening();
    void pauseRightAfterOpenHolds();
    void teardown_data();
    void teardown();
    void fullScreenToggle();
    void keepsScreenAwakeWhilePlaying();

private:
    std::unique_ptr<QQuickWindow> makeScene(MpvPlayer *player);
    QImage grab(QQuickWindow &window);
    // Grabs the window until `shows` holds (or 10 s pass); returns the last grab.
    QImage waitForScreen(QQuickWindow &window, const std::function<bool(const QImage &)> &shows);
    bool openAndPlay(MpvPlayer &player);

    QString m_displayError;
    QString m_busError;
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
    QQmlEngine *m_engine = nullptr;
};

void TestMpvVideoItem::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server for the picture tests: " + m_displayError));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QString error;
    // Long enough that a loaded machine's waits in one case never play it to its end.
    QVERIFY2(testsupport::makeSplitColourTs(m_dir.filePath("split.ts"), 120, &error),
             qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
    m_engine = new QQmlEngine(this);
}

void TestMpvVideoItem::init() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server for the picture tests: " + m_displayError));
}

std::unique_ptr<QQuickWindow> TestMpvVideoItem::makeScene(MpvPlayer *player) {
    QQmlComponent component(m_engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/scene.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    window->property("video").value<MpvVideoItem *>()->setPlayer(player);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    testsupport::keepGlDriversLoaded();
    return window;
}

QImage TestMpvVideoItem::grab(QQuickWindow &window) {
    // What the X server shows, not what the scene graph thinks it drew.
    QImage image = window.screen()->grabWindow(window.winId()).toImage();
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        image.save(QDir(dir).filePath(QString::fromLatin1(QTest::currentTestFunction()) + '-' +
                                      QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    return image;
}

QImage TestMpvVideoItem::waitForScreen(QQuickWindow &window,
                                       const std::function<bool(const QImage &)> &shows) {
    QImage image;
    // The caller checks the last grab and reports what it shows.
    (void)QTest::qWaitFor(
        [&] {
            image = grab(window);
            return shows(image);
        },
        10000);
    return image;
}

bool TestMpvVideoItem::openAndPlay(MpvPlayer &player) {
    QSignalSpy restarted(&player, &MpvPlayer::playbackRestarted);
    QSignalSpy errors(&player, &MpvPlayer::errorOccurred);
    player.open(m_server->url("/split.ts"));
    if (!restarted.wait(20000)) {
        qWarning("no first frame: video output %d, buffering %d, ended %d %s",
                 player.isVideoOutputReady(), player.isBuffering(), int(player.endReason()),
                 qPrintable(errors.value(0).value(0).toString()));
        return false;
    }
    return QTest::qWaitFor([&] { return player.position() > 0.5; }, 10000);
}

void TestMpvVideoItem::pictureFillsTheView() {
    MpvPlayer player(silent());
    auto window = makeScene(&player);
    QVERIFY(window);
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QTRY_VERIFY_WITH_TIMEOUT(player.isVideoOutputReady(), 10000);
    QVERIFY(openAndPlay(player));

    // A 4:3 picture in a 16:9 view: stretched, so even the corners show it, the right way up.
    auto corners = [](const QImage &image) {
        return isRed(image.pixel(4, 4)) && isRed(image.pixel(315, 4)) &&
               isBlue(image.pixel(4, 175)) && isBlue(image.pixel(315, 175));
    };
    const QImage image = waitForScreen(*window, corners);
    QVERIFY2(corners(image),
             qPrintable(describe(image, {4, 4}) + ", " + describe(image, {315, 4}) + ", " +
                        describe(image, {4, 175}) + ", " + describe(image, {315, 175})));
    QCOMPARE(image.size(), QSize(320, 180));
    QVERIFY2(litShare(image) > 0.98, qPrintable(QString::number(litShare(image))));
    qInfo("on screen: %s; %s; lit %.3f", qPrintable(describe(image, {4, 4})),
          qPrintable(describe(image, {315, 175})), litShare(image));
}

void TestMpvVideoItem::movesWithoutReopening() {
    MpvPlayer player(silent());
    auto window = makeScene(&player);
    QVERIFY(window);
    auto *video = window->property("video").value<MpvVideoItem *>();
    window->setProperty("big", false);
    QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
    QVERIFY(openAndPlay(player));

    // In the 160×90 preview: the rest of the window is black.
    auto inPreview = [](const QImage &image) {
        return isBlue(image.pixel(150, 80)) && isBlack(image.pixel(300, 170));
    };
    QImage image = waitForScreen(*window, inPreview);
    QVERIFY2(inPreview(image),
             qPrintable(describe(image, {150, 80}) + ", " + describe(image, {300, 170})));
    const double before = player.position();
    QCOMPARE(video->renderContextCount(), 1);

    // The same item moved to the full window keeps the same stream and render context.
    window->setProperty("big", true);
    auto inFull = [](const QImage &image) {
        return isBlue(image.pixel(300, 170)) && isRed(image.pixel(300, 10));
    };
    image = waitForScreen(*window, inFull);
    QVERIFY2(inFull(image),
             qPrintable(describe(image, {300, 170}) + ", " + describe(image, {300, 10})));
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > before + 0.3, 5000);
    window->setProperty("big", false);
    QVERIFY(inPreview(waitForScreen(*window, inPreview)));

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(video->renderContextCount(), 1);
    QVERIFY(player.isPlaying());
    QCOMPARE(player.endReason(), MpvPlayer::EndReason::None);
}

void TestMpvVideoItem::pauseRightAfterOpenHolds() {
    // The load waits for the render context; a pause asked meanwhile must still hold when it
    // starts (a live channel opened in a paused preview).
    MpvPlayer player(silent());
    QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
    player.open(m_server->url("/split.ts"));
    player.pause();
    QVERIFY(!player.isVideoOutputReady());
    auto window = makeScene(&player);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QTest::qWait(500);
    QVERIFY(player.isPaused());
    QVERIFY(!player.isPlaying());
    QVERIFY2(player.position() < 0.2, qPrintable(QString::number(player.position())));
}

void TestMpvVideoItem::teardown_data() {
    QTest::addColumn<bool>("playerFirst");
    QTest::newRow("player before view") << true;
    QTest::newRow("view before player") << false;
}

void TestMpvVideoItem::teardown() {
    // The render context must go (on the render thread, GL current) before the engine; either
    // order of deletion has to get there without a crash or a leak.
    QFETCH(bool, playerFirst);
    auto player = std::make_unique<MpvPlayer>(silent());
    auto window = makeScene(player.get());
    QVERIFY(window);
    QVERIFY(openAndPlay(*player));

    if (playerFirst) {
        player.reset();
        // The renderer lets the engine go and draws black.
        QTRY_VERIFY_WITH_TIMEOUT(litShare(grab(*window)) < 0.01, 10000);
        window.reset();
    } else {
        QSignalSpy output(player.get(), &MpvPlayer::videoOutputChanged);
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!player->isVideoOutputReady(), 10000);
        QCOMPARE(output.count(), 1);
        player.reset();
    }
    QTest::qWait(200);
}

void TestMpvVideoItem::fullScreenToggle() {
    MpvPlayer player(silent());
    auto window = makeScene(&player);
    QVERIFY(window);
    auto *video = window->property("video").value<MpvVideoItem *>();
    QSignalSpy changed(video, &MpvVideoItem::fullScreenChanged);
    QVERIFY(!video->isFullScreen());

    video->toggleFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(video->isFullScreen(), 5000);
    QCOMPARE(window->visibility(), QWindow::FullScreen);
    QVERIFY(changed.count() >= 1);

    video->setFullScreen(false);
    QTRY_VERIFY_WITH_TIMEOUT(!video->isFullScreen(), 5000);
    QCOMPARE(window->visibility(), QWindow::Windowed);
}

void TestMpvVideoItem::keepsScreenAwakeWhilePlaying() {
    // Each step waits for the events it causes (the player playing, the bus calls reaching the
    // service), not for a fixed time: under load the engine takes seconds to play again and a
    // bus round trip is slow. The stream is held paused between steps, so it neither ends nor
    // waits for its cache while the bus calls travel.
    if (!m_busError.isEmpty())
        QSKIP(qPrintable("no private session bus: " + m_busError));
    FakeScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    auto cleanup = qScopeGuard([&] {
        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    });

    MpvPlayer player(silent());
    auto window = makeScene(&player);
    QVERIFY(window);
    auto *video = window->property("video").value<MpvVideoItem *>();
    QVERIFY(!video->isScreenAwake());
    // Waits for the player's reports; the bound only ends a test that has already failed.
    const auto playing = [&](bool wanted) {
        QSignalSpy changed(&player, &MpvPlayer::playingChanged);
        wanted ? player.play() : player.pause();
        while (player.isPlaying() != wanted) {
            if (!changed.wait(60000)) {
                qWarning("still %s; the engine: %s", wanted ? "not playing" : "playing",
                         qPrintable(engineState(player)));
                return false;
            }
        }
        return true;
    };
    QVERIFY(openAndPlay(player));

    // Playing: the screen is kept awake, by this program.
    QVERIFY(saver.waitForHeld(1));
    QVERIFY(!saver.applications.value(0).isEmpty());
    QVERIFY(playing(false));
    QVERIFY(saver.waitForHeld(0));
    QVERIFY(!video->isScreenAwake());
    QVERIFY(playing(true));
    QVERIFY(video->isScreenAwake() || !player.isPlaying());
    QVERIFY(saver.waitForHeld(1));

    // The view's own switch.
    video->setKeepScreenAwake(false);
    QVERIFY(saver.waitForHeld(0));
    QVERIFY(!video->isScreenAwake());
    video->setKeepScreenAwake(true);
    QVERIFY(saver.waitForHeld(1));

    // The view going away lets the screen sleep again.
    window.reset();
    QVERIFY(saver.waitForHeld(0));
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (!display.start())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::PrivateSessionBus bus;
    bus.start();
    // The video item draws through OpenGL only.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestMpvVideoItem test(display.error(), bus.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpv_video_item.moc"
