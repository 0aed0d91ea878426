// The live screens as the program shows them: their QML on a private X server, channels from an
// M3U list on loopback. The preview and the full screen are one player and one video item; the
// picture fills the screen without the stream being opened again.

#include "blocs/content/content_bloc.h"
#include "player/mpv_player.h"
#include "player/mpv_video_item.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "views/app/app_root.h"
#include "views/app/navigator.h"
#include "views/channels/channels_screen_state.h"
#include "views/player/channel_player_state.h"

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
    width: 1280
    height: 720
    visible: true
    color: "black"
}
)";

// Share of sample points in `area` that are not (nearly) black or the page colour.
double litShare(const QImage &image, const QRect &area) {
    int lit = 0, all = 0;
    for (int y = area.top(); y < area.bottom(); y += 9)
        for (int x = area.left(); x < area.right(); x += 9) {
            ++all;
            const QColor c = image.pixelColor(x, y);
            if (qGray(c.rgb()) > 70 && c != QColor(0x2B, 0x01, 0x37))
                ++lit;
        }
    return all ? double(lit) / all : 0;
}

// Types `text` key by key into the window.
void typeText(QWindow *window, const QString &text) {
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The search field takes the keyboard, as a click into it does.
void focusSearch(QQuickItem *field) {
    QMetaObject::invokeMethod(field, "focusField");
}

bool inside(const QQuickItem *item, const QQuickItem *ancestor) {
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

class TestLiveTvScene : public QObject {
    Q_OBJECT
public:
    explicit TestLiveTvScene(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void previewAndFullScreenShareOneVideoItem();
    void otherScreensLoad();
    void channelSearchFieldLeavesTheKeysWithTheScreen();
    void catchUpGridsKeepTheirKeysAfterEnter_data();
    void catchUpGridsKeepTheirKeysAfterEnter();

private:
    std::unique_ptr<QQuickItem> makeScreen(const QString &name, const QVariantMap &properties);
    QImage grab() { return m_window->screen()->grabWindow(m_window->winId()).toImage(); }

    QString m_displayError;
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestLiveTvScene::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server for the scene: " + m_displayError));
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    AppConfig::instance().isM3u = true;
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("scene")));
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("a.ts"), 30, &error), qPrintable(error));
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("b.ts"), 30, &error), qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
    QByteArray list = "#EXTM3U\n";
    for (const auto &[name, file] : {std::pair{"First", "a.ts"}, std::pair{"Second", "b.ts"},
                                     std::pair{"Third", "a.ts?third"}})
        list += QByteArray("#EXTINF:-1 tvg-name=\"") + name + "\" group-title=\"News\"," + name +
                "\n" + m_server->url(QStringLiteral("/live/") + file).toUtf8() + "\n";
    testsupport::writeFile(m_dir.filePath("list.m3u"), list);

    ContentBloc *content = AppRoot::instance()->blocs().content;
    content->loadContents(m_server->url("/list.m3u"));
    QTRY_COMPARE_WITH_TIMEOUT(content->state().status, ContentProcessStatus::LOADED, 20000);
    QCOMPARE(content->state().channels->size(), std::size_t(3));

    m_engine = new QQmlEngine(this);
    m_engine->addImportPath("qrc:/qt/qml"); // as the program does
    QQmlComponent frame(m_engine);
    frame.setData(kWindow, QUrl("qrc:/live_window.qml"));
    m_window.reset(qobject_cast<QQuickWindow *>(frame.create()));
    QVERIFY2(m_window, qPrintable(frame.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    testsupport::keepGlDriversLoaded();
}

void TestLiveTvScene::cleanupTestCase() {
    m_window.reset();
    delete m_engine;
    AppRoot::instance()->shutDown();
    m_server.reset();
    ServiceRegistry::instance().clear();
}

void TestLiveTvScene::previewAndFullScreenShareOneVideoItem() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("ChannelsScreen");
    ChannelsScreenState::setCreatedHook([](ChannelsScreenState *made) {
        MpvPlayerOptions options;
        options.silent = true; // no sound device here
        made->setPlayerOptions(options);
    });
    QQmlComponent component(m_engine, Navigator::urlFor("ChannelsScreen"));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // Made inside the window, as the navigation stack makes its pages.
    std::unique_ptr<QQuickItem> screen(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"parent", QVariant::fromValue<QObject *>(m_window->contentItem())}})));
    QVERIFY2(screen, qPrintable(component.errorString()));
    ChannelsScreenState::setCreatedHook({});
    screen->setSize(m_window->size());

    auto *state = screen->property("screenState").value<ChannelsScreenState *>();
    QVERIFY(state);
    MpvPlayer *player = state->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 20000);
    QCOMPARE(player->currentUrl(), m_server->url("/live/a.ts"));
    // The screen's table has the keys, not the player's layer.
    QTRY_VERIFY(screen->hasActiveFocus());
    const QList<MpvVideoItem *> items = screen->findChildren<MpvVideoItem *>();
    QCOMPARE(items.size(), 1);
    MpvVideoItem *video = items.first();
    QTRY_COMPARE(video->renderContextCount(), 1);

    // The preview draws the picture in the right panel only.
    const QRectF slot = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
    QVERIFY(slot.width() < m_window->width() / 2.0);
    QTRY_VERIFY_WITH_TIMEOUT(litShare(grab(), slot.toRect().adjusted(4, 4, -4, -4)) > 0.5, 10000);
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        grab().save(dir + "/channels_preview.png");

    // While the channel is recorded a red dot with the time shows on its picture.
    QQuickItem *mark = screen->findChild<QQuickItem *>("recordingMark");
    QVERIFY(mark);
    QVERIFY(!mark->isVisible());
    QTemporaryDir recordings;
    RecordingBook::instance()->setFolder(recordings.path());
    const QString recording = RecordingBook::instance()->recordNow(
        QString::fromUtf8(state->selectedChannel()->id()), "One", "",
        m_server->url("/live/a.ts?freeze=1200000"), 0);
    QTRY_VERIFY(mark->isVisible());
    const QRectF markArea = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    QVERIFY(slot.contains(markArea));
    const auto redDot = [&] {
        const QImage picture = grab();
        for (int x = int(markArea.left()); x < int(markArea.right()); ++x) {
            const QColor c = picture.pixelColor(x, int(markArea.center().y()));
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                return true;
        }
        return false;
    };
    QTRY_VERIFY(redDot());
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        grab().save(dir + "/channels_recording.png");
    RecordingBook::instance()->remove(recording);
    QTRY_VERIFY(!mark->isVisible());

    // A reopen is a new load; the engine's own reconnects to the server are not.
    QSignalSpy loaded(player, &MpvPlayer::fileLoaded);
    QSignalSpy opened(player, &MpvPlayer::currentUrlChanged);
    QTest::keyClick(m_window.get(), Qt::Key_Return); // the first channel, which plays already
    QTest::keyClick(m_window.get(), Qt::Key_Return); // again: full screen
    QVERIFY(state->isPlayerFullScreen());
    QTRY_COMPARE(video->width(), qreal(m_window->width()));
    QTRY_VERIFY_WITH_TIMEOUT(litShare(grab(), QRect(20, 20, 1240, 680)) > 0.5, 10000);
    if (const QString dir = qEnvironmentVariable("QUORVEL_PICTURE_DIR"); !dir.isEmpty())
        grab().save(dir + "/channels_full_screen.png");
    // The same item, moved; no second render context, no second opening of the stream.
    QCOMPARE(screen->findChildren<MpvVideoItem *>(), items);
    QCOMPARE(video->renderContextCount(), 1);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(opened.count(), 0);
    QVERIFY(player->isPlaying());

    QTest::keyClick(m_window.get(), Qt::Key_Escape); // back to the columns
    QVERIFY(!state->isPlayerFullScreen());
    QCOMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
    QTRY_VERIFY(video->width() < m_window->width() / 2.0);
    QCOMPARE(video->renderContextCount(), 1);
    QCOMPARE(loaded.count(), 0);

    // A typed channel number switches to that channel after the wait.
    QTest::keyClick(m_window.get(), Qt::Key_2);
    QCOMPARE(state->typedNumber(), QString("2"));
    QTRY_COMPARE_WITH_TIMEOUT(player->currentUrl(), m_server->url("/live/b.ts"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 15000);
    QCOMPARE(state->selectedChannelIndex(), 1);
    screen.reset();
}

