/*
 * Drives HomeScreenState through hovers, key presses and open calls, and checks where the
 * selection moves, what the shared Navigator pushes, and when the shared DialogService raises PIN
 * or yes/no dialogs. initTestCase sets up the services and both stores and makes NavigationGuard
 * treat every screen name as available. Before each test, init resets the stack to HomeScreen
 * alone, clears the locked categories and the continue list, rebuilds a small catalogue and a
 * fresh screen, and loads it through feed. The singletons and storage outlive each test, so any
 * test that changes the screen check or a stored key restores it. The expected indices below are
 * worked out from this catalogue's ids, categories and favourite flags.
 */
#include "blocs/user/user_bloc.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"
#include "views/app/app_exit.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/cards/entry_opener.h"
#include "views/home/home_screen_state.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

namespace {
// Short names for the screen's rows, so the key table reads as a grid.
constexpr int None = HomeScreenState::NoRow;
constexpr int Channels = HomeScreenState::ChannelsRow;
constexpr int Menu = HomeScreenState::MenuRow;
constexpr int Movies = HomeScreenState::MoviesRow;
constexpr int TopBar = HomeScreenState::TopBarRow;
} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keys_data();
    void keys();
    void menuEntries_data();
    void menuEntries();
    void secondOpeningIsRefusedUntilTheScreenCloses();
    void recordKeyOpensTheRecordings_data();
    void recordKeyOpensTheRecordings();
    void missingScreenOpensNothingAndKeepsTheGuardFree();
    void newestMoviesFirst();
    void m3uKeepsCatalogueOrder();
    void featuredMovie_data();
    void featuredMovie();
    void adultMovieAsksForThePin_data();
    void adultMovieAsksForThePin();
    void adultFavouriteChannelOpensAfterThePin();
    void hiddenCategoriesLeaveTheRows();
    void favouriteChannelAfterLockedCategory_data();
    void favouriteChannelAfterLockedCategory();
    void exitDialog();
    void accountDialogShowsExpiry_data();
    void accountDialogShowsExpiry();
    void watchNowAndReloadAreReported();
    void cardGuardsEachEntry();

private:
    // Marks up to two channels as favourites, Arena first and then Late, and reloads the catalogue
    // into the screen.
    void feed(int favourites = 2);
    // The alert id is the first argument of the newest alertRequested emission.
    int lastAlertId(QSignalSpy &spy) const { return spy.last().at(0).toInt(); }

    QTemporaryDir m_dir;
    // Recreated for each test, so selection, guards and close takeover start clean.
    std::unique_ptr<HomeScreenState> m_screen;
    // Counts calls of the quit action, which stands in for the program's exit.
    int m_quits = 0;
    std::vector<CategoryPtr> m_movieCategories;
    std::vector<CategoryPtr> m_channelCategories;
    std::vector<ContentPtr> m_movies;
    std::vector<ChannelPtr> m_channels;
};

void TestHomeScreen::initTestCase() {
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("home-test")));
    // Every screen of the program stands ready, whether or not it exists yet.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
}

void TestHomeScreen::init() {
    // Navigator is process-wide, so the stack is reset to HomeScreen alone before each test.
    Navigator::instance()->replaceAll("HomeScreen");
    // The movie row is sorted by date unless a test switches to M3U mode.
    AppConfig::instance().isM3u = false;
    service<StorageRepository>().saveStringData("locked-channels", "");
    service<StorageRepository>().saveStringData("continue-watch-movies", "");
    // Each category list begins with the continue, all and favourites entries and then the real
    // ones; movies in XXX Films and channels in Adult Night ask for the PIN below.
    m_movieCategories = {category("continue-watching", "continue"), category("all", "all"),
                         category("favorites", "fav"), category("10", "Drama"),
                         category("11", "XXX Films")};
    m_channelCategories = {category("recent", "recent"), category("all", "all"),
                           category("favorites", "fav"), category("31", "News"),
                           category("30", "Sport"),      category("32", "Adult Night")};
    // The fourth argument is the added stamp; by stamp, m3 is newest, then m2, m4 and m1.
    m_movies = {movie("m1", "10", "Old", "100"), movie("m2", "11", "Hidden", "300"),
                movie("m3", "10", "Newest", "400"), movie("m4", "10", "Middle", "200")};
    m_channels = {channel("c0", "30", "Other sport"), channel("c1", "30", "Arena", true),
                  channel("c2", "31", "Headlines"), channel("c5", "32", "Late", true)};
    m_screen = std::make_unique<HomeScreenState>();
    m_quits = 0;
    m_screen->setQuitAction([this] { ++m_quits; });
    feed();
}

