// The movies, detail, cast and search screens as the navigation stack makes them: their QML
// loads without a warning, draws the lists of their states and passes keys to them.
#include "blocs/content/content_bloc.h"
#include "models/record_meta_types.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"
#include "views/app/navigator.h"
#include "views/cards/search_field_state.h"
#include "views/contents/content_screen_state.h"
#include "views/search/search_screen_state.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <functional>
#include <utility>
#include <vector>

// Tests the QML screens by building them inside one offscreen window that the whole run shares.
// initTestCase points the configuration at a temporary directory and an unreachable host, starts
// the services and storage, and creates the engine and window. Each test pushes a screen name on
// the Navigator, builds that screen's QML with the same properties, and then feeds it records. The
// records go either straight into the screen's state or through a seeded SceneContentBloc that the
// state and its search field are attached to. Keys and clicks go to the window, and the checks
// read the state's getters and items found by object name.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

using namespace fixture;

namespace {

// The 720 height is what gives the content screen its compact column set of five, which
// browserDrawsAndTakesKeys asserts.
const QByteArray kWindow = R"(
import QtQuick
Window { width: 1280; height: 720; visible: true; color: "black" }
)";

// Whether `item` is `ancestor` or lies inside it.
bool inside(const QQuickItem *item, const QQuickItem *ancestor) {
    // Walks up the parentItem chain, so `item` itself counts as inside; a null `item` returns
    // false.
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

// Searches the QObject children recursively and returns the first match, or null; callers
// dereference the result without a check.
QQuickItem *child(QObject *root, const char *objectName) {
    return root->findChild<QQuickItem *>(QString::fromLatin1(objectName));
}

// Items by name through the visual tree, which also holds the items that views and repeaters
// make.
void collect(QQuickItem *item, const QString &objectName, QList<QQuickItem *> *found) {
    // Depth first, with the root itself included, so every match is appended and not only the
    // first one.
    if (item->objectName() == objectName)
        found->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, objectName, found);
}

// Calls the view's invokable itemAtIndex, which gives null for an index whose delegate is not
// made, such as one scrolled out of view; tile stays null if the call fails.
QQuickItem *tileAt(QQuickItem *grid, int index) {
    QQuickItem *tile = nullptr;
    QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile),
                              Q_ARG(int, index));
    return tile;
}

// What the grid's tiles show against the state's list, as a list of mismatches: each made tile
// shows its row's record (title, loaded poster, marks), none is selected, none stands past the
// end.
QString tileMismatches(QQuickItem *grid, ContentScreenState *state) {
    // Rows run five past the list's end so that a stale tile beyond it is caught. With 60 records,
    // rows 0 to 64 are asked for, and rows with no made tile are skipped.
    QStringList wrong;
    const ContentListModel *contents = state->contents();
    int checked = 0;
    for (int row = 0; row < contents->count() + 5; ++row) {
        QQuickItem *tile = tileAt(grid, row);
        if (!tile)
            continue;
        const ContentPtr entry = contents->at(row);
        if (!entry) {
            wrong << QStringLiteral("a tile at %1 past the end").arg(row);
            continue;
        }
        ++checked;
        // Each mismatch is written as "row what: shown, not wanted". An empty result therefore
        // means all is right, which lets callers retry with QTRY_COMPARE against an empty string
        // until the view settles.
        const auto differs = [&](const char *what, const QVariant &shown, const QVariant &wanted) {
            if (shown != wanted)
                wrong << QStringLiteral("%1 %2: %3, not %4")
                             .arg(row)
                             .arg(QLatin1String(what), shown.toString(), wanted.toString());
        };
        differs("title", child(tile, "titleText")->property("text"),
                QString::fromUtf8(entry->title()));
        const QQuickItem *poster = child(tile, "poster");
        differs("poster", poster->property("source").toUrl().toString(),
                QString::fromUtf8(entry->icon()));
        differs("poster loaded", poster->property("ready"), true);
        differs("liked", child(tile, "likedMark")->isVisible(), entry->liked);
        differs("watched", child(tile, "watchedMark")->isVisible(), entry->watched);
        differs("progress", child(tile, "progressBar")->isVisible(), entry->progress > 0);
        differs("selected", tile->childItems().value(0)->property("selected"), false);
    }
    // An empty list makes no tiles, which is not an error; a non-empty list with no made tile is.
    if (checked == 0 && contents->count() > 0)
        wrong << QStringLiteral("no tile made");
    return wrong.join(QStringLiteral("; "));
}

