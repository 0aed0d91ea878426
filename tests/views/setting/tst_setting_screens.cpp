// The settings page, the PIN change, the category and history lists and the choice and
// subtitle panels, against the program's own containers (fed by a loopback provider), the
// store and the dialog and toast services; and the subtitle look reaching the players.

#include "blocs/content/content_bloc.h"
#include "blocs/localization/language_strings.h"
#include "blocs/localization/localization_bloc.h"
#include "player/mpv_player.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/pin_code.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/app/toast_service.h"
#include "views/cards/navigation_guard.h"
#include "views/player/channel_player_state.h"
#include "views/player/player_screen_state.h"
#include "views/setting/lock_category_list_state.h"
#include "views/setting/setting_choice_state.h"
#include "views/setting/setting_clear_widget_state.h"
#include "views/setting/setting_lock_widget_state.h"
#include "views/setting/setting_recording_widget_state.h"
#include "views/setting/setting_screen_state.h"
#include "views/setting/setting_subtitle_widget_state.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

using testsupport::HttpReply;
using Outcome = SettingLockWidgetState::Outcome;

namespace {

// Tests the settings states directly, without QML, against the program's own containers, the
// store, and the dialog and toast services. Covered are SettingScreenState's key grid, entries and
// dialogs; the PIN change; the hidden-category and clearing lists; and the choice, subtitle and
// recording panels. initTestCase starts a loopback Xtream provider that serves fixed categories,
// movies, series and channels, then loads the content bloc so that list states can attach to
// m_blocs. init puts Home then Settings on the navigator and empties every settings key before
// each test, so rows that expect "never stored" hold. The helpers read list rows, ticks and the
// mpv engine's own subtitle properties.
StorageRepository &storage() {
    return service<StorageRepository>();
}

// Passes the view's explicit size, because a string_view need not end in a null.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Reads each row through the model interface with TitleRole, the way a view would read it.
QStringList titles(const CheckListState &list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.data(list.index(i), CheckListState::TitleRole).toString();
    return out;
}

// The ticks are read in row order, so they can be compared with a list of the same length as
// titles().
QList<bool> ticks(const CheckListState &list) {
    QList<bool> out;
    for (int i = 0; i < list.count(); ++i)
        out << list.isChecked(i);
    return out;
}

// mpv hands back an allocated string, which is released with mpv_free once it has been copied into
// a QString.
QString engineValue(MpvPlayer &player, const char *name) {
    char *value = mpv_get_property_string(player.handle().get(), name);
    // A null result gives an empty string.
    const QString result = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return result;
}

// What the engine draws subtitles with, in the engine's own words.
QString subtitleLook(MpvPlayer &player) {
    // Each value is normalised so that the result can be compared with a fixed text. The size goes
    // through a number, so "33.000000" becomes "33". The colours go through QColor's #aarrggbb
    // form. For example, a stored red foreground gives "no 33 #ffff0000 #80000000".
    return QStringList{engineValue(player, "sub-visibility"),
                       QString::number(engineValue(player, "sub-font-size").toDouble()),
                       QColor(engineValue(player, "sub-color")).name(QColor::HexArgb),
                       QColor(engineValue(player, "sub-back-color")).name(QColor::HexArgb)}
        .join(' ');
}

// Builds a list of count languages with the codes l0, l1 and so on, the names "Language i" and one
// word "word i". The word sits under wordKey, or under "x" when no key is given. With count 2 and
// "parent_control", choosing l1 makes the entry read from that key show "word 1".
QByteArray languagesJson(int count, const QString &wordKey = {}) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(
            QJsonObject{{"code", QStringLiteral("l%1").arg(i)},
                        {"name", QStringLiteral("Language %1").arg(i)},
                        {"words", QJsonObject{{wordKey.isEmpty() ? QStringLiteral("x") : wordKey,
                                               QStringLiteral("word %1").arg(i)}}}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// The provider's fixtures have live categories 1 to 3, movie categories 10 to 12 and series
// category 20. Movies sit in 10 and 11, the series in 20, and the channels in 1 and 2. These ids
// are what the locked-channels and watched lists hold below.
const QByteArray kLiveCategories = R"([{"category_id":"1","category_name":"News"},)"
                                   R"({"category_id":"2","category_name":"Sports"},)"
                                   R"({"category_id":"3","category_name":"Adult Zone"}])";
const QByteArray kMovieCategories = R"([{"category_id":"10","category_name":"Action"},)"
                                    R"({"category_id":"11","category_name":"Comedy"},)"
                                    R"({"category_id":"12","category_name":"XXX Cinema"}])";
const QByteArray kSeriesCategories = R"([{"category_id":"20","category_name":"Drama"}])";
const QByteArray kMovies = R"([{"stream_id":1001,"name":"The Long Road","category_id":"10"},)"
                           R"({"stream_id":1002,"name":"Steel Harbour","category_id":"10"},)"
                           R"({"stream_id":1003,"name":"Laugh Lines","category_id":"11"}])";
const QByteArray kSeries = R"([{"series_id":501,"name":"Quiet Valley","category_id":"20"},)"
                           R"({"series_id":502,"name":"Harbour Lights","category_id":"20"}])";
const QByteArray kChannels = R"([{"stream_id":101,"name":"Demo News","category_id":"1"},)"
                             R"({"stream_id":201,"name":"Arena","category_id":"2"},)"
                             R"({"stream_id":202,"name":"Goal TV","category_id":"2"}])";

} // namespace

// Shares one provider, one storage folder and the loaded content across all its tests; init and
// cleanup bracket each of them.
class TestSettingScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // The page.
    void keys_data();
    void keys();
    void heldKeysAndFocus();
    void entriesFollowTheLanguage();
    void entriesOpenTheirDialogs_data();
    void entriesOpenTheirDialogs();
    void languageEntry_data();
    void languageEntry();
    void playlistEntryAndBack();

    // The PIN.
    void pinChange_data();
    void pinChange();
    void pinQuestionAcceptsOnlyTheNewPin_data();
    void pinQuestionAcceptsOnlyTheNewPin();

    // Hidden categories.
    void hidingOneKindKeepsTheOthers();
    void categoryRowsAndKeys();
    void hiddenCategoryLeavesTheChannelColumn();

    // The panels.
    void choicePanels_data();
    void choicePanels();
    void choiceTapAndCancel();
    void trackLanguagePanels_data();
    void trackLanguagePanels();
    void languagePanel();
    void subtitleValues_data();
    void subtitleValues();
    void subtitleSize_data();
    void subtitleSize();
    void subtitleColours();
    void recordingFolder_data();
    void recordingFolder();
    void recordingMargins();
    void subtitleLookReachesTheNextPlayer();
    void clearingPanel_data();
    void clearingPanel();

private:
    // Opens a real alert so that a state's dialogId has a dialog to close or keep. Callers use
    // only the returned id.
    int openDialog(const QString &content = QStringLiteral("SettingLockWidget")) {
        return DialogService::instance()->showAlertDialog(content, {}, 300, QStringLiteral("t"),
                                                          600);
    }

    QTemporaryDir m_dir;
    testsupport::XtreamProviderPeer m_provider;
    // Copied from AppRoot in initTestCase; the list states attach to it and read its content
    // state.
    AppBlocs m_blocs;
};

void TestSettingScreens::initTestCase() {
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(storage().initCoreStorage()));
    QVERIFY(QCoro::waitFor(storage().initDataStroage("settings-test")));
    // The check lets every screen name through, so the navigator pushes in these tests are not
    // stopped by the guard.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });

