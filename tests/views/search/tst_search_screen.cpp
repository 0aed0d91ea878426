// The global search's state: results, keys across the rows, opening with the PIN and the
// channel positions, the guard, and leaving.
#include "blocs/content/content_bloc.h"
#include "models/record_meta_types.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/search/search_screen_state.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

namespace {

// Tests SearchScreenState against a hand-built catalogue. init resets the stack to HomeScreen
// under SearchScreen, clears the locked categories, builds channel, movie and series categories
// and entries from fixture helpers, and creates a fresh screen searched with an empty text.
// search() feeds that catalogue again with new text. Tests read the filtered models, drive
// selectItem and handleKeyboard, and watch signals from the screen, Navigator and DialogService.
// The last test attaches a real ContentBloc instead, to check when the second search text is
// cleared as the screen leaves the stack.
constexpr int None = SearchScreenState::NoRow;
// The rows run channels, then movies, then series, top to bottom; Down steps from Channels to
// Movies in keys_data.
constexpr int Channels = SearchScreenState::ChannelRow;
constexpr int Movies = SearchScreenState::MovieRow;
constexpr int Series = SearchScreenState::SeriesRow;

// Collects the entry titles in model order, decoded from UTF-8, so comparisons check order as well
// as membership.
template <class Model> QStringList titlesOf(Model *model) {
    QStringList titles;
    for (const auto &entry : model->entries())
        titles << QString::fromUtf8(entry->title());
    return titles;
}

} // namespace

class TestSearchScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void results_data();
    void results();
    void hiddenCategoriesFindNothing_data();
    void hiddenCategoriesFindNothing();
    void keys_data();
    void keys();
    void emptyRowsAreStillSteppedThrough();
    void channelOpensTheChannelsScreen_data();
    void channelOpensTheChannelsScreen();
    void adultCategoryAsksForThePin();
    void secondEnterWhileAPageIsOpenOpensNothing();
    void typingKeepsTheSelection();
    void leavingClearsTheSecondSearchText();

private:
    void search(const QString &text);

    QTemporaryDir m_dir;
    // Rebuilt in init and dropped in cleanup, so no test inherits another test's selection or open
    // page.
    std::unique_ptr<SearchScreenState> m_screen;
    // Kept so search() can feed the same catalogue again with only the text changed.
    SearchScreenState::Catalogue m_catalogue;
};

void TestSearchScreen::initTestCase() {
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("search-test")));
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
}

void TestSearchScreen::init() {
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("SearchScreen");
    // Each test starts with nothing locked; some tests set this to a comma-separated list of
    // category ids.
    service<StorageRepository>().saveStringData("locked-channels", "");
    SearchScreenState::Catalogue c;
    // Three special lists come first, then categories 30 to 35, so "Tenth" (id 39) sits at index 3
    // + 6 = 9.
    c.channelCategories = {category("recent", "r"), category("all", "a"),
                           category("favorites", "f")};
    for (int i = 30; i < 36; ++i)
        c.channelCategories.push_back(
            category(QString::number(i), QStringLiteral("Group %1").arg(i)));
    c.channelCategories.push_back(category("39", "Tenth"));
    c.movieCategories = {category("continue-watching", "c"), category("all", "a"),
                         category("favorites", "f"), category("10", "Drama"),
                         category("11", "xXx CINEMA")};
    c.seriesCategories = {category("recent", "r"), category("all", "a"), category("favorites", "f"),
                          category("20", "Shows")};
    // c1 is in category 30, and c2 to c4 are all in category 39, in that order.
    c.channels = makeSharedList<ChannelModel>(
        {channel("c1", "30", "Alpha TV"), channel("c2", "39", "Beta News"),
         channel("c3", "39", "Sport Max"), channel("c4", "39", "Gala")});
    c.movies =
        makeSharedList<ContentModel>({movie("m1", "10", "alpha"), movie("m2", "10", "beta"),
                                      movie("m3", "11", "Gamma Ray"), movie("m4", "10", "Delta")});
    c.series =
        makeSharedList<ContentModel>({movie("s1", "20", "Alpha Show"), movie("s2", "20", "Omega")});
    m_catalogue = c;
    m_screen = std::make_unique<SearchScreenState>();
    // An empty text gives empty results, and the selection starts at NoRow.
    search("");
}

