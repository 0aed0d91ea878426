// The live screens' states: the channels screen's key table in both columns and in full
// screen, the PIN rule on every route, skipping, the guide and its late replies, channel-number
// zapping, one player for the preview and the full screen; the catch-up screen's days and keys;
// the catch-up chain's grids and programme days.

#include "live_test_support.h"
#include "player/mpv_player.h"
#include "repositories/recording/recording_book.h"
#include "shared/config/app_config.h"
#include "shared/theme/app_theme.h"
#include "shared/utils/catalogue_lookup.h"
#include "support/loopback_http_server.h"
#include "support/manual_clock.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/app/toast_service.h"
#include "views/cards/navigation_guard.h"
#include "views/channels/catch_up_screen_state.h"
#include "views/channels/channels_screen_state.h"
#include "views/channels/full_catch_up_channel_screen_state.h"
#include "views/channels/full_catch_up_program_screen_state.h"
#include "views/channels/full_catch_up_screen_state.h"
#include "views/channels/live_lists.h"
#include "views/player/channel_player_state.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

using namespace livetest;
using S = ContentProcessStatus;

namespace {

constexpr int Down = Qt::Key_Down, Up = Qt::Key_Up, Left = Qt::Key_Left, Right = Qt::Key_Right,
              Tab = Qt::Key_Tab, Enter = Qt::Key_Return, Escape = Qt::Key_Escape;

MpvPlayerOptions headless() {
    MpvPlayerOptions options;
    options.headless = true;
    options.networkTimeoutSeconds = 3;
    return options;
}

QString engineValue(MpvPlayer &player, const char *name) {
    char *value = mpv_get_property_string(player.handle().get(), name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

qint64 localMidnight(int daysFromToday) {
    return QDateTime(QDate::currentDate().addDays(daysFromToday), QTime(0, 0)).toSecsSinceEpoch();
}

} // namespace

class TestLiveScreens : public QObject {
    Q_OBJECT
private slots:
    void emojiInTitlesDrawInColour();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Pure rules.
    void gridMoves_data();
    void gridMoves();
    void guideDays_data();
    void guideDays();
    void onAirAcrossMidnight();

    // Channels screen.
    void opensOnAllWithNothingHighlighted();
    void keys_data();
    void keys();
    void fullScreenSharesKeysWithTheControlBar();
    void fullScreenUpAndDownOnlyZap_data();
    void fullScreenUpAndDownOnlyZap();
    void adultCategoryAlreadyOpenAsksNoPin_data();
    void adultCategoryAlreadyOpenAsksNoPin();
    void pinOnEveryRoute_data();
    void pinOnEveryRoute();
    void adultFirstChannelWaitsForAChoice();
    void skipping_data();
    void skipping();
    void categoryChangeKeepsThePreview();
    void columnsFilter();
    void hiddenCategoriesAreHiddenEverywhere_data();
    void hiddenCategoriesAreHiddenEverywhere();
    void watchedAfterPlaying();
    void searchKeepsTheHighlightOnThePlayingChannel();
    void guideWindowAndLateReply();
    void guideFailureAndNoGuide();
    void fullScreenReturnScrollsAndRecomputesGuide();
    void afterFirstLayoutScrolls();
    void channelNumbers_data();
    void channelNumbers();
    void channelNumbersNameChannelsOfTheWholePlaylist_data();
    void channelNumbersNameChannelsOfTheWholePlaylist();
    void pendingNumberIsDroppedWhenSomethingOpensOver_data();
    void pendingNumberIsDroppedWhenSomethingOpensOver();
    void highlightFollowsThePlayingChannelOutOfFavorites_data();
    void highlightFollowsThePlayingChannelOutOfFavorites();
    void guideOpensOnTheRowOfTheChannelShown();
    void channelFromTheGuideSelectsItsOwnCategory();
    void backspaceReturnsToThePreviousChannel();
    void previewAndFullScreenOpenTheStreamOnce();
    void recordKeyRecordsThePlayingChannel();
    void catchUpPausesThePreview();
    void guideOpensOverThePausedPreviewAndPlaysWhatItAsks();
    void borrowedPlayerTakesTheSubtitleStyle();
    void failingPreviewAsksItsServerSparingly_data();
    void failingPreviewAsksItsServerSparingly();

    // Catch-up screen.
    void catchUpDaysAndOnAir();
    void catchUpLiveBadgeIsTheGuidesOwn();
    void catchUpWaitsForItsChannel_data();
    void catchUpWaitsForItsChannel();
    void catchUpKeys_data();
    void catchUpKeys();
    void catchUpPlaysOnlyArchived();

    // Catch-up chain.
    void catchUpCategoryGrid();
    void catchUpChannelGrid();
    void catchUpProgramDays();

private:
    std::unique_ptr<ChannelsScreenState> makeScreen();
    void seedLive(int category = -1, int channel = -1, const QString &search = {});
    void startAt(ChannelsScreenState &screen, int category, int channel, bool inCategories);
    int pinCount() const;
    int lastPin() const { return m_alerts->last().at(0).toInt(); }

    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
    std::unique_ptr<SeededContentBloc> m_bloc;
    std::unique_ptr<QSignalSpy> m_alerts;
    std::unique_ptr<QSignalSpy> m_toasts;
    FakeGuide m_guide;
    std::vector<CategoryPtr> m_categories;
    std::vector<ChannelPtr> m_channels;
};

void TestLiveScreens::initTestCase() {
    qRegisterMetaType<ContentsType>();
    QVERIFY(m_dir.isValid());
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("live-test")));
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("a.ts"), 20, &error), qPrintable(error));
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("b.ts"), 20, &error), qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
}

void TestLiveScreens::init() {
    AppConfig::instance().isM3u = true; // channels play their own addresses
    StorageRepository &storage = service<StorageRepository>();
    storage.saveStringData("locked-channels", "");
    storage.saveStringData("watched-channels", "");
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("ChannelsScreen");
    m_guide = FakeGuide();
    m_alerts =
        std::make_unique<QSignalSpy>(DialogService::instance(), &DialogService::alertRequested);
    m_toasts =
        std::make_unique<QSignalSpy>(ToastService::instance(), &ToastService::toastRequested);
    m_categories = {fixture::category("recent", "recent"), fixture::category("all", "all"),
                    fixture::category("favorites", "fav"), fixture::category("10", "News"),
                    fixture::category("20", "Sports"),     fixture::category("40", "Adult Zone")};
    m_channels = {channel("c1", "10", "News One", true, m_server->url("/live/a.ts")),
                  channel("c2", "10", "News Two", false, m_server->url("/live/b.ts")),
                  channel("c3", "20", "Sport One"),
                  channel("c4", "20", "XXX Sport"),
                  channel("c5", "40", "Night Show"),
                  channel("c6", "10", "News Three")};
    m_bloc = std::make_unique<SeededContentBloc>();
    seedLive();
}

void TestLiveScreens::cleanup() {
    for (const QList<QVariant> &alert : *m_alerts)
        DialogService::instance()->close(alert.at(0).toInt());
    m_bloc.reset();
    // Timers and late guide replies of the case run out here, not in the next one.
    QTest::qWait(60);
}

void TestLiveScreens::cleanupTestCase() {
    m_server.reset();
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

void TestLiveScreens::seedLive(int category, int channel, const QString &search) {
    m_bloc->seed(m_categories, m_channels, category, channel, search);
}

std::unique_ptr<ChannelsScreenState> TestLiveScreens::makeScreen() {
    auto screen = std::make_unique<ChannelsScreenState>();
    screen->setPlayerOptions(headless());
    screen->setGuideSource(m_guide.source());
    screen->setContentBloc(m_bloc.get());
    return screen;
}

// The columns as a key would have left them: a category (or none) and a channel (or none),
// with the keys acting in the category column or the channel column.
void TestLiveScreens::startAt(ChannelsScreenState &screen, int category, int channel,
                              bool inCategories) {
    QSignalSpy focus(&screen, &ChannelsScreenState::focusRequested);
    int moves = 1;
    screen.selectCategory(category);
    if (channel >= 0) {
        screen.selectChannel(channel);
        ++moves;
        if (inCategories) {
            screen.selectCategory(category); // the same category: the channel stays
            ++moves;
        }
    } else if (!inCategories) {
        screen.selectChannel(0);
        ++moves;
        m_bloc->selectChannel(false, -1);
    }
    QCOMPARE(screen.isCategoryFocused(), inCategories);
    // The focus moves of the start are over before the case's key.
    QTRY_COMPARE(focus.count(), moves);
}

int TestLiveScreens::pinCount() const {
    int count = 0;
    for (const QList<QVariant> &alert : *m_alerts)
        count += alert.at(1).toString() == QLatin1String("PinCodeWidget");
    return count;
}

// --- pure rules ----------------------------------------------------------------------------

void TestLiveScreens::gridMoves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to"); // -1: no move
    // Seven entries, three to a row: 0 1 2 / 3 4 5 / 6.
    QTest::newRow("down from 5: no entry below") << 5 << Down << -1;
    QTest::newRow("down from 3 reaches 6") << 3 << Down << 6;
    QTest::newRow("down from 4: no entry below") << 4 << Down << -1;
    QTest::newRow("up from 6") << 6 << Up << 3;
    QTest::newRow("up from 2: top row") << 2 << Up << -1;
    QTest::newRow("right from 2 wraps to the next row") << 2 << Right << 3;
    QTest::newRow("right from 6: last") << 6 << Right << -1;
    QTest::newRow("left from 3") << 3 << Left << 2;
    QTest::newRow("left from 0") << 0 << Left << -1;
    QTest::newRow("tab with a selection") << 4 << Tab << -1;
    for (int key : {Down, Up, Left, Right, Tab})
        QTest::addRow("nothing selected, key %x: first", key) << -1 << key << 0;
    QTest::newRow("enter is not a move") << -1 << Enter << -1;
}

