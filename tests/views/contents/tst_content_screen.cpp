// The movies and series browser's state: keys, orders, filters, the PIN and the guard.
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
#include "views/contents/content_screen_state.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>

using namespace fixture;

namespace {

// Focus and scroll signals name their target by these values as the first argument; `keys`
// compares against them to tell the category column from the grid.
constexpr int Categories = ContentScreenState::CategoryColumn;
// The grid's target value, the counterpart of `Categories` in the `focusRequested` and
// `scrollRequested` arguments.
constexpr int Grid = ContentScreenState::Grid;

// Builds a record in category "10" whose "added" and "rating" stay raw strings, so `orders` can
// feed zeros, blanks, padded numbers and non-numbers to the sorting.
ContentPtr rated(const QString &id, const QString &title, const QString &added,
                 const QString &rating) {
    return record<ContentModel>({{"id", id},
                                 {"category_id", "10"},
                                 {"title", title},
                                 {"added", added},
                                 {"rating", rating}});
}

// The application's content state holding a given catalogue, as a load leaves it.
class SeededContentBloc : public ContentBloc {
public:
    // Takes the registered repositories, so it can only be built after `initTestCase` has run
    // `setUpServices`.
    SeededContentBloc()
        : ContentBloc(service<ContentRepository>(), service<PlayerRepository>(),
                      service<StorageRepository>()) {}
    // Publishes a LOADED state in which movies and series share one category list; a screen
    // attached afterwards starts from these lists.
    void seed(const std::vector<CategoryPtr> &categories, const std::vector<ContentPtr> &movies,
              const std::vector<ContentPtr> &series) {
        publish(state().copyWith(ContentProcessStatus::LOADED,
                                 {.movieCategories = makeSharedList(categories),
                                  .seriesCategories = makeSharedList(categories),
                                  .movies = makeSharedList(movies),
                                  .series = makeSharedList(series)}));
    }
};

// Returns the "count" of the first category row whose "id" matches, or -1 when no row has that id,
// so a missing row never passes for an empty one.
int countOf(ContentScreenState &screen, const QString &categoryId) {
    for (const QVariant &row : screen.categories())
        if (row.toMap().value("id").toString() == categoryId)
            return row.toMap().value("count").toInt();
    return -1;
}

// Lists the grid's titles in display order, which is the order the sort and filter tests compare.
QStringList titles(ContentScreenState &screen) {
    QStringList shown;
    for (const ContentPtr &entry : screen.contents()->entries())
        shown << QString::fromUtf8(entry->title());
    return shown;
}

} // namespace

// Each test starts from a fresh screen fed the six categories and thirteen films that `init`
// builds; `cleanup` destroys that screen again.
class TestContentScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void opensOnAllWithNothingSelected();
    void keys_data();
    void keys();
    void heldKeysDoNotRepeat();
    void orders_data();
    void orders();
    void orderChangeKeepsTheHighlightInPlace();
    void filters_data();
    void filters();
    void lockedCategoriesAreLeftOut();
    void adultCategoryAsksForThePin();
    void adultTileAsksForThePin_data();
    void adultTileAsksForThePin();
    void opening_data();
    void opening();
    void secondEnterWhileAPageIsOpenOpensNothing();
    void m3uSeriesLoadsItsEpisodesFirst();
    void recordMarksRefreshWithoutResettingTheGrid();
    void marksFromTheContentStateReachTheGrid_data();
    void marksFromTheContentStateReachTheGrid();
    void categoryColumnIsAnnouncedOnlyWhenItChanges();
    void newListsRebindTheRows_data();
    void newListsRebindTheRows();
    void leavingClearsTheSearch();
    void ratingBadge_data();
    void ratingBadge();

private:
    // Every feed in these tests goes through `setCatalogue` with its last argument false; only
    // `categoryColumnIsAnnouncedOnlyWhenItChanges` passes true directly.
    void feed(std::vector<CategoryPtr> categories, std::vector<ContentPtr> entries,
              const QString &search = {});
    // The PIN dialog is addressed by the id carried as the first argument of its `alertRequested`
    // emission, and `submitPin` and `close` take that id.
    int lastAlertId(QSignalSpy &spy) const { return spy.last().at(0).toInt(); }

    // Lives as long as the test object, so the "localData" path handed to the configuration stays
    // valid for the whole run.
    QTemporaryDir m_dir;
    // Built in `init` and reset in `cleanup`.
    std::unique_ptr<ContentScreenState> m_screen;
    std::vector<CategoryPtr> m_categories;
    std::vector<ContentPtr> m_movies;
};

// The configuration is reset and given its data path before the services are set up, so the
// storage they open lands in the temporary directory.
void TestContentScreen::initTestCase() {
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    // Each storage step must succeed, or every later test would read and write nothing.
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("contents-test")));
    // The guard's screen check answers true for every name, so the navigation these tests expect
    // is not held back by it.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
}

