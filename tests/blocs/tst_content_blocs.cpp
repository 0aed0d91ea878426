/*
 * Tests ContentBloc and EpisodsBloc end to end against a local Xtream-style HTTP peer serving
 * canned JSON and M3U replies. init() builds the chain: storage, then util and player
 * repositories, then a ContentRepository over an HttpClient with 2 s timeouts, then ContentBloc,
 * then an EpisodsBloc that also holds the content bloc. cleanup() tears this down in a fixed order
 * with pauses, so pending handlers and downloads end while what they use still exists. The tests
 * load catalogues, search, like, watch, clear history and select. They then check the published
 * status sequences, the records held in the state and the comma-separated strings written to
 * storage.
 */
#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "blocs/localization/language_strings.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/bloc_spy.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::BlocSpy;
using testsupport::HttpReply;
using testsupport::XtreamProviderPeer;
using S = ContentProcessStatus;
using E = EpisodsProcessStatus;

namespace {

// Record accessors return UTF-8 views that need not end in a zero byte, so the length is passed
// explicitly.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Record ids in list order, so a test checks both which records exist and where they sit.
template <class T> QStringList ids(const SharedList<T> &list) {
    QStringList out;
    for (const auto &record : *list)
        out << text(record->id());
    return out;
}

// The element type is taken from the state's status member, so one helper serves both ContentState
// and EpisodsState.
template <class State> auto statuses(const QList<State> &states) {
    QList<decltype(State().status)> out;
    for (const State &state : states)
        out << state.status;
    return out;
}

// Three movies, all in category "1", whose ids the loaded state must keep in this order.
const QByteArray kMovies = R"([{"stream_id":1,"name":"One","category_id":"1"},)"
                           R"({"stream_id":2,"name":"Two","category_id":"1"},)"
                           R"({"stream_id":3,"name":"Three","category_id":"1"}])";
// Only series 12 has a cover. episodsLoad expects that cover on seasons the series information
// does not describe.
const QByteArray kSeries = R"([{"series_id":12,"name":"Lost","category_id":"2","cover":"c.jpg"},)"
                           R"({"series_id":13,"name":"Other","category_id":"2"}])";
// No live-category action is registered, so a provider load ends with no channel categories.
const QByteArray kChannels =
    R"([{"stream_id":101,"name":"News"},{"stream_id":102,"name":"Sport"}])";

// Three "Shows" entries named with season and episode markers group into one series "Show" with
// three episodes over seasons 1 and 2. The "Live" entry becomes the only channel.
const QByteArray kM3u = "#EXTM3U\n"
                        "#EXTINF:-1 tvg-name=\"Show S01 E01\" group-title=\"Shows\",x\n"
                        "http://h/series/1.mp4\n"
                        "#EXTINF:-1 tvg-name=\"Show S01 E02\" group-title=\"Shows\",x\n"
                        "http://h/series/2.mp4\n"
                        "#EXTINF:-1 tvg-name=\"Show S02 E01\" group-title=\"Shows\",x\n"
                        "http://h/series/3.mp4\n"
                        "#EXTINF:-1 tvg-name=\"Radio\" group-title=\"Live\",x\n"
                        "http://h/live/4.ts\n";

// Series information with `episodes` as an object keyed "1", "2", "10" (in that order) and a
// season list that only knows season 2.
const QByteArray kSeriesInfoObject =
    R"({"seasons":[{"name":"Second","cover":"s2.jpg","season_number":2}],)"
    R"("info":{"name":"Lost"},"episodes":{)"
    R"("1":[{"id":"345","title":"","episode_num":4,"season":1,"container_extension":"mkv"},)"
    R"({"id":"346","title":"Pilot 2","season":1,"info":{"movie_image":"e.jpg","overview":"o"}}],)"
    R"("2":[{"id":"400","title":"Back","season":2}],)"
    R"("10":[{"id":"500","title":"Late","season":10}]}})";
// The same episodes as kSeriesInfoObject, given as a list of per-season arrays, so both shapes can
// be checked against one expectation.
const QByteArray kSeriesInfoLists =
    R"({"seasons":[{"name":"Second","cover":"s2.jpg","season_number":2}],)"
    R"("episodes":[)"
    R"([{"id":"345","title":"","episode_num":4,"season":1,"container_extension":"mkv"},)"
    R"({"id":"346","title":"Pilot 2","season":1,"info":{"movie_image":"e.jpg","overview":"o"}}],)"
    R"([{"id":"400","title":"Back","season":2}],)"
    R"([{"id":"500","title":"Late","season":10}]]})";

} // namespace

class TestContentBlocs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stateEquality();
    void loadFromProvider();
    void loadM3u();
    void newestLoadWins();
    void replyAfterPlaylistChangeStaysInItsBox_data();
    void replyAfterPlaylistChangeStaysInItsBox();
    void search_data();
    void search();
    void searchesInterleave();
    void fastTypingEndsOnTheLastText();
    void likedToggles();
    void watchedAndContinue();
    void clearHistory_data();
    void clearHistory();
    void selections();
    void programs();
    void m3uGuideAndCatchupThroughTheState();

    void episodsLoad_data();
    void episodsLoad();
    void episodsLoadFails();
    void episodsFromM3u();
    void firstEpisodeMarksSeries();
    void episodSelectionAndProgress();