// A content state that takes a catalogue as it is; the search fields write into it.
class SceneContentBloc : public ContentBloc {
public:
    // Takes its repositories from the service registry, so it can only be built after initTestCase
    // has run setUpServices.
    SceneContentBloc()
        : ContentBloc(service<ContentRepository>(), service<PlayerRepository>(),
                      service<StorageRepository>()) {}
    // Publishes a LOADED state at once, built with copyWith from the current state, so no
    // repository load runs and the screens see exactly these lists.
    void seed(const std::vector<CategoryPtr> &movieCategories,
              const std::vector<ContentPtr> &movies, const std::vector<ChannelPtr> &channels) {
        publish(state().copyWith(ContentProcessStatus::LOADED,
                                 {.movieCategories = makeSharedList(movieCategories),
                                  .movies = makeSharedList(movies),
                                  .channels = makeSharedList(channels)}));
    }
};

// The screen's state and its search field follow `bloc` instead of the application's.
template <class State> State *attachTo(QQuickItem *screen, ContentBloc *bloc) {
    // Reads the QML screen's screenState property; it is null if absent or if it is not of type
    // State. The AppBlocs passed to attach has only its content member set.
    auto *state = qobject_cast<State *>(screen->property("screenState").value<QObject *>());
    if (!state)
        return nullptr;
    AppBlocs blocs;
    blocs.content = bloc;
    state->attach(blocs);
    if (auto *field = screen->findChild<SearchFieldState *>())
        field->setContentBloc(bloc);
    return state;
}

// Types `text` key by key into the window.
void typeText(QWindow *window, const QString &text) {
    // Each character is sent as its Latin-1 byte in one press and release, so only Latin-1 text
    // can be typed.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Clicks the item's centre, mapped into scene coordinates, with no modifiers; this gives the
// search field the keyboard the way a user would.
void clickInto(QQuickWindow *window, QQuickItem *item) {
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace

// One engine and one window serve every test. m_dir holds the local data path and the poster files
// and is removed when the test object is destroyed. The window comes from the engine, so
// cleanupTestCase releases the window first.
class TestContentScenes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void browserDrawsAndTakesKeys();
    void gridShowsEachNewListFromItsTop();
    void pagesLoad();
    void searchDrawsItsRows();
    void searchRowShowsNewResultsFromItsStart();
    void enterInTheSearchFieldLeavesTheKeysWithTheScreen_data();
    void enterInTheSearchFieldLeavesTheKeysWithTheScreen();
    void lettersGoIntoTheSearchField();
    void caretKeysPassToTheScreenAtTheFieldsEnds();

private:
    std::unique_ptr<QQuickItem> make(const QString &screen, const QVariantMap &properties);

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// The configuration must be set before setUpServices and both storage inits, since those read
// localDataPath; each step is waited on synchronously.
void TestContentScenes::initTestCase() {
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir.filePath("localData");
    // Nothing to reach: requests fail at once.
    config.providerHost = "http://127.0.0.1:1";
    config.tmdbApiUrl = "http://127.0.0.1:1";
    // Blocks until the coroutine finishes.
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("scenes-test")));
    m_engine = std::make_unique<QQmlEngine>();
    // The engine looks for imported QML modules under this resource path.
    m_engine->addImportPath("qrc:/qt/qml");
    QQmlComponent frame(m_engine.get());
    // The qrc URL gives the inline window a location, which is used to resolve it and to name it
    // in messages.
    frame.setData(kWindow, QUrl("qrc:/scene_window.qml"));
    // create returns a QObject; the cast gives null if it is not a QQuickWindow, and the check
    // then prints the component's errors.
    m_window.reset(qobject_cast<QQuickWindow *>(frame.create()));
    QVERIFY2(m_window, qPrintable(frame.errorString()));
}