void TestLiveScreens::gridMoves() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    QCOMPARE(live::gridMove(key, from, 7, 3).value_or(-1), to);
}

void TestLiveScreens::guideDays_data() {
    QTest::addColumn<int>("firstDay"); // relative to today
    QTest::addColumn<int>("dayCount");
    QTest::addColumn<int>("opensOn");
    QTest::newRow("seven past days, today and tomorrow") << -7 << 9 << 7;
    QTest::newRow("today first") << 0 << 3 << 0;
    QTest::newRow("no today: the first day") << -5 << 3 << 0;
    QTest::newRow("only future days") << 2 << 2 << 0;
}

void TestLiveScreens::guideDays() {
    QFETCH(int, firstDay);
    QFETCH(int, dayCount);
    QFETCH(int, opensOn);
    std::vector<ProgramPtr> guide;
    for (int d = 0; d < dayCount; ++d)
        for (int hour : {6, 20}) {
            const qint64 start = localMidnight(firstDay + d) + hour * 3600;
            guide.push_back(program(QString::number(guide.size()), start, start + 3600));
        }
    const QString pattern = QString::fromLatin1(CatchUpScreenState::kDayPattern);
    const QStringList days = live::guideDays(guide, pattern, QLocale::c());
    QCOMPARE(days.size(), dayCount);
    QCOMPARE(days.first(), QDate::currentDate().addDays(firstDay).toString(Qt::ISODate));
    QCOMPARE(live::todayPosition(days, QDateTime::currentDateTime(), pattern, QLocale::c()),
             opensOn);
    // Each day lists its own two programmes, oldest first.
    const auto ofDay = live::programmesOfDay(guide, days[1], pattern, QLocale::c());
    QCOMPARE(ofDay.size(), std::size_t(2));
    QCOMPARE(ofDay[0], guide[2]);
}

void TestLiveScreens::onAirAcrossMidnight() {
    // 23:00 yesterday to 01:00 today, and the programmes after it; the clock at 00:30.
    const qint64 midnight = localMidnight(0);
    const std::vector<ProgramPtr> guide{program("a", midnight - 7200, midnight - 3600),
                                        program("b", midnight - 3600, midnight + 3600),
                                        program("c", midnight + 3600, midnight + 7200),
                                        program("d", midnight + 7200, midnight + 9000),
                                        program("e", midnight + 9000, midnight + 9900),
                                        program("f", midnight + 9900, midnight + 9999)};
    const qint64 halfPast = midnight + 1800;
    const auto window = live::windowAt(guide, halfPast);
    QVERIFY(window);
    QCOMPARE(window->current, guide[1]);
    QCOMPARE(window->shown.size(), std::size_t(4)); // it and the next three
    QCOMPARE(window->shown.back(), guide[4]);
    QCOMPARE(window->fromCurrent.size(), std::size_t(5));
    // The reply's own entry on air gives the same window.
    QCOMPARE(live::windowFrom(guide, guide[1])->shown, window->shown);
    QVERIFY(!live::windowAt(guide, midnight + 20000));

    const QString pattern = QString::fromLatin1(CatchUpScreenState::kDayPattern);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The catch-up screen adds the programme on air under every day; the chain only under the
    // day it started.
    const auto withOnAir = live::programmesOfDay(guide, today, pattern, QLocale::c(), halfPast);
    QCOMPARE(withOnAir.front(), guide[1]);
    QCOMPARE(withOnAir.size(), std::size_t(5));
    const auto startDayOnly = live::programmesOfDay(guide, today, pattern, QLocale::c());
    QCOMPARE(startDayOnly.front(), guide[2]);
}

// --- channels screen -----------------------------------------------------------------------

void TestLiveScreens::opensOnAllWithNothingHighlighted() {
    m_guide.replies["c1"] = guide({program("p", now() - 60, now() + 600)}, now());
    auto screen = makeScreen();
    QCOMPARE(screen->selectedCategoryIndex(), -1);
    QCOMPARE(screen->selectedChannelIndex(), -1);
    QCOMPARE(QString::fromUtf8(screen->selectedCategory()->id()), QString("all"));
    QCOMPARE(ids(screen->channels()->channels()),
             QStringList({"c1", "c2", "c3", "c4", "c5", "c6"}));
    // The preview plays the first channel at once, and its guide is asked for.
    QCOMPARE(screen->selectedChannel(), m_channels[0]);
    QCOMPARE(m_guide.asked, QStringList({"c1"}));
    QTRY_VERIFY(screen->isProgramsLoaded());
    // The automatic first preview is not a channel anybody chose to watch: not recorded yet.
    QVERIFY(service<StorageRepository>().getWatchedContents(ContentsType::channel).isEmpty());
    // Category entries count their channels.
    const CategoryListModel *categories = screen->categories();
    QCOMPARE(categories->data(categories->index(1), CategoryListModel::CountRole).toInt(), 6);
    QCOMPARE(categories->data(categories->index(3), CategoryListModel::CountRole).toInt(), 3);
}

void TestLiveScreens::keys_data() {
    QTest::addColumn<bool>("inCategories");
    QTest::addColumn<int>("startCategory");
    QTest::addColumn<int>("startChannel");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("categoriesAfter");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("pin");
    // Categories: recent, all, favorites, News, Sports, Adult Zone. In "all" the channels are
    // News One, News Two, Sport One, XXX Sport (adult), Night Show, News Three.
    QTest::newRow("categories, none: down selects the first")
        << true << -1 << -1 << Down << 0 << -1 << true << false << false;
    QTest::newRow("categories 1: down")
        << true << 1 << -1 << Down << 2 << -1 << true << false << false;
    QTest::newRow("categories 4: down onto an adult title asks")
        << true << 4 << -1 << Down << 4 << -1 << true << false << true;
    QTest::newRow("categories, last: down does nothing")
        << true << 5 << -1 << Down << 5 << -1 << true << false << false;
    QTest::newRow("categories, none: up selects the first")
        << true << -1 << -1 << Up << 0 << -1 << true << false << false;
    QTest::newRow("categories 0: up does nothing")
        << true << 0 << -1 << Up << 0 << -1 << true << false << false;
    QTest::newRow("categories 3: up") << true << 3 << -1 << Up << 2 << -1 << true << false << false;
    QTest::newRow("categories, none: left selects the first")
        << true << -1 << -1 << Left << 0 << -1 << true << false << false;
    QTest::newRow("categories 3: left keeps it")
        << true << 3 << -1 << Left << 3 << -1 << true << false << false;
    for (int key : {Right, Tab, Enter})
        QTest::addRow("categories 3, key %x: the first channel", key)
            << true << 3 << -1 << key << 3 << 0 << false << false << false;
    for (int key : {Right, Tab, Enter})
        QTest::addRow("categories 1 with channel 2, key %x: full screen", key)
            << true << 1 << 2 << key << 1 << 2 << false << true << false;
    QTest::newRow("channels, none: down selects the first")
        << false << 1 << -1 << Down << 1 << 0 << false << false << false;
    QTest::newRow("channels 1: down")
        << false << 1 << 1 << Down << 1 << 2 << false << false << false;
    QTest::newRow("channels 2: down onto an adult channel asks")
        << false << 1 << 2 << Down << 1 << 2 << false << false << true;
    QTest::newRow("channels, last: down does nothing")
        << false << 1 << 5 << Down << 1 << 5 << false << false << false;
    QTest::newRow("channels, none: up does nothing")
        << false << 1 << -1 << Up << 1 << -1 << false << false << false;
    QTest::newRow("channels 0: up does nothing")
        << false << 1 << 0 << Up << 1 << 0 << false << false << false;
    QTest::newRow("channels 2: up") << false << 1 << 2 << Up << 1 << 1 << false << false << false;
    QTest::newRow("channels 4: up onto an adult channel asks")
        << false << 1 << 4 << Up << 1 << 4 << false << false << true;
    for (int key : {Left, Tab})
        QTest::addRow("channels 2, key %x: back to the current category", key)
            << false << 1 << 2 << key << 1 << 2 << true << false << false;
    QTest::newRow("channels 2, right does nothing")
        << false << 1 << 2 << Right << 1 << 2 << false << false << false;
    QTest::newRow("channels 2: enter on the selected channel enlarges")
        << false << 1 << 2 << Enter << 1 << 2 << false << true << false;
    QTest::newRow("channels, none: enter selects the first")
        << false << 1 << -1 << Enter << 1 << 0 << false << false << false;
}

