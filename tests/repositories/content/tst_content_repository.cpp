/*
 * Exercises ContentRepository against a local XtreamProviderPeer and a temporary storage
 * directory, checking when the six catalogues, an M3U list, its guides, programme listings,
 * details and cast lists are fetched, cached, kept or refreshed. Before each test, init() resets
 * AppConfig, opens fresh core and playlist storage, and starts the peer answering each catalogue
 * action with one record titled "Fresh". It then builds the repository over one HttpClient. Tests
 * seed the box with fillCache() or saved dates, change the peer's replies, and run load() or
 * parseM3U(). They then compare the titles returned, the requests the peer saw and what storage
 * holds. load() follows a content load: beginLoad(), the six getters in a fixed order, then
 * endLoad(), whose LoadReport is kept in m_report.
 */
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/player/server_zones.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/history_entry.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;
using testsupport::XtreamProviderPeer;

// Registers HttpReply with Qt's metatype system so it can be a QTest data column and be read back
// with QFETCH in the data-driven tests.
Q_DECLARE_METATYPE(HttpReply)

namespace {

// Model accessors return UTF-8 views; this copies one into a QString so QCOMPARE can print both
// sides. It sizes the copy by the view, since a view need not end in a null byte.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The six catalogues in load order: cache key, provider action, and a reply whose one record is
// titled `title`.
struct Catalogue {
    // Storage key under which the repository keeps this catalogue's raw reply; tests read it back
    // to see whether a refresh replaced it.
    const char *key;
    // Value of the action query parameter the peer dispatches on; requestsFor() counts requests by
    // it.
    const char *action;
    // JSON template with one record whose name is %1; the channel category id is a number while
    // the other two are strings, and the tests expect both forms to load.
    const char *reply;
};
// Order matters: it matches load() and Loaded::titles(), so index i in a test's expected list and
// kCatalogues[i] name the same catalogue.
const Catalogue kCatalogues[] = {
    {"saved-movie-categories", "get_vod_categories",
     R"([{"category_id":"1","category_name":"%1"}])"},
    {"saved-series-categories", "get_series_categories",
     R"([{"category_id":"2","category_name":"%1"}])"},
    {"saved-channel-categories", "get_live_categories",
     R"([{"category_id":3,"category_name":"%1"}])"},
    {"saved-movies", "get_vod_streams", R"([{"stream_id":11,"name":"%1","category_id":"1"}])"},
    {"saved-series", "get_series", R"([{"series_id":12,"name":"%1","category_id":"2"}])"},
    {"saved-channels", "get_live_streams", R"([{"stream_id":13,"name":"%1","category_id":"3"}])"},
};

// Fills the template's %1, e.g. movie categories with "Cached" become
// [{"category_id":"1","category_name":"Cached"}]. The same bytes serve as peer reply and as seeded
// cache, so byte comparisons with storage tell which one was kept.
QByteArray replyTitled(const Catalogue &c, const QString &title) {
    return QString::fromLatin1(c.reply).arg(title).toUtf8();
}

// What one load gave: per catalogue the title of its first own record ("" when empty).
struct Loaded {
    // Category lists exactly as getCategories() returned them, virtual categories first.
    std::vector<CategoryPtr> movieCategories, seriesCategories, channelCategories;
    std::vector<ContentPtr> movies, series;
    std::vector<ChannelPtr> channels;

    // Gives six titles in kCatalogues order, so one QStringList comparison covers a whole load; an
    // empty QString marks a catalogue that gave no record of its own.
    QStringList titles() const {
        // Category lists lead with the three virtual categories.
        const auto category = [](const std::vector<CategoryPtr> &list) {
            // Index 3 is the first provider category after the three virtual ones, so a list of
            // four gives the title of its fourth entry and a list of three or fewer gives "".
            return list.size() > 3 ? text(list[3]->title()) : QString();
        };
        // Generic lambda so the same check serves the content and the channel vectors.
        const auto first = [](const auto &list) {
            return list.empty() ? QString() : text(list.front()->title());
        };
        return {category(movieCategories),
                category(seriesCategories),
                category(channelCategories),
                first(movies),
                first(series),
                first(channels)};
    }
};

// An XMLTV guide around `now`: channel "one" (by id) and "Two" (by display name), six hourly
// programmes each, the third on air; times written at UTC+02:00.
QByteArray guideXml(qint64 now, const QString &prefix = "Show") {
    // Channel "one" can be matched by its id, while "t2" is reachable only through its display
    // name "Two"; the M3U guide test relies on both ways of matching.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"one\"><display-name>First"
                     "</display-name></channel>\n<channel id=\"t2\"><display-name>Two"
                     "</display-name></channel>\n";
    // Writes a UTC second count as local time two hours ahead with an explicit +0200 suffix, so a
    // reader honouring the offset gets the same instant back; 10:00 UTC is written 100000 +0200 at
    // the hour's place.
    const auto at = [](qint64 utc) {
        return QDateTime::fromSecsSinceEpoch(utc + 7200, Qt::UTC).toString("yyyyMMddHHmmss") +
               " +0200";
    };
    for (const char *channel : {"one", "t2"})
        for (int k = -2; k < 4; ++k) {
            // k runs from -2 to 3, and programme k covers now-1800+3600k up to one hour later. So
            // k=0 runs from half an hour ago to half an hour ahead and is on air, two lie in the
            // past and three in the future.
            const qint64 start = now - 1800 + k * 3600;
            // The four-argument arg() fills %1 to %4, then arg(k) fills %5, so titles read like
            // "Show one 0" or "Other t2 -1".
            xml += QString("<programme start=\"%1\" stop=\"%2\" channel=\"%3\"><title>%4 %3 %5"
                           "</title><desc>About</desc></programme>\n")
                       .arg(at(start), at(start + 3600), channel, prefix)
                       .arg(k)
                       .toUtf8();
        }
    return xml + "</tv>\n";
}

// Programme titles come back base64-encoded from the models, so they are decoded before being
// compared as text.
QString decoded(std::string_view base64) {
    return QString::fromUtf8(
        QByteArray::fromBase64(QByteArray(base64.data(), qsizetype(base64.size()))));
}

// Keeps list order, so a comparison checks both the titles and their sequence.
QStringList programTitles(const catalogue::ProgramGuide &guide) {
    QStringList out;
    for (const ProgramPtr &p : guide.programs)
        out << decoded(p->title());
    return out;
}

// Formats a time `hours` before now to the hour in the local zone, the form tests expect in
// "saved-content-update-date"; hoursAgo(0) means a date renewed by the load just run.
QString hoursAgo(int hours) {
    return QDateTime::currentDateTime().addSecs(-3600 * qint64(hours)).toString("yyyy-MM-dd HH");
}

} // namespace