    // The provider must be listening before its base URL can be given to the config as the host.
    QVERIFY(m_provider.listen());
    config.providerHost = m_provider.baseUrl();
    config.providerUsername = "user";
    config.providerPassword = "pass";
    // Each reply is bound to the request's action name and serves one of the fixtures above.
    m_provider.setAction("get_live_categories", HttpReply::json(kLiveCategories));
    m_provider.setAction("get_vod_categories", HttpReply::json(kMovieCategories));
    m_provider.setAction("get_series_categories", HttpReply::json(kSeriesCategories));
    m_provider.setAction("get_vod_streams", HttpReply::json(kMovies));
    m_provider.setAction("get_series", HttpReply::json(kSeries));
    m_provider.setAction("get_live_streams", HttpReply::json(kChannels));

    // The program's own containers, wired as the program wires them.
    m_blocs = AppRoot::instance()->blocs();
    // Loading runs against the provider, so the test waits up to 15 s for LOADED. The movie count
    // then shows the fixtures reached the state.
    m_blocs.content->loadContents();
    QTRY_COMPARE_WITH_TIMEOUT(m_blocs.content->state().status, ContentProcessStatus::LOADED, 15000);
    QCOMPARE(m_blocs.content->state().movies->size(), size_t(3));
}

void TestSettingScreens::init() {
    // Every test starts with Home under Settings, a depth of 2; Escape and goBack return to Home
    // from there.
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("SettingScreen");
    // Each key is written empty rather than left as it was, so a value from an earlier test or row
    // cannot decide a "never stored" case.
    for (const char *key :
         {"lock-code", "time-format", "stream-format", "content-update-period", "subtitle-enabled",
          "subtitle-size", "subtitle-color", "subtitle-background-color", "languages",
          "audio-language", "subtitle-language"})
        storage().saveCoreData(QString::fromLatin1(key), {});
    // The hidden categories of every kind share this one string key.
    storage().saveStringData("locked-channels", {});
}

void TestSettingScreens::cleanup() {
    // A zero wait still runs the queued events, so dialogs closed late by one test are gone before
    // the next test starts.
    QTest::qWait(0); // queued closing of dialogs
}

void TestSettingScreens::cleanupTestCase() {
    // The guard is given an empty check again before the root shuts down and the registry drops
    // the services.
    NavigationGuard::setScreenCheck({});
    AppRoot::instance()->shutDown();
    QTest::qWait(20); // handlers still waiting end now
    ServiceRegistry::instance().clear();
}

// ---- The page -------------------------------------------------------------------------

void TestSettingScreens::keys_data() {
    // From -1 to 14 across the 15 entries. Up and Down move four apart (7 down gives 11, 5 up
    // gives 1). Right and Left step through the order across row ends (3 right gives 4). Down from
    // 9 and 10 land on 13 and 14. From 11 the target 15 would be past the last entry, so it stays.
    QTest::addColumn<int>("from"); // -1: nothing selected
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing, down: the fourth entry") << -1 << int(Qt::Key_Down) << 3;
    QTest::newRow("nothing, right") << -1 << int(Qt::Key_Right) << 0;
    // Tab acts like Right in every row that uses it.
    QTest::newRow("nothing, tab") << -1 << int(Qt::Key_Tab) << 0;
    QTest::newRow("nothing, up") << -1 << int(Qt::Key_Up) << -1;
    QTest::newRow("nothing, left") << -1 << int(Qt::Key_Left) << -1;
    QTest::newRow("0, up") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("0, left") << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("3, right: next row") << 3 << int(Qt::Key_Right) << 4;
    QTest::newRow("4, left: row above") << 4 << int(Qt::Key_Left) << 3;
    QTest::newRow("5, up") << 5 << int(Qt::Key_Up) << 1;
    QTest::newRow("7, down") << 7 << int(Qt::Key_Down) << 11;
    QTest::newRow("9, down: the last row") << 9 << int(Qt::Key_Down) << 13;
    QTest::newRow("10, down: the last entry") << 10 << int(Qt::Key_Down) << 14;
    QTest::newRow("11, down: past the grid") << 11 << int(Qt::Key_Down) << 11;
    QTest::newRow("11, right: the last row") << 11 << int(Qt::Key_Right) << 12;
    QTest::newRow("14, right") << 14 << int(Qt::Key_Right) << 14;
    QTest::newRow("14, tab") << 14 << int(Qt::Key_Tab) << 14;
    QTest::newRow("13, up") << 13 << int(Qt::Key_Up) << 9;
}

// A fresh state starts with nothing selected, which the comparison checks for -1 rows.
void TestSettingScreens::keys() {
    QFETCH(int, from);
    QFETCH(int, key);
    SettingScreenState screen;
    if (from >= 0)
        screen.selectItem(from);
    QCOMPARE(screen.selectedIndex(), from);
    // Every key here is handled, even when the selection cannot move, as at the first or last
    // entry.
    QVERIFY(screen.handleKeyboard(key, false));
    QTEST(screen.selectedIndex(), "expected");
}

void TestSettingScreens::heldKeysAndFocus() {
    SettingScreenState screen;
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy focus(&screen, &SettingScreenState::focusRequested);
    // Enter with nothing selected opens nothing; a held key does not repeat.
    QVERIFY(screen.handleKeyboard(Qt::Key_Return, false));
    // A held key is still reported as handled, but it changes nothing.
    QVERIFY(screen.handleKeyboard(Qt::Key_Right, true));
    QCOMPARE(screen.selectedIndex(), -1);
    QCOMPARE(alerts.count(), 0);

    // The keyboard focus follows 50 ms after the selection.
    QVERIFY(screen.handleKeyboard(Qt::Key_Down, false));
    // The focus request is not sent at once; QTRY waits for the delayed one.
    QCOMPARE(focus.count(), 0);
    QTRY_COMPARE(focus.count(), 1);
    QCOMPARE(focus[0][0].toInt(), 3);
    // Two quick moves focus only the last one.
    screen.hover(5);
    screen.hover(6);
    QTRY_COMPARE(focus.count(), 2);
    // The wait runs past the delay, so a late request for entry 5 would have shown up by now.
    QTest::qWait(80);
    QCOMPARE(focus.count(), 2);
    QCOMPARE(focus[1][0].toInt(), 6);

    // Enter opens the selected entry, whose dialog keeps the keyboard even when the entry's
    // own focus move comes after it; Escape closes the page.
    screen.selectItem(SettingScreenState::ParentControl);
    QVERIFY(screen.handleKeyboard(Qt::Key_Return, false));
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("SettingLockWidget"));
    QTest::qWait(80);
    // selectItem had started another delayed focus move, and opening the dialog dropped it: the
    // count stays at 2 after 80 ms.
    QCOMPARE(focus.count(), 2);
    DialogService::instance()->close(alerts[0][0].toInt());
    // Escape leaves Settings, which leaves Home, the screen init put below it.
    QVERIFY(screen.handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(Navigator::instance()->screens(), QStringList{"HomeScreen"});
    // A key the page does not use returns false, so it can go on to other handlers.
    QVERIFY(!screen.handleKeyboard(Qt::Key_A, false));
}