void TestHomeScreen::feed(int favourites) {
    // All likes are cleared first, so a smaller count really removes favourites left by an earlier
    // feed.
    for (const ChannelPtr &c : m_channels)
        c->liked = false;
    if (favourites > 0)
        m_channels[1]->liked = true;
    if (favourites > 1)
        m_channels[3]->liked = true;
    m_screen->setCatalogue(m_movies, m_channels, m_movieCategories, m_channelCategories, false);
}

void TestHomeScreen::cleanup() {
    m_screen.reset();
}

void TestHomeScreen::cleanupTestCase() {
    // Removes the accept-all check installed in initTestCase.
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

void TestHomeScreen::keys_data() {
    QTest::addColumn<int>("favourites");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("scrolls");
    const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right,
              tab = Qt::Key_Tab, enter = Qt::Key_Return;
    // Nothing selected, and a top-bar button (which behaves the same).
    for (int start : {None, TopBar})
        for (int key : {down, up, left, right, tab})
            QTest::addRow("%s, key %x: first menu button", start == None ? "nothing" : "top bar",
                          key)
                << 2 << start << (start == None ? -1 : 1) << key << Menu << 0 << false;
    // Enter with nothing selected moves nothing and may return false, which the test body accepts
    // for Return only.
    QTest::newRow("nothing, enter: nothing") << 2 << None << -1 << enter << None << -1 << false;
    // Menu button m.
    QTest::newRow("menu 2, down: movie 0") << 2 << Menu << 2 << down << Movies << 0 << true;
    QTest::newRow("menu 2, up: channel 0") << 2 << Menu << 2 << up << Channels << 0 << true;
    // With no favourites the channels row is empty, so up has nowhere to go.
    QTest::newRow("menu 2, up without favourites: stays")
        << 0 << Menu << 2 << up << Menu << 2 << false;
    QTest::newRow("menu 2, left: 1") << 2 << Menu << 2 << left << Menu << 1 << false;
    QTest::newRow("menu 0, left: stays") << 2 << Menu << 0 << left << Menu << 0 << false;
    QTest::newRow("menu 2, right: 3") << 2 << Menu << 2 << right << Menu << 3 << false;
    // The menu has six buttons, 0 to 5, matching the six entries in menuEntries.
    QTest::newRow("menu 5, right: stays") << 2 << Menu << 5 << right << Menu << 5 << false;
    QTest::newRow("menu 2, tab: movie 0") << 2 << Menu << 2 << tab << Movies << 0 << true;
    // Movie v.
    QTest::newRow("movie 1, down: stays") << 2 << Movies << 1 << down << Movies << 1 << false;
    QTest::newRow("movie 1, up: menu 0") << 2 << Movies << 1 << up << Menu << 0 << true;
    QTest::newRow("movie 1, left: 0") << 2 << Movies << 1 << left << Movies << 0 << false;
    QTest::newRow("movie 0, left: stays") << 2 << Movies << 0 << left << Movies << 0 << false;
    QTest::newRow("movie 1, right: 2") << 2 << Movies << 1 << right << Movies << 2 << false;
    // With four movies, index 3 is the last.
    QTest::newRow("movie 3, right: stays") << 2 << Movies << 3 << right << Movies << 3 << false;
    // Tab cycles from menu to movies to channels and back to the menu, and it stops where the
    // channels row is empty.
    QTest::newRow("movie 1, tab: channel 0") << 2 << Movies << 1 << tab << Channels << 0 << true;
    QTest::newRow("movie 1, tab without favourites: stays")
        << 0 << Movies << 1 << tab << Movies << 1 << false;
    // Favourite channel c.
    QTest::newRow("channel 1, down: menu 0") << 2 << Channels << 1 << down << Menu << 0 << true;
    QTest::newRow("channel 1, up: stays") << 2 << Channels << 1 << up << Channels << 1 << false;
    QTest::newRow("channel 1, left: 0") << 2 << Channels << 1 << left << Channels << 0 << false;
    QTest::newRow("channel 0, left: stays") << 2 << Channels << 0 << left << Channels << 0 << false;
    // There are two favourites, Arena and Late, so index 1 is the last channel.
    QTest::newRow("channel 1, right: stays (last)")
        << 2 << Channels << 1 << right << Channels << 1 << false;
    QTest::newRow("channel 0, right: 1") << 2 << Channels << 0 << right << Channels << 1 << false;
    QTest::newRow("channel 1, tab: menu 0") << 2 << Channels << 1 << tab << Menu << 0 << true;
}

void TestHomeScreen::keys() {
    QFETCH(int, favourites);
    QFETCH(int, startRow);
    QFETCH(int, startIndex);
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(bool, scrolls);
    feed(favourites);
    // NoRow cannot be hovered; a freshly fed screen already has nothing selected.
    if (startRow != None)
        m_screen->hover(startRow, startIndex);
    QCOMPARE(m_screen->selectedRow(), startRow);
    QTest::qWait(60); // the focus of the start selection passes
    QSignalSpy scroll(m_screen.get(), &HomeScreenState::scrollRequested);
    QSignalSpy focus(m_screen.get(), &HomeScreenState::focusRequested);
    // Every listed key must be handled, except Return when nothing is selected.
    QVERIFY(m_screen->handleKeyboard(key, false) || key == Qt::Key_Return);
    QCOMPARE(m_screen->selectedRow(), row);
    QCOMPARE(m_screen->selectedIndex(), index);
    QCOMPARE(scroll.count(), scrolls ? 1 : 0);
    if (scrolls) {
        QCOMPARE(scroll[0][0].toInt(), row);
        QCOMPARE(scroll[0][1].toInt(), index);
        QCOMPARE(scroll[0][2].toInt(), 200);
    }
    const bool moved = row != startRow || index != startIndex;
    if (moved) {
        // The focus request follows the move after a delay, so QTRY is used instead of an
        // immediate count.
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toInt(), row);
        QCOMPARE(focus[0][1].toInt(), index);
    }
    // Nothing opened, and a held key moves nothing.
    QCOMPARE(Navigator::instance()->depth(), 1);
    // A held key, with the second argument true, must leave the index where it is.
    m_screen->handleKeyboard(Qt::Key_Left, true);
    QCOMPARE(m_screen->selectedIndex(), index);
}

