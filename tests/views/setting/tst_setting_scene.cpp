// The settings QML pieces as the program makes them: each loads without a warning, and the
// keys pressed on the page and in a panel reach their states.

#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/test_support.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/setting/setting_choice_state.h"
#include "views/setting/setting_recording_widget_state.h"
#include "views/setting/setting_screen_state.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Checks the settings QML components as the program builds them, and checks that keys typed into a
// shown window reach the C++ states behind them. Each component comes from the same
// Navigator::urlFor URL on one QQmlEngine, and every test that builds QML fails on any warning
// that mentions a qrc:/ URL. initTestCase prepares config, services, storage and one shown
// 1280x720 window that every test shares. show() parents a piece into that window and gives it the
// keyboard focus, so QTest::keyClick on the window lands on that piece. Each test owns its piece
// through a unique_ptr, so the piece is deleted before the next test shows another.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

class TestSettingScene : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void piecesLoad_data();
    void piecesLoad();
    void pageKeysReachTheState();
    void panelKeysReachTheState();
    void trackLanguageByKeys();
    void recordingFolderTypedAndRefused();

private:
    // Made inside a shown window, with the keyboard focus.
    std::unique_ptr<QQuickItem> show(const QString &type, const QVariantMap &properties = {});

    // Holds the local data folder; QTemporaryDir removes it and its contents when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    QQmlEngine m_engine;
    // One window serves the whole run; show() sizes every piece to fit within its 1280 width.
    QQuickWindow m_window;
};

void TestSettingScene::initTestCase() {
    // Reset runs first so that the paths set next are not overwritten and no earlier value in the
    // process remains.
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    AppConfig::instance().macAddress = "5a:1f:00:3c:9e:21";
    // waitFor runs the set-up coroutine to its end, so the storage calls below run only after it
    // has finished.
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("scene")));
    // Two languages are stored so that Enter on the language entry opens SettingLanguageWidget.
    // With no usable list the page shows a toast instead, as languageEntry in the screens test
    // shows. The list also supplies English after Original and Off in the subtitle-language panel.
    service<StorageRepository>().saveCoreData("languages",
                                              R"([{"code":"en","name":"English","words":{}},)"
                                              R"({"code":"es","name":"Español","words":{}}])");
    // Lets this engine find the QML module of the plugin imported above among the resources.
    m_engine.addImportPath("qrc:/qt/qml");
    m_window.resize(1280, 720);
    m_window.show();
    // Key clicks are sent only after the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestSettingScene::cleanupTestCase() {
    // The program root shuts down first; a short wait then lets its pending work finish before the
    // registry drops the services.
    AppRoot::instance()->shutDown();
    QTest::qWait(20);
    ServiceRegistry::instance().clear();
}

std::unique_ptr<QQuickItem> TestSettingScene::show(const QString &type,
                                                   const QVariantMap &properties) {
    // A component that fails to load is not stopped here. Creation then gives null, the reason is
    // logged, and the caller's QVERIFY on the returned item fails.
    QQmlComponent component(&m_engine, Navigator::urlFor(type));
    if (!component.isReady())
        qWarning() << component.errorString();
    std::unique_ptr<QQuickItem> item(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    if (!item) {
        qWarning() << component.errorString();
        return item;
    }
    item->setParentItem(m_window.contentItem());
    // The page gets the full window width; every panel gets 570 by 400.
    item->setSize(QSizeF(type == "SettingScreen" ? 1280 : 570, 400));
    // Key clicks sent to the window go to its active focus item, so without this they would not
    // reach the piece's key handlers.
    item->forceActiveFocus();
    return item;
}

// Each row names a component as Navigator knows it, together with the initial properties it is
// created with. dialogId and kind are given as plain numbers, and CheckItem gets a title with both
// flags set.
void TestSettingScene::piecesLoad_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("properties");
    QTest::newRow("page") << "SettingScreen" << QVariantMap{};
    QTest::newRow("PIN change") << "SettingLockWidget" << QVariantMap{{"dialogId", 0}};
    QTest::newRow("hide categories") << "LockCategoryList" << QVariantMap{{"kind", 0}};
    QTest::newRow("clear history") << "SettingClearWidget" << QVariantMap{{"kind", 2}};
    QTest::newRow("language") << "SettingLanguageWidget" << QVariantMap{};
    QTest::newRow("time format") << "SettingTimeWidget" << QVariantMap{};
    QTest::newRow("stream format") << "SettingStreamFormatWidget" << QVariantMap{};
    QTest::newRow("update period") << "SettingAutomaticWidget" << QVariantMap{};
    QTest::newRow("subtitles") << "SettingSubtitleWidget" << QVariantMap{};
    QTest::newRow("audio language") << "SettingAudioLanguageWidget" << QVariantMap{};
    QTest::newRow("subtitle language") << "SettingSubtitleLanguageWidget" << QVariantMap{};
    QTest::newRow("recordings") << "SettingRecordingWidget" << QVariantMap{};
    QTest::newRow("colour picker") << "HsvColorPicker" << QVariantMap{};
    QTest::newRow("check row") << "CheckItem"
                               << QVariantMap{
                                      {"title", "News"}, {"checked", true}, {"highlighted", true}};
}