void TestSettingScreens::entriesFollowTheLanguage() {
    SettingScreenState screen;
    const QVariantList entries = screen.entries();
    // Titles and icons come from the default strings here, because init emptied "languages".
    QCOMPARE(entries.size(), 15);
    const auto entry = [&](int i, const char *field) {
        return screen.entries()[i].toMap().value(field).toString();
    };
    QCOMPARE(entry(0, "title"), QString("Parental Control"));
    QCOMPARE(entry(0, "icon"), QString("lock.png"));
    QCOMPARE(entry(7, "title"), QString("Clear History Series"));
    QCOMPARE(entry(10, "title"), QString("Time Format"));
    QCOMPARE(entry(10, "icon"), QString("timmer.png"));
    QCOMPARE(entry(11, "icon"), QString("subtitle.png"));
    QCOMPARE(entry(12, "title"), QString("Audio language"));
    QCOMPARE(entry(12, "icon"), QString("music_note.png"));
    QCOMPARE(entry(13, "title"), QString("Subtitle language"));
    QCOMPARE(entry(13, "icon"), QString("subtitles.png"));

    // Choosing a language rebuilds the page in it.
    storage().saveCoreData("languages", QString::fromUtf8(languagesJson(2, "parent_control")));
    QSignalSpy rebuilt(&screen, &SettingScreenState::entriesChanged);
    // The language is applied asynchronously, so the title is polled with QTRY.
    m_blocs.localization->selectLanguage("l1");
    QTRY_COMPARE(entry(0, "title"), QString("word 1"));
    QVERIFY(rebuilt.count() >= 1);
    m_blocs.localization->selectLanguage("l0");
    QTRY_COMPARE(entry(0, "title"), QString("word 0"));
    // Emptying the strings puts the default titles back for later tests.
    LanguageStrings::setData({});
}

// Alert arguments are the id, the content, the properties, the width, the height, the title and an
// options map. The columns list the height before the width, so "500.0 << 550.0" means a height of
// 500 and a width of 550.
void TestSettingScreens::entriesOpenTheirDialogs_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("kind"); // -1: none given
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("alignment");
    const QString hide = "Select categories you want to hide";
    QTest::newRow("PIN") << 0 << "SettingLockWidget" << -1 << 500.0 << 550.0 << "Parent Control"
                         << "center";
    QTest::newRow("hide live") << 3 << "LockCategoryList" << int(ContentsType::channel) << 500.0
                               << 600.0 << hide << "";
    QTest::newRow("hide movies") << 4 << "LockCategoryList" << int(ContentsType::movie) << 500.0
                                 << 600.0 << hide << "";
    QTest::newRow("hide series") << 5 << "LockCategoryList" << int(ContentsType::series) << 500.0
                                 << 600.0 << hide << "";
    QTest::newRow("clear movies") << 6 << "SettingClearWidget" << int(ContentsType::movie) << 600.0
                                  << 600.0 << "Select movie names that you want to clear."
                                  << "center";
    QTest::newRow("clear series") << 7 << "SettingClearWidget" << int(ContentsType::series) << 600.0
                                  << 600.0 << "Select series names that you want to clear."
                                  << "center";
    QTest::newRow("stream format")
        << 8 << "SettingStreamFormatWidget" << -1 << 350.0 << 600.0 << "Stream Format"
        << "";
    QTest::newRow("update period")
        << 9 << "SettingAutomaticWidget" << -1 << 350.0 << 600.0 << "Automatic"
        << "";
    QTest::newRow("time format") << 10 << "SettingTimeWidget" << -1 << 300.0 << 600.0
                                 << "Time Format"
                                 << "";
    QTest::newRow("subtitles") << 11 << "SettingSubtitleWidget" << -1 << 365.0 << 600.0
                               << "Subtitle Settings"
                               << "center";
    QTest::newRow("audio language")
        << 12 << "SettingAudioLanguageWidget" << -1 << 450.0 << 600.0 << "Audio language"
        << "";
    QTest::newRow("subtitle language")
        << 13 << "SettingSubtitleLanguageWidget" << -1 << 500.0 << 600.0 << "Subtitle language"
        << "";
    QTest::newRow("recordings") << 14 << "SettingRecordingWidget" << -1 << 340.0 << 600.0
                                << "Recordings"
                                << "center";
}

void TestSettingScreens::entriesOpenTheirDialogs() {
    QFETCH(int, entry);
    QFETCH(int, kind);
    SettingScreenState screen;
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    screen.onClick(entry);
    QCOMPARE(alerts.count(), 1);
    const QList<QVariant> &alert = alerts[0];
    QTEST(alert[1].toString(), "content");
    const QVariantMap properties = alert[2].toMap();
    // Only the list panels are given a kind; every other entry passes no kind at all.
    if (kind >= 0)
        QCOMPARE(properties.value("kind").toInt(), kind);
    else
        QVERIFY(!properties.contains("kind"));
    QTEST(alert[3].toDouble(), "width");
    QTEST(alert[4].toDouble(), "height");
    QTEST(alert[5].toString(), "title");
    QTEST(alert[6].toMap().value("titleAlignment").toString(), "alignment");
    DialogService::instance()->close(alert[0].toInt());
}

void TestSettingScreens::languageEntry_data() {
    QTest::addColumn<QByteArray>("languages");
    QTest::addColumn<double>("height"); // 0: no dialog
    // An absent value, an empty list and a non-list all count as having no languages.
    QTest::newRow("never received") << QByteArray() << 0.0;
    QTest::newRow("an empty list") << QByteArray("[]") << 0.0;
    QTest::newRow("not a list") << QByteArray("{\"code\":\"en\"}") << 0.0;
    QTest::newRow("two") << languagesJson(2) << 220.0;
    QTest::newRow("nine: limited to 600") << languagesJson(9) << 600.0;
}

void TestSettingScreens::languageEntry() {
    QFETCH(QByteArray, languages);
    QFETCH(double, height);
    storage().saveCoreData("languages", QString::fromUtf8(languages));
    SettingScreenState screen;
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy toasts(ToastService::instance(), &ToastService::toastRequested);
    screen.onClick(SettingScreenState::ChangeLanguage);
    // For rows with no usable list, a toast takes the place of the dialog.
    if (height == 0) {
        QCOMPARE(alerts.count(), 0);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QString("No languages available"));
        return;
    }
    QCOMPARE(toasts.count(), 0);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("SettingLanguageWidget"));
    QCOMPARE(alerts[0][4].toDouble(), height);
    QCOMPARE(alerts[0][5].toString(), QString("Change Language"));
    DialogService::instance()->close(alerts[0][0].toInt());
}

void TestSettingScreens::playlistEntryAndBack() {
    SettingScreenState screen;
    // The stack is now Home, Settings, Playlist: a depth of 3.
    screen.onClick(SettingScreenState::ChangePlaylist);
    QCOMPARE(Navigator::instance()->top(), QString("PlaylistScreen"));
    // A second opening is refused while the playlist page is open.
    screen.onClick(SettingScreenState::ChangePlaylist);
    QCOMPARE(Navigator::instance()->depth(), 3);
    // Once the playlist page has been popped, the next click opens it again and the depth is 3
    // once more; the final pop and goBack leave only Home.
    Navigator::instance()->pop();
    screen.onClick(SettingScreenState::ChangePlaylist);
    QCOMPARE(Navigator::instance()->depth(), 3);
    Navigator::instance()->pop();
    screen.goBack();
    QCOMPARE(Navigator::instance()->screens(), QStringList{"HomeScreen"});
}

// ---- The PIN --------------------------------------------------------------------------