// Each private slot is one Qt Test case; a _data slot supplies rows to the slot of the same name,
// and init()/cleanup() run before and after each test.
class TestContentRepository : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstLoadFetchesAndCachesEverything();
    void refreshPeriod_data();
    void refreshPeriod();
    void failedRefreshKeepsCache_data();
    void failedRefreshKeepsCache();
    void oneFailedCatalogueKeepsTheDate_data();
    void oneFailedCatalogueKeepsTheDate();
    void emptiedCacheRenewsTheDateWhenAllAreFetched_data();
    void emptiedCacheRenewsTheDateWhenAllAreFetched();
    void emptyReplyWithoutCache();
    void damagedCacheIsFetchedAgain();
    void clearedCacheIsFetched();
    void badRecordsAreSkipped();
    void historyMarksRecords();
    void m3uFetchedAndCached();
    void m3uRefreshFailureKeepsCache();
    void m3uReplyWithoutEntriesKeepsCache_data();
    void m3uReplyWithoutEntriesKeepsCache();
    void m3uMarksOfIdsWithCommas();
    void m3uGuideFromTheList();
    void m3uGuideRefreshFailureKeepsStored_data();
    void m3uGuideRefreshFailureKeepsStored();
    void m3uListWithoutGuide();
    void m3uXtreamCatchUpInTheServersClock();
    void guide();
    void details();
    void castsFromMovieDatabase();

private:
    // Runs one full load, returns what the getters gave and stores the report in m_report.
    Loaded load();
    // Counts requests the peer received with the given action value over the whole test so far,
    // not just the last load.
    int requestsFor(const QString &action) const;
    // Sums the six catalogue actions only; detail, guide and path requests are not counted.
    int catalogueRequests() const;
    // Seeds every catalogue key with its reply titled `title`, as if an earlier load had stored
    // it.
    void fillCache(const QString &title);

    // Fresh data directory per test; replacing it at the next init() drops the previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
    std::unique_ptr<UtilRepository> m_util;
    std::unique_ptr<XtreamProviderPeer> m_provider;
    // Built over references to m_storage and m_util, so it must go before them.
    std::unique_ptr<ContentRepository> m_repo;
    LoadReport m_report; // of the last load()
};

void TestContentRepository::init() {
    // Each test gets its own directory, so no cache or date carries over between tests.
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig &config = AppConfig::instance();
    // AppConfig is one process-wide instance, so it is reset before this test's settings are
    // written into it.
    config.reset();
    config.localDataPath = m_dir->path();
    m_storage = std::make_unique<StorageRepository>();
    // Core storage and the data box "p1" must open before UtilRepository and ContentRepository use
    // them; a failed QVERIFY here stops the test.
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p1")));
    m_util = std::make_unique<UtilRepository>(*m_storage);

    m_provider = std::make_unique<XtreamProviderPeer>();
    QVERIFY(m_provider->listen());
    config.providerHost = m_provider->baseUrl();
    config.providerUsername = "user";
    config.providerPassword = "pass";
    // Every catalogue action answers "Fresh" unless a test replaces it, so that title marks data
    // fetched from the peer.
    for (const Catalogue &c : kCatalogues)
        m_provider->setAction(c.action, HttpReply::json(replyTitled(c, "Fresh")));

    // Timeouts for the one HttpClient the repository uses for all its requests, including those in
    // the hang-up rows.
    HttpOptions options;
    options.connectTimeout = 2s;
    options.idleTimeout = 500ms;
    m_repo = std::make_unique<ContentRepository>(HttpClient(options), *m_storage, *m_util);
}

// Destroys the repository first, since it holds references to the util and storage objects, and
// storage last because the others use it.
void TestContentRepository::cleanup() {
    m_repo.reset();
    m_provider.reset();
    m_util.reset();
    m_storage.reset();
}

// A load as the content state runs it: one decision, then the six catalogues in turn.
Loaded TestContentRepository::load() {
    // The session from beginLoad() must be handed back to endLoad(); the six getters between them
    // are awaited one at a time in kCatalogues order.
    const auto session = m_repo->beginLoad();
    Loaded l;
    l.movieCategories = QCoro::waitFor(m_repo->getCategories(ContentsType::movie));
    l.seriesCategories = QCoro::waitFor(m_repo->getCategories(ContentsType::series));
    l.channelCategories = QCoro::waitFor(m_repo->getCategories(ContentsType::channel));
    l.movies = QCoro::waitFor(m_repo->getContents(ContentsType::movie));
    l.series = QCoro::waitFor(m_repo->getContents(ContentsType::series));
    l.channels = QCoro::waitFor(m_repo->getChannels());
    // The second argument says whether every catalogue came back without a record of its own,
    // computed from the same six titles the tests compare.
    m_report = m_repo->endLoad(session, l.titles() == QStringList(6, QString()));
    return l;
}

int TestContentRepository::requestsFor(const QString &action) const {
    int count = 0;
    // The bool comparison adds 0 or 1 per request.
    for (const HttpRequest &request : m_provider->requests())
        count += request.queryValue("action") == action;
    return count;
}

int TestContentRepository::catalogueRequests() const {
    int count = 0;
    for (const Catalogue &c : kCatalogues)
        count += requestsFor(c.action);
    return count;
}

void TestContentRepository::fillCache(const QString &title) {
    for (const Catalogue &c : kCatalogues)
        m_storage->saveStringBytes(c.key, replyTitled(c, title));
}

void TestContentRepository::firstLoadFetchesAndCachesEverything() {
    // Nothing is cached and no date is stored, so each catalogue is fetched once.
    const Loaded loaded = load();
    QCOMPARE(loaded.titles(), QStringList(6, "Fresh"));
    for (const Catalogue &c : kCatalogues) {
        QCOMPARE(requestsFor(c.action), 1);
        // The reply as received.
        QCOMPARE(m_storage->getStringBytes(c.key), replyTitled(c, "Fresh"));
    }
    // A full successful fetch stores the current hour as this playlist's update date.
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), hoursAgo(0));
    // Virtual categories lead each non-empty category list.
    QCOMPARE(loaded.movieCategories.size(), 4u);
    // Movie categories lead with "continue-watching" and series with "recent". Channel categories
    // hold "all" and "favorites" at 1 and 2, and the provider's numeric id 3 at index 3 as the
    // text "3".
    QCOMPARE(text(loaded.movieCategories[0]->id()), QString("continue-watching"));
    QCOMPARE(text(loaded.seriesCategories[0]->id()), QString("recent"));
    QCOMPARE(text(loaded.channelCategories[1]->id()), QString("all"));
    QCOMPARE(text(loaded.channelCategories[2]->id()), QString("favorites"));
    QCOMPARE(text(loaded.channelCategories[3]->id()), QString("3"));

    // Within the period the next load is served from the box alone.
    const Loaded again = load();
    QCOMPARE(again.titles(), QStringList(6, "Fresh"));
    // Still six in total: the second load added no requests.
    QCOMPARE(catalogueRequests(), 6);
}

