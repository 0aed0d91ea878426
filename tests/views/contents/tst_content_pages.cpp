// The detail page of a movie or series and the movies of a cast member, against a provider and
// a movie database on loopback and the real state containers.
#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "models/record_meta_types.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"
#include "views/app/navigator.h"
#include "views/contents/cast_movies_screen_state.h"
#include "views/contents/content_detail_screen_state.h"
#include "views/contents/rating_stars.h"
#include "views/contents/web_page.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;
using testsupport::HttpReply;
using testsupport::XtreamProviderPeer;

namespace {

// Serialises an object as compact JSON; every canned provider reply built in initTestCase goes
// through it.
QByteArray json(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds one episode as the provider's series info lists it: the id doubles as title key, and
// episode_num is the id modulo 10, so id 23 becomes episode 3 of the season given.
QJsonObject episode(int id, int season, const QString &title) {
    return {{"id", QString::number(id)},
            {"title", title},
            {"season", season},
            {"episode_num", id % 10},
            {"container_extension", "mkv"},
            {"info", QJsonObject{{"movie_image", ""}, {"overview", "An episode."}}}};
}

// A movie record in category 10 titled "Road" with rating "7.5". An empty tmdb id means no cast is
// asked of the movie database, the trailer is the list's own, and the default added stamp shows as
// 14/11/2023 under the UTC zone set in initTestCase.
ContentPtr film(const QString &id, const QString &tmdb, const QString &trailer = {},
                const QString &added = "1700000000") {
    return record<ContentModel>({{"id", id},
                                 {"category_id", "10"},
                                 {"title", "Road"},
                                 {"rating", "7.5"},
                                 {"added", added},
                                 {"tmdb", tmdb},
                                 {"trailer", trailer},
                                 {"extension", "mkv"}});
}

// A series record in category 20 titled "Valley" with an empty rating; its id picks the provider's
// canned series info, "50" for two seasons and "51" for the slow one-season reply.
ContentPtr show(const QString &id) {
    return record<ContentModel>(
        {{"id", id}, {"category_id", "20"}, {"title", "Valley"}, {"rating", ""}});
}

} // namespace

// Pages are driven through their state objects only, with no QML; each test gets new content and
// episode blocs from init, while the provider, its canned replies and the storage folder last for
// the whole run.
class TestContentPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void movieShowsItsDetailsAndCast();
    void movieKeys_data();
    void movieKeys();
    void movieWithoutCast();
    void trailer_data();
    void trailer();
    void failedDetailsSayWhat();
    void watchNowAndCastOpenOnceAtATime();
    void likeAndUnlike();
    void dateAdded_data();
    void dateAdded();
    void seriesKeys_data();
    void seriesKeys();
    void episodOpensThePlayer();
    void leavingASeriesClearsTheEpisodes();
    void aLeftSeriesPageDropsItsLateReply();
    void m3uFetchesNothing();
    void recordKeyDownloadsTheMovieOrTheEpisode();

    void castMovies_data();
    void castMovies();
    void castMovieKeys();
    void findMovieOpensTheSearch();
    void personWithoutMovies();

private:
    // Opens a detail page the way the navigation stack would: the kind is set before the record so
    // the page reads the record as that kind, then open() hands it the per-test blocs and starts
    // its loading.
    std::unique_ptr<ContentDetailScreenState> openPage(ContentsType kind, ContentPtr record);
    // Opens the movies page of one cast member against the per-test content bloc; the person id
    // picks the canned credits.
    std::unique_ptr<CastMoviesScreenState> openCast(const QString &personId);

    // Holds the local data storage for the whole run; it is removed when the test object goes.
    QTemporaryDir m_dir;
    // One loopback server answers both the provider's API and the movie database's /3/ paths,
    // since initTestCase points both base addresses at it.
    XtreamProviderPeer m_provider;
    std::unique_ptr<ContentBloc> m_content;
    std::unique_ptr<EpisodsBloc> m_episods;
    // Addresses handed to the web page opener, which records them instead of launching anything;
    // init empties it.
    QList<QUrl> m_opened;
};