void TestSettingScreens::pinChange_data() {
    // An empty stored value means no PIN was ever set, and then 5831 is accepted as the current
    // PIN (see "from the default").
    QTest::addColumn<QString>("stored"); // "digest:P" stores P's digest
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("flagged"); // c, n, f: current, new, confirmation
    QTest::addColumn<QString>("message");

    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "" << int(Outcome::CurrentRequired) << "c"
                               << "Please enter your current password";
    // The checks run in order: current PIN, new PIN, confirmation. An empty current PIN is
    // reported even when the other two fields are filled.
    QTest::newRow("current empty comes first") << ""
                                               << ""
                                               << "1"
                                               << "2" << int(Outcome::CurrentRequired) << "c"
                                               << "Please enter your current password";
    QTest::newRow("current wrong") << ""
                                   << "1111"
                                   << ""
                                   << "" << int(Outcome::CurrentWrong) << "c"
                                   << "Current password does not match";
    QTest::newRow("new empty") << ""
                               << "5831"
                               << ""
                               << "2222" << int(Outcome::NewRequired) << "n"
                               << "Please enter a new password";
    // A confirmation that differs flags both the new field and the confirmation field.
    QTest::newRow("confirmation differs") << ""
                                          << "5831"
                                          << "2222"
                                          << "3333" << int(Outcome::ConfirmDiffers) << "nf"
                                          << "Password does not match";
    QTest::newRow("confirmation empty") << ""
                                        << "5831"
                                        << "2222"
                                        << "" << int(Outcome::ConfirmRequired) << "f"
                                        << "PIN code is required";
    // With nothing stored, 5831 is accepted as the current PIN.
    QTest::newRow("from the default") << ""
                                      << "5831"
                                      << "2468"
                                      << "2468" << int(Outcome::Changed) << ""
                                      << "Your parent account password changed successfully";
    QTest::newRow("from a plain PIN") << "1234"
                                      << "1234"
                                      << "77"
                                      << "77" << int(Outcome::Changed) << ""
                                      << "Your parent account password changed successfully";
    // Once a plain PIN is stored, 5831 no longer matches.
    QTest::newRow("default once a plain PIN is set") << "1234"
                                                     << "5831"
                                                     << "77"
                                                     << "77" << int(Outcome::CurrentWrong) << "c"
                                                     << "Current password does not match";
    QTest::newRow("from a digest") << "digest:4321"
                                   << "4321"
                                   << "9"
                                   << "9" << int(Outcome::Changed) << ""
                                   << "Your parent account password changed successfully";
    // "pbkd" is the start of a stored digest's text, and it must not pass as the PIN.
    QTest::newRow("a digest's own text is no PIN") << "digest:4321"
                                                   << "pbkd"
                                                   << "9"
                                                   << "9" << int(Outcome::CurrentWrong) << "c"
                                                   << "Current password does not match";
}

void TestSettingScreens::pinChange() {
    QFETCH(QString, stored);
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(int, outcome);
    QFETCH(QString, flagged);
    // mid(7) drops the seven letters of "digest:" and stores the digest of the PIN that follows.
    if (stored.startsWith("digest:"))
        stored = pincode::digest(stored.mid(7));
    storage().saveCoreData("lock-code", stored);

    SettingLockWidgetState lock;
    // The dialog is opened so that the test can see it close on success and stay open on failure.
    const int dialog = openDialog();
    lock.setProperty("dialogId", dialog);
    QSignalSpy toasts(ToastService::instance(), &ToastService::toastRequested);
    lock.setFields(current, next, confirm);
    QCOMPARE(int(lock.changeLockCode()), outcome);

    // Each field is marked invalid only when its letter is in flagged: "nf" marks both the new
    // field and the confirmation.
    QCOMPARE(lock.currentValid(), !flagged.contains('c'));
    QCOMPARE(lock.newValid(), !flagged.contains('n'));
    QCOMPARE(lock.confirmValid(), !flagged.contains('f'));
    QCOMPARE(toasts.count(), 1);
    QTEST(toasts[0][0].toString(), "message");

    const QString now = storage().getCoreData("lock-code");
    // On any failure the stored value stays as it was, which can be empty, plain or a digest.
    if (outcome != int(Outcome::Changed)) {
        // Low in the window, 400 wide; nothing changes and the dialog stays.
        QCOMPARE(toasts[0][1].toDouble(), 30.0);
        QCOMPARE(toasts[0][3].toDouble(), 400.0);
        QCOMPARE(now, stored);
        QVERIFY(DialogService::instance()->isOpen(dialog));
        DialogService::instance()->close(dialog);
        return;
    }
    // A success toast is 500 wide.
    QCOMPARE(toasts[0][3].toDouble(), 500.0);
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    // A salted digest, never the PIN itself; a second change of the same PIN salts anew.
    QVERIFY2(now.startsWith("pbkdf2-sha256$"), qPrintable(now));
    // The new PIN never appears between two "$" in the stored text.
    QVERIFY(!now.contains("$" + next + "$") && now.size() > 4);
    // After the change, only the new PIN matches.
    QVERIFY(pincode::matchesPinInForce(next));
    QVERIFY(!pincode::matchesPinInForce(current));
    QVERIFY(!pincode::matchesPinInForce("5831") || next == "5831");
    // Changing to the same PIN again is allowed, and a fresh salt gives a different stored text.
    lock.setFields(next, next, next);
    QCOMPARE(lock.changeLockCode(), Outcome::Changed);
    QVERIFY(storage().getCoreData("lock-code") != now);
}

void TestSettingScreens::pinQuestionAcceptsOnlyTheNewPin_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("old");
    QTest::newRow("never set: the default") << ""
                                            << "5831";
    QTest::newRow("kept in plain form by an older version") << "1234"
                                                            << "1234";
}

void TestSettingScreens::pinQuestionAcceptsOnlyTheNewPin() {
    QFETCH(QString, stored);
    QFETCH(QString, old);
    // Rows cover the two forms in which no digest is stored: nothing at all, and a plain PIN.
    storage().saveCoreData("lock-code", stored);
    DialogService *dialogs = DialogService::instance();
    int opened = 0;
    // showLockAlert runs the callback only when a submitted PIN matches; the counter records how
    // often the callback ran.
    const auto ask = [&] { return dialogs->showLockAlert("Parent control", [&] { ++opened; }); };

    // The old PIN works until it is changed.
    int question = ask();
    // A wrong PIN returns false and leaves the question open for another try.
    QVERIFY(!dialogs->submitPin(question, "0000"));
    QVERIFY(dialogs->submitPin(question, old));
    QCOMPARE(opened, 1);

    SettingLockWidgetState lock;
    // The change goes through with the old PIN as the current one.
    lock.setFields(old, "8080", "8080");
    QCOMPARE(lock.changeLockCode(), Outcome::Changed);

    question = ask();
    // Neither the old PIN nor the default opens the same question any more.
    QVERIFY(!dialogs->submitPin(question, old));
    QVERIFY(!dialogs->submitPin(question, "5831"));
    QVERIFY(dialogs->isOpen(question));
    QCOMPARE(opened, 1);
    QVERIFY(dialogs->submitPin(question, "8080"));
    QCOMPARE(opened, 2);
    QVERIFY(!dialogs->isOpen(question));
}

// ---- Hidden categories ---------------------------------------------------------------