void TestSettingScene::piecesLoad() {
    QFETCH(QString, type);
    QFETCH(QVariantMap, properties);
    // Any warning whose text contains a qrc:/ URL fails this row; the settings QML is loaded from
    // qrc:/ URLs, so its warnings carry one.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    QQmlComponent component(&m_engine, Navigator::urlFor(type));
    QVERIFY2(component.isReady(), qPrintable(type + ": " + component.errorString()));
    // The object is created without a window or parent, and the unique_ptr deletes it when the row
    // ends.
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    QVERIFY2(made, qPrintable(type + ": " + component.errorString()));
    // The warning check stays in force while those timers fire.
    QTest::qWait(80); // first-layout and focus timers run
}

void TestSettingScene::pageKeysReachTheState() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    std::unique_ptr<QQuickItem> page = show("SettingScreen");
    QVERIFY(page);
    auto *state = page->findChild<SettingScreenState *>();
    QVERIFY(state);
    // With nothing selected, Down picks entry 3; keys() in the screens test checks the same step
    // on the state alone.
    QTest::keyClick(&m_window, Qt::Key_Down);
    QCOMPARE(state->selectedIndex(), 3);
    // The focus moves to the entry; the keys still reach the page's table.
    QTest::qWait(80);
    // From entry 3, Left moves to entry 2, which is the language entry.
    QTest::keyClick(&m_window, Qt::Key_Left);
    QCOMPARE(state->selectedIndex(), 2);
    QTest::qWait(80);
    // The spy starts after the moves, so it counts only the alert from Return. Arguments 0 and 1
    // are the dialog id and the name of its content.
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QTest::keyClick(&m_window, Qt::Key_Return);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("SettingLanguageWidget"));
    // Closing the dialog by that id keeps it from staying open into the next test.
    DialogService::instance()->close(alerts[0][0].toInt());
}