private:
    // Loads from the configured provider and waits until the bloc reports LOADED.
    void loadCatalogue();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
    std::unique_ptr<UtilRepository> m_util;
    std::unique_ptr<PlayerRepository> m_player;
    std::unique_ptr<XtreamProviderPeer> m_provider;
    std::unique_ptr<ContentRepository> m_repo;
    std::unique_ptr<ContentBloc> m_content;
    std::unique_ptr<EpisodsBloc> m_episods;
};

// Each test starts with a fresh directory, core storage and a data store for playlist "p1".
void TestContentBlocs::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir->path();
    LanguageStrings::setData({});
    m_storage = std::make_unique<StorageRepository>();
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p1")));
    m_util = std::make_unique<UtilRepository>(*m_storage);
    m_player = std::make_unique<PlayerRepository>(*m_storage);

    m_provider = std::make_unique<XtreamProviderPeer>();
    QVERIFY(m_provider->listen());
    // Content loads with no M3U address go to this host with these credentials.
    config.providerHost = m_provider->baseUrl();
    config.providerUsername = "user";
    config.providerPassword = "pass";
    // Actions are matched on the request's action query value; setPath below serves whole files by
    // path.
    m_provider->setAction("get_vod_categories",
                          HttpReply::json(R"([{"category_id":1,"category_name":"Films"}])"));
    m_provider->setAction("get_series_categories",
                          HttpReply::json(R"([{"category_id":2,"category_name":"Shows"}])"));
    m_provider->setAction("get_vod_streams", HttpReply::json(kMovies));
    m_provider->setAction("get_series", HttpReply::json(kSeries));
    m_provider->setAction("get_live_streams", HttpReply::json(kChannels));
    m_provider->setPath("/list.m3u", HttpReply::text(kM3u));

    HttpOptions options;
    options.connectTimeout = 2s;
    options.idleTimeout = 2s;
    m_repo = std::make_unique<ContentRepository>(HttpClient(options), *m_storage, *m_util);
    m_content = std::make_unique<ContentBloc>(*m_repo, *m_player, *m_storage);
    // The episodes bloc gets the content bloc so episode actions can update series records and
    // publish through it.
    m_episods = std::make_unique<EpisodsBloc>(*m_util, *m_player, *m_storage, m_content.get());
}

void TestContentBlocs::cleanup() {
    // Episodes first, as that bloc holds a pointer to the content bloc.
    m_episods.reset();
    m_content.reset();
    QTest::qWait(20); // handlers still waiting end now
    // A download still on its way (a superseded load on a slow machine) ends with the provider,
    // and its coroutine finishes while the repository it runs in still exists.
    m_provider.reset();
    QTest::qWait(200);
    m_repo.reset();
    m_player.reset();
    m_util.reset();
    m_storage.reset();
}

void TestContentBlocs::loadCatalogue() {
    // A load with no M3U address asks the provider's actions.
    m_content->loadContents();
    QTRY_COMPARE(m_content->state().status, S::LOADED);
}

// Checks which ContentState fields count for equality, and therefore which changes the bloc
// publishes.
void TestContentBlocs::stateEquality() {
    const ContentState base = ContentState().copyWith(
        S::LOADED, {.movies = makeSharedList<ContentModel>(
                        {std::make_shared<ContentModel>(PackedText<ContentModel::kTextCount>())})});
    // Another list holding the same records is the same list.
    ContentState sameRecords = base.copyWith(S::LOADED, {.movies = makeSharedList(*base.movies)});
    QVERIFY(sameRecords == base);
    // An equal-looking record is another record.
    ContentState otherRecord = base.copyWith(
        S::LOADED, {.movies = makeSharedList<ContentModel>(
                        {std::make_shared<ContentModel>(PackedText<ContentModel::kTextCount>())})});
    QVERIFY(!(otherRecord == base));
    // The programmes and their selection take no part.
    QVERIFY(base.copyWith(S::LOADED, {.programs = makeSharedList<ProgramModel>(),
                                      .selectedProgramIndex = 3}) == base);
    // Selections and both search texts do count, so changing any of them is published.
    QVERIFY(!(base.copyWith(S::LOADED, {.selectedChannelIndex = 0}) == base));
    QVERIFY(!(base.copyWith(S::LOADED, {.searchTitle = "x"}) == base));
    QVERIFY(!(base.copyWith(S::LOADED, {.secondSearchTitle = "x"}) == base));
}