void TestLiveTvScene::otherScreensLoad() {
    // The catch-up screens, made as the navigation stack makes them.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    const QList<std::pair<QString, QVariantMap>> screens{
        {"CatchUpScreen", {{"channelId", "0"}}},
        {"FullCatchUpScreen", {}},
        {"FullCatchUpChannelScreen", {{"categoryId", "1"}}},
        {"FullCatchUpProgramScreen", {{"channelId", "0"}}},
        {"ChannelItem", {{"number", 3}, {"title", "One"}, {"liked", true}, {"archived", true}}},
        {"ProgramItem", {{"time", "10:00 AM - 11:00 AM"}, {"title", "News"}, {"first", true}}},
        {"CatchUpDayItem", {{"weekday", "Monday"}, {"date", "May 01"}, {"selected", true}}},
        {"CatchUpProgramItem", {{"title", "News"}, {"live", true}}},
        {"CatchUpChannelItem", {{"number", 1}, {"title", "One"}}},
        {"FullCatchUpProgramItem", {{"title", "News"}, {"time", "10:00 AM - 11:00 AM"}}},
    };
    for (const auto &[name, properties] : screens) {
        QQmlComponent component(m_engine, Navigator::urlFor(name));
        QVERIFY2(component.isReady(), qPrintable(name + ": " + component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        QVERIFY2(made, qPrintable(name + ": " + component.errorString()));
        if (auto *item = qobject_cast<QQuickItem *>(made.get())) {
            item->setParentItem(m_window->contentItem());
            item->setSize(m_window->size());
        }
        QTest::qWait(150); // guide requests, first layouts
    }
}

std::unique_ptr<QQuickItem> TestLiveTvScene::makeScreen(const QString &name,
                                                        const QVariantMap &properties) {
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push(name, properties);
    ChannelsScreenState::setCreatedHook([](ChannelsScreenState *made) {
        MpvPlayerOptions options;
        options.silent = true;
        made->setPlayerOptions(options);
    });
    QQmlComponent component(m_engine, Navigator::urlFor(name));
    QVariantMap withParent = properties;
    withParent.insert("parent", QVariant::fromValue<QObject *>(m_window->contentItem()));
    std::unique_ptr<QQuickItem> screen(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties(withParent)));
    ChannelsScreenState::setCreatedHook({});
    if (!screen) {
        qWarning("%s", qPrintable(component.errorString()));
        return screen;
    }
    screen->setSize(m_window->size());
    screen->forceActiveFocus();
    return screen;
}