void TestContentScreen::init() {
    // Every test starts two deep, HomeScreen under ContentScreen; the "depth 2" checks rely on
    // this.
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("ContentScreen");
    // Provider mode by default; only `m3uSeriesLoadsItsEpisodesFirst` switches list mode on.
    AppConfig::instance().isM3u = false;
    // Clears the locked categories that `lockedCategoriesAreLeftOut` saves, so no lock carries
    // into the next test.
    service<StorageRepository>().saveStringData("locked-channels", "");
    // Index order matters to the key and PIN tests: 0 Resume, 1 ALL, 2 Fav, 3 Drama, 4 XXX Films,
    // 5 Kids.
    m_categories = {category("continue-watching", "Resume"),
                    category("all", "ALL"),
                    category("favorites", "Fav"),
                    category("10", "Drama"),
                    category("11", "XXX Films"),
                    category("12", "Kids")};
    m_movies.clear();
    // Odd films go to "10" and even films to "12": "10" holds 1, 3, 5, 7, 9 and 11, six films.
    // "12" holds 0, 2, 4, 6, 8, 10 and 12, seven films. "11" stays empty.
    for (int i = 0; i < 13; ++i)
        m_movies.push_back(movie(QString::number(i), i % 2 ? "10" : "12",
                                 QStringLiteral("Film %1").arg(i, 2, 10, QChar('0'))));
    // The single resume point, so "continue-watching" counts 1.
    m_movies[2]->progress = 0.4;
    // The single liked film, so "favorites" counts 1.
    m_movies[5]->liked = true;
    m_screen = std::make_unique<ContentScreenState>();
    feed(m_categories, m_movies);
}

void TestContentScreen::feed(std::vector<CategoryPtr> categories, std::vector<ContentPtr> entries,
                             const QString &search) {
    m_screen->setCatalogue(std::move(categories), makeSharedList(std::move(entries)), search,
                           false);
}

void TestContentScreen::cleanup() {
    m_screen.reset();
}