void TestContentPages::initTestCase() {
    // A fixed zone keeps the formatted added dates the same on every machine, e.g. 1700000000 as
    // 14/11/2023.
    testsupport::useLocalZone("UTC0");
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    StorageRepository &storage = service<StorageRepository>();
    QVERIFY(QCoro::waitFor(storage.initCoreStorage()));
    QVERIFY(QCoro::waitFor(storage.initDataStroage("pages-test")));
    // Every screen passes the navigation guard, so pushes are never refused during the tests.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
    webpage::setOpener([this](const QUrl &url) {
        m_opened << url;
        return true;
    });

    QVERIFY(m_provider.listen());
    config.providerHost = m_provider.baseUrl();
    config.providerUsername = "user";
    config.providerPassword = "pass";
    config.tmdbApiUrl = m_provider.baseUrl();
    // The image host is never fetched; it only prefixes picture addresses, as in the cast image
    // checked in movieShowsItsDetailsAndCast.
    config.tmdbImageUrl = "http://images.invalid";
    // Movie 7 has full details; its trailer holds a space and an ampersand so the trailer test can
    // check percent-encoding of the watch address.
    m_provider.setMovieInfo(
        "7", HttpReply::json(json({{"info", QJsonObject{{"description", "A long road."},
                                                        {"youtube_trailer", "abc d&e"},
                                                        {"cover_big", "http://x.invalid/c.jpg"},
                                                        {"releasedate", "2021-02-03"}}}})));
    // Movie 8's details carry an empty trailer, which replaces the list's one and hides it.
    m_provider.setMovieInfo(
        "8", HttpReply::json(json({{"info", QJsonObject{{"youtube_trailer", ""}}}})));
    // Movie 9's details are an empty object, so the record's own trailer and fields stay.
    m_provider.setMovieInfo("9", HttpReply::json("{}"));
    // Movie 10's details fail with a server error, which the page reports as a toast.
    m_provider.setMovieInfo("10", HttpReply::withStatus(500));
    QJsonArray cast;
    // Three cast members with ids 1 to 3; index 1 is "Person 2", whose id "2" is what Enter on it
    // hands to the cast movies screen.
    for (int i = 1; i <= 3; ++i)
        cast.append(QJsonObject{{"id", i},
                                {"name", QStringLiteral("Person %1").arg(i)},
                                {"profile_path", QStringLiteral("/p%1.jpg").arg(i)}});
    // Credits for the tmdb id 550 that films "7" use in the cast tests.
    m_provider.setPath("/3/movie/550/credits", HttpReply::json(json({{"cast", cast}})));
    // Series 50: season 1 has two episodes (11, 12) and season 2 three (21 to 23), the counts
    // seriesKeys expects per season.
    m_provider.setSeriesInfo(
        "50", HttpReply::json(json(
                  {{"seasons", QJsonArray{QJsonObject{{"season_number", 1}, {"name", "One"}},
                                          QJsonObject{{"season_number", 2}, {"name", "Two"}}}},
                   {"info", QJsonObject{{"description", "A valley."}, {"cover", ""}}},
                   {"episodes",
                    QJsonObject{{"1", QJsonArray{episode(11, 1, "S1E1"), episode(12, 1, "S1E2")}},
                                {"2", QJsonArray{episode(21, 2, "S2E1"), episode(22, 2, "S2E2"),
                                                 episode(23, 2, "S2E3")}}}}})));
    // A slow series with one season.
    HttpReply slow = HttpReply::json(
        json({{"seasons", QJsonArray{QJsonObject{{"season_number", 1}, {"name", "A"}}}},
              {"episodes", QJsonObject{{"1", QJsonArray{episode(91, 1, "Late")}}}}}));
    // The delay lets aLeftSeriesPageDropsItsLateReply leave this page before the reply comes; that
    // test waits 400 ms to be past it.
    slow.delayMs = 300;
    m_provider.setSeriesInfo("51", slow);
    // Person 31's movies: only the first has a trailer key (with a space to check encoding), the
    // third's vote is not a number and so rates zero stars.
    QJsonArray movies{QJsonObject{{"id", 1},
                                  {"title", "The Long Road"},
                                  {"poster_path", "/r.jpg"},
                                  {"overview", "A road."},
                                  {"release_date", "2001-01-01"},
                                  {"vote_average", 8},
                                  {"key", "k 1"}},
                      QJsonObject{{"id", 2}, {"title", "Second"}, {"vote_average", 7}},
                      QJsonObject{{"id", 3}, {"title", "Third"}, {"vote_average", "x"}}};
    m_provider.setPath("/3/person/31/movie_credits", HttpReply::json(json({{"cast", movies}})));
    // Person 32 has an empty credits list, for the page with nothing to select.
    m_provider.setPath("/3/person/32/movie_credits",
                       HttpReply::json(json({{"cast", QJsonArray{}}})));
}

void TestContentPages::init() {
    // Reset here because m3uFetchesNothing turns M3U mode on and later tests expect the provider
    // to be asked.
    AppConfig::instance().isM3u = false;
    // The stack is Home then the detail page, so a depth of 2 after a key means the key navigated
    // nowhere, and Escape or goBack lands on Home.
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("ContentDetailScreen");
    m_content = std::make_unique<ContentBloc>(
        service<ContentRepository>(), service<PlayerRepository>(), service<StorageRepository>());
    // The episode bloc is handed the content bloc, so it must be made after it and released before
    // it.
    m_episods =
        std::make_unique<EpisodsBloc>(service<UtilRepository>(), service<PlayerRepository>(),
                                      service<StorageRepository>(), m_content.get());
    m_opened.clear();
    // Requests from earlier tests are dropped, so checks on m_provider.requests() see only this
    // test's.
    m_provider.server().clearRequests();
}