void TestSearchScreen::search(const QString &text) {
    m_screen->setCatalogue(m_catalogue, text, false);
}

void TestSearchScreen::cleanup() {
    m_screen.reset();
}

void TestSearchScreen::cleanupTestCase() {
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

void TestSearchScreen::results_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<QStringList>("movies");
    QTest::addColumn<QStringList>("series");
    // An empty text finds nothing, rather than everything.
    QTest::newRow("empty: a blank page") << "" << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("one letter: every title holding it, in catalogue order")
        << "a" << QStringList{"Alpha TV", "Beta News", "Sport Max", "Gala"}
        << QStringList{"alpha", "beta", "Gamma Ray", "Delta"} << QStringList{"Alpha Show", "Omega"};
    QTest::newRow("capitals find small letters")
        << "BETA" << QStringList{"Beta News"} << QStringList{"beta"} << QStringList{};
    QTest::newRow("small letters find capitals")
        << "alpha" << QStringList{"Alpha TV"} << QStringList{"alpha"} << QStringList{"Alpha Show"};
    // The text matches as one case-insensitive substring, even across a space, so "mma r" finds
    // "Gamma Ray" but reordered words find nothing.
    QTest::newRow("one piece, across a space")
        << "mma r" << QStringList{} << QStringList{"Gamma Ray"} << QStringList{};
    QTest::newRow("the words in another order find nothing")
        << "ray gamma" << QStringList{} << QStringList{} << QStringList{};
}

void TestSearchScreen::results() {
    QFETCH(QString, text);
    QFETCH(QStringList, channels);
    QFETCH(QStringList, movies);
    QFETCH(QStringList, series);
    search(text);
    QCOMPARE(titlesOf(m_screen->channels()), channels);
    QCOMPARE(titlesOf(m_screen->movies()), movies);
    QCOMPARE(titlesOf(m_screen->series()), series);
    QCOMPARE(m_screen->searchText(), text);
}

void TestSearchScreen::hiddenCategoriesFindNothing_data() {
    QTest::addColumn<QString>("locked");
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<QStringList>("movies");
    QTest::addColumn<QStringList>("series");
    // Searching "l" finds Alpha TV (30) and Gala (39), alpha and Delta (both in 10), and Alpha
    // Show (20); locking an id hides that category's entries whether they are live, movies or
    // series.
    QTest::newRow("nothing hidden") << "" << QStringList{"Alpha TV", "Gala"}
                                    << QStringList{"alpha", "Delta"} << QStringList{"Alpha Show"};
    QTest::newRow("a live category") << "30" << QStringList{"Gala"} << QStringList{"alpha", "Delta"}
                                     << QStringList{"Alpha Show"};
    QTest::newRow("one of each kind")
        << "39,10,20" << QStringList{"Alpha TV"} << QStringList{} << QStringList{};
}

void TestSearchScreen::hiddenCategoriesFindNothing() {
    // The entries of a hidden category are not found (Enter on one would lead nowhere).
    QFETCH(QString, locked);
    QFETCH(QStringList, channels);
    QFETCH(QStringList, movies);
    QFETCH(QStringList, series);
    service<StorageRepository>().saveStringData("locked-channels", locked);
    search("l");
    QCOMPARE(titlesOf(m_screen->channels()), channels);
    QCOMPARE(titlesOf(m_screen->movies()), movies);
    QCOMPARE(titlesOf(m_screen->series()), series);
}