// Undoes what `initTestCase` installed: the screen check and every registered service.
void TestContentScreen::cleanupTestCase() {
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

// A fresh screen shows "all" with nothing selected in either list and the category column active.
void TestContentScreen::opensOnAllWithNothingSelected() {
    QCOMPARE(m_screen->selectedCategory(), -1);
    QCOMPARE(m_screen->selectedContent(), -1);
    QVERIFY(m_screen->categoryActive());
    // `currentCategory` is "all" while `selectedCategory` is still -1.
    QCOMPARE(QString::fromUtf8(m_screen->currentCategory()->id()), QString("all"));
    QCOMPARE(m_screen->contents()->count(), 13);
    // The virtual category shows its interface title, the count without a space.
    QCOMPARE(m_screen->heading(), QString("All(13)"));
    // The title follows the contents type, not the catalogue.
    QCOMPARE(m_screen->title(), QString("Movies"));
    m_screen->setContentsTypeValue(int(ContentsType::series));
    QCOMPARE(m_screen->title(), QString("Series"));
    // Each category entry counts what it holds.
    const QVariantList rows = m_screen->categories();
    QCOMPARE(rows.size(), 6);
    QList<int> counts;
    for (const QVariant &row : rows)
        counts << row.toMap().value("count").toInt();
    // From `init`: Resume 1 (film 2), ALL 13, Fav 1 (film 5), Drama 6, XXX Films 0, Kids 7.
    QCOMPARE(counts, (QList<int>{1, 13, 1, 6, 0, 7}));
    // A single category is shown when it is the only one.
    feed({category("10", "Drama")}, m_movies);
    QCOMPARE(m_screen->heading(), QString("Drama(6)"));
}

// Each row gives a start selection, one key, and the expected active side and selections; -1
// stands for "nothing selected".
void TestContentScreen::keys_data() {
    QTest::addColumn<bool>("large"); // 6 columns, else 5
    QTest::addColumn<int>("startCategory");
    QTest::addColumn<int>("startTile"); // >= 0: the grid is active on it
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("gridActive");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("tile");
    const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right,
              tab = Qt::Key_Tab;
    // The category column ("all" shown, nothing selected, then category c).
    QTest::newRow("nothing, down: first category") << false << -1 << -1 << down << false << 0 << -1;
    QTest::newRow("nothing, up: first category") << false << -1 << -1 << up << false << 0 << -1;
    QTest::newRow("category 2, down: 3") << false << 2 << -1 << down << false << 3 << -1;
    QTest::newRow("category 2, up: 1") << false << 2 << -1 << up << false << 1 << -1;
    // The column clamps at both ends, and Left and Right leave it unchanged.
    QTest::newRow("last category, down: stays") << false << 5 << -1 << down << false << 5 << -1;
    QTest::newRow("category 0, up: stays") << false << 0 << -1 << up << false << 0 << -1;
    QTest::newRow("category 1, left: nothing") << false << 1 << -1 << left << false << 1 << -1;
    QTest::newRow("category 1, right: nothing") << false << 1 << -1 << right << false << 1 << -1;
    QTest::newRow("nothing, tab: first tile") << false << -1 << -1 << tab << true << -1 << 0;
    QTest::newRow("category 1, tab: first tile") << false << 1 << -1 << tab << true << 1 << 0;
    // Category 4 ("11") is empty, so Tab has no tile to move to and the column stays active.
    QTest::newRow("empty grid, tab: nothing") << false << 4 << -1 << tab << false << 4 << -1;
    // The grid of "all": 13 tiles, rows of 5 or 6.
    QTest::newRow("5 columns, 7 down: 12") << false << -1 << 7 << down << true << -1 << 12;
    QTest::newRow("5 columns, 8 down: none below") << false << -1 << 8 << down << true << -1 << 8;
    // With 6 columns, 6 + 6 = 12; from 7, 7 + 6 = 13 does not exist.
    QTest::newRow("6 columns, 6 down: 12") << true << -1 << 6 << down << true << -1 << 12;
    QTest::newRow("6 columns, 7 down: none below") << true << -1 << 7 << down << true << -1 << 7;
    // Up subtracts the column count: 7 - 5 = 2, and 7 - 6 = 1. In the first row, a subtraction
    // would go negative, so the highlight stays.
    QTest::newRow("5 columns, 7 up: 2") << false << -1 << 7 << up << true << -1 << 2;
    QTest::newRow("6 columns, 7 up: 1") << true << -1 << 7 << up << true << -1 << 1;
    QTest::newRow("first row, up: stays") << false << -1 << 3 << up << true << -1 << 3;
    // Left and Right move through the flat index and wrap across rows: 4 is the last tile of a
    // 5-wide row, so Right gives 5. With 6 columns, 6 starts a row, so Left gives 5.
    QTest::newRow("5 columns, row end, right: next row")
        << false << -1 << 4 << right << true << -1 << 5;
    QTest::newRow("6 columns, row start, left: row above")
        << true << -1 << 6 << left << true << -1 << 5;
    QTest::newRow("last tile, right: stays") << false << -1 << 12 << right << true << -1 << 12;
    QTest::newRow("first tile, left: stays") << false << -1 << 0 << left << true << -1 << 0;
    // Tab back from the grid of "all" selects category 0, and a category change asks for the grid
    // to be scrolled.
    QTest::newRow("grid, tab: first category, scrolled")
        << false << -1 << 4 << tab << false << 0 << -1;
    // Tab back from a category's grid returns to that same category.
    QTest::newRow("grid of category 3, tab: category 3")
        << false << 3 << 2 << tab << false << 3 << -1;
}

void TestContentScreen::keys() {
    QFETCH(bool, large);
    QFETCH(int, startCategory);
    QFETCH(int, startTile);
    QFETCH(int, key);
    QFETCH(bool, gridActive);
    QFETCH(int, category);
    QFETCH(int, tile);
    m_screen->setLargeWindow(large);
    // `setLargeWindow` alone decides the column count.
    QCOMPARE(m_screen->columns(), large ? 6 : 5);
    {
        // The focus of the start selection passes first.
        QSignalSpy started(m_screen.get(), &ContentScreenState::focusRequested);
        if (startCategory >= 0)
            m_screen->selectCategory(startCategory);
        if (startTile >= 0)
            m_screen->selectContent(startTile);
        if (startCategory >= 0 || startTile >= 0)
            QTRY_COMPARE(started.count(), 1);
    }
    QSignalSpy focus(m_screen.get(), &ContentScreenState::focusRequested);
    QSignalSpy scroll(m_screen.get(), &ContentScreenState::scrollRequested);
    // Every key in the table reports itself handled, even where nothing moves.
    QVERIFY(m_screen->handleKeyboard(key, false));
    QCOMPARE(m_screen->categoryActive(), !gridActive);
    QCOMPARE(m_screen->selectedCategory(), category);
    QCOMPARE(m_screen->selectedContent(), tile);
    // A move is a changed selection, or a Tab that switches sides. A Tab from the column with a
    // start tile of -1 moves only if the grid becomes active, and a Tab from the grid moves only
    // if the column does. An empty grid's Tab is therefore no move.
    const bool moved = category != startCategory || tile != startTile ||
                       (key == Qt::Key_Tab && gridActive == (startTile < 0));
    if (moved) {
        // Keyboard focus follows 50 ms later and keeps the entry in view.
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toInt(), gridActive ? Grid : Categories);
        QCOMPARE(focus[0][1].toInt(), gridActive ? tile : category);
        QVERIFY(focus[0][2].toBool());
    } else {
        // Waits past the 50 ms focus delay, so a late request would still be counted.
        QTest::qWait(60);
        QCOMPARE(focus.count(), 0);
    }
    // A category change puts the grid back at its top.
    const bool categoryChange = !gridActive && moved;
    QCOMPARE(scroll.count() > 0, categoryChange);
    if (categoryChange) {
        QCOMPARE(scroll[0][0].toInt(), Grid);
        QCOMPARE(scroll[0][2].toInt(), 300);
    }
    QCOMPARE(Navigator::instance()->depth(), 2); // nothing opened
}

void TestContentScreen::heldKeysDoNotRepeat() {
    // With the second argument true, the key is still reported handled, but the selection stays at
    // -1.
    QVERIFY(m_screen->handleKeyboard(Qt::Key_Down, true));
    QCOMPARE(m_screen->selectedCategory(), -1);
    m_screen->selectContent(0);
    // A held Return opens nothing either, as the unchanged depth shows.
    m_screen->handleKeyboard(Qt::Key_Return, true);
    QCOMPARE(Navigator::instance()->depth(), 2);
}