void TestContentBlocs::loadFromProvider() {
    // A search text and a channel selection are set before the load, so the test can see which of
    // them the load resets.
    m_content->searchTitle(true, "lo");
    m_content->selectChannel(false, 2);
    // The search result arrives a little later; waiting keeps those states out of the spy made
    // below.
    QTRY_COMPARE(m_content->state().searchTitle, QString("lo"));
    BlocSpy spy(*m_content);
    loadCatalogue();

    QCOMPARE(statuses(spy.states), (QList<S>{S::LOADING, S::LOADED}));
    const ContentState &loading = spy.states[0];
    QVERIFY(loading.movies->empty() && loading.channelCategories->empty());
    QCOMPARE(loading.searchTitle, QString());
    // The LOADING state has empty lists and no search text but keeps the channel selection.
    QCOMPARE(loading.selectedChannelIndex, 2); // selections are kept

    const ContentState &loaded = spy.states[1];
    // Each kind's categories start with three fixed entries before the provider's own; movies lead
    // with "continue-watching", series with "recent".
    QCOMPARE(ids(loaded.movieCategories),
             (QStringList{"continue-watching", "all", "favorites", "1"}));
    QCOMPARE(ids(loaded.seriesCategories), (QStringList{"recent", "all", "favorites", "2"}));
    QVERIFY(loaded.channelCategories->empty()); // the provider has none
    QCOMPARE(ids(loaded.movies), (QStringList{"1", "2", "3"}));
    QCOMPARE(ids(loaded.series), (QStringList{"12", "13"}));
    QCOMPARE(ids(loaded.channels), (QStringList{"101", "102"}));
}

void TestContentBlocs::loadM3u() {
    BlocSpy spy(*m_content);
    m_content->loadContents(m_provider->baseUrl() + "/list.m3u");
    QTRY_COMPARE(m_content->state().status, S::LOADED);
    QCOMPARE(statuses(spy.states), (QList<S>{S::LOADING, S::LOADED}));
    const ContentState &loaded = m_content->state();
    // The M3U gives one series; its episodes sit in the series record itself.
    QCOMPARE(ids(loaded.series), QStringList{"Show"});
    QCOMPARE(loaded.series->front()->episods->size(), 3u);
    // The test expects id "3" for the channel, the zero-based position of its entry in the list.
    // The single-entry list later expects "0".
    QCOMPARE(ids(loaded.channels), QStringList{"3"});
    QVERIFY(loaded.movies->empty() && loaded.movieCategories->empty());
    // Channel categories come from group titles after the same three fixed entries. "Shows" became
    // a series, and no movie entries exist.
    QCOMPARE(ids(loaded.channelCategories), (QStringList{"recent", "all", "favorites", "Live"}));
}

void TestContentBlocs::newestLoadWins() {
    // The provider answers slowly; an M3U playlist chosen meanwhile must not be replaced by it.
    m_provider->setAction("get_vod_categories", [] {
        HttpReply reply = HttpReply::json(R"([{"category_id":1,"category_name":"Films"}])");
        // 300 ms keeps the provider load running after the M3U load, started 50 ms later, has
        // finished.
        reply.delayMs = 300;
        return reply;
    }());
    BlocSpy spy(*m_content);
    m_content->loadContents();
    QTest::qWait(50);
    m_content->loadContents(m_provider->baseUrl() + "/list.m3u");
    QTRY_COMPARE(m_content->state().status, S::LOADED);
    // Longer than the delay, so a late publish by the superseded load would be caught.
    QTest::qWait(500); // the provider's load has finished by now
    // Only one LOADING and one LOADED appear: the provider load publishes nothing once it ends.
    QCOMPARE(statuses(spy.states), (QList<S>{S::LOADING, S::LOADED}));
    QCOMPARE(ids(m_content->state().series), QStringList{"Show"});
}

void TestContentBlocs::replyAfterPlaylistChangeStaysInItsBox_data() {
    QTest::addColumn<bool>("m3u");
    QTest::newRow("provider catalogues") << false;
    QTest::newRow("M3U lists") << true;
}