void TestContentPages::cleanup() {
    // Pending replies and queued handlers still point at the blocs; the short wait lets them run
    // out before the episode bloc and then the content bloc it refers to are released.
    QTest::qWait(20); // let running handlers finish before their containers go
    m_episods.reset();
    m_content.reset();
}

void TestContentPages::cleanupTestCase() {
    // Unhooks the opener, which captures this test object, and the screen check before the
    // registry's services go.
    webpage::setOpener({});
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

std::unique_ptr<ContentDetailScreenState> TestContentPages::openPage(ContentsType kind,
                                                                     ContentPtr record) {
    auto page = std::make_unique<ContentDetailScreenState>();
    page->setContentsTypeValue(int(kind));
    page->setRecord(std::move(record));
    page->open(AppBlocs{.content = m_content.get(), .episods = m_episods.get()});
    return page;
}

std::unique_ptr<CastMoviesScreenState> TestContentPages::openCast(const QString &personId) {
    auto page = std::make_unique<CastMoviesScreenState>();
    page->setPersonId(personId);
    page->open(AppBlocs{.content = m_content.get()});
    return page;
}

// The page starts loading on open and takes its title and rating from the record, its description,
// cover and release date from movie 7's details, and its cast from the credits of tmdb id 550.
void TestContentPages::movieShowsItsDetailsAndCast() {
    auto page = openPage(ContentsType::movie, film("7", "550", "old"));
    QVERIFY(page->isLoading());
    QVERIFY(page->isMovie());
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->castList().size(), size_t(3));
    QCOMPARE(page->casts()[1].toMap().value("name").toString(), QString("Person 2"));
    // The image address is the image base, a fixed size path and the profile path from the
    // credits, here "/p2.jpg".
    QCOMPARE(page->casts()[1].toMap().value("image").toString(),
             QString("http://images.invalid/t/p/w220_and_h330_face/p2.jpg"));
    QCOMPARE(page->description(), QString("A long road."));
    QCOMPARE(page->cover(), QString("http://x.invalid/c.jpg"));
    QCOMPARE(page->releaseDate(), QString("2021-02-03"));
    QCOMPARE(page->rating(), 7.5);
    QCOMPARE(page->ratingText(), QString("7.5"));
    QCOMPARE(page->title(), QString("Road"));
    // The cast was asked of the movie database with the key.
    bool askedCast = false;
    // The cast request must name the language and carry an api_key query, as the movie database
    // expects.
    for (const auto &request : m_provider.requests())
        askedCast |= request.path == "/3/movie/550/credits" &&
                     request.queryValue("language") == "en-US" && request.hasQuery("api_key");
    QVERIFY(askedCast);
}

// Each row gives the cast member selected before the key (-1 for none), the key, the member
// selected after it (-1 when the focus left the cast row) and whether a scroll to the row was
// asked.
void TestContentPages::movieKeys_data() {
    QTest::addColumn<int>("start"); // -1: the cast row not focused
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("cast"); // -1: left the cast row
    QTest::addColumn<bool>("scrolls");
    const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right,
              tab = Qt::Key_Tab;
    QTest::newRow("nothing, down: first member, scrolled") << -1 << down << 0 << true;
    QTest::newRow("member 1, down: stays, scrolled") << 1 << down << 1 << true;
    QTest::newRow("nothing, up: nothing") << -1 << up << -1 << false;
    QTest::newRow("member 1, up: leaves the row") << 1 << up << -1 << false;
    QTest::newRow("nothing, left: first member") << -1 << left << 0 << false;
    QTest::newRow("member 1, left: 0") << 1 << left << 0 << false;
    QTest::newRow("member 0, left: stays") << 0 << left << 0 << false;
    QTest::newRow("nothing, right: first member") << -1 << right << 0 << false;
    QTest::newRow("member 1, right: 2") << 1 << right << 2 << false;
    QTest::newRow("last member, right: stays") << 2 << right << 2 << false;
    QTest::newRow("nothing, tab: first member, scrolled") << -1 << tab << 0 << true;
    QTest::newRow("member 1, tab: leaves the row") << 1 << tab << -1 << false;
}

void TestContentPages::movieKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, cast);
    QFETCH(bool, scrolls);
    // No row uses the trailer, so the film is made without one.
    auto page = openPage(ContentsType::movie, film("7", "550"));
    QTRY_VERIFY(!page->isLoading());
    if (start >= 0)
        page->selectCast(start);
    QSignalSpy scroll(page.get(), &ContentDetailScreenState::scrollRequested);
    QSignalSpy focus(page.get(), &ContentDetailScreenState::focusRequested);
    // Every key in the table is taken by the page, even where the selection does not change.
    QVERIFY(page->handleKeyboard(key, false));
    QCOMPARE(page->selectedCast(), cast);
    QCOMPARE(page->isCastFocused(), cast >= 0);
    QCOMPARE(scroll.count(), scrolls ? 1 : 0);
    if (scrolls) {
        // A scroll request carries the row, the member's index and a duration of 200.
        QCOMPARE(scroll[0][0].toInt(), int(ContentDetailScreenState::CastRow));
        QCOMPARE(scroll[0][1].toInt(), cast);
        QCOMPARE(scroll[0][2].toInt(), 200);
    }
    if (cast >= 0) {
        // The focus request may come after the key returns, so it is waited for; only the last one
        // has to name the member.
        QTRY_VERIFY(focus.count() >= 1);
        QCOMPARE(focus.last()[0].toInt(), int(ContentDetailScreenState::CastRow));
        QCOMPARE(focus.last()[1].toInt(), cast);
    }
    QCOMPARE(Navigator::instance()->depth(), 2);
}

