// The player screen as the program shows it: its QML on a private X server, a movie from a
// loopback server playing, Escape asking before leaving, progress recorded on the way out.

#include "player/mpv_player.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/player/channel_player_state.h"
#include "views/player/player_episod_list_state.h"
#include "views/player/player_screen_state.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

namespace {

const QByteArray kWindow = R"(
import QtQuick
Window {
    width: 640
    height: 360
    visible: true
    color: "black"
}
)";

bool showsPicture(const QImage &image) {
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (qGray(image.pixel(x, y)) > 60)
                return true;
    return false;
}

} // namespace

class TestPlayerScene : public QObject {
    Q_OBJECT
public:
    explicit TestPlayerScene(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsAndLeaves();
    void otherPiecesLoad();
    void deadChannelSaysWhy();

private:
    QString m_displayError;
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
};

void TestPlayerScene::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server for the scene: " + m_displayError));
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("movie.ts"), 20, &error), qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
}

void TestPlayerScene::cleanupTestCase() {
    ServiceRegistry::instance().clear();
}

void TestPlayerScene::playsAndLeaves() {
    // A QML mistake in any of the player's files shows up as a warning naming it.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    AppConfig::instance().isM3u = true;
    PlayerScreenState *page = nullptr;
    const QString url = m_server->url("/movie.ts");
    PlayerScreenState::setCreatedHook([&](PlayerScreenState *made) {
        page = made;
        made->setProperty("m3uUrl", url);
        MpvPlayerOptions options;
        options.silent = true; // no sound device here
        made->setPlayerOptions(options);
    });

    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml"); // as the program does
    QQmlComponent frame(&engine);
    frame.setData(kWindow, QUrl("qrc:/player_window.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(frame.create()));
    QVERIFY2(window, qPrintable(frame.errorString()));

    // As the navigation stack opens a screen: by its address, with the caller's properties.
    QQmlComponent screenComponent(&engine, Navigator::urlFor("PlayerScreen"));
    QVERIFY2(screenComponent.isReady(), qPrintable(screenComponent.errorString()));
    std::unique_ptr<QQuickItem> screen(
        qobject_cast<QQuickItem *>(screenComponent.createWithInitialProperties(
            {{"kind", 0}, {"contentId", "9"}, {"title", "Demo movie"}, {"categoryId", "1"}})));
    QVERIFY2(screen, qPrintable(screenComponent.errorString()));
    screen->setParentItem(window->contentItem());
    screen->setSize(window->size());
    screen->forceActiveFocus();
    PlayerScreenState::setCreatedHook({});
    QVERIFY(page);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    testsupport::keepGlDriversLoaded();

    MpvPlayer *player = page->player();
    QCOMPARE(page->playAddress(), url);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 3, 20000);
    const double earlier = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > earlier + 1, 5000); // it advances
    QVERIFY(showsPicture(window->screen()->grabWindow(window->winId()).toImage()));

    // The bars over the picture; QUORVEL_PICTURE_DIR=<dir> keeps the grab for a look.
    QTest::mouseMove(window.get(), QPoint(320, 180));
    QTest::mouseMove(window.get(), QPoint(330, 190));
    QTRY_VERIFY(page->controlBar()->barsVisible());
    // Pointing at a button of the bars keeps them.
    QTest::mouseMove(window.get(), QPoint(320, 290));
    QTest::qWait(300);
    QVERIFY(page->controlBar()->barsVisible());
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        window->screen()->grabWindow(window->winId()).save(dir + "/player_screen_bars.png");

    // Every control of the bars is a picture of our own, loaded.
    QStringList icons;
    for (QQuickItem *item : screen->findChildren<QQuickItem *>()) {
        // The full-screen toggle carries a name of its own for the tests that press it.
        const bool toggle = item->objectName() == "fullScreenToggle";
        if ((!toggle && !item->objectName().startsWith("icon:")) || !item->isVisible())
            continue;
        icons << (toggle ? item->property("icon").toString() : item->objectName().mid(5));
        auto *picture = item->findChild<QQuickItem *>("picture");
        QVERIFY2(picture, qPrintable(item->objectName()));
        const QString source = picture->property("source").toUrl().toString();
        QVERIFY2(source.endsWith("/" + icons.last() + ".png"), qPrintable(source));
        QVERIFY2(!QImage(":/assets/images/" + icons.last() + ".png").isNull(), qPrintable(source));
    }
    icons.sort();
    QCOMPARE(icons,
             (QStringList{"fast_forward", "fast_rewind", "fullscreen", "music_note", "pause",
                          "skip_next", "skip_previous", "subtitles", "volume_down", "volume_up"}));

    // A click on the volume slider or the seek bar, or Tab, leaves the keys with the bar:
    // Up is then one step of 10, not a slider's.
    auto *controls = screen->findChild<QQuickItem *>("controls");
    QVERIFY(controls);
    for (const char *name : {"volumeSlider", "seekBar"}) {
        auto *slider = screen->findChild<QQuickItem *>(name);
        QVERIFY2(slider, name);
        const QPointF at = slider->mapToScene(
            QPointF(slider->width() * 0.5, slider->height() * (name[0] == 'v' ? 0.6 : 0.5)));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at.toPoint());
        QTRY_VERIFY(page->controlBar()->barsVisible());
        QVERIFY2(!slider->hasActiveFocus(), name);
        QVERIFY2(controls->hasActiveFocus(), name);
    }
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QVERIFY(controls->hasActiveFocus());
    const double volume = player->volume();
    QVERIFY2(volume > 0 && volume < 190, qPrintable(QString::number(volume)));
    QTest::keyClick(window.get(), Qt::Key_Up);
    QCOMPARE(player->volume(), volume + 10);
    QTest::keyClick(window.get(), Qt::Key_Down);
    QCOMPARE(player->volume(), volume);

    // I, or the remote's info key, shows what the engine reads of the stream; again hides it.
    auto *facts = screen->findChild<QQuickItem *>("streamFacts");
    QVERIFY(facts);
    QVERIFY(!facts->isVisible());
    QTest::keyClick(window.get(), Qt::Key_I);
    QTRY_VERIFY(facts->isVisible());
    const QString factsText = page->controlBar()->streamFacts();
    QVERIFY2(factsText.startsWith(QString::fromUtf8("320×240 · 25 fps · MPEG-2 · MP2")),
             qPrintable(factsText));
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty()) {
        QTest::qWait(500); // the next frames draw it
        window->screen()->grabWindow(window->winId()).save(dir + "/player_screen_facts.png");
    }
    // Key_Info has no text: QTest::keyClick cannot make its event.
    QTest::sendKeyEvent(QTest::Press, window.get(), Qt::Key_Info, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, window.get(), Qt::Key_Info, QString(), Qt::NoModifier);
    QTRY_VERIFY(!facts->isVisible());

    QSignalSpy question(DialogService::instance(), &DialogService::yesNoRequested);
    QSignalSpy progress(page, &PlayerScreenState::continueProgress);
    QSignalSpy closed(page, &PlayerScreenState::closed);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_COMPARE(question.count(), 1);
    QCOMPARE(question[0][1].toString(), QString("Stop Playback?"));
    QCOMPARE(closed.count(), 0);
    DialogService::instance()->answerYes(question[0][0].toInt());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(progress.count(), 1); // a few seconds of twenty: between the bounds
    QCOMPARE(progress[0][1].toString(), QString("9"));
    screen.reset(); // the page closes: its player goes
    QVERIFY(progress[0][2].toDouble() > 0.05 && progress[0][2].toDouble() < 0.99);
}