// The entries below in catalogue order are banana, Apple, cherry, apple pie, Zebra and APPLE;
// Aardvark is in another category and never shown.
void TestContentScreen::orders_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("number: the provider's order")
        << 0 << QStringList{"banana", "Apple", "cherry", "apple pie", "Zebra", "APPLE"};
    // "added" values 300, 100, 0, 200, "oops" and 100 read as 300, 100, 0, 200, 0 and 100.
    // Ascending with stable ties: cherry and Zebra at 0, then Apple and APPLE at 100, then apple
    // pie, then banana.
    QTest::newRow("added: oldest first, 0 and non-numbers as 0")
        << 1 << QStringList{"cherry", "Zebra", "Apple", "APPLE", "apple pie", "banana"};
    // Ratings "7.5", "", "abc", "9", " 8.1 " and "" read as 7.5, 0, 0, 9, 8.1 and 0, so the padded
    // value still parses. Descending: apple pie, Zebra, banana, then the three zeros in catalogue
    // order.
    QTest::newRow("rating: best first, empty and non-numbers as 0")
        << 2 << QStringList{"apple pie", "Zebra", "banana", "Apple", "cherry", "APPLE"};
    // Lower-casing makes Apple and APPLE equal, so they keep catalogue order, and "apple pie"
    // sorts after "apple".
    QTest::newRow("A-Z on lower-cased titles")
        << 3 << QStringList{"Apple", "APPLE", "apple pie", "banana", "cherry", "Zebra"};
    // Equal titles keep the catalogue order here too.
    QTest::newRow("Z-A on lower-cased titles")
        << 4 << QStringList{"Zebra", "cherry", "banana", "apple pie", "Apple", "APPLE"};
}

void TestContentScreen::orders() {
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    // Another category's entry in between: only the shown ones are ordered.
    feed({category("10", "Drama")},
         {rated("a", "banana", "300", "7.5"), rated("b", "Apple", "100", ""),
          rated("c", "cherry", "0", "abc"), movie("x", "11", "Aardvark"),
          rated("d", "apple pie", "200", "9"), rated("e", "Zebra", "oops", " 8.1 "),
          rated("f", "APPLE", "100", "")});
    m_screen->setOrder(order);
    QCOMPARE(titles(*m_screen), expected);
    // The getter returns the index given to `setOrder`.
    QCOMPARE(m_screen->order(), order);
}

// The highlight keeps its index while the records under it are reordered.
void TestContentScreen::orderChangeKeepsTheHighlightInPlace() {
    m_screen->selectContent(3);
    const ContentPtr before = m_screen->contents()->at(3);
    QSignalSpy scroll(m_screen.get(), &ContentScreenState::scrollRequested);
    m_screen->setOrder(4);
    QCOMPARE(m_screen->selectedContent(), 3);
    QVERIFY(!m_screen->categoryActive());
    QVERIFY(m_screen->contents()->at(3) != before);
    // Z-A over "Film 00" to "Film 12" gives Film 12, 11, 10, 09, so index 3 now holds Film 09.
    QCOMPARE(QString::fromUtf8(m_screen->contents()->at(3)->title()), QString("Film 09"));
    // A reorder asks for one grid scroll, not a category reset.
    QCOMPARE(scroll.count(), 1);
    QCOMPARE(scroll[0][0].toInt(), Grid);
    // Enter opens what the highlight now marks.
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][1].toMap().value("content").value<ContentPtr>(),
             m_screen->contents()->at(3));
}

// In the feed of `filters`, Lost Roads and Lost Souls have progress above zero. The "recent" row
// expects Found and LOST, and the "favorites" row expects Found and Lost Souls.
void TestContentScreen::filters_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("categoryId");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    const int movies = int(ContentsType::movie), series = int(ContentsType::series);
    QTest::newRow("all") << movies << "all"
                         << "" << QStringList{"Lost Roads", "Found", "Lost Souls", "Other", "LOST"};
    // Search is case-insensitive: "lOsT" matches Lost Roads, Lost Souls and LOST.
    QTest::newRow("all, search in another case")
        << movies << "all"
        << "lOsT" << QStringList{"Lost Roads", "Lost Souls", "LOST"};
    // The search text must appear as one substring: "st ro" sits inside "Lost Roads" but not
    // inside "Lost Souls".
    QTest::newRow("search text in one piece only") << movies << "all"
                                                   << "st ro" << QStringList{"Lost Roads"};
    QTest::newRow("continue-watching: progress above 0")
        << movies << "continue-watching"
        << "" << QStringList{"Lost Roads", "Lost Souls"};
    QTest::newRow("continue-watching with search") << movies << "continue-watching"
                                                   << "souls" << QStringList{"Lost Souls"};
    QTest::newRow("favorites") << movies << "favorites"
                               << "" << QStringList{"Found", "Lost Souls"};
    QTest::newRow("favorites with search") << movies << "favorites"
                                           << "lost" << QStringList{"Lost Souls"};
    QTest::newRow("a provider category") << movies << "10"
                                         << "" << QStringList{"Lost Roads", "Found", "LOST"};
    QTest::newRow("a provider category with search") << movies << "10"
                                                     << "lost" << QStringList{"Lost Roads", "LOST"};
    // Series use "recent" in the first slot, and it keeps the watched records.
    QTest::newRow("recent: the watched series") << series << "recent"
                                                << "" << QStringList{"Found", "LOST"};
    QTest::newRow("nothing matches") << movies << "all"
                                     << "xyz" << QStringList{};
}

void TestContentScreen::filters() {
    QFETCH(int, kind);
    QFETCH(QString, categoryId);
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    m_screen->setContentsTypeValue(kind);
    // The first category id depends on the kind: "continue-watching" for movies, "recent" for
    // series.
    const QString first = kind == int(ContentsType::movie) ? "continue-watching" : "recent";
    std::vector<CategoryPtr> categories{category(first, "first"), category("all", "all"),
                                        category("favorites", "fav"), category("10", "Drama"),
                                        category("12", "Kids")};
    feed(categories,
         {movie("1", "10", "Lost Roads", "0", 0.4), movie("2", "10", "Found", "0", 0, true, true),
          movie("3", "12", "Lost Souls", "0", 0.2, false, true), movie("4", "12", "Other"),
          movie("5", "10", "LOST", "0", 0, true)},
         search);
    // Finds the row's category by id among those fed; all the ids the rows name are present.
    int position = -1;
    for (size_t i = 0; i < categories.size(); ++i)
        if (QString::fromUtf8(categories[i]->id()) == categoryId)
            position = int(i);
    m_screen->selectCategory(position);
    QCOMPARE(titles(*m_screen), expected);
    // The heading's parenthesised count matches the number of filtered entries, search included.
    QVERIFY2(m_screen->heading().endsWith(QStringLiteral("(%1)").arg(expected.size())),
             qPrintable(m_screen->heading()));
}