void TestSettingScreens::hidingOneKindKeepsTheOthers() {
    // Two live categories hidden.
    storage().saveStringData("locked-channels", "1,2");
    // With movies as the kind, the list holds only categories 10 to 12; the stored 1 and 2 tick
    // none of them.
    LockCategoryListState movies;
    movies.setKindValue(int(ContentsType::movie));
    movies.attach(m_blocs);
    QCOMPARE(titles(movies), (QStringList{"Action", "Comedy", "XXX Cinema"}));
    QCOMPARE(ticks(movies), (QList<bool>{false, false, false}));
    QVERIFY(!movies.allSelected());

    // "Select All" and OK hide every movie category and keep the live ones hidden.
    const int dialog = openDialog("LockCategoryList");
    movies.setDialogId(dialog);
    movies.toggleAll();
    QCOMPARE(ticks(movies), (QList<bool>{true, true, true}));
    QVERIFY(movies.allSelected());
    // lock() writes the live ids first, then the ticked movie ids, and closes the dialog.
    movies.lock();
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    // getLockedCategories returns the whole list for the channel kind, movie ids included.
    QCOMPARE(storage().getStringData("locked-channels"), QString("1,2,10,11,12"));
    QCOMPARE(storage().getLockedCategories(ContentsType::channel),
             (QStringList{"1", "2", "10", "11", "12"}));

    LockCategoryListState live;
    live.attach(m_blocs);
    // Without setKindValue the list shows live categories; 1 and 2 are ticked from the stored
    // text.
    QCOMPARE(titles(live), (QStringList{"News", "Sports", "Adult Zone"}));
    QCOMPARE(ticks(live), (QList<bool>{true, true, false}));
    QVERIFY(!live.allSelected());

    // "Unselect All" shows the movie categories again, still not the live ones.
    LockCategoryListState again;
    again.setKindValue(int(ContentsType::movie));
    again.attach(m_blocs);
    QVERIFY(again.allSelected());
    again.toggleAll();
    QCOMPARE(ticks(again), (QList<bool>{false, false, false}));
    again.lock();
    QCOMPARE(storage().getStringData("locked-channels"), QString("1,2"));

    // An empty selection is stored as the empty text.
    LockCategoryListState shown;
    // This list is live again, with News and Sports ticked; the two clicks untick them, which
    // leaves nothing to store.
    shown.attach(m_blocs);
    shown.onClick(0);
    shown.onClick(1);
    shown.lock();
    QCOMPARE(storage().getStringData("locked-channels"), QString());
}

void TestSettingScreens::categoryRowsAndKeys() {
    // "20" is a series category, so no live row starts ticked.
    storage().saveStringData("locked-channels", "20");
    LockCategoryListState list;
    list.setKindValue(int(ContentsType::channel));
    list.attach(m_blocs);
    QSignalSpy focus(&list, &CheckListState::focusRequested);
    // The first row starts highlighted with no key pressed.
    QCOMPARE(list.currentIndex(), 0);
    QVERIFY(list.data(list.index(0), CheckListState::HighlightedRole).toBool());

    // Up at the first row and down at the last stay; Enter and Space toggle the row.
    QVERIFY(list.handleKeyboard(Qt::Key_Up, false));
    QCOMPARE(list.currentIndex(), 0);
    QVERIFY(list.handleKeyboard(Qt::Key_Down, false));
    // The third Down finds no row below 2, so the highlight stays on 2.
    QVERIFY(list.handleKeyboard(Qt::Key_Down, false));
    QVERIFY(list.handleKeyboard(Qt::Key_Down, false));
    QCOMPARE(list.currentIndex(), 2);
    QTRY_COMPARE(focus.count(), 1); // only the last move takes the focus
    QCOMPARE(focus[0][0].toInt(), 2);
    QVERIFY(!list.data(list.index(0), CheckListState::HighlightedRole).toBool());
    // Enter and Space each toggle the highlighted row: row 2 is ticked and then unticked.
    QVERIFY(list.handleKeyboard(Qt::Key_Return, false));
    QCOMPARE(ticks(list), (QList<bool>{false, false, true}));
    QVERIFY(list.handleKeyboard(Qt::Key_Space, false));
    QVERIFY(list.handleKeyboard(Qt::Key_Space, true)); // held: nothing
    QCOMPARE(ticks(list), (QList<bool>{false, false, false}));
    list.onClick(1);
    QCOMPARE(ticks(list), (QList<bool>{false, true, false}));

    // CANCEL keeps nothing of it.
    const int dialog = openDialog("LockCategoryList");
    list.setDialogId(dialog);
    // cancel() closes the dialog and writes nothing, so the "20" stored at the start remains.
    list.cancel();
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    QCOMPARE(storage().getStringData("locked-channels"), QString("20"));
}

void TestSettingScreens::hiddenCategoryLeavesTheChannelColumn() {
    // The channel column (and the home screen's channel cards) read the stored list.
    LockCategoryListState live;
    live.attach(m_blocs);
    // init emptied the list, so ticking News and locking stores "1" alone.
    live.onClick(0); // News
    live.lock();
    const ContentState &state = m_blocs.content->state();
    const QStringList locked = storage().getLockedCategories(ContentsType::channel);
    // Finds where a channel goes in the column, given the categories, the channels and the hidden
    // ids; an empty result means it has no place.
    const auto position = [&](int channel) {
        return catalogue::channelPosition(*state.channelCategories, *state.channels, locked,
                                          *state.channels->at(size_t(channel)));
    };
    QCOMPARE(text(state.channels->at(0)->categoryId()), QString("1"));
    // Channel 0 is Demo News in category 1, which is now hidden.
    QVERIFY(!position(0)); // its category has no entry
    // Sports follows the three fixed categories directly now.
    QCOMPARE(position(2), (catalogue::ChannelPosition{3, 1}));
}

// ---- The panels -----------------------------------------------------------------------

void TestSettingScreens::choicePanels_data() {
    // The stored forms differ by panel. Time uses "12-hour" and "24-hour". Stream format and
    // update period use row numbers as text. The update period starts on row 1 when nothing is
    // stored.
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<QString>("afterOk");
    using P = SettingChoiceState;
    const int down = Qt::Key_Down, up = Qt::Key_Up, enter = Qt::Key_Return, space = Qt::Key_Space;
    // OK writes the chosen row even when nothing was picked, so "never stored" becomes "12-hour".
    QTest::newRow("time, never stored") << int(P::TimeFormat) << "time-format"
                                        << "" << 0 << QList<int>{} << 0 << "12-hour";
    QTest::newRow("time, 24 hours") << int(P::TimeFormat) << "time-format"
                                    << "24-hour" << 1 << QList<int>{} << 1 << "24-hour";
    QTest::newRow("time, down and enter") << int(P::TimeFormat) << "time-format"
                                          << "" << 0 << QList<int>{down, enter} << 1 << "24-hour";
    QTest::newRow("stream, never stored") << int(P::StreamFormat) << "stream-format"
                                          << "" << 0 << QList<int>{} << 0 << "0";
    // "2" is the last of the three rows, so Down cannot move the highlight.
    QTest::newRow("stream, HLS: down stays") << int(P::StreamFormat) << "stream-format"
                                             << "2" << 2 << QList<int>{down} << 2 << "2";
    QTest::newRow("stream, enter on MPEGTS") << int(P::StreamFormat) << "stream-format"
                                             << "" << 0 << QList<int>{down, enter} << 1 << "1";
    // From row 1, the first Up reaches row 0 and the next two stay there; Space chooses row 0 and
    // OK stores "0".
    QTest::newRow("stream, up stays, space")
        << int(P::StreamFormat) << "stream-format"
        << "1" << 1 << QList<int>{up, up, up, space} << 0 << "0";
    QTest::newRow("period, never stored") << int(P::UpdatePeriod) << "content-update-period"
                                          << "" << 1 << QList<int>{} << 1 << "1";
    QTest::newRow("period, every time") << int(P::UpdatePeriod) << "content-update-period"
                                        << "" << 1 << QList<int>{up, enter} << 0 << "0";
    QTest::newRow("period, two days") << int(P::UpdatePeriod) << "content-update-period"
                                      << "2" << 2 << QList<int>{} << 2 << "2";
    // "7" matches no row, so nothing is chosen or highlighted, and OK leaves "7" as it is.
    QTest::newRow("period, one the panel does not offer")
        << int(P::UpdatePeriod) << "content-update-period"
        << "7" << -1 << QList<int>{} << -1 << "7";
}