void TestSettingScene::trackLanguageByKeys() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    std::unique_ptr<QQuickItem> page = show("SettingScreen");
    QVERIFY(page);
    auto *state = page->findChild<SettingScreenState *>();
    QVERIFY(state);
    // Automatic is entry 9; from there Down reaches SubtitleLanguage, entry 13.
    state->selectItem(SettingScreenState::Automatic);
    QTest::qWait(80);
    QTest::keyClick(&m_window, Qt::Key_Down); // the last row
    QCOMPARE(state->selectedIndex(), int(SettingScreenState::SubtitleLanguage));
    QTest::qWait(80);
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QTest::keyClick(&m_window, Qt::Key_Return);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("SettingSubtitleLanguageWidget"));
    DialogService::instance()->close(alerts[0][0].toInt());
    // The page is deleted before the panel is shown, so only the panel holds the focus.
    page.reset();

    // The panel: Original, Off, then the languages; the keys choose, OK stores.
    std::unique_ptr<QQuickItem> panel = show("SettingSubtitleLanguageWidget");
    QVERIFY(panel);
    auto *choice = panel->findChild<SettingChoiceState *>();
    QVERIFY(choice);
    // No subtitle language is stored, so row 0 (Original) is chosen; the languages saved in
    // initTestCase follow Off.
    QCOMPARE(choice->rows().mid(0, 3), (QStringList{"Original", "Off", "English"}));
    QCOMPARE(choice->chosen(), 0);
    QTest::qWait(50);
    // Down moves the highlight to Off, and Space then chooses it.
    QTest::keyClick(&m_window, Qt::Key_Down);
    QTest::qWait(80);
    QTest::keyClick(&m_window, Qt::Key_Space);
    QCOMPARE(choice->chosen(), 1);
    // Only ok() writes the choice, and it writes it as "off".
    choice->ok();
    QCOMPARE(service<StorageRepository>().getCoreData("subtitle-language"), QString("off"));
    // The key is emptied so that later tests start with no subtitle language.
    service<StorageRepository>().saveCoreData("subtitle-language", {});
}

void TestSettingScene::panelKeysReachTheState() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    std::unique_ptr<QQuickItem> panel = show("SettingTimeWidget");
    QVERIFY(panel);
    auto *state = panel->findChild<SettingChoiceState *>();
    QVERIFY(state);
    // No time format is stored, so row 0 starts chosen.
    QCOMPARE(state->chosen(), 0);
    // The panel's own start-up timers run before the first key is sent.
    QTest::qWait(50);
    QTest::keyClick(&m_window, Qt::Key_Down);
    QTest::qWait(80); // the row takes the focus; its keys still reach the panel
    QTest::keyClick(&m_window, Qt::Key_Space);
    // Space chooses the highlighted row, so both values are 1.
    QCOMPARE(state->highlighted(), 1);
    QCOMPARE(state->chosen(), 1);
}

// A folder typed into the field and taken with Enter: a relative one is refused with its reason
// shown, and the field shows the folder still in use.
void TestSettingScene::recordingFolderTypedAndRefused() {
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    std::unique_ptr<QQuickItem> panel = show("SettingRecordingWidget");
    QVERIFY(panel);
    auto *state = panel->findChild<SettingRecordingWidgetState *>();
    QVERIFY(state);
    auto *field = panel->findChild<QQuickItem *>("recordingFolder");
    QVERIFY(field);
    // The panel gives the field the focus by itself; QTRY waits until it has it.
    QTRY_VERIFY(field->hasActiveFocus());
    const QString inUse = state->folder();
    QCOMPARE(field->property("text").toString(), inUse);
    // Ctrl+A selects the whole text, so the typed letters replace the folder in use.
    QTest::keyClick(&m_window, Qt::Key_A, Qt::ControlModifier);
    // The loop covers the six letters of the QByteArray, without its terminating null.
    for (const char c : QByteArray("videos"))
        QTest::keyClick(&m_window, c);
    QCOMPARE(field->property("text").toString(), QString("videos"));
    // Enter submits the text. A relative folder is refused, as the "relative" row of
    // recordingFolder shows for the state alone.
    QTest::keyClick(&m_window, Qt::Key_Return);
    QVERIFY(!state->error().isEmpty());
    QCOMPARE(field->property("text").toString(), inUse);
    // Nothing had been stored, and the refusal leaves it that way.
    QCOMPARE(service<StorageRepository>().getCoreData(RecordingBook::kFolderKey), QString());
    auto *reason = panel->findChild<QQuickItem *>("recordingError");
    QVERIFY(reason);
    QVERIFY(reason->isVisible());
    // The reason shown on screen is the state's error text.
    QCOMPARE(reason->property("text").toString(), state->error());
}

int main(int argc, char **argv) {
    // The QQuickWindow member needs a QGuiApplication, and the application must exist before the
    // test object is built.
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestSettingScene test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setting_scene.moc"