void TestContentPages::movieWithoutCast() {
    // Movie 9 with no tmdb id: the page must not ask the movie database at all, and the cast keys
    // have nothing to select.
    auto page = openPage(ContentsType::movie, film("9", ""));
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->castList().empty());
    for (const auto &request : m_provider.requests())
        QVERIFY(!request.path.startsWith("/3/"));
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab}) {
        page->handleKeyboard(key, false);
        QCOMPARE(page->selectedCast(), -1);
        QVERIFY(!page->isCastFocused());
    }
    // Enter plays the movie.
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    // With no cast the focus stays on Watch Now, so Enter opens the player.
    page->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("PlayerScreen"));
}

// Rows: the movie whose details decide the trailer, the trailer the list record carries, the
// trailer the page shows, and the address opened for it (empty when none is opened).
void TestContentPages::trailer_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("listTrailer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("address");
    QTest::newRow("the details' trailer, percent-encoded")
        << "7"
        << "old"
        << "abc d&e"
        << "https://www.youtube.com/watch?v=abc%20d%26e";
    QTest::newRow("an empty trailer in the details hides the list's") << "8"
                                                                      << "old"
                                                                      << ""
                                                                      << "";
    QTest::newRow("details without info keep the list's") << "9"
                                                          << "old"
                                                          << "old"
                                                          << "https://www.youtube.com/watch?v=old";
}

void TestContentPages::trailer() {
    QFETCH(QString, id);
    QFETCH(QString, listTrailer);
    QFETCH(QString, shown);
    QFETCH(QString, address);
    auto page = openPage(ContentsType::movie, film(id, "", listTrailer));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->trailer(), shown);
    page->openTrailer();
    // openTrailer opens nothing when the shown trailer is empty.
    QCOMPARE(m_opened.size(), address.isEmpty() ? 0 : 1);
    if (!address.isEmpty()) {
        QCOMPARE(m_opened[0].toString(QUrl::FullyEncoded), address);
        // Decoded, the query gives back the trailer as typed, e.g. "v=abc d&e" for movie 7.
        QCOMPARE(m_opened[0].query(QUrl::FullyDecoded), "v=" + shown);
    }
}

// Movie 10's details fail: one toast names the failure, and the page keeps the record's own
// trailer while the description stays empty.
void TestContentPages::failedDetailsSayWhat() {
    QSignalSpy toasts(&service<UtilRepository>(), &UtilRepository::toastRequested);
    auto page = openPage(ContentsType::movie, film("10", "", "old"));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts[0][0].toString(), QString("Failed to load the details"));
    // A negative position asks for the toast in the middle of the screen, unlike the 50 used by
    // the like toasts.
    QVERIFY(toasts[0][1].toReal() < 0); // centred
    // The record's own data stays.
    QCOMPARE(page->trailer(), QString("old"));
    QCOMPARE(page->description(), QString());
}

void TestContentPages::watchNowAndCastOpenOnceAtATime() {
    auto page = openPage(ContentsType::movie, film("7", "550"));
    QTRY_VERIFY(!page->isLoading());
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    // With the cast not focused, Enter is Watch Now: the player is pushed with the kind and the
    // same record pointer the page holds.
    page->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("PlayerScreen"));
    QCOMPARE(pushed[0][1].toMap().value("kind").toInt(), int(ContentsType::movie));
    QCOMPARE(pushed[0][1].toMap().value("record").value<ContentPtr>(), page->record());
    // While the player shows, the page takes no keys and opens nothing.
    QVERIFY(!page->handleKeyboard(Qt::Key_Return, false));
    page->goToNext();
    page->onClickCast(0);
    QCOMPARE(pushed.count(), 1);
    Navigator::instance()->pop();
    // Popping the player gives the page back its navigation.
    QVERIFY(page->canNavigate());

    // Enter on a cast member opens that person's movies.
    page->selectCast(1);
    // Member 1 is "Person 2", so its cast movies screen gets person id "2".
    page->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 2);
    QCOMPARE(pushed[1][0].toString(), QString("CastMoviesScreen"));
    QCOMPARE(pushed[1][1].toMap().value("personId").toString(), QString("2"));
    Navigator::instance()->pop();
}