// Enter in the search field ends the input and acts; whatever it selected (nothing when no
// channel matches), the screen's keys reach the screen after it. Left, Right and Tab are the
// screen's too unless the caret can move inside the text.
void TestLiveTvScene::channelSearchFieldLeavesTheKeysWithTheScreen() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    ContentBloc *content = AppRoot::instance()->blocs().content;
    content->selectChannel(true, -1); // nothing selected, as from the home screen
    content->selectChannel(false, -1);
    auto screen = makeScreen("ChannelsScreen", {});
    QVERIFY(screen);
    auto *state = screen->property("screenState").value<ChannelsScreenState *>();
    QVERIFY(state);
    QTRY_VERIFY(screen->hasActiveFocus());
    QTRY_COMPARE(state->channels()->count(), 3);
    QQuickItem *field = screen->findChild<QQuickItem *>("channelSearch");
    QVERIFY(field);

    // No match: Enter selects nothing.
    focusSearch(field);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(m_window.get(), "zzz");
    QTRY_COMPARE(state->channels()->count(), 0);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QVERIFY(m_window->activeFocusItem() && inside(m_window->activeFocusItem(), screen.get()));
    QVERIFY(!field->hasActiveFocus());
    QVERIFY(state->isCategoryFocused());
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedCategoryIndex(), 0);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedCategoryIndex(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_7);
    QCOMPARE(state->typedNumber(), QString("7"));
    QTest::keyClick(m_window.get(), Qt::Key_G); // the guide opens, which drops the number
    QCOMPARE(Navigator::instance()->top(), QString("GuideScreen"));
    QVERIFY(state->typedNumber().isEmpty());
    QVERIFY(!state->isPlaying());
    Navigator::instance()->pop();
    QVERIFY(state->isPlaying());

    // With no text the arrows are the screen's.
    focusSearch(field);
    QTRY_VERIFY(field->hasActiveFocus());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QTRY_COMPARE(state->channels()->count(), 3);
    QTest::keyClick(m_window.get(), Qt::Key_Right); // the current or first channel
    QCOMPARE(state->selectedChannelIndex(), 0);
    QVERIFY(!state->isCategoryFocused());
    QTRY_VERIFY(!field->hasActiveFocus()); // the screen takes the keys after a move
    // The channel plays already (the guide left it so): Right enlarged it. Escape returns.
    QVERIFY(state->isPlayerFullScreen());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!state->isPlayerFullScreen());
    // Left at the start of the text is the screen's as well: back to the categories.
    QTest::qWait(200);
    focusSearch(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!state->isCategoryFocused());
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QVERIFY(state->isCategoryFocused());
    QTRY_VERIFY(!field->hasActiveFocus());

    // A match: Enter plays the first channel; the keys stay with the screen. The Right key's
    // delayed focus moves land first, so none takes the field's keyboard while it is typed in.
    QTest::qWait(200);
    focusSearch(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_window.get(), Qt::Key_End);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    typeText(m_window.get(), "sec");
    QTRY_COMPARE(state->channels()->count(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QCOMPARE(state->selectedChannel()->id(), "1");
    QVERIFY(m_window->activeFocusItem() && inside(m_window->activeFocusItem(), screen.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QVERIFY(state->isCategoryFocused());

    content->searchTitle(true, QString());
    QTRY_VERIFY(content->state().searchTitle.isEmpty());
    screen.reset();
}

void TestLiveTvScene::catchUpGridsKeepTheirKeysAfterEnter_data() {
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QVariantMap>("properties");
    QTest::newRow("categories") << "FullCatchUpScreen" << QVariantMap();
    QTest::newRow("channels") << "FullCatchUpChannelScreen" << QVariantMap{{"categoryId", "1"}};
}

// Enter in a catch-up grid's search field with nothing selected: Escape, the screen's key,
// still leaves it.
void TestLiveTvScene::catchUpGridsKeepTheirKeysAfterEnter() {
    QFETCH(QString, screenName);
    QFETCH(QVariantMap, properties);
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    auto screen = makeScreen(screenName, properties);
    QVERIFY(screen);
    QQuickItem *field = screen->findChild<QQuickItem *>("searchField");
    QVERIFY(field);
    focusSearch(field);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(m_window.get(), "zz");
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QCOMPARE(m_window->activeFocusItem(), screen.get());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
    screen.reset();
    ContentBloc *content = AppRoot::instance()->blocs().content;
    content->clearSearch(true);
    content->clearSearch(false);
    QTRY_VERIFY(content->state().searchTitle.isEmpty() &&
                content->state().secondSearchTitle.isEmpty());
    // Each clearing publishes its list after the bloc's 10 ms pause: let those pauses end, so
    // no handler is left suspended when the program exits.
    QTest::qWait(100);
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (!display.start({1280, 720}))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::PrivateSessionBus bus;
    bus.start();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestLiveTvScene test(display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_tv_scene.moc"