void TestPlayerScene::otherPiecesLoad() {
    // The pieces the scene above does not open, made as their users make them.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    PlayerEpisodListState strip;
    strip.setEpisods({});
    ChannelPlayerState::setCreatedHook([](ChannelPlayerState *made) {
        MpvPlayerOptions options;
        options.silent = true;
        made->setPlayerOptions(options);
    });
    const QList<std::pair<QString, QVariantMap>> pieces{
        {"SetSubtitleWidget",
         {{"rows", QStringList{"AUTO", "OFF", "ENG"}}, {"current", 2}, {"subtitle", true}}},
        {"CheckItem", {{"title", "ENG"}, {"checked", true}}},
        {"PlayerEpisodList", {{"listState", QVariant::fromValue<QObject *>(&strip)}}},
        {"PlayerEpisodItem", {{"episod", QVariantMap{{"title", "One"}, {"icon", ""}}}}},
        {"ChannelPlayer", {{"kind", 3}}},
    };
    for (const auto &[name, properties] : pieces) {
        QQmlComponent component(&engine, Navigator::urlFor(name));
        QVERIFY2(component.isReady(), qPrintable(name + ": " + component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        QVERIFY2(made, qPrintable(name + ": " + component.errorString()));
        QTest::qWait(50); // first-layout timers run
    }
    ChannelPlayerState::setCreatedHook({});
}

void TestPlayerScene::deadChannelSaysWhy() {
    // A zap from a playing channel to one whose address is not found: the no-signal picture
    // and the reason, not black and not the previous channel's last frame.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    AppConfig::instance().isM3u = true;
    ChannelPtr alive = fixture::record<ChannelModel>(
        {{"stream_id", "6"}, {"name", "Alive"}, {"m3u_url", m_server->url("/movie.ts")}});
    // Another host: the test server answers one request at a time and is busy streaming.
    testsupport::LoopbackMediaServer deadHost(m_dir.path());
    QVERIFY(deadHost.start());
    ChannelPtr dead = fixture::record<ChannelModel>(
        {{"stream_id", "7"}, {"name", "Gone"}, {"m3u_url", deadHost.url("/live/gone.ts")}});
    ChannelPlayerState *made = nullptr;
    ChannelPlayerState::setCreatedHook([&](ChannelPlayerState *state) {
        made = state;
        MpvPlayerOptions options;
        options.silent = true;
        state->setPlayerOptions(options);
        state->setChannel(alive);
    });
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent frame(&engine);
    frame.setData(kWindow, QUrl("qrc:/player_window.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(frame.create()));
    QVERIFY2(window, qPrintable(frame.errorString()));
    QQmlComponent component(&engine, Navigator::urlFor("ChannelPlayer"));
    std::unique_ptr<QQuickItem> preview(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"kind", 3}})));
    QVERIFY2(preview, qPrintable(component.errorString()));
    ChannelPlayerState::setCreatedHook({});
    QVERIFY(made);
    preview->setParentItem(window->contentItem());
    preview->setSize(QSizeF(480, 270)); // the preview's size
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    testsupport::keepGlDriversLoaded();

    QTRY_VERIFY_WITH_TIMEOUT(made->player()->position() > 1, 20000);
    const auto grab = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    const QRect area = preview->mapRectToScene(QRectF(0, 0, 480, 270)).toRect();
    // The strip at the right edge lies beside the no-signal picture's own column.
    const auto rightStripLit = [&](const QImage &image) {
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.right() - 25; x <= area.right(); x += 3)
                if (qGray(image.pixel(x, y)) > 60)
                    return true;
        return false;
    };
    QVERIFY(rightStripLit(grab())); // the channel's picture reaches the edge
    made->setChannel(dead);         // as the channels screen zaps
    made->rebuild();

    auto *picture = preview->findChild<QQuickItem *>("noSignal");
    auto *reason = preview->findChild<QQuickItem *>("noSignalReason");
    QVERIFY(picture && reason);
    QTRY_VERIFY_WITH_TIMEOUT(picture->isVisible(), 15000);
    QTRY_COMPARE(reason->property("text").toString(), QString("Not found (HTTP 404)"));
    QVERIFY(reason->isVisible());
    QTRY_VERIFY2(!rightStripLit(grab()),
                 "the previous channel's picture shows under the no-signal one");
    const QImage shown = grab();
    QVERIFY(showsPicture(shown));
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        shown.save(QDir(dir).filePath("dead-channel.png"));
    QCOMPARE(made->player()->currentUrl(), deadHost.url("/live/gone.ts"));
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (!display.start({1280, 720}))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The video item keeps the screen awake through the session bus: a bus of our own.
    testsupport::PrivateSessionBus bus;
    bus.start();
    // The video item draws through OpenGL only.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlayerScene test(display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_scene.moc"