// Liking toggles at once and toasts at height 50; the favourite list in storage changes later,
// hence the waits.
void TestContentPages::likeAndUnlike() {
    QSignalSpy toasts(&service<UtilRepository>(), &UtilRepository::toastRequested);
    auto page = openPage(ContentsType::movie, film("7", ""));
    QVERIFY(!page->liked());
    page->onLike();
    QVERIFY(page->liked());
    QCOMPARE(toasts.last()[0].toString(), QString("Added to favorite"));
    QCOMPARE(toasts.last()[1].toReal(), 50.0);
    StorageRepository &storage = service<StorageRepository>();
    QTRY_VERIFY(storage.getFavoriteContents(ContentsType::movie).contains("7"));
    page->onLike();
    QVERIFY(!page->liked());
    QCOMPARE(toasts.last()[0].toString(), QString("Removed from favorite"));
    QTRY_VERIFY(!storage.getFavoriteContents(ContentsType::movie).contains("7"));
    // The details load is still running after the likes; it is waited for so cleanup does not
    // release the blocs under it.
    QTRY_VERIFY(!page->isLoading());
}

// An added stamp of 0 or one that is not a number shows a dash rather than a 1970 date.
void TestContentPages::dateAdded_data() {
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a time stamp") << "1700000000"
                                  << "Date Added 14/11/2023";
    QTest::newRow("0: unknown, no 1970 date") << "0"
                                              << "Date Added -";
    QTest::newRow("not a number") << "soon"
                                  << "Date Added -";
}

void TestContentPages::dateAdded() {
    QFETCH(QString, added);
    QFETCH(QString, shown);
    auto page = openPage(ContentsType::movie, film("9", "", "", added));
    // The date comes from the record alone, so it is there before the details load ends.
    QCOMPARE(page->dateAdded(), shown);
    QTRY_VERIFY(!page->isLoading());
}

// Rows: the season and episode selected before the key (episode -1 for none), whether the episode
// list had the focus, the key, then the season, episode and focus expected after it.
void TestContentPages::seriesKeys_data() {
    QTest::addColumn<int>("season");
    QTest::addColumn<int>("episod"); // -1: none
    QTest::addColumn<bool>("onEpisods");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("toSeason");
    QTest::addColumn<int>("toEpisod");
    QTest::addColumn<bool>("toEpisods");
    const int down = Qt::Key_Down, up = Qt::Key_Up, left = Qt::Key_Left, right = Qt::Key_Right,
              tab = Qt::Key_Tab, enter = Qt::Key_Return;
    QTest::newRow("opening, up: first episode") << 0 << -1 << false << up << 0 << 0 << true;
    QTest::newRow("opening, down: first episode") << 0 << -1 << false << down << 0 << 0 << true;
    QTest::newRow("opening, enter: nothing") << 0 << -1 << false << enter << 0 << -1 << false;
    QTest::newRow("opening, tab: first episode") << 0 << -1 << false << tab << 0 << 0 << true;
    QTest::newRow("opening, right: season 2") << 0 << -1 << false << right << 1 << -1 << false;
    QTest::newRow("opening, left: stays") << 0 << -1 << false << left << 0 << -1 << false;
    QTest::newRow("episode 0, down: 1") << 0 << 0 << true << down << 0 << 1 << true;
    QTest::newRow("last episode, down: stays") << 0 << 1 << true << down << 0 << 1 << true;
    QTest::newRow("episode 1, up: 0") << 0 << 1 << true << up << 0 << 0 << true;
    QTest::newRow("episode 0, up: stays") << 0 << 0 << true << up << 0 << 0 << true;
    QTest::newRow("episode 1, tab: back to the season row")
        << 0 << 1 << true << tab << 0 << 1 << false;
    QTest::newRow("episode 1, right: season 2, no episode")
        << 0 << 1 << true << right << 1 << -1 << false;
    QTest::newRow("season 2, right: stays") << 1 << -1 << false << right << 1 << -1 << false;
    QTest::newRow("season 2, left: season 1") << 1 << -1 << false << left << 0 << -1 << false;
    QTest::newRow("season 2, episode 2, down: stays") << 1 << 2 << true << down << 1 << 2 << true;
}