// The user picks another playlist while a large catalogue of the first still downloads: each
// box ends up with its own playlist's catalogue, and the first load asks for nothing more.
void TestContentBlocs::replyAfterPlaylistChangeStaysInItsBox() {
    QFETCH(bool, m3u);
    // The box of playlist "p1", kept to read later what the first load wrote there.
    Box *first = m_storage->dataBox();
    const auto slow = [](HttpReply reply) {
        // 1500 ms keeps the first load waiting on this reply while the playlist is switched.
        reply.delayMs = 1500;
        return reply;
    };
    const QByteArray firstList = "#EXTM3U\n#EXTINF:-1 tvg-name=\"First\",x\nhttp://h/live/1.ts\n";
    m_provider->setAction("get_vod_streams", slow(HttpReply::json(kMovies)));
    m_provider->setPath("/list.m3u", slow(HttpReply::text(firstList)));
    XtreamProviderPeer other;
    QVERIFY(other.listen());
    const QByteArray otherMovies = R"([{"stream_id":900,"name":"Other","category_id":"1"}])";
    const QByteArray otherList = "#EXTM3U\n#EXTINF:-1 tvg-name=\"Other\",x\nhttp://h/live/2.ts\n";
    other.setAction("get_vod_streams", HttpReply::json(otherMovies));
    other.setPath("/other.m3u", HttpReply::text(otherList));

    m_content->loadContents(m3u ? m_provider->baseUrl() + "/list.m3u" : QString());
    const QString slowRequest = m3u ? "/list.m3u" : "get_vod_streams";
    // Counts requests the first provider received, whether matched by path or by action name.
    const auto askedFirst = [&](const QString &what) {
        int count = 0;
        for (const testsupport::HttpRequest &request : m_provider->requests())
            count += request.path == what || request.queryValue("action") == what;
        return count;
    };
    // The switch must happen only once the slow request is on its way, so the reply really arrives
    // after it.
    QTRY_COMPARE(askedFirst(slowRequest), 1);

    // Another playlist: its box, its provider, its load, as the playlist client does it.
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p2")));
    Box *second = m_storage->dataBox();
    AppConfig::instance().providerHost = other.baseUrl();
    m_content->loadContents(m3u ? other.baseUrl() + "/other.m3u" : QString());
    QTRY_COMPARE(m_content->state().status, S::LOADED);
    // The key each kind of load stores its downloaded text under.
    const QString key = m3u ? "saved-m3u-data" : "saved-movies";
    QTRY_VERIFY(!second->bytes(key).isEmpty());

    // The first playlist's reply arrives later and goes into its own box.
    QTRY_VERIFY_WITH_TIMEOUT(!first->bytes(key).isEmpty(), 10000);
    QVERIFY2(first->bytes(key).contains(m3u ? "First" : "\"One\""), first->bytes(key).constData());
    QVERIFY2(second->bytes(key).contains("Other"), second->bytes(key).constData());
    QVERIFY(!second->bytes(key).contains(m3u ? "First" : "\"One\""));
    // The superseded load stopped: nothing after its slow request was asked of its provider,
    // and nothing of the first provider stands in the second box.
    QCOMPARE(askedFirst("get_series"), 0);
    QCOMPARE(askedFirst("get_live_streams"), 0);
    // "Lost" only occurs in the first provider's series list, so no key of the second box may
    // contain it.
    for (const QString &k : second->keys())
        QVERIFY2(!second->bytes(k).contains("Lost"), qPrintable(k));
    // What the screens show is the second playlist's catalogue.
    if (m3u)
        QCOMPARE(ids(m_content->state().channels), QStringList{"0"});
    else
        QCOMPARE(ids(m_content->state().movies), QStringList{"900"});
}

void TestContentBlocs::search_data() {
    QTest::addColumn<bool>("isPrimary");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("searchTitle");
    QTest::addColumn<QString>("secondSearchTitle");
    // The expected channel item and category index after the search, which the rows set to the
    // same value.
    QTest::addColumn<int>("selectedIndex"); // both selections afterwards

    QTest::newRow("primary") << true << false << "new"
                             << "second" << 1;
    QTest::newRow("second") << false << false << "first"
                            << "new" << 1;
    // Clearing the primary search drops both selections to -1; clearing the second search leaves
    // them at 1.
    QTest::newRow("clear primary resets selections") << true << true << ""
                                                     << "second" << -1;
    QTest::newRow("clear second keeps them") << false << true << "first"
                                             << "" << 1;
}

void TestContentBlocs::search() {
    QFETCH(bool, isPrimary);
    QFETCH(bool, clear);
    // Both texts are set and allowed to settle so each row changes exactly one of them.
    m_content->searchTitle(true, "first");
    QTRY_COMPARE(m_content->state().searchTitle, QString("first"));
    m_content->searchTitle(false, "second");
    QTRY_COMPARE(m_content->state().secondSearchTitle, QString("second"));
    m_content->selectChannel(true, 1);
    m_content->selectChannel(false, 1);

    BlocSpy spy(*m_content);
    if (clear)
        m_content->clearSearch(isPrimary);
    else
        m_content->searchTitle(isPrimary, "new");
    // SEARCH is published synchronously inside the call; SEARCHED follows after the short wait.
    QCOMPARE(statuses(spy.states), QList<S>{S::SEARCH}); // the result comes 10 ms later
    QTRY_COMPARE(spy.states.size(), 2);
    QCOMPARE(spy.states[1].status, S::SEARCHED);
    QTEST(spy.states[1].searchTitle, "searchTitle");
    QTEST(spy.states[1].secondSearchTitle, "secondSearchTitle");
    QTEST(spy.states[1].selectedChannelIndex, "selectedIndex");
    QTEST(spy.states[1].selectedChannelCategoryIndex, "selectedIndex");
}

// Two searches sent back to back both run to the end, so both results are published.
void TestContentBlocs::searchesInterleave() {
    BlocSpy spy(*m_content);
    m_content->searchTitle(true, "l");
    m_content->searchTitle(true, "lo");
    QTRY_COMPARE(m_content->state().searchTitle, QString("lo"));
    QTest::qWait(20);
    // The second SEARCH equals the first and is not published again.
    QCOMPARE(statuses(spy.states), (QList<S>{S::SEARCH, S::SEARCHED, S::SEARCHED}));
    // The first result carries "l": the later search did not cancel the earlier one.
    QCOMPARE(spy.states[1].searchTitle, QString("l"));
}

// Typing fast: whatever order the waits end in, the search text is the last one typed.
void TestContentBlocs::fastTypingEndsOnTheLastText() {
    const QString typed = QStringLiteral("evening news");
    for (qsizetype i = 1; i <= typed.size(); ++i) {
        m_content->searchTitle(false, typed.left(i));
        // i % 3 gives waits of 0, 1 and 2 ms, so results fall on different timer ticks.
        QTest::qWait(i % 3); // spread the waits across timer ticks
    }
    // Deletes back down to the empty text, so the last call sends "".
    for (qsizetype i = typed.size() - 1; i >= 0; --i)
        m_content->searchTitle(false, typed.left(i));
    QTRY_COMPARE(m_content->state().secondSearchTitle, QString());
    // A late result would show up after the wait and overwrite the empty text.
    QTest::qWait(30);
    QCOMPARE(m_content->state().secondSearchTitle, QString());
}