// With "a" there are 4 channels, 4 movies and 2 series; Left and Right stay within a row and stop
// at its ends, while Up and Down jump to index 0 of the next row and request both scrolls.
void TestSearchScreen::keys_data() {
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("scrolls");
    const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right,
              enter = Qt::Key_Return;
    for (int key : {right, left, down, up, enter})
        QTest::addRow("nothing, key %x: first live card", key)
            << None << -1 << key << Channels << 0 << false;
    QTest::newRow("live 0, right: 1") << Channels << 0 << right << Channels << 1 << false;
    QTest::newRow("live 3, right: stays") << Channels << 3 << right << Channels << 3 << false;
    QTest::newRow("live 1, left: 0") << Channels << 1 << left << Channels << 0 << false;
    QTest::newRow("live 0, left: stays") << Channels << 0 << left << Channels << 0 << false;
    QTest::newRow("live 2, down: first movie") << Channels << 2 << down << Movies << 0 << true;
    QTest::newRow("live 2, up: nothing") << Channels << 2 << up << Channels << 2 << false;
    QTest::newRow("movie 2, down: first series") << Movies << 2 << down << Series << 0 << true;
    QTest::newRow("movie 2, up: first live") << Movies << 2 << up << Channels << 0 << true;
    QTest::newRow("movie 3, right: stays") << Movies << 3 << right << Movies << 3 << false;
    QTest::newRow("series 1, down: nothing") << Series << 1 << down << Series << 1 << false;
    QTest::newRow("series 1, up: first movie") << Series << 1 << up << Movies << 0 << true;
    QTest::newRow("series 1, left: 0") << Series << 1 << left << Series << 0 << false;
}

void TestSearchScreen::keys() {
    QFETCH(int, startRow);
    QFETCH(int, startIndex);
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(bool, scrolls);
    search("a");
    // The focus for selectItem can arrive later, so the test waits for it before creating the
    // spies below, which keeps it from being counted twice.
    if (startRow != None) {
        // The focus of the start selection passes first.
        QSignalSpy started(m_screen.get(), &SearchScreenState::focusRequested);
        m_screen->selectItem(startRow, startIndex);
        QTRY_COMPARE(started.count(), 1);
    }
    QSignalSpy scroll(m_screen.get(), &SearchScreenState::scrollRequested);
    QSignalSpy page(m_screen.get(), &SearchScreenState::pageScrollRequested);
    QSignalSpy focus(m_screen.get(), &SearchScreenState::focusRequested);
    QVERIFY(m_screen->handleKeyboard(key, false));
    QCOMPARE(m_screen->selectedRow(), row);
    QCOMPARE(m_screen->selectedIndex(), index);
    QCOMPARE(scroll.count(), scrolls ? 1 : 0);
    QCOMPARE(page.count(), scrolls ? 1 : 0);
    if (scrolls) {
        QCOMPARE(scroll[0][0].toInt(), row);
        QCOMPARE(scroll[0][2].toInt(), 200);
        QCOMPARE(page[0][0].toInt(), row);
    }
    // A focus request is expected only when the selection actually moved.
    if (row != startRow || index != startIndex) {
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toInt(), row);
        QCOMPARE(focus[0][1].toInt(), index);
    }
    // A depth of two means no key here opened a page, including an Enter that only made the first
    // selection.
    QCOMPARE(Navigator::instance()->depth(), 2); // nothing opened
}

void TestSearchScreen::emptyRowsAreStillSteppedThrough() {
    // From no selection, the first Down lands on the empty channel row, and the next lands on
    // index 0 of the empty movie row.
    search("omega"); // only a series
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(Qt::Key_Down, false);
    QCOMPARE(m_screen->selectedRow(), Channels);
    m_screen->handleKeyboard(Qt::Key_Down, false);
    QCOMPARE(m_screen->selectedRow(), Movies);
    QCOMPARE(m_screen->selectedIndex(), 0);
    // Index 0 of an empty row holds no card, so Return opens nothing.
    m_screen->handleKeyboard(Qt::Key_Return, false); // nothing highlighted: nothing opens
    QCOMPARE(pushed.count(), 0);
    m_screen->handleKeyboard(Qt::Key_Down, false);
    QCOMPARE(m_screen->selectedRow(), Series);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    // On the series row, index 0 is Omega (s2), the only match, and Return opens its detail page
    // with the series type.
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("ContentDetailScreen"));
    QCOMPARE(pushed[0][1].toMap().value("contentsType").toInt(), int(ContentsType::series));
    QCOMPARE(QString::fromUtf8(pushed[0][1].toMap().value("content").value<ContentPtr>()->id()),
             QString("s2"));
}