void TestSettingScreens::choicePanels() {
    QFETCH(int, panel);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QList<int>, keys);
    storage().saveCoreData(key, stored);
    SettingChoiceState choice;
    choice.setPanel(SettingChoiceState::Panel(panel));
    choice.attach(m_blocs);
    // The time panel has two rows; the other panels have three.
    QCOMPARE(choice.rows().size(), panel == SettingChoiceState::TimeFormat ? 2 : 3);
    QTEST(choice.chosen(), "chosen");
    // The highlight starts on the chosen row, or on -1 when nothing is chosen.
    QCOMPARE(choice.highlighted(), choice.chosen());
    for (int k : keys)
        QVERIFY(choice.handleKeyboard(k, false));
    QTEST(choice.highlighted(), "highlighted");
    // Keys choose, only OK stores.
    QCOMPARE(storage().getCoreData(key), stored);
    const int dialog = openDialog();
    choice.setProperty("dialogId", dialog);
    // The stored value changes only here.
    choice.ok();
    QTEST(storage().getCoreData(key), "afterOk");
    QVERIFY(!DialogService::instance()->isOpen(dialog));
}

void TestSettingScreens::choiceTapAndCancel() {
    SettingChoiceState choice;
    choice.setPanel(SettingChoiceState::StreamFormat);
    choice.attach(m_blocs);
    QCOMPARE(choice.rows(), (QStringList{"Default", "MPEGTS(.ts)", "HLS(.m3u8)"}));
    QSignalSpy focus(&choice, &SettingChoiceState::focusRequested);
    choice.handleKeyboard(Qt::Key_Down, false);
    QTRY_COMPARE(focus.count(), 1);
    // A tap chooses; the highlight stays where the keys left it.
    choice.onClick(2);
    QCOMPARE(choice.chosen(), 2);
    QCOMPARE(choice.highlighted(), 1);
    const int dialog = openDialog();
    choice.setProperty("dialogId", dialog);
    // Cancel closes the dialog and keeps the stream format that init emptied.
    choice.cancel();
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    QCOMPARE(storage().getCoreData("stream-format"), QString());

    SettingChoiceState time;
    time.setPanel(SettingChoiceState::TimeFormat);
    time.attach(m_blocs);
    // The row texts are not the values stored for them ("12-hour", "24-hour").
    QCOMPARE(time.rows(), (QStringList{"12 hour format", "24 hour format"}));
}

void TestSettingScreens::trackLanguagePanels_data() {
    QTest::addColumn<bool>("subtitle");
    QTest::addColumn<int>("serviceLanguages"); // 0: the service sent no list
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("afterOk");
    const int down = Qt::Key_Down, up = Qt::Key_Up, enter = Qt::Key_Return, space = Qt::Key_Space;
    // These four are listed when the service sent no languages; a service list replaces them.
    const QStringList shipped{"English", "Deutsch", QString::fromUtf8("Español"),
                              QString::fromUtf8("Français")};
    QTest::newRow("audio, never stored: original")
        << false << 0 << "" << QStringList{"Original"} + shipped << 0
        << QList<int>{down, down, enter} << "de";
    // The audio rows are Original, English, Deutsch, Español and Français, so "es" is row 3. Four
    // Ups from row 3 reach Original, which is stored as the empty text.
    QTest::newRow("audio, spanish back to original")
        << false << 0 << "es" << QStringList{"Original"} + shipped << 3
        << QList<int>{up, up, up, up, enter} << "";
    QTest::newRow("subtitles, never stored: original")
        << true << 0 << "" << QStringList{"Original", "Off"} + shipped << 0
        << QList<int>{down, enter} << "off";
    QTest::newRow("subtitles, french kept")
        << true << 0 << "fr" << QStringList{"Original", "Off"} + shipped << 5 << QList<int>{}
        << "fr";
    // The subtitle rows add Off at 1. Three Downs from 1 reach row 4, Español, and Space chooses
    // it, so "es" is stored.
    QTest::newRow("subtitles, off to spanish")
        << true << 0 << "off" << QStringList{"Original", "Off"} + shipped << 1
        << QList<int>{down, down, down, space} << "es";
    // "l1" is the last of the service's two languages, at row 2 after Original; Up and Enter
    // choose l0.
    QTest::newRow("the service's languages")
        << false << 2 << "l1" << QStringList{"Original", "Language 0", "Language 1"} << 2
        << QList<int>{up, enter} << "l0";
    // "de" is not in the service's list, so no row is chosen, and OK keeps the stored "de".
    QTest::newRow("a language no longer offered ticks nothing")
        << true << 2 << "de" << QStringList{"Original", "Off", "Language 0", "Language 1"} << -1
        << QList<int>{} << "de";
}

void TestSettingScreens::trackLanguagePanels() {
    QFETCH(bool, subtitle);
    QFETCH(int, serviceLanguages);
    QFETCH(QString, stored);
    QFETCH(QList<int>, keys);
    const QString key = subtitle ? "subtitle-language" : "audio-language";
    storage().saveCoreData(key, stored);
    // Storing a list here replaces the shipped languages in the panel's rows.
    if (serviceLanguages > 0)
        storage().saveCoreData("languages", QString::fromUtf8(languagesJson(serviceLanguages)));
    SettingChoiceState choice;
    choice.setPanel(subtitle ? SettingChoiceState::SubtitleLanguage
                             : SettingChoiceState::AudioLanguage);
    choice.attach(m_blocs);
    QTEST(choice.rows(), "rows");
    QTEST(choice.chosen(), "chosen");
    for (int k : keys)
        QVERIFY(choice.handleKeyboard(k, false));
    QCOMPARE(storage().getCoreData(key), stored); // only OK stores
    const int dialog = openDialog();
    choice.setProperty("dialogId", dialog);
    choice.ok();
    QTEST(storage().getCoreData(key), "afterOk");
    QVERIFY(!DialogService::instance()->isOpen(dialog));
}

void TestSettingScreens::languagePanel() {
    AppConfig &config = AppConfig::instance();
    storage().saveCoreData("languages", QString::fromUtf8(languagesJson(10, "automatic")));
    // The language panel reads the code in force from the config rather than from the store.
    config.languageCode = "L9"; // letter case does not matter here
    SettingChoiceState choice;
    choice.setPanel(SettingChoiceState::Language);
    choice.attach(m_blocs);
    QCOMPARE(choice.rows().size(), 10);
    QCOMPARE(choice.rows()[0], QString("Language 0"));
    QCOMPARE(choice.chosen(), 9);
    QSignalSpy scroll(&choice, &SettingChoiceState::scrollRequested);
    choice.afterFirstLayout();
    QCOMPARE(scroll.count(), 1);
    // The request names the row and a second value; this is what afterFirstLayout sends for row 9.
    QCOMPARE(scroll[0][0].toInt(), 6);
    QCOMPARE(scroll[0][1].toInt(), 300);

    // OK hands the code to the language state; the settings page rebuilds in it.
    SettingScreenState screen;
    // Two Ups move the highlight from 9 to 7, and Enter chooses it.
    choice.handleKeyboard(Qt::Key_Up, false);
    choice.handleKeyboard(Qt::Key_Up, false);
    choice.handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(choice.chosen(), 7);
    const int dialog = openDialog();
    choice.setProperty("dialogId", dialog);
    choice.ok();
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    // The code is applied asynchronously. It is then the list's lower-case "l7" and is also kept
    // under "language-code".
    QTRY_COMPARE(config.languageCode, QString("l7"));
    QCOMPARE(storage().getCoreData("language-code"), QString("l7"));
    QCOMPARE(screen.entries()[SettingScreenState::Automatic].toMap().value("title").toString(),
             QString("word 7"));

    // A row up to the eighth opens unscrolled; without a matching language nothing is chosen
    // and OK keeps the dialog.
    SettingChoiceState seventh;
    seventh.setPanel(SettingChoiceState::Language);
    seventh.attach(m_blocs);
    QCOMPARE(seventh.chosen(), 7);
    QSignalSpy noScroll(&seventh, &SettingChoiceState::scrollRequested);
    seventh.afterFirstLayout();
    QCOMPARE(noScroll.count(), 0);
    // "xx" matches none of the ten codes.
    config.languageCode = "xx";
    SettingChoiceState none;
    none.setPanel(SettingChoiceState::Language);
    none.attach(m_blocs);
    QCOMPARE(none.chosen(), -1);
    const int kept = openDialog();
    none.setProperty("dialogId", kept);
    // Nothing is chosen, so ok() neither closes the dialog nor changes the code.
    none.ok();
    QVERIFY(DialogService::instance()->isOpen(kept));
    QCOMPARE(config.languageCode, QString("xx"));
    DialogService::instance()->close(kept);
    // The strings and the code are emptied so that later tests see the defaults.
    LanguageStrings::setData({});
    config.languageCode.clear();
}