void TestLiveScreens::keys() {
    QFETCH(bool, inCategories);
    QFETCH(int, startCategory);
    QFETCH(int, startChannel);
    QFETCH(int, key);
    QFETCH(int, category);
    QFETCH(int, channel);
    QFETCH(bool, categoriesAfter);
    QFETCH(bool, fullScreen);
    QFETCH(bool, pin);
    auto screen = makeScreen();
    startAt(*screen, startCategory, startChannel, inCategories);
    const int pinsBefore = pinCount();
    QSignalSpy focus(screen.get(), &ChannelsScreenState::focusRequested);

    QVERIFY(screen->handleKeyboard(key, false));
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, category);
    QCOMPARE(m_bloc->state().selectedChannelIndex, channel);
    QCOMPARE(screen->isCategoryFocused(), categoriesAfter);
    QCOMPARE(screen->isPlayerFullScreen(), fullScreen);
    QCOMPARE(screen->canGoBack(), !fullScreen);
    QCOMPARE(pinCount() - pinsBefore, pin ? 1 : 0);
    if (channel >= 0 && !pin)
        QCOMPARE(screen->selectedChannel(), screen->channels()->at(channel));
    // A move hands the keyboard focus to its entry 50 ms later.
    const bool moved = category != startCategory || channel != startChannel || fullScreen ||
                       categoriesAfter != inCategories || key == Left;
    if (moved && !pin)
        QTRY_VERIFY(!focus.isEmpty());
    // A held key does not repeat.
    QVERIFY(screen->handleKeyboard(key, true));
    QCOMPARE(m_bloc->state().selectedChannelIndex, channel);
}

void TestLiveScreens::fullScreenSharesKeysWithTheControlBar() {
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("ChannelsScreen");
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    MpvPlayer *player = screen->player();
    screen->selectCategory(1);
    screen->selectChannel(1);
    screen->selectChannel(1); // the selected channel again: full screen
    QVERIFY(screen->isPlayerFullScreen());
    QCOMPARE(playerState.player(), player); // the screen's own player, borrowed
    player->setVolume(100);

    // Down: the table moves to the next channel, which plays; the volume stays.
    QVERIFY(screen->handleKeyboard(Down, false));
    QCOMPARE(m_bloc->state().selectedChannelIndex, 2);
    QCOMPARE(playerState.channel(), m_channels[2]);
    QVERIFY(screen->isPlayerFullScreen());
    QVERIFY(screen->handleKeyboard(Up, false));
    QCOMPARE(m_bloc->state().selectedChannelIndex, 1);
    QCOMPARE(player->volume(), 100.0);
    // The volume has keys of its own.
    QVERIFY(screen->handleKeyboard(Qt::Key_Minus, false));
    QCOMPARE(player->volume(), 90.0);
    QVERIFY(screen->handleKeyboard(Qt::Key_VolumeDown, false));
    QCOMPARE(player->volume(), 80.0);
    QVERIFY(screen->handleKeyboard(Qt::Key_Plus, false));
    QVERIFY(screen->handleKeyboard(Qt::Key_VolumeUp, false));
    QCOMPARE(player->volume(), 100.0);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 1);

    // One Escape only leaves full screen; the next leaves the screen for the home screen.
    QVERIFY(screen->handleKeyboard(Escape, false));
    QVERIFY(!screen->isPlayerFullScreen());
    QVERIFY(screen->canGoBack());
    QCOMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
    QVERIFY(screen->handleKeyboard(Escape, false));
    QCOMPARE(Navigator::instance()->screens(), QStringList({"HomeScreen"}));
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, -1);
    QTRY_COMPARE(m_bloc->state().status, S::SEARCHED); // the search text cleared as well
    QVERIFY(!screen->canGoBack());                     // once only
}

void TestLiveScreens::fullScreenUpAndDownOnlyZap_data() {
    QTest::addColumn<QString>("enteredBy");
    QTest::newRow("enter on the playing channel") << "enter";
    QTest::newRow("a click on the preview, the categories active") << "click";
}

// Ten zaps leave the sound as it was; full screen zaps in its channel list however it came.
void TestLiveScreens::fullScreenUpAndDownOnlyZap() {
    QFETCH(QString, enteredBy);
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    MpvPlayer *player = screen->player();
    player->setVolume(100);
    screen->selectCategory(3); // News: c1, c2, c6
    screen->selectChannel(0);
    if (enteredBy == "enter") {
        QVERIFY(screen->handleKeyboard(Enter, false));
    } else {
        screen->selectCategory(3); // the category column has the keys again
        QVERIFY(screen->isCategoryFocused());
        screen->enlarge();
    }
    QVERIFY(screen->isPlayerFullScreen());
    QVERIFY(screen->handleKeyboard(Down, false));
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 3);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 1);
    QCOMPARE(playerState.channel(), m_channels[1]);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(screen->handleKeyboard(Down, false));
        QVERIFY(screen->handleKeyboard(Up, false));
    }
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 3);
    QCOMPARE(playerState.channel(), m_channels[1]);
    QCOMPARE(player->volume(), 100.0);
    // Left and Right seek; the hidden columns do not move.
    QVERIFY(screen->handleKeyboard(Left, false));
    QVERIFY(screen->handleKeyboard(Down, false));
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 3);
    QCOMPARE(playerState.channel(), m_channels[5]);
}

void TestLiveScreens::adultCategoryAlreadyOpenAsksNoPin_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("left") << Left << false;
    QTest::newRow("tab") << Tab << false;
    QTest::newRow("left in full screen") << Left << true;
    QTest::newRow("tab in full screen") << Tab << true;
}

// The PIN is asked when an adult category is entered, not again while it stays open.
void TestLiveScreens::adultCategoryAlreadyOpenAsksNoPin() {
    QFETCH(int, key);
    QFETCH(bool, fullScreen);
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    screen->selectCategory(5); // Adult Zone, as after its PIN
    screen->selectChannel(0);
    if (fullScreen)
        screen->selectChannel(0);
    QCOMPARE(screen->isPlayerFullScreen(), fullScreen);
    QTest::qWait(60);
    QVERIFY(screen->handleKeyboard(key, false));
    QCOMPARE(pinCount(), 0);
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 5);
    QCOMPARE(screen->selectedChannel(), m_channels[4]);
    if (!fullScreen) {
        QVERIFY(screen->isCategoryFocused());
        // Entering it again from another category asks again.
        QVERIFY(screen->handleKeyboard(Up, false));
        QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 4);
        QVERIFY(screen->handleKeyboard(Down, false));
        QCOMPARE(pinCount(), 1);
    }
}

void TestLiveScreens::pinOnEveryRoute_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("asks");
    QTest::newRow("up key") << "up" << true;
    QTest::newRow("click") << "click" << true;
    QTest::newRow("right: first channel of the list") << "right" << true;
    QTest::newRow("tab: first channel of the list") << "tab" << true;
    QTest::newRow("enter: first channel of the list") << "enter" << true;
    QTest::newRow("skip to the next channel") << "skip" << true;
    QTest::newRow("typed channel number") << "number" << true;
    QTest::newRow("inside an adult category nothing is asked") << "adult category" << false;
    QTest::newRow("enlarging the channel that plays asks nothing") << "enlarge" << false;
}

void TestLiveScreens::pinOnEveryRoute() {
    QFETCH(QString, route);
    QFETCH(bool, asks);
    // The adult channel first in the list, so routes taking "the first channel" reach it.
    std::swap(m_channels[0], m_channels[3]); // XXX Sport, News Two, Sport One, News One ...
    m_channels[4] = channel("c5", "40", "XXX Night");
    seedLive();
    auto screen = makeScreen();
    QVERIFY(!screen->selectedChannel()); // no preview of it without the PIN
    screen->selectCategory(1);
    const int before = pinCount();
    if (route == "up") {
        screen->selectChannel(1);
        screen->handleKeyboard(Up, false);
    } else if (route == "click") {
        screen->channelClicked(0);
    } else if (route == "right" || route == "tab" || route == "enter") {
        screen->handleKeyboard(route == "right" ? Right : route == "tab" ? Tab : Enter, false);
    } else if (route == "skip") {
        screen->onSkip(true); // none selected: the first
    } else if (route == "number") {
        screen->handleKeyboard(Qt::Key_1, false);
        screen->handleKeyboard(Enter, false);
    } else if (route == "adult category") {
        screen->selectCategory(5);
        screen->channelClicked(0);
    } else if (route == "enlarge") {
        screen->selectChannel(0); // straight to the state, as after a PIN
        screen->handleKeyboard(Enter, false);
        QVERIFY(screen->isPlayerFullScreen());
    }
    QCOMPARE(pinCount() - before, asks ? 1 : 0);
    if (!asks)
        return;
    // Nothing moved before the PIN; the right PIN makes the move, a wrong one does not.
    QVERIFY(m_bloc->state().selectedChannelIndex != 0);
    QVERIFY(!DialogService::instance()->submitPin(lastPin(), "0000"));
    QVERIFY(m_bloc->state().selectedChannelIndex != 0);
    QVERIFY(DialogService::instance()->submitPin(lastPin(), "5831"));
    QCOMPARE(m_bloc->state().selectedChannelIndex, 0);
    QCOMPARE(screen->selectedChannel(), m_channels[0]);
    // Asked anew every time: away and back asks again.
    screen->channelClicked(1);
    screen->channelClicked(0);
    QCOMPARE(pinCount() - before, 2);
}

void TestLiveScreens::adultFirstChannelWaitsForAChoice() {
    // Opened on an adult channel of a category whose title is not adult (from search).
    seedLive(1, 3);
    auto screen = makeScreen();
    QVERIFY(!screen->hasChannel());
    QVERIFY(m_guide.asked.isEmpty());
    // Enter on it is a new selection, not an enlargement of nothing.
    screen->handleKeyboard(Enter, false);
    QVERIFY(!screen->isPlayerFullScreen());
    QCOMPARE(pinCount(), 1);
    QVERIFY(DialogService::instance()->submitPin(lastPin(), "5831"));
    QCOMPARE(screen->selectedChannel(), m_channels[3]);
}