void TestContentPages::seriesKeys() {
    QFETCH(int, season);
    QFETCH(int, episod);
    QFETCH(bool, onEpisods);
    QFETCH(int, key);
    QFETCH(int, toSeason);
    QFETCH(int, toEpisod);
    QFETCH(bool, toEpisods);
    auto page = openPage(ContentsType::series, show("50"));
    QTRY_VERIFY(!page->isLoading());
    // Seasons are titled by their number, so index 1 shows "Season 2"; on opening season 1's two
    // episodes are shown.
    QTRY_COMPARE(page->seasons().size(), 2);
    QCOMPARE(page->seasons()[1].toMap().value("title").toString(), QString("Season 2"));
    QCOMPARE(page->shownEpisods().size(), size_t(2));
    if (season != 0) {
        page->selectSeason(season);
        QTRY_COMPARE(page->selectedSeason(), season);
    }
    if (episod >= 0) {
        page->selectEpisod(episod);
        QTRY_COMPARE(page->selectedEpisod(), episod);
    }
    QCOMPARE(page->isSeasonFocused(), !onEpisods);
    QSignalSpy scroll(page.get(), &ContentDetailScreenState::scrollRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    // Every key in the table is taken by the page; Enter on the season row selects nothing and
    // pushes nothing.
    QVERIFY(page->handleKeyboard(key, false));
    QTRY_COMPARE(page->selectedSeason(), toSeason);
    QTRY_COMPARE(page->selectedEpisod(), toEpisod);
    QCOMPARE(page->isSeasonFocused(), !toEpisods);
    QCOMPARE(pushed.count(), 0);
    // The episode list shows the selected season only; a new season starts at its top.
    const size_t expected = toSeason == 0 ? 2 : 3;
    QCOMPARE(page->shownEpisods().size(), expected);
    for (const EpisodPtr &e : page->shownEpisods())
        QCOMPARE(QString::fromUtf8(e->season()), QString::number(toSeason + 1));
    // Changing season scrolls the episode list back to index 0 with a duration of 300.
    if (toSeason != season) {
        QVERIFY(scroll.count() >= 1);
        QCOMPARE(scroll[0][0].toInt(), int(ContentDetailScreenState::EpisodList));
        QCOMPARE(scroll[0][1].toInt(), 0);
        QCOMPARE(scroll[0][2].toInt(), 300);
    }
}

// Season index 1, episode index 2 is "S2E3"; Enter opens it as an episode in the player.
void TestContentPages::episodOpensThePlayer() {
    auto page = openPage(ContentsType::series, show("50"));
    QTRY_COMPARE(page->seasons().size(), 2);
    page->selectSeason(1);
    QTRY_COMPARE(page->shownEpisods().size(), size_t(3));
    page->selectEpisod(2);
    QTRY_COMPARE(page->selectedEpisod(), 2);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    page->handleKeyboard(Qt::Key_Return, false);
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("PlayerScreen"));
    QCOMPARE(pushed[0][1].toMap().value("kind").toInt(), int(ContentsType::episod));
    const EpisodPtr played = pushed[0][1].toMap().value("record").value<EpisodPtr>();
    QVERIFY(played);
    QCOMPARE(QString::fromUtf8(played->title()), QString("S2E3"));
    // With the player on top, Enter and episode clicks are ignored, so the push count stays 1.
    page->handleKeyboard(Qt::Key_Return, false);
    page->onClickEpisod(0);
    QCOMPARE(pushed.count(), 1);
    Navigator::instance()->pop();
    // After the pop a click on episode 0 both plays it and selects it in the episode bloc.
    page->onClickEpisod(0); // a click plays that episode
    QCOMPARE(pushed.count(), 2);
    QCOMPARE(QString::fromUtf8(pushed[1][1].toMap().value("record").value<EpisodPtr>()->title()),
             QString("S2E1"));
    QTRY_COMPARE(m_episods->state().selectedEpisodIndex, 0);
}