void TestContentBlocs::likedToggles() {
    // Favourites saved before the load mark movie "2", at index 1, as liked.
    m_storage->saveStringData("favorite-movies", "2,3");
    loadCatalogue();
    const ContentPtr two = m_content->state().movies->at(1);
    QVERIFY(two->liked);

    BlocSpy spy(*m_content);
    m_content->liked(ContentsType::movie, "2", false);
    QCOMPARE(statuses(spy.states), (QList<S>{S::LIKE, S::LIKED}));
    // The record is changed in place: the pointer read before the unlike now shows liked false.
    QVERIFY(!two->liked);
    // Removing "2" from "2,3" leaves "3".
    QCOMPARE(m_storage->getStringData("favorite-movies"), QString("3"));
    // The same records, in the same lists.
    QCOMPARE(m_content->state().movies->at(1), two);

    m_content->liked(ContentsType::channel, "102", true);
    QVERIFY(m_content->state().channels->at(1)->liked);
    QCOMPARE(m_storage->getStringData("favorite-channels"), QString("102"));

    // Kinds without a list in the state write the store and stop at LIKE.
    spy.states.clear();
    // Episode keys join the series and episode ids with "-". The state has no episode list, so
    // only the store changes.
    m_content->liked(ContentsType::episod, "12-345", true);
    QCOMPARE(statuses(spy.states), QList<S>{S::LIKE});
    QCOMPARE(m_storage->getStringData("favorite-episods"), QString("12-345"));
}

void TestContentBlocs::watchedAndContinue() {
    loadCatalogue();
    BlocSpy spy(*m_content);
    // Watching an episode through the content bloc stores it but leaves every series unwatched.
    m_content->watched(ContentsType::episod, "12-345");
    QCOMPARE(statuses(spy.states), (QList<S>{S::WATCH, S::WATCHED}));
    QCOMPARE(m_storage->getStringData("watched-episods"), QString("12-345"));
    for (const ContentPtr &series : *m_content->state().series)
        QVERIFY(!series->watched);

    m_content->watched(ContentsType::series, "13");
    m_content->watched(ContentsType::channel, "101");
    QVERIFY(m_content->state().series->at(1)->watched);
    QVERIFY(m_content->state().channels->at(0)->watched);

    // A second progress for the same movie replaces the first, so the store holds only "3-0.61".
    m_content->addToContinueMovies("3", 0.4);
    m_content->addToContinueMovies("3", 0.61);
    QCOMPARE(m_content->state().movies->at(2)->progress, 0.61);
    QCOMPARE(m_storage->getStringData("continue-watch-movies"), QString("3-0.61"));
    // The first six states come from the three watched() calls; each progress update then adds
    // WATCH and WATCHED.
    QCOMPARE(statuses(spy.states).mid(6), (QList<S>{S::WATCH, S::WATCHED, S::WATCH, S::WATCHED}));
}

void TestContentBlocs::clearHistory_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("key"); // the list of the kind and what stays of it
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("entriesKey"); // the second list touched, and what stays
    QTest::addColumn<QString>("entriesKept");

    // Clearing movies 1 and 3 leaves watched "2" and only movie 2's resume point "2-0.50".
    QTest::newRow("movies") << int(ContentsType::movie) << QStringList{"1", "3"} << "watched-movies"
                            << "2"
                            << "continue-watch-movies"
                            << "2-0.50";
    // Clearing series 12 leaves watched "13" and drops the episodes of 12, leaving "13-7".
    QTest::newRow("series") << int(ContentsType::series) << QStringList{"12"} << "watched-series"
                            << "13"
                            << "watched-episods"
                            << "13-7";
    // Clearing channels keeps the movies' resume points unchanged, in their stored order.
    QTest::newRow("channels") << int(ContentsType::channel) << QStringList{"101"}
                              << "watched-channels"
                              << "102"
                              << "continue-watch-movies"
                              << "1-0.20,3-0.30,2-0.50";
}