void TestLiveScreens::skipping_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("to");
    // In "News": News One, News Two, News Three.
    QTest::newRow("next from the first") << 0 << true << 1;
    QTest::newRow("next from the last: nothing") << 2 << true << 2;
    QTest::newRow("next with none selected: the first") << -1 << true << 0;
    QTest::newRow("previous from the second") << 1 << false << 0;
    QTest::newRow("previous from the first: nothing") << 0 << false << 0;
    QTest::newRow("previous with none selected: nothing") << -1 << false << -1;
}

void TestLiveScreens::skipping() {
    QFETCH(int, from);
    QFETCH(bool, next);
    QFETCH(int, to);
    auto screen = makeScreen();
    startAt(*screen, 3, from, false);
    QSignalSpy scroll(screen.get(), &ChannelsScreenState::scrollRequested);
    QSignalSpy focus(screen.get(), &ChannelsScreenState::focusRequested);
    const ChannelPtr before = screen->selectedChannel();
    screen->onSkip(next);
    QCOMPARE(m_bloc->state().selectedChannelIndex, to);
    if (to == from) {
        QCOMPARE(screen->selectedChannel(), before);
        return;
    }
    const ChannelPtr reached = screen->channels()->at(to);
    QCOMPARE(screen->selectedChannel(), reached);
    // It joins the recently viewed channels; skipping neither scrolls nor moves the focus.
    QVERIFY(service<StorageRepository>()
                .getWatchedContents(ContentsType::channel)
                .contains(QString::fromUtf8(reached->id())));
    QTest::qWait(80);
    QVERIFY(scroll.isEmpty());
    QVERIFY(focus.isEmpty());
}

void TestLiveScreens::categoryChangeKeepsThePreview() {
    m_guide.replies["c2"] = guide({program("p", now() - 60, now() + 600)}, now());
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(1);
    QTRY_COMPARE(screen->shownPrograms().size(), std::size_t(1));
    // Another category: its channels listed, nothing selected, the preview goes on without its
    // guide rows.
    screen->selectCategory(4);
    QCOMPARE(ids(screen->channels()->channels()), QStringList({"c3", "c4"}));
    QCOMPARE(m_bloc->state().selectedChannelIndex, -1);
    QCOMPARE(screen->selectedChannel(), m_channels[1]);
    QVERIFY(screen->shownPrograms().empty());
    QVERIFY(!screen->isProgramsLoaded());
    // Enter takes the first channel; a second Enter enlarges it.
    screen->handleKeyboard(Enter, false);
    QCOMPARE(screen->selectedChannel(), m_channels[2]);
    QVERIFY(!screen->isPlayerFullScreen());
    // Channels passed in the preview are not recorded; enlarging one records it.
    QVERIFY(service<StorageRepository>().getWatchedContents(ContentsType::channel).isEmpty());
    screen->handleKeyboard(Enter, false);
    QVERIFY(screen->isPlayerFullScreen());
    QTRY_COMPARE(service<StorageRepository>().getWatchedContents(ContentsType::channel),
                 QStringList({"c3"}));
}

void TestLiveScreens::columnsFilter() {
    // Watched in the order c6, c2; c2 liked.
    service<StorageRepository>().saveStringData("watched-channels", "c6,c2");
    m_channels[1]->liked = true;
    seedLive();
    auto screen = makeScreen();
    QStringList shown;
    for (const CategoryPtr &c : screen->categories()->categories())
        shown << QString::fromUtf8(c->id());
    QCOMPARE(shown, QStringList({"recent", "all", "favorites", "10", "20", "40"}));
    // The recently viewed ones in catalogue order, not in order of watching.
    screen->selectCategory(0);
    QCOMPARE(ids(screen->channels()->channels()), QStringList({"c2", "c6"}));
    screen->selectCategory(2);
    QCOMPARE(ids(screen->channels()->channels()), QStringList({"c2"}));
    screen->selectCategory(1);
    QCOMPARE(screen->channels()->count(), 6);
    // A search narrows the list, regardless of case; one that matches nothing empties it and
    // the preview goes on.
    m_bloc->searchTitle(true, "NEWS t");
    QTRY_COMPARE(ids(screen->channels()->channels()), QStringList({"c2", "c6"}));
    m_bloc->searchTitle(true, "zzz");
    QTRY_COMPARE(screen->channels()->count(), 0);
    QCOMPARE(screen->selectedChannel(), m_channels[0]);
}

void TestLiveScreens::hiddenCategoriesAreHiddenEverywhere_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("count");
    // c3 and c4 are "Sports" (hidden): c3 watched and liked, c4 liked; c1 liked, c6 watched.
    QTest::newRow("all") << "all" << QStringList({"c1", "c2", "c5", "c6"}) << 4;
    QTest::newRow("recent") << "recent" << QStringList({"c6"}) << 1;
    QTest::newRow("favorites") << "favorites" << QStringList({"c1"}) << 1;
}

void TestLiveScreens::hiddenCategoriesAreHiddenEverywhere() {
    QFETCH(QString, category);
    QFETCH(QStringList, listed);
    QFETCH(int, count);
    service<StorageRepository>().saveStringData("watched-channels", "c6,c3");
    service<StorageRepository>().saveStringData("locked-channels", "20");
    m_channels[2]->liked = m_channels[2]->watched = true;
    m_channels[3]->liked = true;
    m_channels[0]->liked = true;
    m_channels[5]->watched = true;
    seedLive();
    auto screen = makeScreen();
    const CategoryListModel *categories = screen->categories();
    int position = -1;
    for (int i = 0; i < categories->count(); ++i)
        if (QString::fromUtf8(categories->categories()[size_t(i)]->id()) == category)
            position = i;
    QVERIFY(position >= 0);
    screen->selectCategory(position);
    QCOMPARE(ids(screen->channels()->channels()), listed);
    QCOMPARE(categories->data(categories->index(position), CategoryListModel::CountRole).toInt(),
             count);
    // A search finds nothing of them either.
    m_bloc->searchTitle(true, "sport");
    QTRY_COMPARE(screen->channels()->count(), 0);
}

void TestLiveScreens::watchedAfterPlaying() {
    // Recorded after it has played a while, or at once when skipped to or enlarged; channels
    // passed with the arrows are not.
    auto screen = makeScreen();
    screen->setWatchedAfterMs(300);
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    screen->selectCategory(1);
    screen->selectChannel(1); // c2: c1, the first preview, passed at once
    QTRY_VERIFY(screen->player()->isPlaying());
    QTRY_COMPARE(service<StorageRepository>().getWatchedContents(ContentsType::channel),
                 QStringList({"c2"}));
    // Skipping records the channel skipped to at once, before it plays.
    screen->onSkip(true);
    QTRY_COMPARE(service<StorageRepository>().getWatchedContents(ContentsType::channel),
                 QStringList({"c3", "c2"}));
    screen->selectChannel(4); // c5, passed; it has no stream that plays
    screen->selectChannel(5); // c6, the same
    QTest::qWait(400);
    QCOMPARE(service<StorageRepository>().getWatchedContents(ContentsType::channel),
             QStringList({"c3", "c2"}));
    screen->selectChannel(5); // enlarged: recorded
    QTRY_COMPARE(service<StorageRepository>().getWatchedContents(ContentsType::channel),
                 QStringList({"c6", "c3", "c2"}));
}

void TestLiveScreens::searchKeepsTheHighlightOnThePlayingChannel() {
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(5); // News Three
    // The rows move: the highlight follows the channel that plays, or goes when it is hidden.
    m_bloc->searchTitle(true, "news");
    QTRY_COMPARE(screen->channels()->count(), 3);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 2);
    m_bloc->searchTitle(true, "sport");
    QTRY_COMPARE(screen->channels()->count(), 2);
    QCOMPARE(m_bloc->state().selectedChannelIndex, -1);
    QCOMPARE(screen->selectedChannel(), m_channels[5]);
    // Enter then takes the first row, as with nothing selected.
    screen->handleKeyboard(Enter, false);
    QCOMPARE(screen->selectedChannel(), m_channels[2]);
    m_bloc->searchTitle(true, "");
    QTRY_COMPARE(screen->channels()->count(), 6);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 2);
}

void TestLiveScreens::guideWindowAndLateReply() {
    const qint64 t = now();
    std::vector<ProgramPtr> c2Guide;
    for (int i = -2; i < 5; ++i)
        c2Guide.push_back(program(QString::number(i), t + i * 600 - 300, t + i * 600 + 300));
    m_guide.replies["c2"] = guide(c2Guide, t);
    m_guide.replies["c3"] = guide({program("x", t - 60, t + 60)}, t);
    m_guide.delaysMs["c3"] = 300;
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(2); // c3, whose guide comes late
    screen->selectChannel(1); // c2 before it arrives
    QTRY_VERIFY(screen->isProgramsLoaded());
    QCOMPARE(screen->currentProgram(), c2Guide[2]);
    QCOMPARE(screen->shownPrograms(),
             std::vector<ProgramPtr>(c2Guide.begin() + 2, c2Guide.begin() + 6));
    QCOMPARE(m_channels[1]->programs->size(), std::size_t(5)); // from the programme on air on
    QCOMPARE(screen->shownProgramRows().first().toMap().value("first").toBool(), true);
    // The late reply for the channel left behind changes nothing.
    QTest::qWait(400);
    QCOMPARE(m_guide.asked.count("c3"), 1);
    QCOMPARE(screen->currentProgram(), c2Guide[2]);
    QVERIFY(!m_channels[2]->programs);
}