void TestContentRepository::refreshPeriod_data() {
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("dataBoxDate"); // this playlist's refresh time
    QTest::addColumn<QString>("coreDate");    // the device-wide time of older versions
    QTest::addColumn<bool>("refreshed");      // all six catalogues fetched, else none

    // The rows treat the period as days: period 1 refreshes after 25 hours but not after 2 or 23,
    // and period 2 holds at 25 hours and refreshes at 49.
    QTest::newRow("period 1, 2 hours") << "1" << hoursAgo(2) << "" << false;
    QTest::newRow("empty period is 1") << "" << hoursAgo(23) << "" << false;
    QTest::newRow("period 1, 25 hours") << "1" << hoursAgo(25) << "" << true;
    // Period 0 refreshes even a date from the current hour.
    QTest::newRow("period 0 every load") << "0" << hoursAgo(0) << "" << true;
    QTest::newRow("period 2, 25 hours") << "2" << hoursAgo(25) << "" << false;
    QTest::newRow("period 2, 49 hours") << "2" << hoursAgo(49) << "" << true;
    QTest::newRow("unreadable period is 1") << "often" << hoursAgo(25) << "" << true;
    // With no date in the data box the core date decides instead.
    QTest::newRow("core time when the box has none") << "1"
                                                     << "" << hoursAgo(25) << true;
    QTest::newRow("recent core time") << "1"
                                      << "" << hoursAgo(1) << false;
    // Another playlist renewing the device-wide time does not hold this one back.
    QTest::newRow("own time wins") << "1" << hoursAgo(30) << hoursAgo(0) << true;
    QTest::newRow("own recent time wins") << "1" << hoursAgo(1) << hoursAgo(30) << false;
    QTest::newRow("unreadable time") << "1"
                                     << "yesterday"
                                     << "" << true;
}

void TestContentRepository::refreshPeriod() {
    QFETCH(QString, period);
    QFETCH(QString, dataBoxDate);
    QFETCH(QString, coreDate);
    QFETCH(bool, refreshed);
    // Period and core date go to core storage and the playlist date to the data box, so each row
    // can set them apart.
    m_storage->saveCoreData("content-update-period", period);
    m_storage->saveCoreData("saved-content-update-date", coreDate);
    m_storage->saveStringData("saved-content-update-date", dataBoxDate);
    fillCache("Cached");

    const Loaded loaded = load();
    // Refresh is all or nothing here: every title and cached reply is Fresh or every one is
    // Cached, with six requests or none.
    QCOMPARE(loaded.titles(), QStringList(6, refreshed ? "Fresh" : "Cached"));
    QCOMPARE(catalogueRequests(), refreshed ? 6 : 0);
    // A refresh writes the current hour; otherwise the box keeps exactly what the row stored, even
    // an unreadable value.
    QCOMPARE(m_storage->getStringData("saved-content-update-date"),
             refreshed ? hoursAgo(0) : dataBoxDate);
    for (const Catalogue &c : kCatalogues)
        QCOMPARE(m_storage->getStringBytes(c.key), replyTitled(c, refreshed ? "Fresh" : "Cached"));
    // The device-wide time is left to older versions.
    QCOMPARE(m_storage->getCoreData("saved-content-update-date"), coreDate);
}

// Each row is a reply that must not replace a cached catalogue: an error status, an empty array, a
// JSON object, non-JSON text, or a connection closed unanswered.
void TestContentRepository::failedRefreshKeepsCache_data() {
    QTest::addColumn<HttpReply>("reply");
    QTest::newRow("server error") << HttpReply::withStatus(500);
    QTest::newRow("empty list") << HttpReply::json("[]");
    QTest::newRow("not a list") << HttpReply::json(R"({"user_info":{"auth":0}})");
    QTest::newRow("not json") << HttpReply::text("<html>busy</html>");
    QTest::newRow("hang up") << HttpReply::hangUp();
}

void TestContentRepository::failedRefreshKeepsCache() {
    QFETCH(HttpReply, reply);
    // A date 25 hours old with no stored period makes a refresh due, so every catalogue is asked
    // for.
    m_storage->saveStringData("saved-content-update-date", hoursAgo(25));
    fillCache("Cached");
    // The override answers every request with the row's reply, whatever its action.
    m_provider->setOverride(reply);

    const Loaded loaded = load();
    QCOMPARE(loaded.titles(), QStringList(6, "Cached"));
    for (const Catalogue &c : kCatalogues) {
        QVERIFY(requestsFor(c.action) >= 1); // Qt sends a GET again once after a hang-up
        QCOMPARE(m_storage->getStringBytes(c.key), replyTitled(c, "Cached"));
    }
    // Not renewed: the next load tries again.
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), hoursAgo(25));
    // Dropping the override restores the Fresh actions from init(); since the date stayed old, the
    // next load refreshes all six.
    m_provider->setOverride(std::nullopt);
    QCOMPARE(load().titles(), QStringList(6, "Fresh"));
}

void TestContentRepository::oneFailedCatalogueKeepsTheDate_data() {
    QTest::addColumn<int>("failing"); // index into kCatalogues
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<int>("failure"); // LoadReport::Failure
    using F = LoadReport::Failure;
    // Four failure forms, each paired with the LoadReport::Failure the report should name.
    const QList<std::tuple<const char *, HttpReply, F>> forms{
        {"500", HttpReply::withStatus(500), F::errorStatus},
        {"not text", HttpReply::text(QByteArray("\x00\xff\xfe\x01binary", 10)), F::notAPlaylist},
        {"empty list", HttpReply::json("[]"), F::empty},
        {"object", HttpReply::json(R"({"error":"busy"})"), F::notAPlaylist},
    };
    // Every catalogue is crossed with every form, giving 24 rows named like "get_series 500".
    for (int i = 0; i < int(std::size(kCatalogues)); ++i)
        for (const auto &[name, reply, failure] : forms)
            QTest::addRow("%s %s", kCatalogues[i].action, name) << i << reply << int(failure);
}

// The date is renewed only by a load in which every catalogue was refreshed; a load in which
// one failed leaves it, so the next load tries again, and keeps showing the cached copy.
void TestContentRepository::oneFailedCatalogueKeepsTheDate() {
    QFETCH(int, failing);
    QFETCH(HttpReply, reply);
    QFETCH(int, failure);
    const QString expired = hoursAgo(25);
    m_storage->saveStringData("saved-content-update-date", expired);
    fillCache("Cached");
    // Only the failing catalogue's action is replaced; the other five still answer Fresh.
    m_provider->setAction(kCatalogues[failing].action, reply);

    QStringList expected(6, "Fresh");
    // Follows kCatalogues order, so failing=4 gives Fresh everywhere except the fifth entry, the
    // series list, which stays Cached.
    expected[failing] = "Cached";
    QCOMPARE(load().titles(), expected);
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), expired);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(m_storage->getStringBytes(kCatalogues[i].key),
                 replyTitled(kCatalogues[i], i == failing ? "Cached" : "Fresh"));
    // The report names the one failure's form, says a cached copy was shown, and gives that
    // cache's date.
    QCOMPARE(int(m_report.failure), failure);
    QVERIFY(m_report.cacheUsed);
    QCOMPARE(m_report.cacheDate, expired);

    // The provider recovers: the next load asks for everything again and renews the date.
    m_provider->setAction(kCatalogues[failing].action,
                          HttpReply::json(replyTitled(kCatalogues[failing], "Fresh")));
    // Clears the recorded requests so catalogueRequests() below counts only the second load.
    m_provider->server().clearRequests();
    QCOMPARE(load().titles(), QStringList(6, "Fresh"));
    QCOMPARE(catalogueRequests(), 6);
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), hoursAgo(0));
    QCOMPARE(m_report.failure, LoadReport::Failure::none);
    QVERIFY(!m_report.cacheUsed);
}