void TestHomeScreen::menuEntries_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("contentsType"); // -1: none given
    QTest::newRow("live tv") << 0 << "ChannelsScreen" << -1;
    // Movies and series share ContentScreen and differ only in contentsType.
    QTest::newRow("movies") << 1 << "ContentScreen" << int(ContentsType::movie);
    QTest::newRow("series") << 2 << "ContentScreen" << int(ContentsType::series);
    QTest::newRow("catch up") << 3 << "FullCatchUpScreen" << -1;
    QTest::newRow("search") << 4 << "SearchScreen" << -1;
    QTest::newRow("change playlist") << 5 << "PlaylistScreen" << -1;
}

void TestHomeScreen::menuEntries() {
    QFETCH(int, index);
    QFETCH(QString, screen);
    QFETCH(int, contentsType);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    QSignalSpy focus(m_screen.get(), &HomeScreenState::focusRequested);
    // A key selects the entry and Enter opens it at once: the selection's late focus move
    // leaves the keys to the screen that opened.
    m_screen->hover(Menu, index == 0 ? 1 : index - 1);
    QTest::qWait(60);
    // Drops the hover's own focus request, so only requests that come later are counted.
    focus.clear();
    m_screen->handleKeyboard(index == 0 ? Qt::Key_Left : Qt::Key_Right, false);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), screen);
    const QVariantMap properties = pushed[0][1].toMap();
    QCOMPARE(properties.value("contentsType", -1).toInt(), contentsType);
    // Waits past the focus delay; no focus request may arrive once a screen has opened.
    QTest::qWait(120);
    QCOMPARE(focus.count(), 0);
}