void TestContentBlocs::clearHistory() {
    QFETCH(int, kind);
    QFETCH(QStringList, ids);
    m_storage->saveStringData("watched-movies", "1,2,3");
    m_storage->saveStringData("continue-watch-movies", "1-0.20,3-0.30,2-0.50");
    m_storage->saveStringData("watched-series", "12,13");
    m_storage->saveStringData("watched-episods", "12-345,13-7,12-346");
    m_storage->saveStringData("watched-channels", "101,102");
    m_storage->saveStringData("favorite-movies", "1");
    // Episode resume points use "series:episode-progress", unlike the "id-progress" form for
    // movies.
    m_storage->saveStringData("continue-watch-episods", "12:345-0.50");
    loadCatalogue();
    QVERIFY(m_content->state().movies->at(0)->watched);
    // The stored resume point 0.20 for movie 1 reaches its record on load.
    QCOMPARE(m_content->state().movies->at(0)->progress, 0.2);

    BlocSpy spy(*m_content);
    m_content->clearLocalContent(nullptr, ContentsType(kind), ids);
    QCOMPARE(statuses(spy.states), (QList<S>{S::CLEAR, S::CLEARED}));
    QFETCH(QString, key);
    QFETCH(QString, entriesKey);
    QTEST(m_storage->getStringData(key), "kept");
    QTEST(m_storage->getStringData(entriesKey), "entriesKept");
    // Favourites and the episodes' resume points are not history of this kind.
    QCOMPARE(m_storage->getStringData("favorite-movies"), QString("1"));
    QCOMPARE(m_storage->getStringData("continue-watch-episods"), QString("12:345-0.50"));
    QVERIFY(m_content->state().movies->at(0)->liked);

    const ContentState &state = m_content->state();
    // Cleared records lose watched and any progress; the others stay watched. The requires-check
    // limits the progress assertion to record types that have the field.
    const auto check = [&](const auto &list) {
        for (const auto &record : *list) {
            const bool cleared = ids.contains(text(record->id()));
            QCOMPARE(record->watched, !cleared);
            if constexpr (requires { record->progress; })
                if (cleared)
                    QCOMPARE(record->progress, 0.0);
        }
    };
    if (ContentsType(kind) == ContentsType::movie)
        check(state.movies);
    else if (ContentsType(kind) == ContentsType::series)
        check(state.series);
    else
        check(state.channels);
    // Movie 2 is not cleared in any row, so its 0.5 remains.
    QCOMPARE(state.movies->at(1)->progress, 0.5);
}

void TestContentBlocs::selections() {
    BlocSpy spy(*m_content);
    m_content->selectChannel(true, 2);
    m_content->selectChannel(false, 5);
    // Repeating the current selection publishes nothing.
    m_content->selectChannel(false, 5); // the same: nothing
    m_content->selectChannel(true, 2);  // the same: nothing
    m_content->selectChannel(true, 3);  // another category resets the item
    QCOMPARE(statuses(spy.states),
             (QList<S>{S::SELECTED_CATEGORY, S::SELECTED_CONTENT, S::SELECTED_CATEGORY}));
    QCOMPARE(spy.states[1].selectedChannelIndex, 5);
    QCOMPARE(spy.states[2].selectedChannelCategoryIndex, 3);
    // A new category resets the item selection to -1.
    QCOMPARE(spy.states[2].selectedChannelIndex, -1);
}

void TestContentBlocs::programs() {
    BlocSpy spy(*m_content);
    m_content->selectProgram(2);
    QCOMPARE(m_content->state().selectedProgramIndex, 2);
    // A programme built from a map holding only a description is enough for identity checks.
    ProgramModel::Map map;
    map[ProgramModel::kDescription] = JsonValue::text("");
    const ProgramPtr program = ProgramModel::fromJson(map);
    m_content->updatePrograms({program});
    QCOMPARE(statuses(spy.states), (QList<S>{S::SELECT_PROGRAM, S::SELECTED_PROGRAM,
                                             S::UPDATE_PROGRAMS, S::UPDATED_PROGRAMS}));
    QVERIFY(m_content->state().programs);
    // programs holds an optional shared list, hence the double dereference.
    QCOMPARE((*m_content->state().programs)->front(), program);
    // Updating programmes resets the programme selection set before it to -1.
    QCOMPARE(m_content->state().selectedProgramIndex, -1);

    loadCatalogue();
    m_content->clearContents();
    // clearContents returns to INIT with empty lists, even after a full load.
    QCOMPARE(m_content->state().status, S::INIT);
    QVERIFY(m_content->state().movies->empty() && m_content->state().channels->empty());
}