void TestContentRepository::emptiedCacheRenewsTheDateWhenAllAreFetched_data() {
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<bool>("renewed");
    QStringList all;
    for (const Catalogue &c : kCatalogues)
        all << c.key;
    QTest::newRow("all six, as the reload leaves them") << all << true;
    QTest::newRow("one") << QStringList{"saved-series"} << false;
}

// Within the period, catalogues without a cached copy are fetched; when that is all six the
// catalogue is as fresh as after a due refresh.
void TestContentRepository::emptiedCacheRenewsTheDateWhenAllAreFetched() {
    QFETCH(QStringList, emptied);
    QFETCH(bool, renewed);
    // A date five hours old is within the period, so only catalogues missing from the box are
    // asked for.
    const QString recent = hoursAgo(5);
    m_storage->saveStringData("saved-content-update-date", recent);
    fillCache("Cached");
    // An empty stored string stands for a catalogue without a cached copy.
    for (const QString &key : emptied)
        m_storage->saveStringData(key, "");

    const Loaded loaded = load();
    // One request per emptied key and none for the rest; the one-key row makes one request and
    // shows one Fresh title.
    QCOMPARE(catalogueRequests(), int(emptied.size()));
    QCOMPARE(loaded.titles().count("Fresh"), emptied.size());
    // The date is renewed only when the emptied keys cover all six catalogues.
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), renewed ? hoursAgo(0) : recent);
}

void TestContentRepository::emptyReplyWithoutCache() {
    for (const Catalogue &c : kCatalogues)
        m_provider->setAction(c.action, HttpReply::json("[]"));
    const Loaded loaded = load();
    QVERIFY(loaded.movieCategories.empty()); // no virtual categories either
    QVERIFY(loaded.channels.empty());
    // An empty reply is not written, leaving each key empty.
    for (const Catalogue &c : kCatalogues)
        QVERIFY(m_storage->getStringBytes(c.key).isEmpty());
    // Nothing cached, so the next load asks again.
    load();
    // Six requests per load over two loads: with nothing cached, the second load fetches
    // everything again.
    QCOMPARE(catalogueRequests(), 12);
}

void TestContentRepository::damagedCacheIsFetchedAgain() {
    // One hour old is within the period, so nothing would be fetched with a readable cache.
    m_storage->saveStringData("saved-content-update-date", hoursAgo(1));
    fillCache("Cached");
    // Cut-off JSON under saved-movies: that catalogue's cache cannot be read, so it alone is
    // fetched.
    m_storage->saveStringBytes("saved-movies", R"([{"stream_id":11,"name":"Cut)");
    const Loaded loaded = load();
    QCOMPARE(loaded.titles(),
             (QStringList{"Cached", "Cached", "Cached", "Fresh", "Cached", "Cached"}));
    QCOMPARE(catalogueRequests(), 1);
    // The fetched reply replaces the damaged bytes.
    QCOMPARE(m_storage->getStringBytes("saved-movies"), replyTitled(kCatalogues[3], "Fresh"));
}

void TestContentRepository::clearedCacheIsFetched() {
    // A date from this hour does not hold the load back once the cache is cleared.
    m_storage->saveStringData("saved-content-update-date", hoursAgo(0));
    fillCache("Cached");
    // An M3U cache entry is seeded too, to check clearLocalContentsData() removes it with the
    // catalogues.
    m_storage->saveStringData("saved-m3u-data", "\"#EXTM3U\"");
    m_repo->clearLocalContentsData();
    for (const Catalogue &c : kCatalogues)
        QCOMPARE(m_storage->getStringData(c.key), QString());
    QCOMPARE(m_storage->getStringData("saved-m3u-data"), QString());
    QCOMPARE(load().titles(), QStringList(6, "Fresh"));
    QCOMPARE(catalogueRequests(), 6);
}

void TestContentRepository::badRecordsAreSkipped() {
    // A number where a text must be (the icon) breaks only its own record.
    m_provider->setAction("get_live_streams",
                          HttpReply::json(R"([{"stream_id":1,"name":"One","stream_icon":7},)"
                                          R"({"stream_id":2,"name":"Two"},)"
                                          R"({"stream_id":3,"name":"Three","added":4}])"));
    // In the movies an array in the icon field breaks that record, so only B survives.
    m_provider->setAction("get_vod_streams",
                          HttpReply::json(R"([{"stream_id":1,"name":"A","stream_icon":[]},)"
                                          R"({"stream_id":2,"name":"B"}])"));
    const Loaded loaded = load();
    // Records one and three are dropped, the first for its numeric icon and the third for its
    // numeric added field, leaving Two.
    QCOMPARE(loaded.channels.size(), 1u);
    QCOMPARE(text(loaded.channels[0]->title()), QString("Two"));
    QCOMPARE(loaded.movies.size(), 1u);
    QCOMPARE(text(loaded.movies[0]->title()), QString("B"));
}

void TestContentRepository::historyMarksRecords() {
    // Movie 46 has no name; the test expects it shown as "Unknown".
    m_provider->setAction("get_vod_streams",
                          HttpReply::json(R"([{"stream_id":45,"name":"A"},{"stream_id":46}])"));
    m_provider->setAction("get_live_streams", HttpReply::json(R"([{"stream_id":17,"name":"L"}])"));
    // Marks are stored as id lists: channel 17 is a favourite, movie 46 watched.
    m_storage->saveStringData("favorite-channels", "17");
    m_storage->saveStringData("watched-movies", "46");
    // Entries are id-progress pairs. Id 9 has no record and 45 appears twice, and the test expects
    // the first pair, 0.45, to win over 0.90.
    m_storage->saveStringData("continue-watch-movies", "9-0.10,45-0.45,45-0.90");
    const Loaded loaded = load();
    QCOMPARE(loaded.movies[0]->progress, 0.45);
    QVERIFY(!loaded.movies[0]->watched);
    QVERIFY(loaded.movies[1]->watched);
    QCOMPARE(text(loaded.movies[1]->title()), QString("Unknown"));
    QVERIFY(loaded.channels[0]->liked);
}