void TestHomeScreen::recordKeyOpensTheRecordings_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("R") << int(Qt::Key_R);
    QTest::newRow("the remote's record key") << int(Qt::Key_MediaRecord);
}

void TestHomeScreen::recordKeyOpensTheRecordings() {
    QFETCH(int, key);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    // Either key opens the recordings screen even with nothing selected.
    QVERIFY(m_screen->handleKeyboard(key, false));
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("RecordingsScreen"));
}

void TestHomeScreen::secondOpeningIsRefusedUntilTheScreenCloses() {
    // Menu button 1 opens ContentScreen and holds the navigation guard until that screen is
    // popped.
    m_screen->hover(Menu, 1);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(Navigator::instance()->depth(), 2);
    QVERIFY(!m_screen->canNavigate());
    // Every other way of opening is refused as well.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    m_screen->openMenu(4);
    m_screen->openMovie(0);
    m_screen->openSettings();
    m_screen->openChannel(0);
    QTest::qWait(150); // past the channel's delay
    QCOMPARE(Navigator::instance()->depth(), 2);
    // Popping the opened screen frees the guard, so Enter opens again.
    Navigator::instance()->pop();
    QVERIFY(m_screen->canNavigate());
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(Navigator::instance()->depth(), 2);
}

void TestHomeScreen::missingScreenOpensNothingAndKeepsTheGuardFree() {
    // The check now reports SearchScreen as unavailable.
    NavigationGuard::setScreenCheck([](const QString &screen) { return screen != "SearchScreen"; });
    // Menu entry 4 targets SearchScreen; the refused open must not keep the guard, or entry 5
    // would be refused as well.
    m_screen->openMenu(4);
    QCOMPARE(Navigator::instance()->depth(), 1);
    QVERIFY(m_screen->canNavigate());
    m_screen->openMenu(5);
    QCOMPARE(Navigator::instance()->top(), QString("PlaylistScreen"));
    // Restores the accept-all check for the tests that follow.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
}

void TestHomeScreen::newestMoviesFirst() {
    std::vector<ContentPtr> many;
    // Stamps in a scrambled order, one not a number (read as 0), and two equal newest ones
    // far apart, which keep their catalogue order.
    many.push_back(movie("tie-first", "10", "M", " 500"));
    for (int i = 0; i < 100; ++i)
        many.push_back(movie(QString::number(i), "10", "M", QString::number((i * 37) % 100 + 1)));
    many.push_back(movie("bad", "10", "M", "soon"));
    many.push_back(movie("tie-second", "10", "M", "500"));
    m_screen->setCatalogue(many, {}, m_movieCategories, {}, false);
    const auto &row = m_screen->movieRow();
    // The row is capped at 40 entries.
    QCOMPARE(row.size(), size_t(40));
    QCOMPARE(row[0]->id(), std::string_view("tie-first"));
    QCOMPARE(row[1]->id(), std::string_view("tie-second"));
    for (size_t i = 2; i < row.size(); ++i)
        QCOMPARE(QString::fromUtf8(row[i]->added()).toInt(), 102 - int(i));
    // movies() gives the same row as variant maps, with the same length.
    QCOMPARE(m_screen->movies().size(), 40);
    // With no continue list, the featured movie is the newest.
    QCOMPARE(m_screen->featuredMovie(), row.front());
}

void TestHomeScreen::m3uKeepsCatalogueOrder() {
    // In M3U mode the row is not sorted, only cut to the first 40 in catalogue order.
    AppConfig::instance().isM3u = true;
    std::vector<ContentPtr> many;
    for (int i = 0; i < 45; ++i)
        many.push_back(movie(QString::number(i), "10", "M", QString::number(i)));
    m_screen->setCatalogue(many, {}, m_movieCategories, {}, false);
    const auto &row = m_screen->movieRow();
    QCOMPARE(row.size(), size_t(40));
    QCOMPARE(row.front(), many.front());
    QCOMPARE(row.back(), many[39]);
}