void TestContentScreen::lockedCategoriesAreLeftOut() {
    // The lock is a comma-separated id list; "99" names no fed category and changes nothing.
    service<StorageRepository>().saveStringData("locked-channels", "10,99");
    feed(m_categories, m_movies);
    QStringList ids;
    for (const CategoryPtr &c : m_screen->shownCategories())
        ids << QString::fromUtf8(c->id());
    // Only "10" drops out of the shown categories, so indices after 2 shift down by one.
    QCOMPARE(ids, (QStringList{"continue-watching", "all", "favorites", "11", "12"}));
    QCOMPARE(m_screen->categories().size(), 5);
    // After the shift, index 3 is "11".
    m_screen->selectCategory(3);
    QCOMPARE(QString::fromUtf8(m_screen->currentCategory()->id()), QString("11"));
    // Their entries are hidden everywhere, the counts with them: the odd films are in "10",
    // film 5 is liked, film 2 (in "12") has a resume point.
    QList<int> counts;
    for (const QVariant &row : m_screen->categories())
        counts << row.toMap().value("count").toInt();
    // Hiding the odd films leaves Resume 1 (film 2), ALL 7 (the even films), Fav 0 (film 5 is
    // odd), "11" 0 and "12" 7.
    QCOMPARE(counts, (QList<int>{1, 7, 0, 0, 7}));
    m_screen->selectCategory(1);
    QCOMPARE(m_screen->heading(), QString("All(7)"));
    // Each title ends in the film's last digit, which must be even for every shown film.
    for (const QString &title : titles(*m_screen))
        QVERIFY2(title.back().digitValue() % 2 == 0, qPrintable(title));
    m_screen->selectCategory(2);
    QCOMPARE(m_screen->contents()->count(), 0);
    m_screen->selectCategory(1);
    // Of the titles that hold the search text, only the even ones survive the lock.
    feed(m_categories, m_movies, "film 1"); // films 1, 10, 11, 12
    QCOMPARE(titles(*m_screen), (QStringList{"Film 10", "Film 12"}));
}

// Moving onto the adult category needs the PIN: the selection stays put until the accepted PIN is
// submitted.
void TestContentScreen::adultCategoryAsksForThePin() {
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    m_screen->selectCategory(3);
    m_screen->handleKeyboard(Qt::Key_Down, false); // onto "XXX Films"
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("PinCodeWidget"));
    QCOMPARE(m_screen->selectedCategory(), 3);
    // A rejected PIN makes `submitPin` return false and leaves the selection at 3.
    QVERIFY(!DialogService::instance()->submitPin(lastAlertId(alerts), "1111"));
    QCOMPARE(m_screen->selectedCategory(), 3);
    QVERIFY(DialogService::instance()->submitPin(lastAlertId(alerts), "5831"));
    // The accepted PIN completes the pending move to 4.
    QCOMPARE(m_screen->selectedCategory(), 4);
    // Moving off and on again asks again.
    m_screen->handleKeyboard(Qt::Key_Down, false);
    QCOMPARE(m_screen->selectedCategory(), 5);
    m_screen->handleKeyboard(Qt::Key_Up, false);
    // Returning to the category asks again, and the selection is held at 5 meanwhile.
    QCOMPARE(alerts.count(), 2);
    QCOMPARE(m_screen->selectedCategory(), 5);
}

// Each row gives a start category, a key, and whether moving asks for the PIN.
void TestContentScreen::adultTileAsksForThePin_data() {
    QTest::addColumn<int>("category"); // -1: "all"
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("asks");
    QTest::newRow("adult title in all, down") << -1 << int(Qt::Key_Down) << true;
    QTest::newRow("film of an adult category in all, up") << -1 << int(Qt::Key_Up) << true;
    QTest::newRow("right moves without the PIN") << -1 << int(Qt::Key_Right) << false;
    QTest::newRow("inside the adult category: already given") << 4 << int(Qt::Key_Down) << false;
}