void TestLiveScreens::guideFailureAndNoGuide() {
    m_guide.replies["c2"] = catalogue::ProgramGuide{}; // the request failed
    m_guide.replies["c3"] = guide({}, now());          // a channel without guide
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(1);
    QTest::qWait(50);
    QVERIFY(!screen->isProgramsLoaded());
    screen->selectChannel(2);
    QTRY_VERIFY(screen->isProgramsLoaded());
    QVERIFY(screen->shownPrograms().empty());
    QVERIFY(!screen->currentProgram());
    // Back to the channel whose request failed: asked again.
    screen->selectChannel(1);
    QTRY_COMPARE(m_guide.asked.count("c2"), 2);
}

void TestLiveScreens::fullScreenReturnScrollsAndRecomputesGuide() {
    std::vector<ChannelPtr> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(channel(QString("m%1").arg(i), "10", QString("Many %1").arg(i)));
    m_channels = many;
    seedLive();
    const qint64 t = now();
    // The guide's programme on air has ended by the time full screen is left.
    m_guide.replies["m12"] = guide({program("old", t - 100, t + 1), program("next", t + 1, t + 900),
                                    program("later", t + 900, t + 1800)},
                                   t);
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(12);
    QTRY_VERIFY(screen->isProgramsLoaded());
    QCOMPARE(catalogue::text(screen->currentProgram()->id()), QString("old"));
    screen->enlarge();
    QVERIFY(screen->isPlayerFullScreen());
    QTRY_VERIFY(now() > t + 1);
    QSignalSpy scroll(screen.get(), &ChannelsScreenState::scrollRequested);
    screen->leaveFullScreen();
    QVERIFY(!screen->isPlayerFullScreen());
    QCOMPARE(catalogue::text(screen->currentProgram()->id()), QString("next"));
    QCOMPARE(screen->shownPrograms().size(), std::size_t(2));
    QTRY_COMPARE(scroll.count(), 1); // the channel column, so that row 12 is the fourth
    QCOMPARE(scroll[0][0].toInt(), int(ChannelsScreenState::ChannelColumn));
    QCOMPARE(scroll[0][1].toInt(), 9);
}

void TestLiveScreens::afterFirstLayoutScrolls() {
    std::vector<CategoryPtr> categories = m_categories;
    for (int i = 0; i < 12; ++i)
        categories.push_back(fixture::category(QString("x%1").arg(i), QString("Extra %1").arg(i)));
    std::vector<ChannelPtr> many;
    for (int i = 0; i < 15; ++i)
        many.push_back(channel(QString("m%1").arg(i), "x8", QString("Many %1").arg(i)));
    m_categories = categories;
    m_channels = many;
    seedLive(14, 12); // as search or the home screen leave it
    auto screen = makeScreen();
    QCOMPARE(screen->selectedChannel(), many[12]);
    QSignalSpy scroll(screen.get(), &ChannelsScreenState::scrollRequested);
    screen->afterFirstLayout();
    QCOMPARE(scroll.count(), 2);
    QCOMPARE(scroll[0], QList<QVariant>({int(ChannelsScreenState::ChannelColumn), 9, 100}));
    QCOMPARE(scroll[1], QList<QVariant>({int(ChannelsScreenState::CategoryColumn), 11, 100}));
}

void TestLiveScreens::channelNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<int>("channel"); // -1: none, a toast
    QTest::newRow("one digit, after the wait") << "3" << false << 2;
    QTest::newRow("one digit, enter") << "6" << true << 5;
    QTest::newRow("leading zero") << "02" << true << 1;
    QTest::newRow("unknown number") << "9" << true << -1;
    QTest::newRow("too many digits are dropped") << "0000000001" << true << -1;
}

void TestLiveScreens::channelNumbers() {
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(int, channel);
    auto screen = makeScreen();
    screen->selectCategory(1);
    for (const QChar digit : typed)
        QVERIFY(screen->handleKeyboard(Qt::Key_0 + digit.digitValue(), false));
    QCOMPARE(screen->typedNumber(), typed.left(ChannelsScreenState::kMaxNumberDigits));
    QCOMPARE(m_bloc->state().selectedChannelIndex, -1); // nothing until the number ends
    if (enter)
        QVERIFY(screen->handleKeyboard(Enter, false));
    QTRY_VERIFY_WITH_TIMEOUT(screen->typedNumber().isEmpty(), 3000);
    QCOMPARE(m_bloc->state().selectedChannelIndex, channel);
    QCOMPARE(screen->isPlayerFullScreen(), false); // Enter ended the number only
    if (channel >= 0) {
        QCOMPARE(screen->selectedChannel(), screen->channels()->at(channel));
        QVERIFY(m_toasts->isEmpty());
    } else {
        QCOMPARE(m_toasts->count(), 1);
    }
    // Digits typed into the search field are the field's.
    QVERIFY(!screen->handleKeyboard(Qt::Key_4, false, true));
    QVERIFY(screen->typedNumber().isEmpty());
}

void TestLiveScreens::channelNumbersNameChannelsOfTheWholePlaylist_data() {
    QTest::addColumn<int>("category"); // shown when the number is typed
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("toCategory");
    QTest::addColumn<int>("toChannel");
    QTest::addColumn<bool>("pin");
    // All: c1 c2 c3 c4 c5 c6; News (3): c1 c2 c6; Sports (4): c3 c4; Adult Zone (5): c5.
    QTest::newRow("recently viewed: 3 is Sport One, in Sports")
        << 0 << false << "3" << 4 << 0 << false;
    QTest::newRow("in its own category: its number there") << 3 << false << "6" << 3 << 2 << false;
    QTest::newRow("all shows it: all stays") << 1 << false << "3" << 1 << 2 << false;
    QTest::newRow("in full screen") << 3 << true << "3" << 4 << 0 << false;
    QTest::newRow("an adult category asks first") << 3 << false << "5" << 5 << 0 << true;
}

// A number names the channel of that number in the whole playlist, whatever category shows;
// switching shows the channel's own category with it selected, and its row shows that number.
void TestLiveScreens::channelNumbersNameChannelsOfTheWholePlaylist() {
    QFETCH(int, category);
    QFETCH(bool, fullScreen);
    QFETCH(QString, typed);
    QFETCH(int, toCategory);
    QFETCH(int, toChannel);
    QFETCH(bool, pin);
    service<StorageRepository>().saveStringData("watched-channels", "c2");
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    screen->selectCategory(category);
    screen->selectChannel(0);
    if (fullScreen)
        screen->selectChannel(0);
    QCOMPARE(screen->isPlayerFullScreen(), fullScreen);
    for (const QChar digit : typed)
        QVERIFY(screen->handleKeyboard(Qt::Key_0 + digit.digitValue(), false));
    QVERIFY(screen->handleKeyboard(Enter, false));
    QVERIFY(m_toasts->isEmpty());
    QCOMPARE(pinCount(), pin ? 1 : 0);
    if (pin) {
        QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, category);
        QVERIFY(DialogService::instance()->submitPin(lastPin(), "5831"));
    }
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, toCategory);
    QCOMPARE(m_bloc->state().selectedChannelIndex, toChannel);
    const ChannelPtr wanted = m_channels[std::size_t(typed.toInt() - 1)];
    QCOMPARE(screen->selectedChannel(), wanted);
    QCOMPARE(screen->channels()->at(toChannel), wanted);
    QCOMPARE(playerState.channel(), wanted);
    QCOMPARE(screen->isPlayerFullScreen(), fullScreen);
    const ChannelListModel *rows = screen->channels();
    QCOMPARE(rows->data(rows->index(toChannel), ChannelListModel::NumberRole).toInt(),
             typed.toInt());
}

void TestLiveScreens::pendingNumberIsDroppedWhenSomethingOpensOver_data() {
    QTest::addColumn<QString>("over");
    QTest::newRow("the guide") << "guide";
    QTest::newRow("a dialog") << "dialog";
}

void TestLiveScreens::pendingNumberIsDroppedWhenSomethingOpensOver() {
    QFETCH(QString, over);
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(0);
    QVERIFY(screen->handleKeyboard(Qt::Key_2, false));
    QCOMPARE(screen->typedNumber(), QString("2"));
    int dialog = -1;
    if (over == "guide")
        QVERIFY(screen->handleKeyboard(Qt::Key_G, false));
    else
        dialog = DialogService::instance()->showYesNoAlertDialog(
            200, [] {}, QStringLiteral("Text"), QStringLiteral("Title"));
    QVERIFY(screen->typedNumber().isEmpty());
    QTest::qWait(ChannelsScreenState::kNumberWaitMs + 300);
    QCOMPARE(screen->selectedChannel(), m_channels[0]);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 0);
    if (dialog >= 0)
        DialogService::instance()->close(dialog);
}

void TestLiveScreens::highlightFollowsThePlayingChannelOutOfFavorites_data() {
    QTest::addColumn<QString>("playing");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<int>("highlight");
    // Favorite: c2, c3, c6.
    QTest::newRow("the playing channel: nothing highlighted") << "c3"
                                                              << "c3" << -1;
    QTest::newRow("one above it: the highlight stays on it") << "c6"
                                                             << "c2" << 1;
    QTest::newRow("one below it: the highlight stays") << "c2"
                                                       << "c6" << 0;
}