void TestSearchScreen::channelOpensTheChannelsScreen_data() {
    QTest::addColumn<QString>("locked");
    QTest::addColumn<int>("category");
    // Sport Max is in category 39, index 9 of the full list; locking 32 removes one category ahead
    // of it, so the index becomes 8.
    QTest::newRow("the tenth category") << "" << 9;
    QTest::newRow("a category before it locked") << "32" << 8;
}

void TestSearchScreen::channelOpensTheChannelsScreen() {
    QFETCH(QString, locked);
    QFETCH(int, category);
    service<StorageRepository>().saveStringData("locked-channels", locked);
    search("s");
    // Searching "s" matches only the two channels in 39; Sport Max is the second channel of its
    // category, so the position reported is 1.
    QCOMPARE(titlesOf(m_screen->channels()), (QStringList{"Beta News", "Sport Max"}));
    QSignalSpy chosen(m_screen.get(), &SearchScreenState::channelChosen);
    m_screen->selectItem(Channels, 1); // "Sport Max", the second channel of "Tenth"
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toInt(), category);
    QCOMPARE(chosen[0][1].toInt(), 1);
    // The push comes after a delay: right after Enter the top is still SearchScreen, and only
    // later does it become ChannelsScreen.
    QCOMPARE(Navigator::instance()->top(), QString("SearchScreen"));
    QTRY_COMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));
}

void TestSearchScreen::adultCategoryAsksForThePin() {
    search("gamma");
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    QSignalSpy focus(m_screen.get(), &SearchScreenState::focusRequested);
    m_screen->selectItem(Movies, 0);
    // Return comes right after selectItem, before the delayed focus has arrived, and only Gamma
    // Ray matches "gamma".
    m_screen->handleKeyboard(Qt::Key_Return, false); // before the card took the focus
    QCOMPARE(alerts.count(), 1);
    // Argument 0 of the alert is the dialog id, which is later used to close or answer it.
    QCOMPARE(alerts[0][1].toString(), QString("PinCodeWidget"));
    // The card's delayed focus must not pull the keys out of the PIN field.
    QVERIFY(!focus.wait(200));
    // Cancelled: the screen stays as it was.
    DialogService::instance()->close(alerts[0][0].toInt());
    // Closing the alert without a PIN opens nothing, and it leaves the selection and the ability
    // to navigate unchanged.
    QCOMPARE(pushed.count(), 0);
    QCOMPARE(m_screen->selectedRow(), Movies);
    QCOMPARE(m_screen->selectedIndex(), 0);
    QVERIFY(m_screen->canNavigate());
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(alerts.count(), 2);
    // submitPin returns true for this PIN, and the detail page for m3 is opened in response.
    QVERIFY(DialogService::instance()->submitPin(alerts[1][0].toInt(), "5831"));
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("ContentDetailScreen"));
    QCOMPARE(QString::fromUtf8(pushed[0][1].toMap().value("content").value<ContentPtr>()->id()),
             QString("m3"));
}

void TestSearchScreen::secondEnterWhileAPageIsOpenOpensNothing() {
    search("a");
    // With "a", Movies index 1 is beta; its Return opens a page and blocks further opening until
    // that page is popped.
    m_screen->selectItem(Movies, 1);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QVERIFY(!m_screen->canNavigate());
    // While the page is open, a second Return, a card's click and a channel's Enter are all
    // refused.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    m_screen->opener()->openContentById(int(ContentsType::series), "s1"); // a card's click
    m_screen->selectItem(Channels, 0);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    // The wait gives a delayed channel push time to appear, so the count of 1 proves it never
    // came.
    QTest::qWait(150);
    QCOMPARE(pushed.count(), 1);
    Navigator::instance()->pop();
    QVERIFY(m_screen->canNavigate());
    // Once the page is popped, navigation is allowed again and a card's click opens its page.
    m_screen->opener()->openContentById(int(ContentsType::series), "s1");
    QCOMPARE(pushed.count(), 2);
}