// Only a series page clears the episode bloc when left: a movie page on top going back leaves it
// LOADED, and Escape on the series page resets it to INIT with no episodes and returns to Home.
void TestContentPages::leavingASeriesClearsTheEpisodes() {
    auto series = openPage(ContentsType::series, show("50"));
    QTRY_COMPARE(m_episods->state().status, EpisodsProcessStatus::LOADED);
    // A movie page leaves the episodes alone.
    Navigator::instance()->push("ContentDetailScreen");
    auto movie = openPage(ContentsType::movie, film("9", ""));
    movie->goBack();
    QTest::qWait(30);
    QCOMPARE(m_episods->state().status, EpisodsProcessStatus::LOADED);
    QCOMPARE(Navigator::instance()->depth(), 2);
    series->handleKeyboard(Qt::Key_Escape, false);
    QTRY_COMPARE(m_episods->state().status, EpisodsProcessStatus::INIT);
    QVERIFY(m_episods->state().episods->empty());
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

// The page for series 51 is left before its 300 ms reply, and series 50's page opened after it
// must keep two seasons once that late reply has come.
void TestContentPages::aLeftSeriesPageDropsItsLateReply() {
    // The slow series' page is left before its reply; the next series page must not show it.
    auto left = openPage(ContentsType::series, show("51"));
    left->goBack();
    Navigator::instance()->push("ContentDetailScreen");
    auto next = openPage(ContentsType::series, show("50"));
    QTRY_COMPARE(next->seasons().size(), 2);
    QTest::qWait(400); // past the slow reply
    QCOMPARE(next->seasons().size(), 2);
    QCOMPARE(m_episods->state().seasons->size(), size_t(2));

    // A series page opened while another's episodes are still in the state starts empty.
    auto slow = openPage(ContentsType::series, show("51"));
    // Series 51's page starts with no seasons although series 50's are still in the bloc, then
    // shows its own one season.
    QVERIFY(slow->seasons().isEmpty());
    QTRY_COMPARE(slow->seasons().size(), 1);
}

// R (or the remote's record key) keeps a copy of the movie, or of the episode in focus, in the
// recordings folder under its own name; the page says how far it got, and a done one is not
// fetched again.
void TestContentPages::recordKeyDownloadsTheMovieOrTheEpisode() {
    QTemporaryDir videos;
    RecordingBook *book = RecordingBook::instance();
    book->setFolder(videos.path());
    // The same 300000 bytes back both the movie file and episode 12's file, so the copied file's
    // size can be compared.
    const QByteArray bytes(300000, 'x');
    m_provider.setPath("/movie/user/pass/9.mkv", HttpReply::text(bytes));
    m_provider.setPath("/series/user/pass/12.mkv", HttpReply::text(bytes));
    // Counts the recordings whose channel id is the given item, such as "movie:9" or "episod:12".
    const auto downloadsOf = [book](const QString &item) {
        return std::count_if(book->list().begin(), book->list().end(),
                             [&](const recordings::Recording &r) { return r.channelId == item; });
    };

    auto movie = openPage(ContentsType::movie, film("9", ""));
    QCOMPARE(movie->downloadText(), QString());
    QVERIFY(movie->handleKeyboard(Qt::Key_R, false));
    // The page reports progress as text and ends with "Downloaded"; the copy runs over loopback
    // and may take a while.
    QTRY_COMPARE_WITH_TIMEOUT(movie->downloadText(), QString("Downloaded"), 30000);
    const recordings::Recording *film = book->findDownload("movie:9");
    QVERIFY(film);
    // The file is named from the record's title and extension, here Road.mkv in the recordings
    // folder.
    QCOMPARE(film->path, videos.filePath("Road.mkv"));
    QCOMPARE(QFileInfo(film->path).size(), bytes.size());
    // The remote's record key is taken too, but a finished download is not fetched again: still
    // one recording.
    QVERIFY(movie->handleKeyboard(Qt::Key_MediaRecord, false));
    QCOMPARE(downloadsOf("movie:9"), 1);

    auto series = openPage(ContentsType::series, show("50"));
    QTRY_COMPARE(series->shownEpisods().size(), size_t(2));
    // With the season row focused there is no episode in focus, so R is taken but starts nothing.
    QVERIFY(series->handleKeyboard(Qt::Key_R, false)); // the seasons have the focus
    QCOMPARE(downloadsOf("episod:12"), 0);
    series->selectEpisod(1);
    QTRY_COMPARE(series->selectedEpisod(), 1);
    QVERIFY(!series->isSeasonFocused());
    // Episode index 1 of season 1 is id 12, "S1E2"; only it gets a download status, episode 11
    // none.
    QVERIFY(series->handleKeyboard(Qt::Key_R, false));
    QTRY_COMPARE_WITH_TIMEOUT(series->episodDownloads().value("12").toString(),
                              QString("Downloaded"), 30000);
    // An episode's file is named from the series title and the episode title.
    QCOMPARE(book->findDownload("episod:12")->path, videos.filePath("Valley - S1E2.mkv"));
    QVERIFY(!series->episodDownloads().contains("11"));

    // The list is copied first because remove changes the list being walked.
    for (const recordings::Recording &r : std::vector(book->list()))
        book->remove(r.id);
}

// In M3U mode nothing is asked of the provider: a movie page is not loading even right after
// opening, and a series shows the seasons and episodes its record brings.
void TestContentPages::m3uFetchesNothing() {
    AppConfig::instance().isM3u = true;
    auto movie = openPage(ContentsType::movie, film("7", "550"));
    QVERIFY(!movie->isLoading());
    // An M3U series brings its episodes: the page puts them in the episodes state.
    ContentPtr series = show("m3u-1");
    auto seasons = std::make_unique<std::vector<SeasonPtr>>();
    seasons->push_back(record<SeasonModel>({{"season_number", "1"}, {"name", "Season 1"}}));
    auto episods = std::make_unique<std::vector<EpisodPtr>>();
    episods->push_back(record<EpisodModel>(
        {{"id", "e1"}, {"title", "Pilot"}, {"season", "1"}, {"series_id", "m3u-1"}}));
    series->seasons = std::move(seasons);
    series->episods = std::move(episods);
    // The record's own seasons and episodes are put into the episode bloc by the page, so the one
    // episode "Pilot" appears without a request.
    auto page = openPage(ContentsType::series, series);
    QVERIFY(!page->isLoading());
    QTRY_COMPARE(page->shownEpisods().size(), size_t(1));
    QCOMPARE(QString::fromUtf8(page->shownEpisods()[0]->title()), QString("Pilot"));
    // Gives any stray request time to arrive before the provider's log is checked.
    QTest::qWait(30);
    QVERIFY(m_provider.requests().isEmpty());
}

// Stars are the vote out of 10 halved: 8 gives 4.0, 7 gives 3.5, and "x" gives 0; fills are each
// of five stars' share, so 3.5 fills three whole stars and half of the fourth.
void TestContentPages::castMovies_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("stars");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qreal>>("fills");
    QTest::newRow("8 of 10: four stars") << 0 << 4.0 << "4.0" << QList<qreal>{1, 1, 1, 1, 0};
    QTest::newRow("7 of 10: three and a half")
        << 1 << 3.5 << "3.5" << QList<qreal>{1, 1, 1, 0.5, 0};
    QTest::newRow("not a number: none") << 2 << 0.0 << "0.0" << QList<qreal>{0, 0, 0, 0, 0};
}