void TestContentRepository::m3uFetchedAndCached() {
    // Line ends, quotes and backslashes must survive the cache.
    const QByteArray playlist =
        "#EXTM3U\r\n"
        "#EXTINF:-1 tvg-name=\"News \\1\" group-title=\"TV\" x=\"\\\"\",N\r\n"
        "http://h/live/1.ts\r\n"
        "#EXTINF:-1 tvg-name=\"Film\" group-title=\"Films\",Film\r\n"
        "http://h/movie/2.mkv\r\n";
    // The peer serves this list at a path rather than through an action query.
    m_provider->setPath("/list.m3u", HttpReply::text(playlist));
    const QString url = m_provider->baseUrl() + "/list.m3u";

    // No date is stored, so parseM3U() fetches; the live entry becomes a channel and the movie
    // entry a movie.
    const M3uCatalogue fetched = QCoro::waitFor(m_repo->parseM3U(url));
    QCOMPARE(fetched.channels.size(), 1u);
    QCOMPARE(text(fetched.channels[0]->title()), QString("News \\1"));
    QCOMPARE(text(fetched.channels[0]->m3uUrl()), QString("http://h/live/1.ts"));
    QCOMPARE(fetched.movies.size(), 1u);
    // Three virtual categories plus the group "Films" give four.
    QCOMPARE(fetched.movieCategories.size(), 4u);

    // Cached as a JSON text literal of the text as received.
    const QByteArray literal = m_storage->getStringBytes("saved-m3u-data");
    // The escaped CR LF shows the text was stored as a JSON string literal.
    QVERIFY(literal.startsWith("\"#EXTM3U\\r\\n#EXTINF"));
    // QJsonDocument parses only an object or array at top level, so the literal is wrapped in
    // brackets and read back as the one element.
    const QJsonArray decoded = QJsonDocument::fromJson("[" + literal + "]").array();
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(decoded[0].toString().toUtf8(), playlist);
    // Fetching the list renews the same update date the catalogues use.
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), hoursAgo(0));

    // The next load reads the cache.
    m_provider->setPath("/list.m3u", HttpReply::withStatus(404));
    // A new session within the period reads the box; a fetch would hit the 404 and raise the
    // request count above one.
    m_repo->beginLoad();
    const M3uCatalogue cached = QCoro::waitFor(m_repo->parseM3U(url));
    QCOMPARE(m_provider->requests().size(), 1);
    QCOMPARE(cached.channels.size(), 1u);
    QCOMPARE(text(cached.channels[0]->title()), QString("News \\1"));
    QCOMPARE(text(cached.movies[0]->m3uUrl()), QString("http://h/movie/2.mkv"));
}

void TestContentRepository::m3uRefreshFailureKeepsCache() {
    const QString url = m_provider->baseUrl() + "/list.m3u";
    // Thirty hours old, so the refresh is due and goes to the server.
    m_storage->saveStringData("saved-content-update-date", hoursAgo(30));
    // Cached as a JSON string literal, the form parseM3U() itself stores.
    m_storage->saveStringData(
        "saved-m3u-data",
        R"("#EXTM3U\n#EXTINF:-1 tvg-name=\"Kept\" group-title=\"TV\",x\nhttp://h/live/9.ts\n")");
    m_provider->setPath("/list.m3u", HttpReply::withStatus(503));
    M3uCatalogue kept = QCoro::waitFor(m_repo->parseM3U(url));
    // The one request got 503, and the cached list was parsed instead.
    QCOMPARE(m_provider->requests().size(), 1);
    QCOMPARE(kept.channels.size(), 1u);
    QCOMPARE(text(kept.channels[0]->title()), QString("Kept"));

    // An empty reply counts as a failure too; no cache and a failure is the empty result.
    m_provider->setPath("/list.m3u", HttpReply::text(""));
    // With the date still old a new session fetches again; the empty body fails and the cached
    // channel is shown.
    m_repo->beginLoad();
    kept = QCoro::waitFor(m_repo->parseM3U(url));
    QCOMPARE(kept.channels.size(), 1u);
    // Once the cache is gone a failed fetch has nothing to fall back on.
    m_repo->clearLocalContentsData();
    QVERIFY(QCoro::waitFor(m_repo->parseM3U(url)).channels.empty());
}

void TestContentRepository::m3uReplyWithoutEntriesKeepsCache_data() {
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<int>("failure"); // LoadReport::Failure
    using F = LoadReport::Failure;
    // Rows reach each failure kind: a page or empty body that is no playlist, a header alone or an
    // entry without URL that yields no entry, and an error status.
    QTest::newRow("account expired page")
        << HttpReply::text("<html><body>Your account has expired</body></html>")
        << int(F::notAPlaylist);
    QTest::newRow("empty body") << HttpReply::text("") << int(F::notAPlaylist);
    QTest::newRow("header only") << HttpReply::text("#EXTM3U\n") << int(F::empty);
    QTest::newRow("an entry without its address")
        << HttpReply::text("#EXTM3U\n#EXTINF:-1,News\n") << int(F::empty);
    QTest::newRow("error status") << HttpReply::withStatus(502) << int(F::errorStatus);
}

// A refresh whose reply yields no entry at all keeps the cached list and the date.
void TestContentRepository::m3uReplyWithoutEntriesKeepsCache() {
    QFETCH(HttpReply, reply);
    QFETCH(int, failure);
    const QString url = m_provider->baseUrl() + "/list.m3u";
    const QString expired = hoursAgo(30);
    // The cached list with one channel named Kept, in the stored JSON-string form.
    const QByteArray cached =
        R"("#EXTM3U\n#EXTINF:-1 tvg-name=\"Kept\" group-title=\"TV\",x\nhttp://h/live/9.ts\n")";
    m_storage->saveStringData("saved-content-update-date", expired);
    m_storage->saveStringBytes("saved-m3u-data", cached);
    m_provider->setPath("/list.m3u", reply);

    const auto session = m_repo->beginLoad();
    const M3uCatalogue kept = QCoro::waitFor(m_repo->parseM3U(url));
    // The refresh reached the server once before the cache was used.
    QCOMPARE(m_provider->requests().size(), 1);
    QCOMPARE(kept.channels.size(), 1u);
    QCOMPARE(text(kept.channels[0]->title()), QString("Kept"));
    QCOMPARE(m_storage->getStringBytes("saved-m3u-data"), cached);
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), expired);
    // Ending the session yields this parse's report, naming the row's failure kind and that the
    // cache was used.
    const LoadReport report = m_repo->endLoad(session, false);
    QCOMPARE(int(report.failure), failure);
    QVERIFY(report.cacheUsed);

    // A good list afterwards replaces it and renews the date.
    m_provider->setPath("/list.m3u", HttpReply::text("#EXTM3U\n#EXTINF:-1 tvg-name=\"New\",x\n"
                                                     "http://h/live/1.ts\n"));
    // The date is still old, so the next session fetches again and the good list replaces the
    // cached one.
    m_repo->beginLoad();
    QCOMPARE(text(QCoro::waitFor(m_repo->parseM3U(url)).channels[0]->title()), QString("New"));
    QCOMPARE(m_storage->getStringData("saved-content-update-date"), hoursAgo(0));
}