void TestLiveScreens::highlightFollowsThePlayingChannelOutOfFavorites() {
    QFETCH(QString, playing);
    QFETCH(QString, removed);
    QFETCH(int, highlight);
    for (const ChannelPtr &c : m_channels)
        c->liked = c->id() == "c2" || c->id() == "c3" || c->id() == "c6";
    auto screen = makeScreen();
    screen->selectCategory(2);
    QCOMPARE(ids(screen->channels()->channels()), QStringList({"c2", "c3", "c6"}));
    screen->selectChannel(ids(screen->channels()->channels()).indexOf(playing));
    const ChannelPtr played = screen->selectedChannel();
    QCOMPARE(QString::fromUtf8(played->id()), playing);
    m_bloc->liked(ContentsType::channel, removed, false);
    QTRY_COMPARE(screen->channels()->count(), 2);
    // The highlight and the channel that plays agree.
    QCOMPARE(m_bloc->state().selectedChannelIndex, highlight);
    QCOMPARE(screen->selectedChannelIndex(), highlight);
    QCOMPARE(screen->selectedChannel(), played);
    if (highlight >= 0)
        QCOMPARE(screen->channels()->at(highlight), played);
    for (const ChannelPtr &c : m_channels)
        c->liked = false;
}

// The guide is told which channel plays here: with a search text the position in this column is
// not a row of its grid.
void TestLiveScreens::guideOpensOnTheRowOfTheChannelShown() {
    seedLive(1, -1, "news"); // all, narrowed to c1, c2, c6
    auto screen = makeScreen();
    screen->selectChannel(2);
    QCOMPARE(screen->selectedChannel(), m_channels[5]);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    QVERIFY(screen->handleKeyboard(Qt::Key_G, false));
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed.first().at(0).toString(), QString("GuideScreen"));
    QCOMPARE(pushed.first().at(1).toMap().value("channelId").toString(), QString("c6"));
}

// A channel started from the guide or a reminder that the category shown does not list plays
// in its own category, selected, so the keys go on from it.
void TestLiveScreens::channelFromTheGuideSelectsItsOwnCategory() {
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    screen->selectCategory(4); // Sports
    live::watchChannel("c2");
    QVERIFY(screen->isPlayerFullScreen());
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 3); // News: c1, c2, c6
    QCOMPARE(m_bloc->state().selectedChannelIndex, 1);
    QCOMPARE(screen->selectedChannel(), m_channels[1]);
    QVERIFY(screen->handleKeyboard(Down, false));
    QCOMPARE(screen->selectedChannel(), m_channels[5]);
    QVERIFY(screen->handleKeyboard(Enter, false));
    QCOMPARE(screen->selectedChannel(), m_channels[5]);
    QVERIFY(screen->isPlayerFullScreen());
}

void TestLiveScreens::backspaceReturnsToThePreviousChannel() {
    auto screen = makeScreen();
    screen->selectCategory(1);
    screen->selectChannel(1);
    screen->selectChannel(5);
    QVERIFY(screen->handleKeyboard(Qt::Key_Backspace, false));
    QCOMPARE(screen->selectedChannel(), m_channels[1]);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 1);
    QVERIFY(screen->handleKeyboard(Qt::Key_Backspace, false));
    QCOMPARE(screen->selectedChannel(), m_channels[5]);
    // The previous channel outside the list now shown still plays, with no row highlighted.
    screen->selectCategory(4);
    QVERIFY(screen->handleKeyboard(Qt::Key_Backspace, false));
    QCOMPARE(screen->selectedChannel(), m_channels[1]);
    QCOMPARE(m_bloc->state().selectedChannelIndex, -1);
    // In the search field Backspace edits the text.
    QVERIFY(!screen->handleKeyboard(Qt::Key_Backspace, false, true));
    QCOMPARE(screen->selectedChannel(), m_channels[1]);
}

void TestLiveScreens::previewAndFullScreenOpenTheStreamOnce() {
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    MpvPlayer *player = screen->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    // A reopen is a new load; the engine's own reconnects to the server are not.
    QSignalSpy opened(player, &MpvPlayer::currentUrlChanged);
    QSignalSpy loaded(player, &MpvPlayer::fileLoaded);

    screen->handleKeyboard(Right, false); // the first channel, which plays already
    screen->handleKeyboard(Enter, false); // full screen
    QVERIFY(screen->isPlayerFullScreen());
    screen->handleKeyboard(Escape, false); // back to the preview
    screen->enlarge();                     // a click on the preview
    QTest::qWait(500);
    QVERIFY(player->isPlaying());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(playerState.player(), player);

    // Zapping opens the next channel on the same player.
    screen->handleKeyboard(Down, false);
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(player->currentUrl(), m_server->url("/live/b.ts"));
}

// R records the playing channel; while it records, the record key asks first and Yes stops it.
void TestLiveScreens::recordKeyRecordsThePlayingChannel() {
    QTemporaryDir folder;
    RecordingBook *book = RecordingBook::instance();
    book->setFolder(folder.path());
    book->load();
    QVERIFY(book->list().empty());
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    QTRY_VERIFY_WITH_TIMEOUT(screen->player()->isPlaying(), 15000);
    QSignalSpy questions(DialogService::instance(), &DialogService::yesNoRequested);

    QVERIFY(screen->handleKeyboard(Qt::Key_R, false));
    QCOMPARE(book->list().size(), 1u);
    const recordings::Recording first = book->list().front();
    QCOMPARE(first.channelId, QString("c1"));
    QCOMPARE(first.channelTitle, QString("News One"));
    QCOMPARE(first.url, m_server->url("/live/a.ts"));
    QVERIFY(first.until > first.from);
    QCOMPARE(m_toasts->last().at(0).toString(), QString("Recording News One"));
    QCOMPARE(questions.count(), 0);
    // The test stream is read at once: that recording ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!book->isRecording("c1"), 30000);

    // A recording of the channel that keeps running.
    const QString running =
        book->recordNow("c1", "News One", "", m_server->url("/live/a.ts?freeze=1200000"), 0);
    QVERIFY(book->isRecording("c1"));
    QVERIFY(screen->recordingText().startsWith("REC 0:"));
    QVERIFY(screen->handleKeyboard(Qt::Key_MediaRecord, false));
    QCOMPARE(questions.count(), 1);
    QCOMPARE(book->list().size(), 2u); // nothing new started
    DialogService::instance()->answerYes(questions.first().at(0).toInt());
    QTRY_VERIFY_WITH_TIMEOUT(!book->isRecording("c1"), 30000);
    QCOMPARE(book->find(running)->state, recordings::Recording::State::done);
    QVERIFY(screen->recordingText().isEmpty());
    for (const QString &id : {first.id, running})
        book->remove(id);
}

void TestLiveScreens::catchUpPausesThePreview() {
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    MpvPlayer *player = screen->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    screen->onCatchUp();
    QCOMPARE(Navigator::instance()->top(), QString("CatchUpScreen"));
    QVERIFY(!screen->isPlaying());
    QTRY_VERIFY(player->isPaused());
    screen->onCatchUp(); // a second opening is refused while it shows
    QCOMPARE(Navigator::instance()->depth(), 3);
    Navigator::instance()->pop();
    QVERIFY(screen->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
}

void TestLiveScreens::guideOpensOverThePausedPreviewAndPlaysWhatItAsks() {
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    screen->attachPlayer(&playerState);
    QTRY_VERIFY_WITH_TIMEOUT(screen->player()->isPlaying(), 15000);
    // The guide key opens the guide; the preview pauses under it.
    QVERIFY(screen->handleKeyboard(Qt::Key_G, false));
    QCOMPARE(Navigator::instance()->top(), QString("GuideScreen"));
    QVERIFY(!screen->isPlaying());
    // The guide's choice: the screens above close and the channel fills the screen, also one
    // of another category than the one shown.
    screen->selectCategory(4); // News
    live::watchChannel("c3");
    QCOMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
    QVERIFY(screen->isPlaying());
    QCOMPARE(screen->selectedChannel()->id(), "c3");
    QVERIFY(screen->isPlayerFullScreen());
    // A screen asked to start with a channel plays it instead of the first.
    auto started = std::make_unique<ChannelsScreenState>();
    started->setPlayerOptions(headless());
    started->setGuideSource(m_guide.source());
    started->setStartChannelId("c6");
    started->setContentBloc(m_bloc.get());
    QTRY_VERIFY(started->selectedChannel() && started->selectedChannel()->id() == "c6");
    QVERIFY(started->isPlayerFullScreen());
}

void TestLiveScreens::borrowedPlayerTakesTheSubtitleStyle() {
    service<StorageRepository>().saveCoreData("subtitle-size", "31");
    MpvPlayer owners(headless());
    {
        ChannelPlayerState borrowing;
        borrowing.setPlayer(&owners);
        QTRY_COMPARE(engineValue(owners, "sub-margin-x").toDouble(), 16.0);
        QTRY_COMPARE(engineValue(owners, "sub-margin-y").toDouble(), 24.0);
        QTRY_COMPARE(engineValue(owners, "sub-font-size").toDouble(), 31.0);
    }
    QVERIFY(owners.isValid()); // the owner's player outlives the borrower
    service<StorageRepository>().saveCoreData("subtitle-size", "");
}

// --- catch-up screen -----------------------------------------------------------------------

void TestLiveScreens::failingPreviewAsksItsServerSparingly_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("firstRequests"); // in the first 15 s

    // A client error is not asked again soon: once at the start, then every 30 s.
    QTest::newRow("not found") << 404 << "Not found (HTTP 404)" << 1;
    QTest::newRow("refused") << 403 << "Refused by the server (HTTP 403)" << 1;
    // Anything else: after 1, 2, 4 and 8 s, so at 0, 1, 3, 7 and 15 s.
    QTest::newRow("server error") << 503 << "Server error (HTTP 503)" << 5;
    QTest::newRow("rate limited") << 429 << "Server error (HTTP 429)" << 5;
}