void TestSettingScreens::subtitleValues_data() {
    QTest::addColumn<QStringList>("stored"); // enabled, size, colour, background
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("background");
    // With nothing stored: on, size 20, white, and black with an alpha of 97.
    QTest::newRow("never written")
        << QStringList{"", "", "", ""} << true << 20 << QColor(Qt::white) << QColor(0, 0, 0, 97);
    // The colours are stored as decimal ARGB numbers: 4294901760 is 0xFFFF0000 (opaque red) and
    // 2147483648 is 0x80000000 (black at 128).
    QTest::newRow("stored") << QStringList{"0", "33.0", "4294901760", "2147483648"} << false << 33
                            << QColor(255, 0, 0) << QColor(0, 0, 0, 128);
    // A size above the range is read as 60.
    QTest::newRow("on, a size out of bounds") << QStringList{"1", "90.0", "", ""} << true << 60
                                              << QColor(Qt::white) << QColor(0, 0, 0, 97);
}

void TestSettingScreens::subtitleValues() {
    QFETCH(QStringList, stored);
    storage().saveCoreData("subtitle-enabled", stored[0]);
    storage().saveCoreData("subtitle-size", stored[1]);
    storage().saveCoreData("subtitle-color", stored[2]);
    storage().saveCoreData("subtitle-background-color", stored[3]);
    SettingSubtitleWidgetState subtitle;
    QTEST(subtitle.enabled(), "enabled");
    QTEST(subtitle.size(), "size");
    QTEST(subtitle.color(), "color");
    QTEST(subtitle.backgroundColor(), "background");
}

void TestSettingScreens::subtitleSize_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("larger");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("written");
    // Each step is 1 within 10 to 60; the default 20 gives 21 or 19. The value is written with one
    // decimal.
    QTest::newRow("default, +") << "" << true << 21 << "21.0";
    QTest::newRow("default, -") << "" << false << 19 << "19.0";
    QTest::newRow("60, + stays and is stored") << "60.0" << true << 60 << "60.0";
    QTest::newRow("10, - stays and is stored") << "10.0" << false << 10 << "10.0";
    QTest::newRow("11, -") << "11.0" << false << 10 << "10.0";
    QTest::newRow("59, +") << "59.0" << true << 60 << "60.0";
}

void TestSettingScreens::subtitleSize() {
    QFETCH(QString, stored);
    QFETCH(bool, larger);
    storage().saveCoreData("subtitle-size", stored);
    SettingSubtitleWidgetState subtitle;
    // Even a step that stays at a bound writes the size.
    subtitle.setSubtile(larger);
    QTEST(subtitle.size(), "size");
    QTEST(storage().getCoreData("subtitle-size"), "written");
    QFETCH(int, size);
    // UtilRepository reads the same stored size that the panel wrote.
    QCOMPARE(service<UtilRepository>().getSubtitleSize(), double(size));
}

void TestSettingScreens::recordingFolder_data() {
    QTest::addColumn<QString>("given"); // "@" stands for a fresh temporary folder
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("stored");
    // The folder does not exist yet; taking it creates the whole path, which is checked at the
    // end.
    QTest::newRow("a new folder under a writable one") << "@/videos/tv" << true << "@/videos/tv";
    // The spaces are trimmed, "a/.." is resolved and the trailing slash is dropped, so "@/b" is
    // stored.
    QTest::newRow("tidied") << "  @/a/../b/ " << true << "@/b";
    QTest::newRow("relative") << "videos" << false << "kept";
    QTest::newRow("not writable") << "/proc/quorvel" << false << "kept";
    QTest::newRow("empty: the default") << "" << true << "";
}

// A folder is taken only when it is whole and can be written to; "" goes back to the default,
// which is stored as nothing.
void TestSettingScreens::recordingFolder() {
    QFETCH(QString, given);
    QFETCH(bool, taken);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    storage().saveCoreData(RecordingBook::kFolderKey, "kept");
    SettingRecordingWidgetState state;
    QSignalSpy changed(&state, &SettingRecordingWidgetState::changed);
    // replace() changes given in place, so the state gets the real temporary path.
    QCOMPARE(state.setFolder(given.replace('@', dir.path())), taken);
    // changed is sent once whether the folder is taken or refused.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.error().isEmpty(), taken);
    QCOMPARE(storage().getCoreData(RecordingBook::kFolderKey), stored.replace('@', dir.path()));
    // Only a taken folder that is not the default has to exist on disk.
    if (taken && !stored.isEmpty())
        QVERIFY(QFileInfo(stored).isDir());
    if (stored.isEmpty())
        QCOMPARE(state.folder(), recordings::defaultFolder());
    // The key is emptied so the following rows and tests start with the default folder.
    storage().saveCoreData(RecordingBook::kFolderKey, QString());
}

// The margins step by a minute within their bounds and are what the next schedule uses.
void TestSettingScreens::recordingMargins() {
    storage().saveCoreData(RecordingBook::kEarlyKey, "1");
    storage().saveCoreData(RecordingBook::kLateKey, "60");
    SettingRecordingWidgetState state;
    // Two steps down from 1 stop at 0, the lower bound.
    state.stepEarly(false);
    state.stepEarly(false);
    QCOMPARE(state.earlyMinutes(), 0);
    // One step up from 60 stays at 60, the upper bound.
    state.stepLate(true);
    QCOMPARE(state.lateMinutes(), 60);
    state.stepLate(false);
    QCOMPARE(storage().getCoreData(RecordingBook::kLateKey), QString("59"));
    QCOMPARE(RecordingBook::instance()->lateMinutes(), 59);
    storage().saveCoreData(RecordingBook::kEarlyKey, QString());
    storage().saveCoreData(RecordingBook::kLateKey, QString());
    // The state reads the store again; with nothing stored, the early margin is 2, and one step up
    // stores "3".
    QCOMPARE(state.earlyMinutes(), 2);
    state.stepEarly(true);
    QCOMPARE(storage().getCoreData(RecordingBook::kEarlyKey), QString("3"));
    storage().saveCoreData(RecordingBook::kEarlyKey, QString());
}