void TestContentRepository::m3uMarksOfIdsWithCommas() {
    // The series id is the name before its season mark without spaces: "Law,Order".
    m_provider->setPath("/list.m3u",
                        HttpReply::text("#EXTM3U\n"
                                        "#EXTINF:-1 tvg-name=\"Law, Order S01 E01\",x\n"
                                        "http://h/series/1.mp4\n"));
    const QString url = m_provider->baseUrl() + "/list.m3u";
    // Built over the same storage, so the marks it records are there when parseM3U() reads them.
    PlayerRepository player(*m_storage);
    QVERIFY(player.liked(ContentsType::series, "Law,Order"));
    QVERIFY(player.watched(ContentsType::episod, history::episodEntry("Law,Order", "0")));

    // The marks are read back at the next start.
    const M3uCatalogue catalogue = QCoro::waitFor(m_repo->parseM3U(url));
    QCOMPARE(catalogue.series.size(), 1u);
    QCOMPARE(text(catalogue.series[0]->id()), QString("Law,Order"));
    QVERIFY(catalogue.series[0]->liked);
    // The parsed series is liked and its first episode watched, so the id built from "Law, Order"
    // matches the stored marks.
    QVERIFY(catalogue.series[0]->episods->front()->watched);
}

// A public-style list naming two guides, one gzip file and one sent compressed: the guide is
// read, kept in the box in its compact form and answers for the list's channels.
void TestContentRepository::m3uGuideFromTheList() {
    AppConfig::instance().isM3u = true;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString base = m_provider->baseUrl();
    // The first guide is a gzip file by content type; the second is plain XML sent with gzip
    // transfer compression and its own titles.
    HttpReply gzipFile = HttpReply::text(testsupport::gzip(guideXml(now)));
    gzipFile.contentType = "application/gzip";
    m_provider->setPath("/epg/one.xml.gz", gzipFile);
    HttpReply compressed = HttpReply::text(guideXml(now, "Other"));
    compressed.contentType = "application/xml";
    compressed.gzip = true;
    m_provider->setPath("/epg/two.xml", compressed);
    // url-tvg and x-tvg-url name the two guides. Channel One has tvg-id "one" and shift catch-up,
    // Two has only its name, and Three matches no guide channel.
    const QByteArray playlist = QString("#EXTM3U url-tvg=\"%1/epg/one.xml.gz\" "
                                        "x-tvg-url=\"%1/epg/two.xml\"\n"
                                        "#EXTINF:-1 tvg-id=\"one\" catchup=\"shift\",Channel One\n"
                                        "http://h/live/1.m3u8\n"
                                        "#EXTINF:-1,Two\nhttp://h/live/2.m3u8\n"
                                        "#EXTINF:-1,Three\nhttp://h/live/3.m3u8\n")
                                    .arg(base)
                                    .toUtf8();
    m_provider->setPath("/list.m3u", HttpReply::text(playlist));

    const M3uCatalogue list = QCoro::waitFor(m_repo->parseM3U(base + "/list.m3u"));
    QCOMPARE(list.channels.size(), 3u);
    // getPrograms takes the channel's index in the list as text; "0" is Channel One.
    const catalogue::ProgramGuide one = QCoro::waitFor(m_repo->getPrograms("0"));
    QCOMPARE(programTitles(one), QStringList({"Show one -2", "Show one -1", "Show one 0",
                                              "Show one 1", "Show one 2", "Show one 3"}));
    QVERIFY(one.currentProgram);
    QCOMPARE(decoded(one.currentProgram->title()), QString("Show one 0"));
    // The programme on air is k=0, which started at now - 1800.
    QCOMPARE(text(one.currentProgram->startTimestamp()), QString::number(now - 1800));
    // Catch-up: the past and the programme on air can be replayed, the future not.
    QCOMPARE((QList<bool>{one.programs[1]->hasArchive, one.programs[2]->hasArchive,
                          one.programs[3]->hasArchive}),
             (QList<bool>{true, true, false}));
    // Keeping only replayable programmes leaves the two past ones and the one on air, three of
    // six.
    const catalogue::ProgramGuide replayable = QCoro::waitFor(m_repo->getPrograms("0", true));
    QCOMPARE(replayable.programs.size(), 3u);
    // By display name, from the first guide that has it.
    QCOMPARE(decoded(QCoro::waitFor(m_repo->getPrograms("1")).currentProgram->title()),
             QString("Show t2 0"));
    // Three matches no guide channel, and "99" is beyond the three channels.
    QVERIFY(!QCoro::waitFor(m_repo->getPrograms("2")).hasListings);
    QVERIFY(!QCoro::waitFor(m_repo->getPrograms("99")).hasListings);

    // kM3uGuideKey holds the guide in a compact form with a header line and no XML programme
    // elements.
    const QByteArray stored = m_storage->getStringBytes(ContentRepository::kM3uGuideKey);
    QVERIFY(stored.startsWith("quorvel-guide 1\n"));
    QVERIFY(!stored.contains("<programme"));
    // Counts requests to either guide path.
    const auto guideRequests = [&] {
        int count = 0;
        for (const HttpRequest &r : m_provider->requests())
            count += r.path.startsWith("/epg/");
        return count;
    };
    // Each guide was fetched exactly once.
    QCOMPARE(guideRequests(), 2);

    // Within the period the next load takes the guide from the box.
    m_repo->beginLoad();
    // Re-parsing within the period takes the guide from the box, leaving the guide request count
    // at two.
    QCoro::waitFor(m_repo->parseM3U(base + "/list.m3u"));
    QCOMPARE(decoded(QCoro::waitFor(m_repo->getPrograms("0")).currentProgram->title()),
             QString("Show one 0"));
    QCOMPARE(guideRequests(), 2);
}

void TestContentRepository::m3uGuideRefreshFailureKeepsStored_data() {
    QTest::addColumn<HttpReply>("reply");
    // Halving the gzip bytes leaves a stream that cannot be inflated to its end.
    const QByteArray whole = testsupport::gzip(guideXml(QDateTime::currentSecsSinceEpoch(), "New"));
    HttpReply cut = HttpReply::text(whole.left(whole.size() / 2));
    cut.contentType = "application/gzip";
    QTest::newRow("cut off") << cut;
    QTest::newRow("not xml") << HttpReply::text("<html><body>maintenance</body>");
    QTest::newRow("server error") << HttpReply::withStatus(500);
    QTest::newRow("hang-up") << HttpReply::hangUp();
}

void TestContentRepository::m3uGuideRefreshFailureKeepsStored() {
    QFETCH(HttpReply, reply);
    AppConfig::instance().isM3u = true;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString base = m_provider->baseUrl();
    // First pass: list and guide load fine and the compact guide is stored.
    m_provider->setPath("/epg.xml", HttpReply::text(guideXml(now)));
    m_provider->setPath("/list.m3u", HttpReply::text(QString("#EXTM3U x-tvg-url=\"%1/epg.xml\"\n"
                                                             "#EXTINF:-1 tvg-id=\"one\",One\n"
                                                             "http://h/live/1.m3u8\n")
                                                         .arg(base)
                                                         .toUtf8()));
    QCoro::waitFor(m_repo->parseM3U(base + "/list.m3u"));
    QCOMPARE(QCoro::waitFor(m_repo->getPrograms("0")).programs.size(), 6u);
    const QByteArray stored = m_storage->getStringBytes(ContentRepository::kM3uGuideKey);
    QVERIFY(!stored.isEmpty());

    // A day later the refresh fails: the stored guide stays, in the box and on screen.
    m_storage->saveStringData("saved-content-update-date", hoursAgo(30));
    m_provider->setPath("/epg.xml", reply);
    m_repo->beginLoad();
    QCoro::waitFor(m_repo->parseM3U(base + "/list.m3u"));
    const catalogue::ProgramGuide kept = QCoro::waitFor(m_repo->getPrograms("0"));
    // The first title still comes from the stored guide, not one prefixed "New".
    QCOMPARE(programTitles(kept).first(), QString("Show one -2"));
    // The guide refresh finishes after parseM3U() returns; the test waits up to 15 seconds on this
    // future before checking storage.
    const QFuture<void> done = m_repo->m3uGuideDone();
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 15000);
    // The guide was asked for again (a connection closed unanswered is retried once).
    QVERIFY(m_provider->requests().size() >= 4);
    // Byte-equal to what the first pass stored.
    QCOMPARE(m_storage->getStringBytes(ContentRepository::kM3uGuideKey), stored);
}