void TestHomeScreen::featuredMovie_data() {
    QTest::addColumn<QString>("continueList");
    QTest::addColumn<QString>("featured");
    QTest::newRow("no continue list: newest") << ""
                                              << "m3";
    // The featured movie is the first continue entry when that id is in the row.
    QTest::newRow("first continue entry in the row") << "m1-0.40,m4-0.10"
                                                     << "m1";
    // A first entry that is gone falls back to the newest, m3; later entries such as m1 are not
    // tried.
    QTest::newRow("first continue entry not in the row") << "gone-0.40,m1-0.10"
                                                         << "m3";
}

void TestHomeScreen::featuredMovie() {
    QFETCH(QString, continueList);
    QFETCH(QString, featured);
    service<StorageRepository>().saveStringData("continue-watch-movies", continueList);
    // Feeding again after the save makes the screen read the new continue list.
    feed();
    QVERIFY(m_screen->featuredMovie());
    QCOMPARE(QString::fromUtf8(m_screen->featuredMovie()->id()), featured);
    // featured() exposes the same movie as a map that carries its id.
    QCOMPARE(m_screen->featured().value("id").toString(), featured);
}

void TestHomeScreen::adultMovieAsksForThePin_data() {
    QTest::addColumn<QString>("movieId");
    QTest::addColumn<QString>("pin"); // empty: no PIN asked
    QTest::addColumn<bool>("opens");
    QTest::newRow("plain movie opens at once") << "m3"
                                               << "" << true;
    // m2 belongs to category 11, XXX Films, so it asks for the PIN.
    QTest::newRow("xxx category, wrong PIN") << "m2"
                                             << "0000" << false;
    QTest::newRow("xxx category, right PIN") << "m2"
                                             << "5831" << true;
}

void TestHomeScreen::adultMovieAsksForThePin() {
    QFETCH(QString, movieId);
    QFETCH(QString, pin);
    QFETCH(bool, opens);
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    int index = -1;
    // The movie's index is looked up by id, because the row is sorted by date.
    for (int i = 0; i < m_screen->movies().size(); ++i)
        if (m_screen->movies()[i].toMap().value("id") == movieId)
            index = i;
    m_screen->hover(Movies, index);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    if (!pin.isEmpty()) {
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts[0][1].toString(), QString("PinCodeWidget"));
        // Nothing is pushed while the PIN dialog is open.
        QCOMPARE(pushed.count(), 0);
        // With nothing stored under lock-code, the default PIN opens the movie and a wrong one
        // returns false and pushes nothing.
        QCOMPARE(DialogService::instance()->submitPin(lastAlertId(alerts), pin), opens);
    } else {
        QCOMPARE(alerts.count(), 0);
    }
    QCOMPARE(pushed.count(), opens ? 1 : 0);
    if (opens) {
        QCOMPARE(pushed[0][0].toString(), QString("ContentDetailScreen"));
        QCOMPARE(pushed[0][1].toMap().value("contentsType").toInt(), int(ContentsType::movie));
        // The pushed content is the very movie that was hovered.
        QCOMPARE(pushed[0][1].toMap().value("content").value<ContentPtr>()->id(),
                 movieId.toStdString());
    }
}

void TestHomeScreen::adultFavouriteChannelOpensAfterThePin() {
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy chosen(m_screen.get(), &HomeScreenState::channelChosen);
    m_screen->hover(Channels, 1); // "Late" in "Adult Night"
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(alerts.count(), 1);
    // Waiting past the channel delay shows that nothing is chosen before the PIN is given.
    QTest::qWait(150);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(DialogService::instance()->submitPin(lastAlertId(alerts), "5831"));
    QCOMPARE(chosen.count(), 1);
    // Late sits in Adult Night at category index 5 of the channel list and is its first channel,
    // index 0.
    QCOMPARE(chosen[0][0].toInt(), 5);
    QCOMPARE(chosen[0][1].toInt(), 0);
    QCOMPARE(Navigator::instance()->depth(), 1); // the channels screen opens 100 ms later
    QTRY_COMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
}