void TestSettingScreens::subtitleColours() {
    SettingSubtitleWidgetState subtitle;
    QSignalSpy changed(&subtitle, &SettingSubtitleWidgetState::changed);
    // Each change is written at once, "0" or "1", and UtilRepository reads it back.
    subtitle.setEnabled(false);
    QCOMPARE(storage().getCoreData("subtitle-enabled"), QString("0"));
    QVERIFY(!service<UtilRepository>().getSubtitleEnabled());
    subtitle.setEnabled(true);
    QCOMPARE(storage().getCoreData("subtitle-enabled"), QString("1"));

    // Each pick is stored at once as a decimal ARGB number.
    subtitle.pickColor(false, QColor(255, 0, 0));
    QCOMPARE(storage().getCoreData("subtitle-color"), QString("4294901760"));
    // A hue of 1/3 at full saturation and value gives opaque green, stored as the decimal form of
    // 0xFF00FF00.
    subtitle.pickHsv(false, 1.0 / 3, 1, 1); // green
    QCOMPARE(storage().getCoreData("subtitle-color"), QString::number(0xFF00FF00u));
    QCOMPARE(subtitle.color().rgba(), QColor(0, 255, 0).rgba());
    // The background keeps its see-through black's opacity while its hue changes.
    subtitle.pickHsv(true, 0.5, 1, 1);
    // A hue of 0.5 gives cyan under an alpha of 0x61: 0x6100FFFF is 1627455487.
    QCOMPARE(storage().getCoreData("subtitle-background-color"), QString("1627455487"));
    QCOMPARE(service<UtilRepository>().getSubtitleColor(true), 0x6100FFFFu);
    // The end of the hue bar is red again.
    subtitle.pickHsv(true, 1.0, 1, 1);
    QCOMPARE(service<UtilRepository>().getSubtitleColor(true), 0x61FF0000u);
    // The count is one per call: two setEnabled calls, one pickColor and three pickHsv.
    QCOMPARE(changed.count(), 6);
}

void TestSettingScreens::subtitleLookReachesTheNextPlayer() {
    MpvPlayerOptions headless;
    headless.headless = true;
    // The URL points to a loopback port that nothing listens on, so a player is made but plays
    // nothing.
    const QString nowhere =
        QStringLiteral("http://127.0.0.1:%1/none.ts").arg(testsupport::closedLoopbackPort());
    // Writes all four subtitle keys in the forms the panel stores: the flag, the size with one
    // decimal, and decimal ARGB colours.
    const auto style = [](const char *enabled, const char *size, quint32 color,
                          quint32 background) {
        storage().saveCoreData("subtitle-enabled", QString::fromLatin1(enabled));
        storage().saveCoreData("subtitle-size", QString::fromLatin1(size));
        storage().saveCoreData("subtitle-color", QString::number(color));
        storage().saveCoreData("subtitle-background-color", QString::number(background));
    };
    style("0", "33.0", 0xFFFF0000, 0x80000000);
    const QString first = "no 33 #ffff0000 #80000000";

    PlayerScreenState movie;
    movie.setPlayerOptions(headless);
    movie.setProperty("url", nowhere);
    movie.start();
    QVERIFY(movie.player());
    // The look is applied to the engine asynchronously, so each check polls for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(subtitleLook(*movie.player()), first, 5000);

    // A channel player on its own player, and one on its owner's (the channels screen's).
    ChannelPlayerState own;
    own.setPlayerOptions(headless);
    // ensurePlayer makes this state's own player without any URL.
    own.ensurePlayer();
    QTRY_COMPARE_WITH_TIMEOUT(subtitleLook(*own.player()), first, 5000);
    MpvPlayer owners(headless);
    {
        // The borrowing state gives the look to the owner's player. It ends with the block, and
        // the owner's player stays.
        ChannelPlayerState borrowing;
        borrowing.setPlayer(&owners);
        QTRY_COMPARE_WITH_TIMEOUT(subtitleLook(owners), first, 5000);
    }

    // A change reaches the next player that opens, not the ones already open.
    style("1", "12.0", 0xFF00FF00, 0x00000000);
    const QString second = "yes 12 #ff00ff00 #00000000";
    PlayerScreenState next;
    next.setPlayerOptions(headless);
    next.setProperty("url", nowhere);
    next.start();
    QTRY_COMPARE_WITH_TIMEOUT(subtitleLook(*next.player()), second, 5000);
    ChannelPlayerState borrowingAgain;
    borrowingAgain.setPlayer(&owners);
    // A new borrower applies the current look to the owner's player again, so the already-open
    // owner's player changes here.
    QTRY_COMPARE_WITH_TIMEOUT(subtitleLook(owners), second, 5000);
    // The players made before the change keep the first look.
    QCOMPARE(subtitleLook(*movie.player()), first);
    QCOMPARE(subtitleLook(*own.player()), first);
}

void TestSettingScreens::clearingPanel_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("tick"); // -1: "Select All"
    QTest::addColumn<QString>("kept");
    // Ticking row 1 (Laugh Lines, id 1003) clears it, so only "1001" is kept. The rows come in
    // catalogue order, 1001 before 1003, not in the stored order.
    QTest::newRow("movies, one") << int(ContentsType::movie) << "watched-movies"
                                 << "1003,1001" << QStringList{"The Long Road", "Laugh Lines"} << 1
                                 << "1001";
    QTest::newRow("movies, all") << int(ContentsType::movie) << "watched-movies"
                                 << "1003,1001" << QStringList{"The Long Road", "Laugh Lines"} << -1
                                 << "";
    QTest::newRow("series") << int(ContentsType::series) << "watched-series"
                            << "502" << QStringList{"Harbour Lights"} << 0 << "";
    // Row 0 is Demo News (101), so only "202" is kept.
    QTest::newRow("channels") << int(ContentsType::channel) << "watched-channels"
                              << "202,101" << QStringList{"Demo News", "Goal TV"} << 0 << "202";
    // -2 ticks nothing, and the list has no rows.
    QTest::newRow("nothing watched") << int(ContentsType::movie) << "watched-movies"
                                     << "" << QStringList{} << -2 << "";
}

void TestSettingScreens::clearingPanel() {
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QString, watched);
    QFETCH(QStringList, rows);
    QFETCH(int, tick);
    // The records carry their watched marks as the content state keeps them.
    storage().saveStringData(key, watched);
    const ContentState &state = m_blocs.content->state();
    const QStringList marked = watched.split(',', Qt::SkipEmptyParts);
    // Each record's mark is set, not only added, so marks from an earlier row cannot remain.
    const auto mark = [&](const auto &list) {
        for (const auto &record : *list)
            record->watched = marked.contains(text(record->id()));
    };
    if (kind == int(ContentsType::channel))
        mark(state.channels);
    else
        mark(kind == int(ContentsType::series) ? state.series : state.movies);

    SettingClearWidgetState clear;
    clear.setKindValue(kind);
    clear.attach(m_blocs);
    // Only the watched records are listed.
    QCOMPARE(titles(clear), rows); // in the catalogue's order
    QVERIFY(clear.selection().isEmpty());
    QVERIFY(!clear.allSelected()); // the button starts as "Select All"
    if (tick == -1)
        clear.toggleAll();
    else if (tick >= 0)
        clear.onClick(tick);

    // The spy starts before clear(), so it counts only that clear's publications.
    QSignalSpy published(m_blocs.content, &BlocBase::stateChanged);
    const int dialog = openDialog("SettingClearWidget");
    clear.setDialogId(dialog);
    clear.clear();
    QVERIFY(!DialogService::instance()->isOpen(dialog));
    // An empty selection is sent too.
    QTRY_VERIFY(published.count() >= 2);
    // Once published, the content state reports CLEARED.
    QCOMPARE(m_blocs.content->state().status, ContentProcessStatus::CLEARED);
    QTEST(storage().getStringData(key), "kept");
}

int main(int argc, char **argv) {
    // Nothing here is shown on screen, so a QCoreApplication is enough.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestSettingScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setting_screens.moc"