// A list that names no guide has none, and what an earlier list kept goes.
void TestContentRepository::m3uListWithoutGuide() {
    AppConfig::instance().isM3u = true;
    // Seeds a leftover compact guide as an earlier list would have kept it.
    m_storage->saveStringData(ContentRepository::kM3uGuideKey, "quorvel-guide 1\nS\thttp://x\n");
    m_provider->setPath("/list.m3u", HttpReply::text("#EXTM3U\n#EXTINF:-1,One\nhttp://h/1.m3u8\n"));
    QCoro::waitFor(m_repo->parseM3U(m_provider->baseUrl() + "/list.m3u"));
    QVERIFY(!QCoro::waitFor(m_repo->getPrograms("0")).hasListings);
    QCOMPARE(m_storage->getStringBytes(ContentRepository::kM3uGuideKey), QByteArray());
}

// An xc entry's archive is addressed in its server's wall clock, which its player API tells:
// one question per server for the session; a server that cannot tell leaves UTC.
void TestContentRepository::m3uXtreamCatchUpInTheServersClock() {
    AppConfig::instance().isM3u = true;
    // ServerZones is process-wide and holds each server's zone, so it is cleared before and after
    // the test.
    ServerZones::instance().clear();
    LoopbackHttpServer mute;
    QVERIFY(mute.listen());
    // A server answering 404 to everything cannot tell its zone.
    mute.answerEveryRequestWith(404);
    const QString base = m_provider->baseUrl();
    // xc catch-up entries with three days of archive: two share the peer's host, one is on the
    // mute server.
    const QString entry = QStringLiteral("#EXTINF:-1 catchup=\"xc\" catchup-days=\"3\",%1\n%2\n");
    const QByteArray list =
        (QStringLiteral("#EXTM3U\n") + entry.arg("One", base + "/live/user/pass/101.ts") +
         entry.arg("Two", base + "/live/user/pass/102.ts") +
         entry.arg("Three", mute.baseUrl() + "/u/p/103.ts"))
            .toUtf8();
    m_provider->setPath("/list.m3u", HttpReply::text(list));
    // Counts player API requests, the question asked for a server's zone.
    const auto logins = [](const QList<testsupport::HttpRequest> &requests) {
        return std::count_if(requests.begin(), requests.end(), [](const auto &request) {
            return request.path == QStringLiteral("/player_api.php");
        });
    };
    // Two parses in one session; the second must ask no server again.
    for (int load = 0; load < 2; ++load) {
        const M3uCatalogue catalogue = QCoro::waitFor(m_repo->parseM3U(base + "/list.m3u"));
        QCOMPARE(catalogue.channels.size(), 3u);
        // The zone question runs in the background, so QTRY waits for the answer to arrive.
        QTRY_VERIFY(ServerZones::instance().zone(base));
        QTRY_COMPARE(mute.requests().size(), 1);
        QCOMPARE(logins(m_provider->requests()), 1); // the second load asks nobody
        const testsupport::HttpRequest &asked = *std::find_if(
            m_provider->requests().begin(), m_provider->requests().end(),
            [](const auto &request) { return request.path == QStringLiteral("/player_api.php"); });
        // The question carries the username and password found in the entry's path.
        QCOMPARE(asked.queryValue("username"), QString("user"));
        QCOMPARE(asked.queryValue("password"), QString("pass"));

        // 12:00 UTC is 17:30 on the provider's clock (UTC+05:30); the mute server's stays UTC.
        ProgramModel::Map times;
        times[ProgramModel::kDescription] = JsonValue::text("");
        // Start and stop differ by 3600 seconds, which becomes the 60-minute duration in both
        // timeshift URLs.
        times[ProgramModel::kStartTimestamp] = JsonValue::text("1705320000");
        times[ProgramModel::kStopTimestamp] = JsonValue::text("1705323600");
        const ProgramPtr program = ProgramModel::fromJson(times);
        const PlayerRepository player(*m_storage);
        // The peer's entry gets its start in the provider's clock, the mute server's in UTC; both
        // keep the /timeshift/user/pass/duration/start/id form.
        QCOMPARE(player.getProgramPlayUrl(*catalogue.channels[0], *program),
                 base + "/timeshift/user/pass/60/2024-01-15:17-30/101.ts");
        QCOMPARE(player.getProgramPlayUrl(*catalogue.channels[2], *program),
                 mute.baseUrl() + "/timeshift/u/p/60/2024-01-15:12-00/103.ts");
    }
    ServerZones::instance().clear();
}