void TestHomeScreen::hiddenCategoriesLeaveTheRows() {
    // "Sport" (30) and "Drama" (10) hidden: Arena leaves the favourites, the Drama films the
    // newest movies.
    service<StorageRepository>().saveStringData("locked-channels", "30,10");
    feed(2);
    QStringList channels, movies;
    for (const QVariant &row : m_screen->channels())
        channels << row.toMap().value("title").toString();
    for (const QVariant &row : m_screen->movies())
        movies << row.toMap().value("title").toString();
    QCOMPARE(channels, QStringList({"Late"}));
    QCOMPARE(movies, QStringList({"Hidden"}));
}

void TestHomeScreen::favouriteChannelAfterLockedCategory_data() {
    QTest::addColumn<QString>("locked");
    QTest::addColumn<int>("category");
    // Arena's category, Sport, is at index 4 of the channel categories; locking News (31), which
    // comes before it, moves it to 3, so the index counts unlocked categories only.
    QTest::newRow("nothing locked") << "" << 4;
    QTest::newRow("the category before it locked") << "31" << 3;
}

void TestHomeScreen::favouriteChannelAfterLockedCategory() {
    QFETCH(QString, locked);
    QFETCH(int, category);
    service<StorageRepository>().saveStringData("locked-channels", locked);
    QSignalSpy chosen(m_screen.get(), &HomeScreenState::channelChosen);
    m_screen->hover(Channels, 0); // "Arena", the second channel of "Sport"
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toInt(), category);
    QCOMPARE(chosen[0][1].toInt(), 1);
    QTRY_COMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
}

void TestHomeScreen::exitDialog() {
    DialogService *dialogs = DialogService::instance();
    QSignalSpy asked(dialogs, &DialogService::yesNoRequested);
    m_screen->hover(Menu, 1);
    // Escape on the home screen asks to exit through a yes/no dialog.
    m_screen->handleKeyboard(Qt::Key_Escape, false);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][1].toString(), QString("Exit"));
    QCOMPARE(asked[0][2].toString(), QString("Click Yes to exit the app. Click No to cancel."));
    QCOMPARE(asked[0][3].toReal(), 220.0);
    QVERIFY(m_screen->exitDialogOpen());
    // The close button while it shows opens no second one.
    QVERIFY(!AppExit::instance()->windowClosing());
    QCOMPARE(asked.count(), 1);

    // "No" leaves everything as it was.
    dialogs->answerNo(asked[0][0].toInt());
    QVERIFY(!m_screen->exitDialogOpen());
    QCOMPARE(m_screen->selectedRow(), Menu);
    QCOMPARE(m_screen->selectedIndex(), 1);
    QCOMPARE(m_quits, 0);

    // The window's close button asks too, and the window stays; a click outside counts as
    // "No".
    QVERIFY(!AppExit::instance()->windowClosing());
    QCOMPARE(asked.count(), 2);
    dialogs->dismissed(asked[1][0].toInt());
    QVERIFY(!m_screen->exitDialogOpen());
    QCOMPARE(m_quits, 0);

    // While it shows, Enter ends the program at once; so does "Yes".
    m_screen->openExitDialog();
    // Enter while the exit dialog shows quits instead of opening the selected menu entry.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(m_quits, 1);
    QCOMPARE(Navigator::instance()->depth(), 1);
    // Answering Yes to the third dialog, the one openExitDialog raised, quits again.
    dialogs->answerYes(asked[2][0].toInt());
    QCOMPARE(m_quits, 2);

    // Once the screen is gone the close button is the window's own again.
    QVERIFY(AppExit::instance()->closeTakenOver());
    m_screen.reset();
    QVERIFY(!AppExit::instance()->closeTakenOver());
}

void TestHomeScreen::accountDialogShowsExpiry_data() {
    QTest::addColumn<QString>("expireAt");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty: unlimited") << ""
                                      << "Unlimited";
    // A non-empty expiry is shown exactly as received, with no formatting.
    QTest::newRow("as received") << "1798761600"
                                 << "1798761600";
}