// A public-style list with a guide address and catch-up: loaded through the content state, its
// channels have now-and-next from the guide, and a past programme put in the state plays from
// the channel's archive address, as the channels and catch-up screens use them.
void TestContentBlocs::m3uGuideAndCatchupThroughTheState() {
    AppConfig::instance().isM3u = true;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto at = [](qint64 t) {
        // XMLTV-style times: UTC digits plus a "+0000" offset.
        return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyyMMddHHmmss") + " +0000";
    };
    QByteArray guide = "<tv><channel id=\"news.uk\"><display-name>News</display-name></channel>";
    // Six half-hour programmes starting at now - 600 + k·1800. k = 0 runs from 10 minutes ago to
    // 20 minutes ahead, so it is current; negative k lie in the past.
    for (int k = -3; k < 3; ++k)
        guide += QString("<programme start=\"%1\" stop=\"%2\" channel=\"news.uk\">"
                         "<title>Bulletin %3</title></programme>")
                     .arg(at(now - 600 + k * 1800), at(now - 600 + (k + 1) * 1800))
                     .arg(k)
                     .toUtf8();
    guide += "</tv>";
    m_provider->setPath("/guide.xml", HttpReply::text(guide));
    m_provider->setPath(
        "/tv.m3u", HttpReply::text(QString("#EXTM3U x-tvg-url=\"%1/guide.xml\" catchup=\"shift\" "
                                           "catchup-days=\"2\"\n"
                                           "#EXTINF:-1 tvg-id=\"news.uk\" tvg-chno=\"5\" "
                                           "group-title=\"News\",News HD\n"
                                           "#EXTVLCOPT:http-user-agent=Box/1\n"
                                           "http://h/news/index.m3u8\n")
                                       .arg(m_provider->baseUrl())
                                       .toUtf8()));
    m_content->loadContents(m_provider->baseUrl() + "/tv.m3u");
    QTRY_COMPARE(m_content->state().status, S::LOADED);
    const ChannelPtr channel = m_content->state().channels->front();
    QCOMPARE(text(channel->title()), QString("News HD"));
    QVERIFY(channel->tvArchived);

    // The channels screen: its guide now and next.
    const catalogue::ProgramGuide guideNow =
        QCoro::waitFor(m_repo->getPrograms(text(channel->id())));
    QVERIFY(guideNow.currentProgram);
    // Titles in the programme guide are stored base64-encoded, so the test decodes before
    // comparing.
    QCOMPARE(QByteArray::fromBase64(QByteArray(guideNow.currentProgram->title().data(),
                                               qsizetype(guideNow.currentProgram->title().size()))),
             QByteArray("Bulletin 0"));
    // The catch-up screen: the whole guide into the state, a past programme selected.
    m_content->updatePrograms(guideNow.programs);
    m_content->selectProgram(1);
    QTRY_COMPARE(m_content->state().selectedProgramIndex, 1);
    const ProgramPtr past = (*m_content->state().programs)->at(1);
    // Programme 1 is in the past within the catch-up window and has an archive; the last one has
    // none.
    QVERIFY(past->hasArchive);
    QVERIFY(!(*m_content->state().programs)->back()->hasArchive);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const std::optional<QString> address = m_player->getProgramPlayUrl(*channel, *past);
    QVERIFY(address);
    // Shift catch-up appends the programme start as utc and the current time as lutc.
    const QString expected =
        QString("http://h/news/index.m3u8?utc=%1&lutc=").arg(text(past->startTimestamp()));
    QVERIFY2(address->startsWith(expected), qPrintable(*address));
    // lutc is read at call time, so it is at least the time taken just before the call.
    QVERIFY(address->mid(expected.size()).toLongLong() >= before);
}

void TestContentBlocs::episodsLoad_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::newRow("episodes by season key") << kSeriesInfoObject;
    QTest::newRow("episodes as lists") << kSeriesInfoLists;
}

void TestContentBlocs::episodsLoad() {
    QFETCH(QByteArray, info);
    m_storage->saveStringData("favorite-episods", "12-400");
    m_storage->saveStringData("watched-episods", "12-346");
    // Only the "12:" entry belongs to this series, so episode 345 gets 0.30, not 0.90.
    m_storage->saveStringData("continue-watch-episods", "9:345-0.90,12:345-0.30");
    loadCatalogue();
    const ContentPtr lost = m_content->state().series->front();

    BlocSpy spy(*m_episods);
    m_episods->loadEpisods(lost, info);
    QCOMPARE(statuses(spy.states), (QList<E>{E::LOADING, E::LOADED}));
    const EpisodsState &state = m_episods->state();
    QStringList seasons;
    for (const SeasonPtr &season : *state.seasons)
        seasons << text(season->title()) + "|" + text(season->seasonNumber()) + "|" +
                       text(season->cover());
    // Seasons 1 and 10 are missing from the season list, so they get "Season N" and the series
    // cover. They sort by number, 1, 2, 10.
    QCOMPARE(seasons, (QStringList{"Season 1|1|c.jpg", "Second|2|s2.jpg", "Season 10|10|c.jpg"}));
    QCOMPARE(ids(state.episods), (QStringList{"345", "346", "400", "500"}));
    const EpisodModel &first = *state.episods->at(0);
    // An empty title becomes the series name and episode number, "Lost" and 4.
    QCOMPARE(text(first.title()), QString("Lost-4"));
    QCOMPARE(text(first.extension()), QString("mkv"));
    QCOMPARE(text(first.seriesId()), QString("12"));
    QCOMPARE(first.progress, 0.3);
    QCOMPARE(text(state.episods->at(1)->icon()), QString("e.jpg"));
    QVERIFY(state.episods->at(1)->watched);
    QVERIFY(state.episods->at(2)->liked);
    // Without container_extension the extension defaults to "mp4".
    QCOMPARE(text(state.episods->at(2)->extension()), QString("mp4"));
}

void TestContentBlocs::episodsLoadFails() {
    loadCatalogue();
    const ContentPtr lost = m_content->state().series->front();
    // Empty bytes, an empty object and an array of a number each end in FAILED with no episodes.
    // clear() resets the bloc between tries.
    for (const QByteArray &info : {QByteArray(), QByteArray("{}"), QByteArray("[1]")}) {
        BlocSpy spy(*m_episods);
        m_episods->loadEpisods(lost, info);
        QCOMPARE(statuses(spy.states).last(), E::FAILED);
        QVERIFY(m_episods->state().episods->empty());
        m_episods->clear();
    }
}