void TestLiveScreens::failingPreviewAsksItsServerSparingly() {
    // The channels screen previews a channel whose server answers with an error status, as
    // long as it stays selected. The pauses run on a test clock.
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(int, firstRequests);
    testsupport::LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.answerEveryRequestWith(status);
    m_channels[0] = channel("c1", "10", "News One", false, server.baseUrl() + "/live/gone.ts");
    seedLive();
    auto screen = makeScreen();
    ChannelPlayerState playerState;
    testsupport::ManualClock clock;
    playerState.controlBar()->recovery().setSchedule(clock.schedule());
    screen->attachPlayer(&playerState);
    MpvPlayer *player = screen->player();
    PlayerControlBarState *bar = playerState.controlBar();
    const auto requests = [&] { return int(server.requests().size()); };

    // Each failed load waits on the clock before the next; the screen's own rebuilds (a key,
    // a guide reply) open nothing meanwhile.
    const auto settled = [&] {
        return requests() > 10 ||
               (clock.hasPending() && player->endReason() == MpvPlayer::EndReason::Error &&
                bar->noSignalText() == reason);
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
    QVERIFY(bar->showNoSignal());
    QVERIFY(!bar->showBuffering());
    screen->handleKeyboard(Right, false); // into the channel column: the screen rebuilds
    QVERIFY(settled());
    do {
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(bar->noSignalText()), 15000);
        QVERIFY2(requests() <= 10, qPrintable(QString::number(requests())));
    } while (clock.runNext(15000));
    QCOMPARE(requests(), firstRequests);
    for (const testsupport::HttpRequest &request : server.requests())
        QCOMPARE(request.path, QString("/live/gone.ts"));

    // Still selected: asked again every 30 s, with the picture and its reason all along.
    while (clock.runNext(75000))
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
    QCOMPARE(requests(), firstRequests + 2); // at 30 and 60 s, or 45 and 75 s
    QVERIFY(bar->showNoSignal());
    QCOMPARE(bar->noSignalText(), reason);
}

void TestLiveScreens::catchUpDaysAndOnAir() {
    // Yesterday evening, one that started just before midnight and is on air now, later today
    // (in the future, not archived) and tomorrow.
    const qint64 today = localMidnight(0);
    const std::vector<ProgramPtr> all{
        program("y1", localMidnight(-1) + 20 * 3600, localMidnight(-1) + 21 * 3600),
        program("onair", today - 60, now() + 3600, false), program("t0", today + 1, today + 2),
        program("t1", now() + 3600, now() + 7200, false),
        program("m1", localMidnight(1) + 3 * 3600, localMidnight(1) + 4 * 3600, false)};
    m_guide.replies["c1"] = guide(all, now());
    CatchUpScreenState screen;
    screen.setGuideSource(m_guide.source());
    screen.setChannelId("c1");
    screen.setContentBloc(m_bloc.get());
    QCOMPARE(screen.channelTitle(), QString("News One"));
    QCoro::waitFor(screen.loadProgram());
    QVERIFY(screen.loaded());
    QCOMPARE(m_guide.asked, QStringList({"c1"}));
    QCOMPARE(screen.days().size(), 3);
    QCOMPARE(screen.days().first(), QDate::currentDate().addDays(-1).toString(Qt::ISODate));
    QCOMPARE(screen.selectedDay(), 1); // today
    // The programme on air is listed under today and under every other day selected.
    QCOMPARE(screen.shownPrograms().front(), all[1]);
    QCOMPARE(screen.programRows().first().toMap().value("live").toBool(), true);
    QCOMPARE(m_bloc->state().programs ? (*m_bloc->state().programs)->size() : 0,
             screen.shownPrograms().size());
    screen.selectDay(0);
    QCOMPARE(screen.shownPrograms(), std::vector<ProgramPtr>({all[0], all[1]}));
    screen.selectDay(screen.days().size() - 1);
    QCOMPARE(screen.shownPrograms().front(), all[1]);
    QCOMPARE(m_bloc->state().selectedProgramIndex, -1);
    // The day entries: the weekday in the interface language when Qt has it.
    const QVariantMap labels = CatchUpScreenState::dayLabels("2024-05-01", "de");
    QCOMPARE(labels.value("weekday").toString(), QString("Mittwoch"));
    QCOMPARE(CatchUpScreenState::dayLabels("2024-05-01", "").value("weekday").toString(),
             QLocale().toString(QDate(2024, 5, 1), "dddd"));
}

void TestLiveScreens::catchUpLiveBadgeIsTheGuidesOwn() {
    // The guide was fetched an hour and a half ago: its programme on air then has the badge,
    // though by the clock another one is on air now.
    const std::vector<ProgramPtr> all{program("then", now() - 7200, now() - 3600, true, "Then"),
                                      program("now", now() - 3600, now() + 3600, true, "Now"),
                                      program("next", now() + 3600, now() + 7200, false, "Next")};
    m_guide.replies["c1"] = guide(all, now() - 5400);
    CatchUpScreenState screen;
    screen.setGuideSource(m_guide.source());
    screen.setChannelId("c1");
    screen.setContentBloc(m_bloc.get());
    QCoro::waitFor(screen.loadProgram());
    QStringList live;
    for (int day = 0; day < screen.days().size(); ++day) {
        screen.selectDay(day);
        for (const QVariant &row : screen.programRows())
            if (row.toMap().value("live").toBool())
                live << row.toMap().value("title").toString();
    }
    live.removeDuplicates();
    QCOMPARE(live, QStringList({"Then"}));
}

void TestLiveScreens::catchUpWaitsForItsChannel_data() {
    QTest::addColumn<bool>("full"); // the full catch-up programme screen, else the catch-up screen
    QTest::newRow("catch-up screen") << false;
    QTest::newRow("full programme screen") << true;
}

void TestLiveScreens::catchUpWaitsForItsChannel() {
    // Opened before the catalogue holds its channel: the guide is fetched once it does, and
    // the spinner goes.
    QFETCH(bool, full);
    m_guide.replies["c1"] = guide({program("p", now() - 60, now() + 600)}, now());
    m_bloc->seed(m_categories, {});
    std::unique_ptr<ChannelGuideState> screen;
    if (full)
        screen = std::make_unique<FullCatchUpProgramScreenState>();
    else
        screen = std::make_unique<CatchUpScreenState>();
    screen->setGuideSource(m_guide.source());
    screen->setChannelId("c1");
    screen->setContentBloc(m_bloc.get());
    screen->componentComplete();
    QVERIFY(!screen->loaded());
    QVERIFY(m_guide.asked.isEmpty());
    seedLive();
    QTRY_VERIFY(screen->loaded());
    QCOMPARE(screen->channelTitle(), QString("News One"));
    QCOMPARE(m_guide.asked.size(), 1);
}

void TestLiveScreens::catchUpKeys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("program");
    QTest::addColumn<bool>("dayColumn");
    // Three days, today (the middle one) with three programmes.
    QTest::newRow("right: next day") << QList<int>{Right} << 2 << -1 << true;
    QTest::newRow("right on the last day: nothing") << QList<int>{Right, Right} << 2 << -1 << true;
    QTest::newRow("left, left: the first day, then nothing")
        << QList<int>{Left, Left} << 0 << -1 << true;
    QTest::newRow("tab, right: the first programme") << QList<int>{Tab, Right} << 1 << 0 << false;
    QTest::newRow("tab, right, left: nothing before the first")
        << QList<int>{Tab, Right, Left} << 1 << 0 << false;
    QTest::newRow("tab, left with none selected: nothing")
        << QList<int>{Tab, Left} << 1 << -1 << false;
    QTest::newRow("tab, right x3: the third")
        << QList<int>{Tab, Right, Right, Right} << 1 << 2 << false;
    QTest::newRow("tab, right x4: no fourth")
        << QList<int>{Tab, Right, Right, Right, Right} << 1 << 2 << false;
    QTest::newRow("tab, right, tab, right: next day, nothing selected")
        << QList<int>{Tab, Right, Tab, Right} << 2 << -1 << true;
    QTest::newRow("up and down do nothing") << QList<int>{Up, Down} << 1 << -1 << true;
}

void TestLiveScreens::catchUpKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(int, day);
    QFETCH(int, program);
    QFETCH(bool, dayColumn);
    const qint64 today = localMidnight(0);
    m_guide.replies["c1"] = guide(
        {livetest::program("a", today - 7200, today - 3600),
         livetest::program("b", today + 1, today + 2), livetest::program("c", today + 3, today + 4),
         livetest::program("d", today + 5, today + 6),
         livetest::program("e", localMidnight(1) + 60, localMidnight(1) + 90)},
        now());
    CatchUpScreenState screen;
    screen.setGuideSource(m_guide.source());
    screen.setChannelId("c1");
    screen.setContentBloc(m_bloc.get());
    QCoro::waitFor(screen.loadProgram());
    QCOMPARE(screen.selectedDay(), 1);
    for (int key : keys)
        screen.handleKeyboard(key, false);
    QCOMPARE(screen.selectedDay(), day);
    QCOMPARE(m_bloc->state().selectedProgramIndex, program);
    QCOMPARE(screen.selectedProgram(), program);
    QCOMPARE(screen.dayColumnActive(), dayColumn);
}