void TestContentPages::castMovies() {
    QFETCH(int, position);
    QFETCH(double, stars);
    QFETCH(QString, text);
    QFETCH(QList<qreal>, fills);
    auto page = openCast("31");
    // The page is loading right after open and selects the first movie once the credits come.
    QVERIFY(page->isLoading());
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->movies().size(), 3);
    QCOMPARE(page->selectedIndex(), 0); // the first is shown on opening
    page->selectMovie(position);
    QCOMPARE(page->stars(), stars);
    QCOMPARE(page->starsText(), text);
    QList<qreal> shown;
    for (const QVariant &star : RatingStars::fills(page->stars(), 5))
        shown << star.toReal();
    QCOMPARE(shown, fills);
    // Only a movie with a key has a trailer.
    page->openTrailer();
    // Only movie 0 has a key, so only it opens a watch address, with its space encoded as %20.
    QCOMPARE(m_opened.size(), position == 0 ? 1 : 0);
    if (position == 0)
        QCOMPARE(m_opened[0].toString(QUrl::FullyEncoded),
                 QString("https://www.youtube.com/watch?v=k%201"));
    QCOMPARE(page->selectedMovie().value("key").toString().isEmpty(), position != 0);
}

// Left at index 0 and Right at the last movie stay put; Up, Down and Tab keep the selection too,
// yet each key asks for the focus, while a click selects without asking.
void TestContentPages::castMovieKeys() {
    auto page = openCast("31");
    QTRY_VERIFY(!page->isLoading());
    QSignalSpy focus(page.get(), &CastMoviesScreenState::focusRequested);
    page->handleKeyboard(Qt::Key_Left, false);
    QCOMPARE(page->selectedIndex(), 0);
    page->handleKeyboard(Qt::Key_Right, false);
    QCOMPARE(page->selectedIndex(), 1);
    QCOMPARE(page->selectedMovie().value("title").toString(), QString("Second"));
    QTRY_COMPARE(focus.count(), 1);
    QCOMPARE(focus[0][0].toInt(), 1);
    page->handleKeyboard(Qt::Key_Right, false);
    page->handleKeyboard(Qt::Key_Right, false);
    QCOMPARE(page->selectedIndex(), 2);
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Tab}) {
        page->handleKeyboard(key, false);
        QCOMPARE(page->selectedIndex(), 2);
    }
    // Every key's selection took the focus: 1, 2, then 2 again three times.
    QTRY_COMPARE(focus.count(), 5);
    // A click shows the movie without taking the keyboard focus.
    page->clickMovie(0);
    QCOMPARE(page->selectedIndex(), 0);
    QTest::qWait(100);
    QCOMPARE(focus.count(), 5);
}

// Enter on a movie puts its title in the second search and opens the search screen; while that
// screen is on top, Enter and findMovie push nothing more, and after the pop findMovie pushes
// again.
void TestContentPages::findMovieOpensTheSearch() {
    auto page = openCast("31");
    QTRY_VERIFY(!page->isLoading());
    page->selectMovie(1);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    page->handleKeyboard(Qt::Key_Return, false);
    QTRY_COMPARE(m_content->state().secondSearchTitle, QString("Second"));
    QTRY_COMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("SearchScreen"));
    QVERIFY(!page->handleKeyboard(Qt::Key_Return, false));
    page->findMovie();
    // Lets a refused search have time to push, so the unchanged count means it really did not.
    QTest::qWait(80);
    QCOMPARE(pushed.count(), 1);
    Navigator::instance()->pop();
    QVERIFY(page->canNavigate());
    page->findMovie();
    QTRY_COMPARE(pushed.count(), 2);
    Navigator::instance()->pop();
}

// With no movies nothing is selected (-1) and no key, Enter or trailer opens anything, but Escape
// is still taken and goes back to Home.
void TestContentPages::personWithoutMovies() {
    auto page = openCast("32");
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->movies().isEmpty());
    QCOMPARE(page->selectedIndex(), -1);
    QVERIFY(page->selectedMovie().isEmpty());
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Return})
        page->handleKeyboard(key, false);
    page->openTrailer();
    QTest::qWait(80);
    QCOMPARE(pushed.count(), 0);
    QCOMPARE(page->selectedIndex(), -1);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(page->handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

int main(int argc, char **argv) {
    // Only state objects are tested here, so a core application without a window system is enough.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestContentPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_pages.moc"