void TestContentRepository::guide() {
    // QRV-2 is a POSIX zone string, whose sign is inverted from the usual notation.
    testsupport::useLocalZone("QRV-2"); // the device at UTC+2
    // This offset of minus three hours pairs with the three hours wall() adds below.
    AppConfig::instance().serverTimeOffset = -3 * 3600;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A provider wall-clock time that is `secs` from now in true time.
    const auto wall = [&](qint64 secs) {
        // Formatted in the device's zone and shifted; the test expects the repository to map it
        // back so wall(-7200) becomes now - 7200.
        return QDateTime::fromSecsSinceEpoch(now + secs + 3 * 3600).toString("yyyy-MM-dd HH:mm:ss");
    };
    // Four listings: a past one with archive, one on air without, one without title and with an
    // unreadable start, and a future one with archive. has_archive arrives both as a number and as
    // strings.
    const QByteArray reply = QString(R"({"epg_listings":[)"
                                     R"({"id":"1","title":"QQ==","description":"","start":"%1",)"
                                     R"("end":"%2","has_archive":1,"start_timestamp":"5"},)"
                                     R"({"id":"2","title":"Qg==","description":"","start":"%2",)"
                                     R"("end":"%3","has_archive":"0"},)"
                                     R"({"id":"bad","description":"","start":"soon","end":"%3"},)"
                                     R"({"id":"3","title":"Qw==","description":"","start":"%3",)"
                                     R"("end":"%4","has_archive":"1"}]})")
                                 .arg(wall(-7200), wall(-600), wall(600), wall(4200))
                                 .toUtf8();
    // The slash in stream id 7/1 checks that the id travels as one query value.
    m_provider->setGuide("7/1", HttpReply::json(reply));

    const catalogue::ProgramGuide all = QCoro::waitFor(m_repo->getPrograms("7/1"));
    QCOMPARE(m_provider->requests().last().queryValue("stream_id"), QString("7/1"));
    QVERIFY(all.hasListings);
    QCOMPARE(all.programs.size(), 3u); // the bad entry alone is left out
    QCOMPARE(all.skipped, 1u);
    // The start comes from the start text, not the start_timestamp of 5 the entry also carries.
    QCOMPARE(text(all.programs[0]->startTimestamp()), QString::number(now - 7200));
    QCOMPARE(text(all.programs[2]->stopTimestamp()), QString::number(now + 4200));
    QVERIFY(all.currentProgram);
    // The current programme is the one spanning now, id 2, from -600 to +600.
    QCOMPARE(text(all.currentProgram->id()), QString("2"));

    // Only replayable entries are listed; the one on air is still found.
    const catalogue::ProgramGuide replay = QCoro::waitFor(m_repo->getPrograms("7/1", true));
    // Entries 1 and 3 have archive; entry 2 is not listed but is still reported as current.
    QCOMPARE(replay.programs.size(), 2u);
    QCOMPARE(text(replay.currentProgram->id()), QString("2"));

    // A reply without epg_listings gives no listings at all.
    m_provider->setGuide("8", HttpReply::json(R"({"user_info":{}})"));
    const catalogue::ProgramGuide none = QCoro::waitFor(m_repo->getPrograms("8"));
    QVERIFY(!none.hasListings);
    QVERIFY(none.programs.empty());
    // Restores the UTC zone main() set, so later tests see it.
    testsupport::useLocalZone("UTC0");
}

void TestContentRepository::details() {
    const QByteArray movie = R"({"info":{"description":"D","youtube_trailer":"yt","cover_big":"c",)"
                             R"("releasedate":"2020"},"movie_data":{}})";
    m_provider->setMovieInfo("5", HttpReply::json(movie));
    m_provider->setSeriesInfo("5", HttpReply::json(R"({"info":{"cover":"s"},"episodes":{}})"));

    // Details keep the raw reply bytes next to the parsed info.
    const ContentRepository::Details forMovie =
        QCoro::waitFor(m_repo->getDetails(ContentsType::movie, "5"));
    QCOMPARE(forMovie.json, movie);
    QCOMPARE(forMovie.info.description, std::string("D"));
    QCOMPARE(forMovie.info.cover, std::string("c"));
    QCOMPARE(m_provider->requests().last().queryValue("action"), QString("get_vod_info"));

    // Series and episode details both come from get_series_info with the id as series_id.
    for (ContentsType kind : {ContentsType::series, ContentsType::episod}) {
        const ContentRepository::Details forSeries = QCoro::waitFor(m_repo->getDetails(kind, "5"));
        QCOMPARE(forSeries.info.cover, std::string("s"));
        QCOMPARE(m_provider->requests().last().queryValue("action"), QString("get_series_info"));
        QCOMPARE(m_provider->requests().last().queryValue("series_id"), QString("5"));
    }
    // A JSON array instead of an object gives empty details, as does a 500 status.
    m_provider->setMovieInfo("6", HttpReply::json("[1]"));
    QVERIFY(QCoro::waitFor(m_repo->getDetails(ContentsType::movie, "6")).isEmpty());
    m_provider->setOverride(HttpReply::withStatus(500));
    QVERIFY(QCoro::waitFor(m_repo->getDetails(ContentsType::movie, "5")).isEmpty());
}

void TestContentRepository::castsFromMovieDatabase() {
    // A local server answers the movie-database requests, with 404 for any path not in `replies`.
    LoopbackHttpServer tmdb;
    QVERIFY(tmdb.listen());
    QHash<QString, HttpReply> replies;
    tmdb.setHandler([&](const HttpRequest &request) {
        return replies.value(request.path, HttpReply::withStatus(404));
    });
    AppConfig &config = AppConfig::instance();
    config.tmdbApiUrl = tmdb.baseUrl();
    config.tmdbImageUrl = "http://img.test";
    // The key holds &, = and #, which must be encoded for the query to carry it whole.
    config.tmdbKey = "k&y=1#";
    // The second cast record has a text id and no name or image; the test expects it listed with
    // the image base alone.
    replies["/3/movie/550/credits"] = HttpReply::json(
        R"({"id":550,"cast":[{"id":819,"name":"Ed","profile_path":"/e.jpg"},{"id":"x"}]})");
    replies["/3/person/819/movie_credits"] = HttpReply::json(
        R"({"cast":[{"id":550,"title":"Club","poster_path":"/p.jpg","vote_average":8.4}]})");
    // A null cast and a missing cast field both give an empty list.
    replies["/3/movie/1/credits"] = HttpReply::json(R"({"cast":null})");
    replies["/3/movie/2/credits"] = HttpReply::json("{}");

    const std::vector<CastPtr> cast = QCoro::waitFor(m_repo->getCasts("550"));
    const HttpRequest &request = tmdb.requests().last();
    // The key is one query value, whatever it contains.
    QCOMPARE(request.queryValue("api_key"), QString("k&y=1#"));
    QCOMPARE(request.queryValue("language"), QString("en-US"));
    QCOMPARE(cast.size(), 2u);
    QCOMPARE(text(cast[0]->name()), QString("Ed"));
    // The image URL joins tmdbImageUrl, a fixed size path and the profile path.
    QCOMPARE(text(cast[0]->image()), QString("http://img.test/t/p/w220_and_h330_face/e.jpg"));
    QCOMPARE(text(cast[1]->image()), QString("http://img.test/t/p/w220_and_h330_face"));

    const std::vector<CastMoviePtr> movies = QCoro::waitFor(m_repo->getMoviesOfCast("819"));
    QCOMPARE(movies.size(), 1u);
    QCOMPARE(text(movies[0]->title()), QString("Club"));
    // vote_average 8.4 comes back as text.
    QCOMPARE(text(movies[0]->voteAverage()), QString("8.4"));

    QVERIFY(QCoro::waitFor(m_repo->getCasts("1")).empty());
    QVERIFY(QCoro::waitFor(m_repo->getCasts("2")).empty());
    QVERIFY(QCoro::waitFor(m_repo->getCasts("3")).empty()); // 404
    // An id cannot leave its path segment.
    QVERIFY(QCoro::waitFor(m_repo->getCasts("../person/819/movie_credits?")).empty());
    // The server saw the whole id as one path segment, so its dots and slashes were encoded rather
    // than followed.
    QVERIFY(tmdb.requests().last().pathSegments.contains("../person/819/movie_credits?"));
}

int main(int argc, char **argv) {
    // QCoreApplication provides the event loop that QCoro::waitFor and the local servers need.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    // Tests run with UTC as local zone unless they set another, so hour strings and timestamps
    // line up.
    testsupport::useLocalZone("UTC0");
    TestContentRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_content_repository.moc"