void TestContentScenes::init() {
    // A QML mistake in any of these files shows up as a warning naming it.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    // Each test starts from a stack holding only HomeScreen, so Escape from a pushed screen must
    // leave HomeScreen on top.
    Navigator::instance()->replaceAll("HomeScreen");
    // The last test's screen cleared the bloc's search on leaving; the bloc publishes that after
    // a 10 ms pause, which must land now, not over this test's catalogue.
    QTest::qWait(50);
}

void TestContentScenes::cleanupTestCase() {
    // Window before engine, since the window was created by it; the registry is cleared last
    // because the screens' states used its services.
    m_window.reset();
    m_engine.reset();
    ServiceRegistry::instance().clear();
}

// Pushes the screen on the Navigator first, so the stack matches what the app would hold and a
// back action pops to HomeScreen. The QML is then built here from the Navigator's URL, with the
// same properties given as initial properties so that they are set before completion. On failure
// the error is printed and a null item is returned, which the test's QVERIFY then rejects.
std::unique_ptr<QQuickItem> TestContentScenes::make(const QString &screen,
                                                    const QVariantMap &properties) {
    Navigator::instance()->push(screen, properties);
    QQmlComponent component(m_engine.get(), Navigator::urlFor(screen));
    if (!component.isReady())
        qWarning("%s", qPrintable(component.errorString()));
    std::unique_ptr<QQuickItem> item(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    if (!item) {
        qWarning("%s", qPrintable(component.errorString()));
        return item;
    }
    // The screen is parented and sized to fill the 1280 by 720 window. Forcing focus makes keys
    // sent to the window reach it. The unique_ptr owns the screen, so leaving the test destroys
    // it.
    item->setParentItem(m_window->contentItem());
    item->setSize(m_window->size());
    item->forceActiveFocus();
    return item;
}

void TestContentScenes::browserDrawsAndTakesKeys() {
    // Forty films all in category "10"; "All" is the heading shown first, so the count reads 40.
    auto screen = make("ContentScreen", {{"contentsType", int(ContentsType::movie)}});
    QVERIFY(screen);
    auto *state =
        qobject_cast<ContentScreenState *>(screen->property("screenState").value<QObject *>());
    QVERIFY(state);
    std::vector<ContentPtr> movies;
    for (int i = 0; i < 40; ++i)
        movies.push_back(movie(QString::number(i), "10", QStringLiteral("Film %1").arg(i)));
    state->setCatalogue({category("continue-watching", "c"), category("all", "a"),
                         category("favorites", "f"), category("10", "Drama")},
                        makeSharedList(movies), {}, false);
    QTRY_COMPARE(child(screen.get(), "gridHeading")->property("text").toString(),
                 QString("All(40)"));
    QCOMPARE(state->columns(), 5); // 720 high: the compact set

    // Tab moves from the categories into the grid at tile 0. Down then moves one row of five
    // columns, 0 + 5 = 5, and Right moves to 6.
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QCOMPARE(state->selectedContent(), 0);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedContent(), 5);
    // The focus follows the selection; further keys still reach the screen from the tile.
    QTRY_VERIFY(m_window->activeFocusItem() && m_window->activeFocusItem() != screen.get() &&
                inside(m_window->activeFocusItem(), screen.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(state->selectedContent(), 6);
    // Tab returns to the categories, and Down then moves the category selection to 1.
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QVERIFY(state->categoryActive());
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedCategory(), 1);
    QTest::qWait(100);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

void TestContentScenes::gridShowsEachNewListFromItsTop() {
    auto screen = make("ContentScreen", {{"contentsType", int(ContentsType::movie)}});
    QVERIFY(screen);
    auto *state =
        qobject_cast<ContentScreenState *>(screen->property("screenState").value<QObject *>());
    QVERIFY(state);
    // A poster file each, so that a tile keeping its last poster shows.
    QVERIFY(QDir(m_dir.path()).mkpath("posters"));
    QImage picture(2, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    std::vector<ContentPtr> films;
    for (int i = 0; i < 60; ++i) {
        const QString id = QString::number(i);
        const QString poster = m_dir.filePath("posters/" + id + ".png");
        QVERIFY(picture.save(poster));
        // Categories alternate, so films 1, 3, … 59 are in "10" (Drama, 30 of them) and the even
        // ones are in "12". Marks vary by index: film 0 is liked and watched, film 1 has progress,
        // and film 3 is liked only.
        ContentPtr film = record<ContentModel>({{"id", id},
                                                {"category_id", i % 2 ? "10" : "12"},
                                                {"title", QStringLiteral("Film %1").arg(i)},
                                                {"icon", QUrl::fromLocalFile(poster).toString()}});
        film->liked = i % 3 == 0;
        film->watched = i % 5 == 0;
        film->progress = i % 4 == 1 ? 0.5 : 0;
        films.push_back(film);
    }
    const SharedList<ContentModel> catalogue = makeSharedList(films);
    const std::vector<CategoryPtr> categories{category("continue-watching", "c"),
                                              category("all", "a"), category("favorites", "f"),
                                              category("10", "Drama"), category("12", "Kids")};
    state->setCatalogue(categories, catalogue, {}, false);
    auto *grid = child(screen.get(), "contentGrid");
    QQuickItem *heading = child(screen.get(), "gridHeading");
    QTRY_COMPARE(tileMismatches(grid, state), QString());
    QCOMPARE(heading->property("text").toString(), QString("All(60)"));

    // At the top, the tiles in view take the new records in place.
    const QPointer<QQuickItem> first = tileAt(grid, 0);
    // Index 3 in the categories list is "Drama", so 30 records are shown and the heading reads
    // "Drama(30)".
    state->selectCategory(3);
    QTRY_COMPARE(tileMismatches(grid, state), QString());
    QCOMPARE(tileAt(grid, 0), first.data());
    QCOMPARE(heading->property("text").toString(), QString("Drama(30)"));

    // Scrolled down, another list shows from its top at once, whatever changed it.
    const qreal row = grid->property("cellHeight").toReal();
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"a shorter category", [&] { state->selectCategory(2); }},
        {"a longer category", [&] { state->selectCategory(1); }},
        {"another order", [&] { state->setOrder(3); }},
        {"a search text", [&] { state->setCatalogue(categories, catalogue, "film 1", false); }},
        {"no search text", [&] { state->setCatalogue(categories, catalogue, {}, false); }},
    };
    for (const auto &[what, change] : changes) {
        // Scrolls 2.5 cell heights below the grid's origin, far enough that tile 0 is dropped and
        // tile 10 is made.
        grid->setProperty("contentY", grid->property("originY").toReal() + 2.5 * row);
        QTRY_VERIFY2(tileAt(grid, 10) && !tileAt(grid, 0), what);
        change();
        // Checked at once, without retry: each change must put the grid back at its origin
        // synchronously, not after a later frame.
        QVERIFY2(grid->property("contentY").toReal() == grid->property("originY").toReal(), what);
        QTRY_COMPARE(tileMismatches(grid, state), QString());
        QVERIFY2(tileAt(grid, 0), what);
        // The heading must match the state's heading and end with the count of records now listed,
        // whichever change produced that list.
        QCOMPARE(heading->property("text").toString(), state->heading());
        QVERIFY2(heading->property("text").toString().endsWith(
                     QStringLiteral("(%1)").arg(state->contents()->count())),
                 what);
    }
}

void TestContentScenes::pagesLoad() {
    // Rating "6.5" drives the stars below.
    ContentPtr film = record<ContentModel>(
        {{"id", "7"}, {"category_id", "10"}, {"title", "Road"}, {"rating", "6.5"}});
    auto movie = make("ContentDetailScreen", {{"contentsType", int(ContentsType::movie)},
                                              {"content", QVariant::fromValue(film)}});
    QVERIFY(movie);
    QCOMPARE(child(movie.get(), "detailTitle")->property("text").toString(), QString("Road"));
    QVERIFY(child(movie.get(), "watchNow")->isVisible());
    // Ten stars for 6.5: six full, a half, three empty.
    QList<QQuickItem *> stars;
    collect(movie.get(), QStringLiteral("starFill"), &stars);
    QCOMPARE(stars.size(), 10);
    qreal filled = 0;
    for (const QQuickItem *star : stars)
        filled += star->width();
    QCOMPARE(filled, 6.5 * 20);
    QTest::qWait(200);
    movie.reset();

    ContentPtr show =
        record<ContentModel>({{"id", "50"}, {"category_id", "20"}, {"title", "Valley"}});
    auto series = make("ContentDetailScreen", {{"contentsType", int(ContentsType::series)},
                                               {"content", QVariant::fromValue(show)}});
    QVERIFY(series);
    // For a series the watchNow button is hidden.
    QVERIFY(!child(series.get(), "watchNow")->isVisible());
    QTest::qWait(200);
    series.reset();

    // The cast page's request goes to the unreachable host set in initTestCase and fails, so it
    // ends in its empty state.
    auto cast = make("CastMoviesScreen", {{"personId", "31"}});
    QVERIFY(cast);
    // Nothing comes back: the page says the person has no movies.
    QTRY_VERIFY(child(cast.get(), "noMovies")->isVisible());
    cast.reset();
}

void TestContentScenes::searchDrawsItsRows() {
    auto screen = make("SearchScreen", {});
    QVERIFY(screen);
    auto *state =
        qobject_cast<SearchScreenState *>(screen->property("screenState").value<QObject *>());
    QVERIFY(state);
    // Search text "a" matches all four records across the channel, movie and series rows.
    SearchScreenState::Catalogue catalogue;
    catalogue.channels = makeSharedList<ChannelModel>({channel("c1", "30", "Alpha TV")});
    catalogue.movies =
        makeSharedList<ContentModel>({movie("m1", "10", "alpha"), movie("m2", "10", "Gamma")});
    catalogue.series = makeSharedList<ContentModel>({movie("s1", "20", "Alpha Show")});
    state->setCatalogue(catalogue, "a", false);
    // The first Down selects the Live TV row and the second the movie row; Right then moves to the
    // second movie, index 1.
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedRow(), int(SearchScreenState::MovieRow));
    QTRY_VERIFY(m_window->activeFocusItem() && m_window->activeFocusItem() != screen.get() &&
                inside(m_window->activeFocusItem(), screen.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(state->selectedIndex(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

void TestContentScenes::searchRowShowsNewResultsFromItsStart() {
    auto screen = make("SearchScreen", {});
    QVERIFY(screen);
    auto *state =
        qobject_cast<SearchScreenState *>(screen->property("screenState").value<QObject *>());
    QVERIFY(state);
    std::vector<ContentPtr> films;
    // Thirty films "Alpha 0" to "Alpha 29" make the movie row long enough to scroll 1500 pixels
    // past its first tile.
    for (int i = 0; i < 30; ++i)
        films.push_back(movie(QString::number(i), "10", QStringLiteral("Alpha %1").arg(i)));
    SearchScreenState::Catalogue catalogue;
    catalogue.movies = makeSharedList(films);
    state->setCatalogue(catalogue, "alpha", false);
    auto *row = child(screen.get(), "movieRow");
    QTRY_VERIFY(tileAt(row, 0));
    row->setProperty("contentX", row->property("originX").toReal() + 1500);
    QTRY_VERIFY(!tileAt(row, 0));

    state->setCatalogue(catalogue, "alpha 2", false); // Alpha 2, 20 to 29
    // The row must be back at its start at once, not after a retry.
    QCOMPARE(row->property("contentX").toReal(), row->property("originX").toReal());
    QTRY_VERIFY(tileAt(row, 0));
    // The results keep the catalogue's order: "Alpha 2" is the first match, then "Alpha 20".
    QCOMPARE(tileAt(row, 0)->property("title").toString(), QString("Alpha 2"));
    QCOMPARE(tileAt(row, 1)->property("title").toString(), QString("Alpha 20"));
}

void TestContentScenes::enterInTheSearchFieldLeavesTheKeysWithTheScreen_data() {
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QString>("typed"); // what the field gets before Enter
    // "zzz" matches nothing, while "film 1" and "alpha" match some of the records seeded in the
    // test.
    QTest::newRow("browser, no match") << "ContentScreen"
                                       << "zzz";
    QTest::newRow("browser, a match") << "ContentScreen"
                                      << "film 1";
    QTest::newRow("search, no match") << "SearchScreen"
                                      << "zzz";
    QTest::newRow("search, a match") << "SearchScreen"
                                     << "alpha";
}

// Enter ends the input; whatever it selected, the screen's own keys reach the screen after it.
void TestContentScenes::enterInTheSearchFieldLeavesTheKeysWithTheScreen() {
    QFETCH(QString, screenName);
    QFETCH(QString, typed);
    // Thirteen films (twelve "Film n" and "Alpha") and one channel "Alpha TV"; each data row gets
    // its own bloc, which is destroyed when the row ends.
    SceneContentBloc bloc;
    std::vector<ContentPtr> movies;
    for (int i = 0; i < 12; ++i)
        movies.push_back(movie(QString::number(i), "10", QStringLiteral("Film %1").arg(i)));
    movies.push_back(movie("a", "10", "Alpha"));
    bloc.seed({category("continue-watching", "c"), category("all", "a"), category("favorites", "f"),
               category("10", "Drama")},
              movies, {channel("c1", "30", "Alpha TV")});
    const QVariantMap properties{{"contentsType", int(ContentsType::movie)}};
    auto screen = make(screenName, screenName == "ContentScreen" ? properties : QVariantMap());
    QVERIFY(screen);
    QQuickItem *field = child(screen.get(), "searchField");
    QVERIFY(field);

    if (screenName == "ContentScreen") {
        auto *state = attachTo<ContentScreenState>(screen.get(), &bloc);
        QVERIFY(state);
        // The attached state takes the seeded list, so all 13 films are shown before any text is
        // typed.
        QTRY_COMPARE(state->contents()->count(), 13);
        clickInto(m_window.get(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(m_window.get(), typed);
        // The browser writes into searchTitle; the search screen writes into secondSearchTitle
        // instead, as its branch checks.
        QTRY_COMPARE(bloc.state().searchTitle, typed);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Enter takes the keyboard from the field but leaves it somewhere inside the screen.
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(m_window->activeFocusItem() && inside(m_window->activeFocusItem(), screen.get()));
        // Each key of the table: the categories, the grid, back to the categories, Escape.
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(state->selectedCategory(), 0);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(state->selectedCategory(), 1);
        QTest::qWait(100);
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        // With "zzz" the list is empty and Tab leaves the categories active; with "film 1" Tab
        // enters the grid at tile 0, and a second Tab goes back.
        QCOMPARE(state->categoryActive(), state->contents()->count() == 0);
        if (state->contents()->count() > 0) {
            QCOMPARE(state->selectedContent(), 0);
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QVERIFY(state->categoryActive());
        }
    } else {
        auto *state = attachTo<SearchScreenState>(screen.get(), &bloc);
        QVERIFY(state);
        clickInto(m_window.get(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(m_window.get(), typed);
        QTRY_COMPARE(bloc.state().secondSearchTitle, typed);
        QTRY_COMPARE(state->searchText(), typed);
        // Enter with nothing selected selects the first card of Live TV (or nothing there).
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Enter selects the Live TV row even when "zzz" leaves that row empty.
        QCOMPARE(state->selectedRow(), int(SearchScreenState::ChannelRow));
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(m_window->activeFocusItem() && inside(m_window->activeFocusItem(), screen.get()));
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(state->selectedRow(), int(SearchScreenState::MovieRow));
        QTest::keyClick(m_window.get(), Qt::Key_Up);
        QCOMPARE(state->selectedRow(), int(SearchScreenState::ChannelRow));
    }
    // Both branches end alike: Escape must pop the screen back to HomeScreen.
    QTest::qWait(100);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

// A letter typed on the search screen as it opens, or while a card or tile has the keys, goes
// into the search field; the arrows keep moving the selection.
void TestContentScenes::lettersGoIntoTheSearchField() {
    SceneContentBloc bloc;
    // "news" matches the two "News…" films but not "Drama"; adding "r" leaves only "Newsroom".
    std::vector<ContentPtr> movies{movie("1", "10", "News at Ten"), movie("2", "10", "Newsroom"),
                                   movie("3", "10", "Drama")};
    bloc.seed({category("continue-watching", "c"), category("all", "a"), category("favorites", "f"),
               category("10", "Drama")},
              movies, {channel("c1", "30", "News 24")});

    auto search = make("SearchScreen", {});
    QVERIFY(search);
    auto *searchState = attachTo<SearchScreenState>(search.get(), &bloc);
    QVERIFY(searchState);
    QQuickItem *searchField = child(search.get(), "searchField");
    // No click first: the field gets the letters typed as the screen opens.
    typeText(m_window.get(), "news");
    QCOMPARE(searchField->property("text").toString(), QString("news"));
    QTRY_COMPARE(searchState->searchText(), QString("news"));
    QCOMPARE(searchState->movies()->count(), 2);
    QTest::keyClick(m_window.get(), Qt::Key_Down); // the first card of Live TV
    QTest::keyClick(m_window.get(), Qt::Key_Down); // the first movie
    QCOMPARE(searchState->selectedRow(), int(SearchScreenState::MovieRow));
    QTRY_VERIFY(m_window->activeFocusItem() && !searchField->hasActiveFocus() &&
                inside(m_window->activeFocusItem(), search.get()));
    // Focus is on a movie card, yet the letter is appended to the field's text.
    typeText(m_window.get(), "r");
    QCOMPARE(searchField->property("text").toString(), QString("newsr"));
    QTRY_COMPARE(searchState->movies()->count(), 1);
    // goBack clears the search title; waiting until it is empty keeps that later update from
    // landing on the browser below.
    searchState->goBack();
    QTRY_COMPARE(bloc.state().secondSearchTitle, QString());
    search.reset();

    auto browser = make("ContentScreen", {{"contentsType", int(ContentsType::movie)}});
    QVERIFY(browser);
    auto *browserState = attachTo<ContentScreenState>(browser.get(), &bloc);
    QVERIFY(browserState);
    QQuickItem *browserField = child(browser.get(), "searchField");
    QTRY_COMPARE(browserState->contents()->count(), 3);
    QTest::keyClick(m_window.get(), Qt::Key_Tab); // the grid has the keys
    QCOMPARE(browserState->selectedContent(), 0);
    QTRY_VERIFY(m_window->activeFocusItem() != browser.get() &&
                inside(m_window->activeFocusItem(), browser.get()));
    // "dr" leaves only the film titled "Drama", so the grid shrinks to one tile.
    typeText(m_window.get(), "dr");
    QCOMPARE(browserField->property("text").toString(), QString("dr"));
    QTRY_COMPARE(bloc.state().searchTitle, QString("dr"));
    QTRY_COMPARE(browserState->contents()->count(), 1);
    browserState->goBack();
    QTRY_COMPARE(bloc.state().searchTitle, QString());
}

// While the field has the keyboard, Left and Right move the caret inside the text; at the
// text's ends, and with no text, they and Tab are the screen's.
void TestContentScenes::caretKeysPassToTheScreenAtTheFieldsEnds() {
    SceneContentBloc bloc;
    // Twelve films, so grid moves to the right of tile 0 have a target.
    std::vector<ContentPtr> movies;
    for (int i = 0; i < 12; ++i)
        movies.push_back(movie(QString::number(i), "10", QStringLiteral("Film %1").arg(i)));
    bloc.seed({category("continue-watching", "c"), category("all", "a"), category("favorites", "f"),
               category("10", "Drama")},
              movies, {});
    auto screen = make("ContentScreen", {{"contentsType", int(ContentsType::movie)}});
    QVERIFY(screen);
    auto *state = attachTo<ContentScreenState>(screen.get(), &bloc);
    QVERIFY(state);
    QTRY_COMPARE(state->contents()->count(), 12);
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QCOMPARE(state->selectedContent(), 0);
    QTest::qWait(100);

    QQuickItem *field = child(screen.get(), "searchField");
    clickInto(m_window.get(), field);
    QTRY_VERIFY(field->hasActiveFocus());
    // No text: the arrows are the grid's.
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(state->selectedContent(), 1);
    QTRY_VERIFY(!field->hasActiveFocus()); // the tile takes the keys after a move
    clickInto(m_window.get(), field);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(m_window.get(), "fi");
    QTRY_COMPARE(bloc.state().searchTitle, QString("fi"));
    QCOMPARE(state->selectedContent(), 1);
    // The window's focus item is the text input inside the field, and it is what holds
    // cursorPosition; after "fi" the caret is at 2.
    QQuickItem *input = m_window->activeFocusItem();
    QCOMPARE(input->property("cursorPosition").toInt(), 2);
    // Inside the text the caret moves and the screen gets nothing.
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QCOMPARE(input->property("cursorPosition").toInt(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QCOMPARE(input->property("cursorPosition").toInt(), 0);
    QCOMPARE(state->selectedContent(), 1);
    // At the start, Left is the screen's.
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QCOMPARE(state->selectedContent(), 0);
    QCOMPARE(input->property("cursorPosition").toInt(), 0);
    QTRY_VERIFY(!field->hasActiveFocus());

    clickInto(m_window.get(), field);
    QTRY_VERIFY(field->hasActiveFocus());
    input = m_window->activeFocusItem();
    // The text is still "fi": from 1 the first Right moves the caret to the end, 2, and only the
    // second reaches the grid, moving it from 0 to 1.
    input->setProperty("cursorPosition", 1);
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(input->property("cursorPosition").toInt(), 2);
    QCOMPARE(state->selectedContent(), 0);
    // At the end, Right is the screen's.
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(state->selectedContent(), 1);
    QTRY_VERIFY(!field->hasActiveFocus());

    // Tab is the screen's too: from the grid to the categories.
    clickInto(m_window.get(), field);
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!state->categoryActive());
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QVERIFY(state->categoryActive());
    // Clears the bloc's search title, which must land before the next test.
    state->goBack();
    QTRY_COMPARE(bloc.state().searchTitle, QString());
}

int main(int argc, char **argv) {
    // Set before QGuiApplication is built, so no display is needed to create the window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestContentScenes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_scenes.moc"