// Tiles in "all" with 5 columns: row 0 is Plain, the adult-titled film, Hidden, Adult 0 and Adult
// 1. Row 1 is Adult 2, Adult 3 and Adult 4. In category 4, the grid holds Hidden and the five
// Adult films, six tiles.
void TestContentScreen::adultTileAsksForThePin() {
    QFETCH(int, category);
    QFETCH(int, key);
    QFETCH(bool, asks);
    // In "all": 0 Plain, 1 Porn Star Story (adult title), 2 Hidden (in "XXX Films"), ...
    std::vector<ContentPtr> entries{movie("a", "10", "Plain"), movie("b", "10", "Porn Star Story"),
                                    movie("c", "11", "Hidden")};
    for (int i = 0; i < 5; ++i)
        entries.push_back(
            movie(QStringLiteral("x%1").arg(i), "11", QStringLiteral("Adult %1").arg(i)));
    // The set of categories from `init` stays, so index 4 is still "XXX Films".
    feed(m_categories, entries);
    if (category >= 0) {
        QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
        m_screen->selectCategory(category); // clicked: the entry asked already
        QCOMPARE(alerts.count(), 0);
    }
    // Down starts from 1, Up from 7 and Right from 0. Inside category 4, the test starts from 0.
    const int start = key == Qt::Key_Up ? 7 : key == Qt::Key_Right ? 0 : 1;
    // In "all" (5 columns): down from 1 is 6 ("Adult 3"), up from 7 is 2 ("Hidden"), right
    // from 0 is 1 ("Porn Star Story").
    m_screen->selectContent(category >= 0 ? 0 : start);
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(key, false);
    QCOMPARE(alerts.count(), asks ? 1 : 0);
    // Inside category 4, Down from 0 gives 0 + 5 = 5, the last tile. Only "all" asks before a
    // move.
    const int target = category >= 0 ? 5 : key == Qt::Key_Down ? 6 : key == Qt::Key_Up ? 2 : 1;
    if (asks) {
        // Until the PIN is given, the highlight stays on the start tile.
        QCOMPARE(m_screen->selectedContent(), start);
        QVERIFY(DialogService::instance()->submitPin(lastAlertId(alerts), "5831"));
    }
    QCOMPARE(m_screen->selectedContent(), target);
    // Opening asks too, outside an adult category; nothing opens before the PIN.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    // Return asks again after a PIN-gated move, giving 2 alerts. After Right, it asks for the
    // first time, giving 1. Inside the adult category, it asks nothing, giving 0.
    QCOMPARE(alerts.count(), asks || key == Qt::Key_Right ? (asks ? 2 : 1) : 0);
    if (category < 0) {
        QCOMPARE(pushed.count(), 0);
        // Closing the dialog without a PIN opens nothing.
        DialogService::instance()->close(lastAlertId(alerts)); // cancelled
        QCOMPARE(pushed.count(), 0);
    } else {
        QCOMPARE(pushed.count(), 1);
    }
}

// One record, film 2, with a resume point and marked watched, opened from different categories.
void TestContentScreen::opening_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("screen");
    const int movies = int(ContentsType::movie), series = int(ContentsType::series);
    QTest::newRow("movie of continue-watching: the player") << movies << 0 << "PlayerScreen";
    QTest::newRow("the same movie in all: its page") << movies << 1 << "ContentDetailScreen";
    QTest::newRow("series of recent: its page") << series << 0 << "ContentDetailScreen";
}

void TestContentScreen::opening() {
    QFETCH(int, kind);
    QFETCH(int, category);
    QFETCH(QString, screen);
    m_screen->setContentsTypeValue(kind);
    std::vector<CategoryPtr> categories = m_categories;
    // Series use "recent" where movies use "continue-watching".
    if (kind == int(ContentsType::series))
        categories[0] = fixture::category("recent", "Recent");
    m_movies[2]->watched = true;
    feed(categories, {m_movies[2]});
    m_screen->selectCategory(category);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    // Tab moves into the grid at tile 0, the only record, and Return opens it.
    m_screen->handleKeyboard(Qt::Key_Tab, false);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), screen);
    const QVariantMap properties = pushed[0][1].toMap();
    // The player receives the kind and the record, and the detail page receives the contents type
    // and the content.
    if (screen == "PlayerScreen") {
        QCOMPARE(properties.value("kind").toInt(), int(ContentsType::movie));
        QCOMPARE(properties.value("record").value<ContentPtr>(), m_movies[2]);
    } else {
        QCOMPARE(properties.value("contentsType").toInt(), kind);
        QCOMPARE(properties.value("content").value<ContentPtr>(), m_movies[2]);
    }
}

// While a pushed page is open, navigation is blocked until the navigator pops it.
void TestContentScreen::secondEnterWhileAPageIsOpenOpensNothing() {
    m_screen->selectContent(1);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QVERIFY(!m_screen->canNavigate());
    // Both a second Return and a click are dropped, so only one push is recorded.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    m_screen->onClickContent(4);
    QCOMPARE(pushed.count(), 1);
    QSignalSpy free(m_screen.get(), &ContentScreenState::canNavigateChanged);
    Navigator::instance()->pop();
    // Popping the page lifts the block and announces the change.
    QVERIFY(m_screen->canNavigate());
    QVERIFY(free.count() > 0);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 2);
}