void TestSearchScreen::typingKeepsTheSelection() {
    search("a");
    m_screen->selectItem(Movies, 3);
    // "beta" leaves a single movie, but the selection stays at index 3, past the new end.
    search("beta");
    QCOMPARE(m_screen->movies()->count(), 1);
    QCOMPARE(m_screen->selectedRow(), Movies);
    QCOMPARE(m_screen->selectedIndex(), 3); // past the end: shows nothing
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 0);
    // Left moves only onto an existing card, and index 2 is empty too, so the selection stays at
    // 3.
    m_screen->handleKeyboard(Qt::Key_Left, false); // no card at 2 either
    QCOMPARE(m_screen->selectedIndex(), 3);
}

void TestSearchScreen::leavingClearsTheSecondSearchText() {
    // Uses real services, so the screen mirrors a real bloc's state rather than a fixture
    // catalogue.
    ContentBloc content(service<ContentRepository>(), service<PlayerRepository>(),
                        service<StorageRepository>());
    // In this test, searchTitle with false writes secondSearchTitle, and selectChannel writes
    // selectedChannelCategoryIndex.
    content.searchTitle(false, "alp");
    content.selectChannel(true, 4);
    QTRY_COMPARE(content.state().secondSearchTitle, QString("alp"));
    SearchScreenState screen;
    // After attaching, searchText follows the bloc's second search text, both at once and as it
    // changes later.
    screen.attach(AppBlocs{.content = &content});
    QCOMPARE(screen.searchText(), QString("alp"));
    content.searchTitle(false, "alpha");
    QTRY_COMPARE(screen.searchText(), QString("alpha"));
    QVERIFY(screen.handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
    // Escape clears the bloc's second search text, but it leaves the channel selection alone.
    QTRY_COMPARE(content.state().secondSearchTitle, QString());
    // The channel selection stays for the channels screen.
    QCOMPARE(content.state().selectedChannelCategoryIndex, 4);

    // Closed from above (the channels screen's back returns home past it): the text goes when
    // the stack passes it, while the page still fades out, so the next search starts empty.
    Navigator::instance()->push("SearchScreen");
    content.searchTitle(false, "beta");
    QTRY_COMPARE(content.state().secondSearchTitle, QString("beta"));
    {
        SearchScreenState closedFromAbove;
        closedFromAbove.attach(AppBlocs{.content = &content});
        QCOMPARE(closedFromAbove.searchText(), QString("beta"));
        Navigator::instance()->push("ChannelsScreen");
        // While ChannelsScreen sits above the search page, the text is kept.
        QCOMPARE(content.state().secondSearchTitle, QString("beta")); // still below
        // Pops past the search page while closedFromAbove still exists; the text is cleared as the
        // stack passes the page, not when the object is destroyed.
        while (Navigator::instance()->depth() > 1)
            Navigator::instance()->pop();
        QTRY_COMPARE(content.state().secondSearchTitle, QString());
        // Gone before the page is: a search opened now does not get it back on deletion.
        Navigator::instance()->push("SearchScreen");
        content.searchTitle(false, "gamma");
        QTRY_COMPARE(content.state().secondSearchTitle, QString("gamma"));
    }
    QTest::qWait(50);
    // Destroying closedFromAbove at the end of the block must not clear the newer search's
    // "gamma"; the 50 ms wait gives any late clear time to show.
    QCOMPARE(content.state().secondSearchTitle, QString("gamma"));
}

// A hand-written main is used so that prepareTestProcess runs after the QCoreApplication exists
// and before any test.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestSearchScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_search_screen.moc"