void TestHomeScreen::accountDialogShowsExpiry() {
    QFETCH(QString, expireAt);
    QFETCH(QString, shown);
    // The dialog reads these device details from AppConfig when it opens.
    AppConfig::instance().macAddress = "00:1a:2b:3c:4d:5e";
    AppConfig::instance().deviceKey = "482913";
    UserBloc user;
    user.updateExpired(expireAt);
    // updateExpired completes asynchronously; waiting for EXPIRE_UPDATED makes sure the state is
    // ready before the screen reads it.
    QTRY_COMPARE(user.state().status, UserProcessStatus::EXPIRE_UPDATED);
    m_screen->setUserBloc(&user);
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    m_screen->openAccount();
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("AccountDialog"));
    QCOMPARE(alerts[0][5].toString(), QString("Account"));
    // The dialog's rows arrive as a map in argument 2.
    const QVariantMap rows = alerts[0][2].toMap();
    QCOMPARE(rows.value("macAddress").toString(), QString("00:1a:2b:3c:4d:5e"));
    QCOMPARE(rows.value("deviceKey").toString(), QString("482913"));
    QCOMPARE(rows.value("expiry").toString(), shown);
}

void TestHomeScreen::watchNowAndReloadAreReported() {
    QSignalSpy watch(m_screen.get(), &HomeScreenState::watchNowRequested);
    QSignalSpy reload(m_screen.get(), &HomeScreenState::reloadRequested);
    m_screen->hover(Menu, 0);
    m_screen->handleKeyboard(Qt::Key_Return, false); // the guard is taken...
    m_screen->watchNow();                            // ...and "Watch Now" does not wait for it
    QCOMPARE(watch.count(), 1);
    QCOMPARE(watch[0][0].value<ContentPtr>(), m_screen->featuredMovie());
    m_screen->reload();
    QCOMPARE(reload.count(), 1);

    // An empty catalogue leaves no featured movie.
    m_screen->setCatalogue({}, {}, {}, {}, true);
    m_screen->watchNow(); // no featured movie: nothing to play
    QCOMPARE(watch.count(), 1);
}

void TestHomeScreen::cardGuardsEachEntry() {
    // EntryOpener keeps one flag per entry: while an entry's screen is open, a repeated click on
    // that entry is refused, but other entries still open.
    EntryOpener opener;
    EntryOpener::Catalogue catalogue;
    catalogue.movieCategories = m_movieCategories;
    catalogue.channelCategories = m_channelCategories;
    catalogue.movies = m_movies;
    catalogue.channels = m_channels;
    opener.setCatalogue(catalogue);
    opener.openContentById(int(ContentsType::movie), "m3");
    opener.openContentById(int(ContentsType::movie), "m3"); // second click while it shows
    QCOMPARE(Navigator::instance()->depth(), 2);
    // m3, which is m_movies[2], stays held while its detail screen shows.
    QVERIFY(!opener.canOpen(m_movies[2].get()));
    opener.openContentById(int(ContentsType::movie), "m4"); // another card has its own flag
    QCOMPARE(Navigator::instance()->depth(), 3);
    // Two pops close both detail screens, which frees m3's flag.
    Navigator::instance()->pop();
    Navigator::instance()->pop();
    QVERIFY(opener.canOpen(m_movies[2].get()));
    opener.openContentById(int(ContentsType::movie), "m3");
    QCOMPARE(Navigator::instance()->depth(), 2);

    // A channel card selects its place and opens the channels screen 100 ms later.
    QSignalSpy chosen(&opener, &EntryOpener::channelChosen);
    opener.openChannelById("c1");
    QCOMPARE(chosen.count(), 1);
    // Arena (c1) is the second channel of Sport, which is category index 4.
    QCOMPARE(chosen[0][0].toInt(), 4);
    QCOMPARE(chosen[0][1].toInt(), 1);
    QTRY_COMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
}

int main(int argc, char **argv) {
    // Provides the event loop that timers, coroutines and queued signals need.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestHomeScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_screen.moc"