// In list mode, opening a series first asks for its episodes and pushes the page later.
void TestContentScreen::m3uSeriesLoadsItsEpisodesFirst() {
    AppConfig::instance().isM3u = true;
    m_screen->setContentsTypeValue(int(ContentsType::series));
    feed({category("recent", "r"), category("all", "a"), category("favorites", "f")}, m_movies);
    QSignalSpy load(m_screen.get(), &ContentScreenState::loadEpisodsRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    m_screen->selectContent(3);
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(load.count(), 1);
    QCOMPARE(load[0][0].value<ContentPtr>(), m_movies[3]);
    // The push has not happened yet when Return returns, and navigation is already blocked.
    QCOMPARE(pushed.count(), 0); // 50 ms later
    QVERIFY(!m_screen->canNavigate());
    // A second Return during the wait neither reloads nor pushes again.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QTRY_COMPARE(pushed.count(), 1);
    // Waiting 80 ms after the first push shows that no second push follows.
    QTest::qWait(80);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(load.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("ContentDetailScreen"));
}

// Films in the default order of "all" sit at their own index, so row 7 is film 7.
void TestContentScreen::recordMarksRefreshWithoutResettingTheGrid() {
    QSignalSpy reset(m_screen->contents(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_screen->contents(), &QAbstractItemModel::dataChanged);
    // A liked mark published as a copy of the same records: counts follow, the grid stays.
    m_movies[7]->liked = true;
    feed(m_categories, m_movies);
    QCOMPARE(reset.count(), 0);
    // An updated mark on the same records gives one `dataChanged` and no model reset.
    QCOMPARE(changed.count(), 1);
    // "favorites" now counts films 5 and 7.
    QCOMPARE(m_screen->categories()[2].toMap().value("count").toInt(), 2);
    QCOMPARE(
        m_screen->contents()->data(m_screen->contents()->index(7), ContentListModel::LikedRole),
        QVariant(true));
}

// `change` picks the mark: 0 like, 1 series watched, 2 resume point, 3 clearing of local history.
void TestContentScreen::marksFromTheContentStateReachTheGrid_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("category"); // whose count changes
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("role"); // of tile 3 in "all"
    QTest::addColumn<QVariant>("value");
    const int movies = int(ContentsType::movie), series = int(ContentsType::series);
    QTest::newRow("like") << movies << 0 << "favorites" << 2 << int(ContentListModel::LikedRole)
                          << QVariant(true);
    QTest::newRow("watched series")
        << series << 1 << "recent" << 1 << int(ContentListModel::WatchedRole) << QVariant(true);
    QTest::newRow("resume point") << movies << 2 << "continue-watching" << 2
                                  << int(ContentListModel::ProgressRole) << QVariant(0.5);
    // Film 2's resume point remains after film 3's is cleared, so the count drops from 2 to 1.
    QTest::newRow("clear history") << movies << 3 << "continue-watching" << 1
                                   << int(ContentListModel::ProgressRole) << QVariant(0.0);
}

void TestContentScreen::marksFromTheContentStateReachTheGrid() {
    // The real container republishes the same lists after a mark: the screen must read the
    // records again.
    QFETCH(int, kind);
    QFETCH(int, change);
    QFETCH(QString, category);
    QFETCH(int, count);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    std::vector<CategoryPtr> categories = m_categories;
    // Appended last, so "all" stays at index 1 and tile 3 in "all" is film 3.
    categories.push_back(fixture::category("recent", "Recent")); // "all" stays the second
    // Gives film 3 a resume point for case 3 to clear, so "continue-watching" starts at 2.
    if (change == 3)
        m_movies[3]->progress = 0.3; // to be cleared
    // The bloc is seeded before the screen attaches, so `attach` finds the lists already loaded.
    SeededContentBloc content;
    content.seed(categories, m_movies, m_movies);
    ContentScreenState screen;
    screen.setContentsTypeValue(kind);
    screen.attach(AppBlocs{.content = &content});
    QCOMPARE(screen.contents()->count(), 13);
    switch (change) {
    case 0:
        content.liked(ContentsType::movie, "3", true);
        break;
    case 1:
        content.watched(ContentsType::series, "3");
        break;
    case 2:
        content.addToContinueMovies("3", 0.5);
        break;
    default:
        content.clearLocalContent(nullptr, ContentsType::movie, {"3"});
        break;
    }
    // Waits, since the count follows the bloc's republication rather than the call.
    QTRY_COMPARE(countOf(screen, category), count);
    QCOMPARE(screen.contents()->data(screen.contents()->index(3), role), value);
}

void TestContentScreen::categoryColumnIsAnnouncedOnlyWhenItChanges() {
    // A new announcement makes the column's entries anew: the grid's changes leave it alone.
    QSignalSpy categories(m_screen.get(), &ContentScreenState::categoriesChanged);
    QSignalSpy loading(m_screen.get(), &ContentScreenState::loadingChanged);
    QSignalSpy heading(m_screen.get(), &ContentScreenState::headingChanged);
    m_screen->selectCategory(3);
    m_screen->setOrder(3);
    feed(m_categories, m_movies, "film 1");
    QCOMPARE(categories.count(), 0);
    QCOMPARE(loading.count(), 0);
    QCOMPARE(heading.count(), 3);
    // With the search text, Drama's only remaining film is Film 11.
    QCOMPARE(m_screen->heading(), QString("Drama(1)")); // Film 11

    // A count that moves, or a load, is announced.
    m_movies[0]->liked = true;
    feed(m_categories, m_movies, "film 1");
    QCOMPARE(categories.count(), 1);
    QCOMPARE(m_screen->categories()[2].toMap().value("count").toInt(), 2);
    // Passing true as the last argument flips `loading` and announces it once.
    m_screen->setCatalogue(m_categories, makeSharedList(m_movies), "film 1", true);
    QCOMPARE(loading.count(), 1);
    QVERIFY(m_screen->loading());
}

// Each row gives the ids before and after a second `setEntries`; equal ids mean the same record.
void TestContentScreen::newListsRebindTheRows_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("from nothing") << QStringList{} << QStringList{"a", "b", "c"};
    QTest::newRow("to nothing") << QStringList{"a", "b", "c"} << QStringList{};
    QTest::newRow("shorter") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"f", "g"};
    QTest::newRow("longer") << QStringList{"a", "b"} << QStringList{"c", "d", "e", "f", "g"};
    QTest::newRow("as long, other records")
        << QStringList{"a", "b", "c"} << QStringList{"d", "e", "f"};
    QTest::newRow("the same records reordered")
        << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"};
    QTest::newRow("the same head, a longer tail")
        << QStringList{"a", "b"} << QStringList{"a", "b", "c", "d"};
    QTest::newRow("the same head, a shorter tail")
        << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b"};
    QTest::newRow("the same list: its marks only")
        << QStringList{"a", "b"} << QStringList{"a", "b"};
}