void TestLiveScreens::catchUpPlaysOnlyArchived() {
    const qint64 t = now();
    m_guide.replies["c1"] = guide({program("past", localMidnight(0) + 1, localMidnight(0) + 2),
                                   program("future", t + 60, t + 120, false)},
                                  t);
    CatchUpScreenState screen;
    screen.setGuideSource(m_guide.source());
    screen.setChannelId("c1");
    screen.setContentBloc(m_bloc.get());
    QCoro::waitFor(screen.loadProgram());
    const int past = catalogue::text(screen.shownPrograms()[0]->id()) == "past" ? 0 : 1;
    QCOMPARE(catalogue::text(screen.shownPrograms()[std::size_t(past)]->id()), QString("past"));
    const int depth = Navigator::instance()->depth();
    // A programme the archive does not keep: the toast, nothing opens.
    screen.selectProgram(1 - past);
    QTRY_COMPARE(m_toasts->count(), 1);
    QCOMPARE(m_toasts->first().first().toString(), QString("Unavailable to play the program"));
    QCOMPARE(Navigator::instance()->depth(), depth);
    // A past archived one opens the player page; a second click while it shows opens nothing.
    screen.selectProgram(past);
    QTRY_COMPARE(Navigator::instance()->top(), QString("ProgramPlayerScreen"));
    QCOMPARE(m_bloc->state().selectedProgramIndex, past);
    QVERIFY(!screen.canNavigate());
    screen.selectProgram(past);
    QTest::qWait(100);
    QCOMPARE(Navigator::instance()->depth(), depth + 1);
    QVERIFY(screen.handleKeyboard(Escape, false)); // keys wait while the player shows
    QCOMPARE(Navigator::instance()->depth(), depth + 1);
    Navigator::instance()->pop();
    QVERIFY(screen.canNavigate());
}

// --- catch-up chain ------------------------------------------------------------------------

void TestLiveScreens::catchUpCategoryGrid() {
    // Archived: c1 (News), c5 (Adult Zone); Sports has none; Adult Zone locked later.
    m_channels[4] = channel("c5", "40", "Night Show", true);
    seedLive();
    FullCatchUpScreenState grid;
    grid.setContentBloc(m_bloc.get());
    QStringList shown;
    for (const CategoryPtr &c : grid.categories()->categories())
        shown << QString::fromUtf8(c->id());
    QCOMPARE(shown, QStringList({"10", "40"})); // the virtual ones drop out too
    QCOMPARE(
        grid.categories()->data(grid.categories()->index(0), CategoryListModel::CountRole).toInt(),
        1);
    service<StorageRepository>().saveStringData("locked-channels", "40");
    m_bloc->searchTitle(true, "");
    QTRY_COMPARE(grid.categories()->count(), 1);
    QCOMPARE(grid.columns(), 3);
    grid.setLarge(true);
    QCOMPARE(grid.columns(), 4);

    // Keys select; Enter opens the channel grid once, and leaving clears the search. The
    // selection's delayed focus move does not take the keys from the grid opened meanwhile.
    QSignalSpy focus(&grid, &FullCatchUpScreenState::focusRequested);
    QVERIFY(grid.handleKeyboard(Right, false));
    QCOMPARE(m_bloc->state().selectedChannelCategoryIndex, 0);
    QVERIFY(grid.handleKeyboard(Enter, false));
    QVERIFY(grid.handleKeyboard(Enter, false));
    QCOMPARE(Navigator::instance()->top(), QString("FullCatchUpChannelScreen"));
    QCOMPARE(Navigator::instance()->depth(), 3);
    QTest::qWait(120);
    QCOMPARE(focus.count(), 0);
    QVERIFY(grid.handleKeyboard(Escape, false)); // refused while the channel grid shows
    QCOMPARE(Navigator::instance()->depth(), 3);
    Navigator::instance()->pop();
    m_bloc->searchTitle(true, "news");
    QTRY_COMPARE(m_bloc->state().searchTitle, QString("news"));
    QVERIFY(grid.handleKeyboard(Escape, false));
    QCOMPARE(Navigator::instance()->depth(), 1);
    QTRY_COMPARE(m_bloc->state().searchTitle, QString());
}

void TestLiveScreens::catchUpChannelGrid() {
    m_channels = {channel("n1", "10", "Alpha News", true), channel("n2", "10", "Beta News", true),
                  channel("n3", "10", "Gamma News", false), channel("n4", "10", "XXX News", true),
                  channel("s1", "20", "Alpha Sport", true)};
    seedLive(3);
    FullCatchUpChannelScreenState grid;
    grid.setContentBloc(m_bloc.get());
    grid.setCategoryId("10");
    QCOMPARE(ids(grid.channels()->channels()), QStringList({"n1", "n2", "n4"}));
    QCOMPARE(grid.heading(), QString("News(3)"));
    QCOMPARE(grid.columns(), 2);
    // The second search narrows the tiles and the count.
    m_bloc->searchTitle(false, "ALPHA");
    QTRY_COMPARE(grid.heading(), QString("News(1)"));
    // Enter twice quickly opens one programme screen.
    grid.handleKeyboard(Down, false);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 0);
    grid.handleKeyboard(Enter, false);
    grid.handleKeyboard(Enter, false);
    QCOMPARE(Navigator::instance()->top(), QString("FullCatchUpProgramScreen"));
    QCOMPARE(Navigator::instance()->depth(), 3);
    Navigator::instance()->pop();
    // An adult channel in a category that is not: the PIN first, also for a click.
    m_bloc->searchTitle(false, "");
    QTRY_COMPARE(grid.channels()->count(), 3);
    grid.goToPrograms(2);
    QCOMPARE(pinCount(), 1);
    QCOMPARE(Navigator::instance()->depth(), 2);
    QVERIFY(DialogService::instance()->submitPin(lastPin(), "5831"));
    QCOMPARE(Navigator::instance()->depth(), 3);
    QCOMPARE(m_bloc->state().selectedChannelIndex, 0); // a click leaves the selection
    Navigator::instance()->pop();
    // Leaving clears the second search and the channel selection.
    m_bloc->searchTitle(false, "beta");
    QTRY_COMPARE(grid.channels()->count(), 1);
    grid.handleKeyboard(Escape, false);
    QCOMPARE(Navigator::instance()->depth(), 1);
    QTRY_COMPARE(m_bloc->state().secondSearchTitle, QString());
    QCOMPARE(m_bloc->state().selectedChannelIndex, -1);
}

void TestLiveScreens::catchUpProgramDays() {
    // Archived only; one started yesterday evening and ran past midnight.
    const qint64 today = localMidnight(0);
    const std::vector<ProgramPtr> archived{
        program("y1", today - 7200, today - 3600), program("late", today - 600, today + 1200),
        program("t1", today + 1200, today + 1800), program("t2", today + 1800, today + 2400)};
    m_guide.replies["c1"] = guide(archived, now());
    FullCatchUpProgramScreenState screen;
    screen.setGuideSource(m_guide.source());
    screen.setChannelId("c1");
    screen.setContentBloc(m_bloc.get());
    QCoro::waitFor(screen.loadProgram());
    QCOMPARE(m_guide.asked, QStringList({"c1 archived"}));
    QCOMPARE(screen.days().size(), 2);
    QCOMPARE(screen.days()[1], QLocale().toString(QDate::currentDate(), "dd MMM, yyyy"));
    QCOMPARE(screen.selectedDay(), 1);
    // Only under the day it started on.
    QCOMPARE(screen.shownPrograms(), std::vector<ProgramPtr>({archived[2], archived[3]}));
    QSignalSpy focus(&screen, &FullCatchUpProgramScreenState::focusRequested);
    QVERIFY(screen.handleKeyboard(Left, false));
    QCOMPARE(screen.shownPrograms(), std::vector<ProgramPtr>({archived[0], archived[1]}));
    // The day strip keeps the selected day in view.
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus[0][0].toInt(), int(FullCatchUpProgramScreenState::DayStrip));
    QCOMPARE(focus[0][1].toInt(), 0);
    QVERIFY(screen.handleKeyboard(Left, false)); // the first day: nothing
    QCOMPARE(screen.selectedDay(), 0);
    QVERIFY(screen.handleKeyboard(Tab, false)); // the day strip was used last: a programme
    QCOMPARE(m_bloc->state().selectedProgramIndex, 0);
    QVERIFY(screen.handleKeyboard(Down, false));
    QVERIFY(screen.handleKeyboard(Down, false)); // no third
    QCOMPARE(m_bloc->state().selectedProgramIndex, 1);
    QVERIFY(screen.handleKeyboard(Up, false));
    QCOMPARE(m_bloc->state().selectedProgramIndex, 0);
    QVERIFY(screen.handleKeyboard(Enter, false));
    QTRY_COMPARE(Navigator::instance()->top(), QString("ProgramPlayerScreen"));
    Navigator::instance()->pop();
    QVERIFY(screen.handleKeyboard(Tab, false)); // a programme was last: the day again
    QCOMPARE(m_bloc->state().selectedProgramIndex, -1);
}

// Channel and programme names carry emoji; the theme's font falls back to a colour emoji font
// for them, so they show as pictures instead of empty boxes.
void TestLiveScreens::emojiInTitlesDrawInColour() {
    QImage image(480, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(AppFonts::style(48, QFont::Normal, 0));
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("TV \U0001F4FA \u26BD"));
    painter.end();
    // White text on black has no hue: every coloured pixel comes from an emoji picture.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            coloured += high - low > 60 ? 1 : 0;
        }
    QVERIFY2(coloured > 200, qPrintable(QStringLiteral("%1 coloured pixels: is a colour emoji "
                                                       "font (fonts-noto-color-emoji) installed?")
                                            .arg(coloured)));
}

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestLiveScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_screens.moc"
