// The movies, detail, cast and search screens as the navigation stack makes them: their QML
// loads without a warning, draws the lists of their states and passes keys to them.
#include "models/record_meta_types.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"
#include "views/app/navigator.h"
#include "views/contents/content_screen_state.h"
#include "views/search/search_screen_state.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

using namespace fixture;

namespace {

const QByteArray kWindow = R"(
import QtQuick
Window { width: 1280; height: 720; visible: true; color: "black" }
)";

// Whether `item` is `ancestor` or lies inside it.
bool inside(const QQuickItem *item, const QQuickItem *ancestor) {
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

QQuickItem *child(QObject *root, const char *objectName) {
    return root->findChild<QQuickItem *>(QString::fromLatin1(objectName));
}

// Items by name through the visual tree, which also holds the items that views and repeaters
// make.
void collect(QQuickItem *item, const QString &objectName, QList<QQuickItem *> *found) {
    if (item->objectName() == objectName)
        found->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, objectName, found);
}

} // namespace

class TestContentScenes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void browserDrawsAndTakesKeys();
    void pagesLoad();
    void searchDrawsItsRows();

private:
    std::unique_ptr<QQuickItem> make(const QString &screen, const QVariantMap &properties);

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestContentScenes::initTestCase() {
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir.filePath("localData");
    // Nothing to reach: requests fail at once.
    config.providerHost = "http://127.0.0.1:1";
    config.tmdbApiUrl = "http://127.0.0.1:1";
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("scenes-test")));
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath("qrc:/qt/qml");
    QQmlComponent frame(m_engine.get());
    frame.setData(kWindow, QUrl("qrc:/scene_window.qml"));
    m_window.reset(qobject_cast<QQuickWindow *>(frame.create()));
    QVERIFY2(m_window, qPrintable(frame.errorString()));
}

void TestContentScenes::init() {
    // A QML mistake in any of these files shows up as a warning naming it.
    QTest::failOnWarning(QRegularExpression("qrc:/"));
    Navigator::instance()->replaceAll("HomeScreen");
}

void TestContentScenes::cleanupTestCase() {
    m_window.reset();
    m_engine.reset();
    ServiceRegistry::instance().clear();
}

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
    item->setParentItem(m_window->contentItem());
    item->setSize(m_window->size());
    item->forceActiveFocus();
    return item;
}

void TestContentScenes::browserDrawsAndTakesKeys() {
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

    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QCOMPARE(state->selectedContent(), 0);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedContent(), 5);
    // The focus follows the selection; further keys still reach the screen from the tile.
    QTRY_VERIFY(m_window->activeFocusItem() && m_window->activeFocusItem() != screen.get() &&
                inside(m_window->activeFocusItem(), screen.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(state->selectedContent(), 6);
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QVERIFY(state->categoryActive());
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(state->selectedCategory(), 1);
    QTest::qWait(100);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

void TestContentScenes::pagesLoad() {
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
    QVERIFY(!child(series.get(), "watchNow")->isVisible());
    QTest::qWait(200);
    series.reset();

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
    SearchScreenState::Catalogue catalogue;
    catalogue.channels = makeSharedList<ChannelModel>({channel("c1", "30", "Alpha TV")});
    catalogue.movies =
        makeSharedList<ContentModel>({movie("m1", "10", "alpha"), movie("m2", "10", "Gamma")});
    catalogue.series = makeSharedList<ContentModel>({movie("s1", "20", "Alpha Show")});
    state->setCatalogue(catalogue, "a", false);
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

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestContentScenes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_scenes.moc"