void TestContentScreen::newListsRebindTheRows() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    // One record per id, so that a list can hold the same records as another.
    std::map<QString, ContentPtr> records;
    // Looks up or creates one record per id, so a repeated id reuses the same pointer.
    const auto list = [&](const QStringList &ids) {
        std::vector<ContentPtr> entries;
        for (const QString &id : ids) {
            ContentPtr &entry = records[id];
            if (!entry)
                entry = movie(id, "10", QStringLiteral("Film ") + id);
            entries.push_back(entry);
        }
        return entries;
    };
    ContentListModel model;
    // The tester reports any inconsistency in the model's signals as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setEntries(list(before));

    // Every signal must find the rows it names already holding what it says.
    QStringList wrong;
    std::set<int> told; // rows announced as new or changed
    // Records each announced row and checks that it already holds the id it should after the
    // change. A row past the new list's end counts as wrong.
    const auto rowsHold = [&](int first, int last, const char *signal) {
        for (int row = first; row <= last; ++row) {
            told.insert(row);
            const QString id = model.data(model.index(row), ContentListModel::IdRole).toString();
            if (row >= after.size() || id != after[row])
                wrong << QStringLiteral("%1: row %2 holds %3").arg(signal).arg(row).arg(id);
        }
    };
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &, int first, int last) { rowsHold(first, last, "inserted"); });
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &from, const QModelIndex &to) {
                rowsHold(from.row(), to.row(), "changed");
            });
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy replaced(&model, &ContentListModel::replaced);
    QSignalSpy counted(&model, &ContentListModel::countChanged);

    // The model must give up rows without a reset, emit `replaced` unless the list is identical,
    // and emit `countChanged` only when the length changes.
    model.setEntries(list(after));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(replaced.count(), before == after ? 0 : 1);
    QCOMPARE(counted.count(), before.size() == after.size() ? 0 : 1);
    QCOMPARE(model.rowCount(), after.size());
    for (int row = 0; row < after.size(); ++row) {
        QCOMPARE(model.data(model.index(row), ContentListModel::IdRole).toString(), after[row]);
        // A row whose record kept its index needs no signal, but a new or moved record must have
        // been announced.
        QCOMPARE(model.data(model.index(row), ContentListModel::TitleRole).toString(),
                 QStringLiteral("Film ") + after[row]);
        // A view learns of every row whose record is not the one it showed there.
        if (row >= before.size() || before[row] != after[row])
            QVERIFY2(told.count(row), qPrintable(QStringLiteral("row %1 untold").arg(row)));
    }
}

// Leaving through Escape with a search active asks for the search to be cleared and pops back to
// HomeScreen.
void TestContentScreen::leavingClearsTheSearch() {
    // "film 1" matches Film 10, 11 and 12 only, since the other titles are zero-padded.
    m_screen->setCatalogue(m_categories, makeSharedList(m_movies), "film 1", false);
    QCOMPARE(m_screen->contents()->count(), 3); // Film 10, 11, 12
    QSignalSpy clear(m_screen.get(), &ContentScreenState::clearSearchRequested);
    QVERIFY(m_screen->handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(clear.count(), 1);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

// `rating5` "-" leaves the field out. An empty `m3uUrl` means a provider record, and a set one
// means a list record.
void TestContentScreen::ratingBadge_data() {
    QTest::addColumn<QString>("m3uUrl");
    QTest::addColumn<QString>("rating5"); // "-": none given
    QTest::addColumn<QString>("shown");
    QTest::newRow("a provider's film") << ""
                                       << "3.5"
                                       << "3.5";
    // A provider film without `rating5` shows "0.0".
    QTest::newRow("a provider's film rated 0") << ""
                                               << "-"
                                               << "0.0";
    // A list record without `rating5` shows no badge text at all.
    QTest::newRow("a list's film: no badge") << "http://127.0.0.1/movie/1.mp4"
                                             << "-"
                                             << "";
    QTest::newRow("a list's film with a rating") << "http://127.0.0.1/movie/1.mp4"
                                                 << "4"
                                                 << "4";
}

void TestContentScreen::ratingBadge() {
    QFETCH(QString, m3uUrl);
    QFETCH(QString, rating5);
    QFETCH(QString, shown);
    // The fields are kept minimal so that only `m3u_url` and `rating5` vary between rows.
    QJsonObject fields{{"id", "1"}, {"category_id", "10"}, {"title", "Film"}};
    if (!m3uUrl.isEmpty())
        fields.insert("m3u_url", m3uUrl);
    if (rating5 != "-")
        fields.insert("rating5", rating5);
    feed(m_categories, {record<ContentModel>(fields)});
    const ContentListModel *contents = m_screen->contents();
    QCOMPARE(contents->data(contents->index(0), ContentListModel::Rating5Role).toString(), shown);
}

// Runs without a GUI application object; `prepareTestProcess` runs before `qExec` starts the
// slots.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestContentScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_screen.moc"