void TestContentBlocs::episodsFromM3u() {
    AppConfig::instance().isM3u = true;
    m_content->loadContents(m_provider->baseUrl() + "/list.m3u");
    QTRY_COMPARE(m_content->state().status, S::LOADED);
    const ContentPtr show = m_content->state().series->front();
    // An unparsable favourites string must not stop an M3U series from loading.
    m_storage->saveStringData("favorite-episods", "garbage");
    m_episods->loadEpisods(show, {});
    QCOMPARE(m_episods->state().status, E::LOADED);
    QCOMPARE(m_episods->state().seasons->size(), 2u);
    // With no series information the bloc reuses the series record's episode records themselves.
    QCOMPARE(*m_episods->state().episods, *show->episods); // the same records
}

void TestContentBlocs::firstEpisodeMarksSeries() {
    loadCatalogue();
    const ContentPtr lost = m_content->state().series->front();
    m_episods->loadEpisods(lost, kSeriesInfoObject);
    BlocSpy contentSpy(*m_content);
    BlocSpy spy(*m_episods);

    // The first watched episode also marks the series watched and stores "12" under
    // watched-series.
    m_episods->watched(nullptr, "12-345");
    QCOMPARE(statuses(spy.states), (QList<E>{E::WATCH, E::WATCHED}));
    QVERIFY(m_episods->state().episods->at(0)->watched);
    QVERIFY(lost->watched);
    QCOMPARE(m_storage->getStringData("watched-series"), QString("12"));
    QCOMPARE(m_storage->getStringData("watched-episods"), QString("12-345"));
    // The series is already watched, so this call publishes nothing on the content bloc, which
    // keeps its two states.
    m_episods->watched(nullptr, "12-346"); // the series is known watched now
    QCOMPARE(statuses(contentSpy.states), (QList<S>{S::WATCH, S::WATCHED}));
    // The newest watched episode is stored first.
    QCOMPARE(m_storage->getStringData("watched-episods"), QString("12-346,12-345"));

    // Liking: the first favourite episode likes the series, a second one does not.
    contentSpy.states.clear();
    m_episods->liked(nullptr, "12-400", true);
    QVERIFY(lost->liked);
    QCOMPARE(m_storage->getStringData("favorite-series"), QString("12"));
    m_storage->saveStringData("favorite-series", ""); // the user unliked the series
    // Liking a second episode does not like the series again: favorite-series stays empty although
    // the content bloc publishes LIKE and LIKED.
    m_episods->liked(nullptr, "12-500", true);        // another episode is still a favourite
    QCOMPARE(statuses(contentSpy.states), (QList<S>{S::LIKE, S::LIKED}));
    QCOMPARE(m_storage->getStringData("favorite-series"), QString());
    QVERIFY(m_episods->state().episods->at(3)->liked);
    // Unliking never touches the series.
    m_episods->liked(nullptr, "12-400", false);
    QVERIFY(!m_episods->state().episods->at(2)->liked);
    QCOMPARE(contentSpy.states.size(), 2);
}

void TestContentBlocs::episodSelectionAndProgress() {
    loadCatalogue();
    m_episods->loadEpisods(m_content->state().series->front(), kSeriesInfoObject);
    BlocSpy spy(*m_episods);
    // Season 0 is already selected, so only the episode move publishes; the season state arrives
    // after a short wait.
    m_episods->selectEpisod(true, 0); // already selected: nothing
    m_episods->selectEpisod(false, 2);
    QCOMPARE(statuses(spy.states), QList<E>{E::SELECTED_EPISOD});
    QTRY_COMPARE(spy.states.size(), 2);
    QCOMPARE(spy.states[1].status, E::SELECTED_SEASON);
    QCOMPARE(m_episods->state().selectedEpisodIndex, 2);
    m_episods->selectEpisod(true, 1);
    // A new season resets the episode selection to -1.
    QTRY_COMPARE(m_episods->state().selectedSeasonIndex, 1);
    QCOMPARE(m_episods->state().selectedEpisodIndex, -1);
    // Two quick moves: the second one holds.
    m_episods->selectEpisod(false, 1);
    m_episods->selectEpisod(false, 3);
    QTRY_COMPARE(m_episods->state().selectedEpisodIndex, 3);
    QTest::qWait(30);
    QCOMPARE(m_episods->state().selectedEpisodIndex, 3);

    // "series:episode" selects the record to update; its progress is stored in the same form.
    m_episods->addToContinueEpisods("12:345", 0.25);
    QCOMPARE(m_episods->state().episods->at(0)->progress, 0.25);
    QCOMPARE(m_storage->getStringData("continue-watch-episods"), QString("12:345-0.25"));
    QCOMPARE(m_episods->state().status, E::WATCHED);

    m_episods->searchTitle("pi");
    QCOMPARE(m_episods->state().searchTitle, QString("pi"));
    // clear() returns to INIT with no seasons, no search text and season 0 selected.
    m_episods->clear();
    QCOMPARE(m_episods->state().status, E::INIT);
    QVERIFY(m_episods->state().seasons->empty());
    QCOMPARE(m_episods->state().searchTitle, QString());
    QCOMPARE(m_episods->state().selectedSeasonIndex, 0);
}

int main(int argc, char **argv) {
    // The application object provides the event loop that the HTTP peer, timers and QTRY polling
    // depend on.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestContentBlocs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_blocs.moc"
