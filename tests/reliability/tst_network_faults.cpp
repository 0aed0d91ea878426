// Every kind of request the program makes, through every network fault of the fault proxy:
// each flow ends within its timeouts, nothing crashes, the cache and the stored values stay as
// they were, and the user gets what the flow promises when its peer fails (the saved playlists,
// a login read as M3U, the cached catalogue, an empty guide or detail page, no image).

#include "blocs/app_blocs.h"
#include "blocs/localization/language_strings.h"
#include "blocs/localization/localization_bloc.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "repositories/content/content_repository.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/fault_proxy.h"
#include "support/loopback_http_server.h"
#include "support/playlist_service_peer.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"
#include "views/app/image_cache.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::FaultProxy;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;
using testsupport::PlaylistServicePeer;
using testsupport::XtreamProviderPeer;
using Fault = FaultProxy::Fault;

namespace {

// Every kind of request the program makes.
enum class Flow {
    // Order matters: everyRequestThroughEveryFault_data steps from serviceRegistration to
    // imageFetch by adding one to the underlying integer, so a flow placed outside those two is
    // never tested.
    serviceRegistration,
    login,
    movieCategories,
    seriesCategories,
    channelCategories,
    movies,
    series,
    channels,
    guide,
    movieDetails,
    seriesDetails,
    casts,
    moviesOfCast,
    m3uDownload,
    imageFetch,
};

// Gives the first half of each data row's name. The six catalogue flows are named by the provider
// action that catalogueOf gives them, so a row reads like "get_vod_streams, refuse".
const char *flowName(Flow flow) {
    switch (flow) {
    case Flow::serviceRegistration:
        return "service registration";
    case Flow::login:
        return "login";
    case Flow::movieCategories:
        return "get_vod_categories";
    case Flow::seriesCategories:
        return "get_series_categories";
    case Flow::channelCategories:
        return "get_live_categories";
    case Flow::movies:
        return "get_vod_streams";
    case Flow::series:
        return "get_series";
    case Flow::channels:
        return "get_live_streams";
    case Flow::guide:
        return "guide";
    case Flow::movieDetails:
        return "movie details";
    case Flow::seriesDetails:
        return "series details";
    case Flow::casts:
        return "cast";
    case Flow::moviesOfCast:
        return "movies of cast";
    case Flow::m3uDownload:
        return "M3U download";
    case Flow::imageFetch:
        return "image fetch";
    }
    // Reached only for a value outside the listed enumerators, since every case returns.
    return "";
}

// What the user ends up with: the peer's reply, the flow's fallback for a failed request, or,
// where the peer itself stated a shorter length for a text the program cannot check, the part
// of the reply that length gave.
enum class Outcome { fresh, fallback, partial };

// Picks the expectation for one data row. For example, (m3uDownload, shorterLength) gives partial;
// (movies, shorterLength) gives fallback, because the cut JSON fails to parse; any flow with
// Fault::none gives fresh.
Outcome expectedOutcome(Flow flow, Fault fault) {
    if (fault == Fault::none)
        return Outcome::fresh;
    // JSON cut short does not parse; a list or a picture cut short by the stated length looks
    // like a shorter one.
    if (fault == Fault::shorterLength && (flow == Flow::m3uDownload || flow == Flow::imageFetch))
        return Outcome::partial;
    return Outcome::fallback;
}

// The catalogue of a flow: cache key, provider action and a reply whose one record is titled.
struct Catalogue {
    // Storage key under which init seeds the "Cached" copy, and where checkCatalogue looks for the
    // kept or replaced reply.
    const char *key;
    // Action name that the provider peer answers with the "Fresh" reply.
    const char *action;
    // JSON template with one record whose title is %1. The channel categories send category_id as
    // a number where the other five send text.
    const char *reply;
};

// Gives the catalogue of the six catalogue flows, and all-null fields for any other flow. Init and
// checkCatalogue ask only for those six, since the test's switch sends every other flow elsewhere.
Catalogue catalogueOf(Flow flow) {
    switch (flow) {
    case Flow::movieCategories:
        return {"saved-movie-categories", "get_vod_categories",
                R"([{"category_id":"1","category_name":"%1"}])"};
    case Flow::seriesCategories:
        return {"saved-series-categories", "get_series_categories",
                R"([{"category_id":"2","category_name":"%1"}])"};
    case Flow::channelCategories:
        return {"saved-channel-categories", "get_live_categories",
                R"([{"category_id":3,"category_name":"%1"}])"};
    case Flow::movies:
        return {"saved-movies", "get_vod_streams",
                R"([{"stream_id":11,"name":"%1","category_id":"1"}])"};
    case Flow::series:
        return {"saved-series", "get_series",
                R"([{"series_id":12,"name":"%1","category_id":"2"}])"};
    case Flow::channels:
        return {"saved-channels", "get_live_streams",
                R"([{"stream_id":13,"name":"%1","category_id":"3"}])"};
    default:
        return {nullptr, nullptr, nullptr};
    }
}

// Fills the template's %1 with the title; for the movies catalogue and "Cached" it gives
// [{"stream_id":11,"name":"Cached","category_id":"1"}]. Template and title are read as Latin-1, so
// only Latin-1 titles pass unchanged.
QByteArray catalogueReply(const Catalogue &c, const char *title) {
    return QString::fromLatin1(c.reply).arg(QLatin1String(title)).toUtf8();
}

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Builds an M3U text: the #EXTM3U header, then for each title an #EXTINF line in group "News"
// carrying the title twice, followed by a stream URL numbered by the title's position. The same
// call builds what the provider serves and what checkM3u expects, so the two compare byte for
// byte.
QByteArray m3uText(const QStringList &titles) {
    QByteArray out = "#EXTM3U\n";
    for (int i = 0; i < titles.size(); ++i)
        out += "#EXTINF:-1 tvg-name=\"" + titles[i].toUtf8() + "\" group-title=\"News\"," +
               titles[i].toUtf8() + "\nhttp://tv.test/live/" + QByteArray::number(i) + ".ts\n";
    return out;
}

// The M3U cache's form: the text as a JSON text literal.
QByteArray jsonLiteral(const QByteArray &text) {
    // Qt escapes the text by writing it as the one element of a compact array, with a newline
    // written as \n. Dropping the first and last byte then leaves the quoted literal, since
    // compact output puts no blanks next to the brackets.
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray fromJsonLiteral(const QByteArray &literal) {
    // Undoes jsonLiteral by putting the brackets back and reading element 0. A literal that does
    // not parse gives an empty array, whose element 0 reads as an empty text, so checkM3u then
    // sees an empty cache.
    return QJsonDocument::fromJson('[' + literal + ']').array().at(0).toString().toUtf8();
}

// Playlists on a closed loopback port: their logins fail at once, and nothing leaves the machine.
const QByteArray kFreshUrls = R"([{"id":"fresh","name":"Fresh","url":"http://127.0.0.1:9/a"}])";
// Differs from kFreshUrls in id, name and URL, so checkService can tell which list the program
// ended with.
const QByteArray kSavedUrls = R"([{"id":"saved","name":"Saved","url":"http://127.0.0.1:9/b"}])";
// Served by the service peer and also stored as the saved languages, so a failed registration can
// be shown to leave the stored bytes equal to it.
const QByteArray kLanguages = R"([{"code":"en","name":"English","words":{"all":"ALL"}}])";
// A real picture, so what the user would see can be told.
QByteArray picture() {
    // Fills a 64 by 64 gradient whose channels stay within 0..255 (x*4 peaks at 252, and the blue
    // channel is taken modulo 256), then encodes it as PNG into a byte array through a QBuffer.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
// Built once; the image flow compares both the cached body and the partial body with it byte for
// byte.
const QByteArray kImage = picture();

// Generous against a loaded machine; the limits themselves are a few hundred milliseconds.
constexpr qint64 kFlowLimitMs = 10000;

} // namespace

// Lets Flow travel through QTest's data columns and QFETCH.
Q_DECLARE_METATYPE(Flow)

class TestNetworkFaults : public QObject {
    Q_OBJECT
private slots:
    // Builds everything anew for each data row: a temporary storage folder, the config, the three
    // peers behind their fault proxies, the stored "Cached" state, and the program's blocs and
    // repositories.
    void init();
    // Tears down in dependency order, after first letting an overrunning flow end.
    void cleanup();
    void everyRequestThroughEveryFault_data();
    void everyRequestThroughEveryFault();

private:
    // Runs a flow until it ends or the limit passes; false when it did not end.
    template <class T> bool run(QCoro::Task<T> task, T *result);
    // Same as the template above, for a task with no result.
    bool run(QCoro::Task<> task);
    // Gives the proxy that stands in front of the peer a flow talks to.
    FaultProxy &proxyFor(Flow flow);

    // Each check runs its flow and compares the result and the storage with the outcome.
    // checkService only inspects, because the registration runs in the test body where a toast spy
    // can watch it.
    void checkService(Outcome outcome);
    void checkLogin(Outcome outcome);
    void checkCatalogue(Flow flow, Outcome outcome);
    void checkGuide(Outcome outcome);
    void checkDetails(Flow flow, Outcome outcome);
    void checkCast(Flow flow, Outcome outcome);
    void checkM3u(Outcome outcome);

    // Duration of the last flow in milliseconds. It is set by run() or by the image fetch and must
    // stay under kFlowLimitMs at the end of each row.
    qint64 m_elapsed = 0;
    // Whether the last flow started by run() has ended; one that overran its limit still runs
    // and holds the repositories, which the teardown must not take from under it.
    std::shared_ptr<bool> m_flowEnded;
    // Timeouts handed to both HttpClients and, as the idle timeout, to the image cache factory.
    HttpOptions m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
    std::unique_ptr<UtilRepository> m_util;
    std::unique_ptr<DataEncodeRepository> m_encoder;
    std::unique_ptr<PlaylistServicePeer> m_service;
    std::unique_ptr<XtreamProviderPeer> m_provider;
    std::unique_ptr<LoopbackHttpServer> m_tmdb;
    // One proxy per peer, so a fault planned for one flow leaves the other peers' traffic
    // untouched.
    std::unique_ptr<FaultProxy> m_serviceProxy, m_providerProxy, m_tmdbProxy;
    std::unique_ptr<PlayListBloc> m_playList;
    std::unique_ptr<LocalizationBloc> m_localization;
    std::unique_ptr<UserBloc> m_user;
    std::unique_ptr<PlaylistRepository> m_playlists;
    std::unique_ptr<ContentRepository> m_content;
    // Created only in the image fetch row; cleanup resets it before the proxies it talks to.
    std::unique_ptr<QNetworkAccessManager> m_images;
};

// Drives the coroutine by spinning the event loop in 5 ms waits, until the callback stores a value
// or kFlowLimitMs passes.
template <class T> bool TestNetworkFaults::run(QCoro::Task<T> task, T *result) {
    // Held by shared_ptr because the callback may fire after this function has given up and
    // returned; the captured copy keeps its target alive.
    auto state = std::make_shared<std::optional<T>>();
    auto ended = m_flowEnded = std::make_shared<bool>(false);
    QElapsedTimer clock;
    clock.start();
    // The test object is the context, so the callback is dropped if the object goes away before
    // the task ends.
    QCoro::connect(std::move(task), this, [state, ended](T value) {
        *state = std::move(value);
        *ended = true;
    });
    while (!*state && clock.elapsed() < kFlowLimitMs)
        QTest::qWait(5);
    m_elapsed = clock.elapsed();
    // An overrun leaves *result untouched and m_flowEnded false, which cleanup then acts on.
    if (!*state)
        return false;
    *result = std::move(**state);
    return true;
}

bool TestNetworkFaults::run(QCoro::Task<> task) {
    auto done = m_flowEnded = std::make_shared<bool>(false);
    QElapsedTimer clock;
    clock.start();
    // The flag is shared with m_flowEnded, so cleanup sees the same value this callback sets.
    QCoro::connect(std::move(task), this, [done] { *done = true; });
    while (!*done && clock.elapsed() < kFlowLimitMs)
        QTest::qWait(5);
    m_elapsed = clock.elapsed();
    return *done;
}

void TestNetworkFaults::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig &config = AppConfig::instance();
    // Clears whatever the previous row wrote into the shared config, such as the serverTimeOffset
    // that the login row sets to 4242.
    config.reset();
    config.localDataPath = m_dir->filePath("localData");
    config.deviceId = "0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b";
    config.tmdbKey = "key";
    // Starts each row with an empty set of language words.
    LanguageStrings::setData({});
    // Short limits keep a stalled peer from holding a flow for long: with a 300 ms idle timeout, a
    // peer that sends nothing is given up well inside kFlowLimitMs.
    m_options.connectTimeout = 1s;
    m_options.idleTimeout = 300ms;
    m_options.minBytesPerWindow = 64;

    m_storage = std::make_unique<StorageRepository>();
    // Core storage is initialised before the data storage for "p1", and both before any repository
    // that takes the storage.
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p1")));
    m_util = std::make_unique<UtilRepository>(*m_storage);
    m_encoder = std::make_unique<DataEncodeRepository>();

    // The peers, each behind a proxy of its own.
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    PlaylistServicePeer::Scenario scenario;
    scenario.languages = kLanguages;
    // A successful registration hands out kFreshUrls, told apart from the saved list by its id
    // "fresh".
    scenario.urls = kFreshUrls;
    m_service->setScenario(scenario);
    m_provider = std::make_unique<XtreamProviderPeer>();
    QVERIFY(m_provider->listen());
    m_tmdb = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_tmdb->listen());
    // Answers only the two paths the cast flows ask for: the credits of movie 550 and the movie
    // credits of person 1. Any other path gets 404.
    m_tmdb->setHandler([](const HttpRequest &request) {
        if (request.path == "/3/movie/550/credits")
            return HttpReply::json(R"({"id":550,"cast":[{"id":1,"name":"Fresh"}]})");
        if (request.path == "/3/person/1/movie_credits")
            return HttpReply::json(R"({"cast":[{"id":2,"title":"Fresh"}]})");
        return HttpReply::withStatus(404);
    });
    // Each proxy forwards to its peer's base URL and applies whatever plan the row sets later.
    m_serviceProxy = std::make_unique<FaultProxy>(m_service->baseUrl());
    m_providerProxy = std::make_unique<FaultProxy>(m_provider->baseUrl());
    m_tmdbProxy = std::make_unique<FaultProxy>(m_tmdb->baseUrl());
    QVERIFY(m_serviceProxy->listen() && m_providerProxy->listen() && m_tmdbProxy->listen());
    // The program is pointed at the proxies, not at the peers, so every request of a flow can be
    // faulted.
    config.baseUrl = m_serviceProxy->baseUrl();
    config.tmdbApiUrl = m_tmdbProxy->baseUrl();
    config.providerHost = m_providerProxy->baseUrl();
    config.providerUsername = "user";
    config.providerPassword = "pass";

    // What the provider has now.
    for (Flow flow : {Flow::movieCategories, Flow::seriesCategories, Flow::channelCategories,
                      Flow::movies, Flow::series, Flow::channels}) {
        const Catalogue c = catalogueOf(flow);
        m_provider->setAction(c.action, HttpReply::json(catalogueReply(c, "Fresh")));
    }
    // Guide of stream "5", which checkGuide asks for, with one listing; its title is kept exactly
    // as the peer sends it.
    m_provider->setGuide("5",
                         HttpReply::json(R"({"epg_listings":[{"id":"1","title":"RnJlc2g=",)"
                                         R"("start":"2024-01-15 11:00:00",)"
                                         R"("end":"2024-01-15 12:00:00","description":""}]})"));
    // Movie "9" and series "8" match the ids checkDetails requests.
    m_provider->setMovieInfo("9", HttpReply::json(R"({"info":{"description":"Fresh"}})"));
    m_provider->setSeriesInfo("8", HttpReply::json(R"({"info":{"description":"Fresh"}})"));
    // Four entries, so the partial case, which gets half the text, ends with fewer than four
    // titles.
    m_provider->setPath("/list.m3u",
                        HttpReply::text(m3uText({"Fresh 1", "Fresh 2", "Fresh 3", "Fresh 4"})));
    // The PNG goes out with an image/png type and a one-hour max-age, so the image cache's disk
    // cache can store it.
    HttpReply image = HttpReply::json(kImage);
    image.contentType = "image/png";
    image.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    // Two paths with the same bytes: kept.png is fetched before the fault to fill the cache, and
    // new.png is fetched through the fault.
    m_provider->setPath("/img/kept.png", image);
    m_provider->setPath("/img/new.png", image);

    // What the program stored before: the saved playlists and an old cache that is due for a
    // refresh.
    m_storage->saveCoreData("playlists", QString::fromUtf8(kSavedUrls));
    m_storage->saveCoreData("languages", QString::fromUtf8(kLanguages));
    m_storage->saveCoreData("device-key", "saved-key");
    m_storage->saveCoreData("mac-address", "saved-mac");
    for (Flow flow : {Flow::movieCategories, Flow::seriesCategories, Flow::channelCategories,
                      Flow::movies, Flow::series, Flow::channels}) {
        const Catalogue c = catalogueOf(flow);
        // Every catalogue starts cached with the "Cached" title, so the title alone tells a
        // fallback from a fresh read.
        m_storage->saveStringBytes(c.key, catalogueReply(c, "Cached"));
    }
    // The M3U cache is stored as a JSON literal, the form that fromJsonLiteral reads back in
    // checkM3u.
    m_storage->saveStringBytes("saved-m3u-data", jsonLiteral(m3uText({"Cached"})));
    // checkCatalogue and checkM3u read this date before the flow and compare it after, so a
    // failure must leave it as it was.
    m_storage->saveStringData(
        ContentRepository::kUpdateDateKey,
        QDateTime::currentDateTime().addDays(-3).toString(ContentRepository::kUpdateDateFormat));

    // Blocs and repositories are built last, once storage holds the saved state.
    m_playList = std::make_unique<PlayListBloc>(*m_storage);
    m_localization = std::make_unique<LocalizationBloc>(*m_storage);
    m_user = std::make_unique<UserBloc>();
    m_playlists = std::make_unique<PlaylistRepository>(HttpClient(m_options), *m_storage, *m_util,
                                                       *m_encoder);
    m_playlists->setHomeDelay(0ms);
    m_content = std::make_unique<ContentRepository>(HttpClient(m_options), *m_storage, *m_util);
}

void TestNetworkFaults::cleanup() {
    // A flow that overran its limit (the case has failed already) ends first: the proxies stop
    // their faults, so its requests fail and it returns.
    if (m_flowEnded && !*m_flowEnded) {
        // Refusing every connection makes each further request of the stuck flow fail at once.
        for (FaultProxy *proxy : {m_serviceProxy.get(), m_providerProxy.get(), m_tmdbProxy.get()})
            proxy->setPlan({Fault::refuse, 0, 0, {}});
        // Allows the stuck flow up to four times the flow limit to return.
        QTRY_VERIFY_WITH_TIMEOUT(*m_flowEnded, int(4 * kFlowLimitMs));
    }
    // Blocs go before the repositories and peers.
    m_flowEnded.reset();
    m_user.reset();
    m_localization.reset();
    m_playList.reset();
    QTest::qWait(10); // the handlers still waiting end now
    // The image manager and the repositories are reset before the proxies and peers they talk to.
    m_images.reset();
    m_content.reset();
    m_playlists.reset();
    m_serviceProxy.reset();
    m_providerProxy.reset();
    m_tmdbProxy.reset();
    m_tmdb.reset();
    m_provider.reset();
    m_service.reset();
    // m_util was built from *m_storage, as were m_playlists and m_content, so all three go before
    // the storage; the temporary folder goes last.
    m_util.reset();
    m_storage.reset();
    m_dir.reset();
}

// Registration goes through the service proxy and the two cast flows through m_tmdbProxy. Every
// other flow, login, M3U and images included, goes through the provider proxy.
FaultProxy &TestNetworkFaults::proxyFor(Flow flow) {
    switch (flow) {
    case Flow::serviceRegistration:
        return *m_serviceProxy;
    case Flow::casts:
    case Flow::moviesOfCast:
        return *m_tmdbProxy;
    default:
        return *m_providerProxy;
    }
}

// One row per flow and fault, named from flowName and the fault's key; with 15 flows that makes 15
// rows per enumerator of Fault.
void TestNetworkFaults::everyRequestThroughEveryFault_data() {
    QTest::addColumn<Flow>("flow");
    QTest::addColumn<Fault>("fault");
    const QMetaEnum faults = QMetaEnum::fromType<Fault>();
    for (Flow flow = Flow::serviceRegistration; flow <= Flow::imageFetch;
         flow = Flow(int(flow) + 1)) {
        for (int i = 0; i < faults.keyCount(); ++i) {
            // Reads each fault by index from the meta-enum, so a new Fault enumerator gets its own
            // rows with no change here.
            const auto fault = Fault(faults.value(i));
            QTest::addRow("%s, %s", flowName(flow), faults.key(i)) << flow << fault;
        }
    }
}

void TestNetworkFaults::everyRequestThroughEveryFault() {
    QFETCH(Flow, flow);
    QFETCH(Fault, fault);
    FaultProxy &proxy = proxyFor(flow);
    // Computed once, so the switch below and every check share one expectation.
    const Outcome outcome = expectedOutcome(flow, fault);

    // The image fetch first stores one picture, which the failing one must leave alone.
    QNetworkAccessManager *images = nullptr;
    if (flow == Flow::imageFetch) {
        // Cache in the row's temporary folder, limited to 10 << 20 bytes (10 MiB), using the same
        // idle timeout as the other clients.
        ImageCacheFactory factory(m_dir->filePath("images"), 10 << 20, m_options.idleTimeout);
        m_images.reset(factory.create(nullptr));
        images = m_images.get();
        // Fetched before any plan is set, so it passes the proxy clean and lands in the disk
        // cache.
        QNetworkReply *kept = images->get(QNetworkRequest(QUrl(proxy.baseUrl() + "/img/kept.png")));
        QTRY_VERIFY(kept->isFinished());
        QCOMPARE(kept->error(), QNetworkReply::NoError);
        kept->deleteLater();
    }
    // Counts what the proxy has forwarded so far; a refused connection must not add to it.
    const qsizetype before = proxy.targets().size();
    // The plan is set only now, after the clean fetch, so only the flow below meets the fault.
    proxy.setPlan({fault, 16, 1000, {}});

    switch (flow) {
    case Flow::serviceRegistration: {
        QSignalSpy toasts(m_util.get(), &UtilRepository::toastRequested);
        // Runs the registration with the three blocs it updates; checkService then reads the
        // playlist bloc's state.
        QVERIFY2(run(m_playlists->load({m_playList.get(), m_localization.get(), m_user.get()})),
                 "the registration never ended");
        QCOMPARE(toasts.size(), 0); // a saved copy is used without a word
        checkService(outcome);
        break;
    }
    case Flow::login:
        // Sentinel value: checkLogin expects it replaced after a good login and left alone after a
        // failed one.
        AppConfig::instance().serverTimeOffset = 4242;
        checkLogin(outcome);
        break;
    case Flow::guide:
        checkGuide(outcome);
        break;
    case Flow::movieDetails:
    case Flow::seriesDetails:
        checkDetails(flow, outcome);
        break;
    case Flow::casts:
    case Flow::moviesOfCast:
        checkCast(flow, outcome);
        break;
    case Flow::m3uDownload:
        checkM3u(outcome);
        break;
    case Flow::imageFetch: {
        // Fetched outside run(), so its time is taken here.
        const QUrl url(proxy.baseUrl() + "/img/new.png");
        QNetworkReply *reply = images->get(QNetworkRequest(url));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), int(kFlowLimitMs));
        m_elapsed = clock.elapsed();
        const QByteArray body = reply->readAll();
        // The factory's manager must carry a QNetworkDiskCache, or the stored-picture checks below
        // could not be made.
        auto *cache = qobject_cast<QNetworkDiskCache *>(images->cache());
        QVERIFY(cache);
        switch (outcome) {
        case Outcome::fresh:
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY(!QImage::fromData(body).isNull());
            // Valid metadata for the URL means the disk cache stored the answer.
            QVERIFY(cache->metaData(url).isValid());
            break;
        case Outcome::fallback:
            // The error picture, and nothing kept that would show it again.
            QVERIFY2(reply->error() != QNetworkReply::NoError || QImage::fromData(body).isNull(),
                     "a failed fetch shows no picture");
            QVERIFY2(!cache->metaData(url).isValid(), "a failed picture is not cached");
            break;
        case Outcome::partial:
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            // The shorter stated length ends the body half-way: for a PNG of N bytes, the reply
            // holds its first N/2.
            QCOMPARE(body, kImage.left(kImage.size() / 2));
            break;
        }
        // The picture stored before is as it was.
        std::unique_ptr<QIODevice> kept(cache->data(QUrl(proxy.baseUrl() + "/img/kept.png")));
        QVERIFY(kept);
        QCOMPARE(kept->readAll(), kImage);
        reply->deleteLater();
        break;
    }
    default:
        checkCatalogue(flow, outcome);
        break;
    }

    QVERIFY2(m_elapsed < kFlowLimitMs, "the flow ended within its limits");
    // A refused connection reaches no peer, so the proxy forwarded nothing new. Every other fault
    // must have been applied at least once.
    if (fault == Fault::refuse)
        QCOMPARE(proxy.targets().size(), before);
    else if (fault != Fault::none)
        QVERIFY2(proxy.faulted() > 0, "the fault reached the flow");
}

void TestNetworkFaults::checkService(Outcome outcome) {
    const auto &playlists = m_playList->state().playlists;
    // Exactly one playlist either way, since the fresh list and the saved list each hold one.
    QVERIFY(playlists && playlists->size() == 1);
    if (outcome == Outcome::fresh) {
        QCOMPARE(playlists->first().id, QString("fresh"));
        QCOMPARE(m_storage->getCoreBytes("playlists"), kFreshUrls);
        // A good registration replaces the stored "saved-key" device key.
        QCOMPARE(m_storage->getCoreData("device-key"), QString("483920"));
        return;
    }
    // The saved copy, silently; nothing stored is replaced.
    QCOMPARE(playlists->first().id, QString("saved"));
    QCOMPARE(m_storage->getCoreBytes("playlists"), kSavedUrls);
    QCOMPARE(m_storage->getCoreBytes("languages"), kLanguages);
    QCOMPARE(m_storage->getCoreData("device-key"), QString("saved-key"));
    QCOMPARE(m_storage->getCoreData("mac-address"), QString("saved-mac"));
    // The config holds the saved key as well.
    QCOMPARE(AppConfig::instance().deviceKey, QString("saved-key"));
}

void TestNetworkFaults::checkLogin(Outcome outcome) {
    // The provider's playlist address rewritten to go through the proxy, so the login meets the
    // fault.
    const QString address = m_providerProxy->viaProxy(m_provider->playlistAddress());
    bool xtreme = false;
    QVERIFY2(run(m_playlists->checkIsXtreme({m_playList.get(), m_localization.get(), m_user.get()},
                                            address),
                 &xtreme),
             "the login never ended");
    const AppConfig &config = AppConfig::instance();
    if (outcome == Outcome::fresh) {
        QVERIFY(xtreme);
        QVERIFY(config.serverTimeOffset != 4242);
        // Polls, because the user's expiry date is compared with the provider's login expDate and
        // may arrive after the flow has ended.
        QTRY_COMPARE(m_user->state().expireAt, m_provider->login().expDate);
        return;
    }
    // A failed login is an M3U playlist; the clock offset and the account stay as they were.
    QVERIFY(!xtreme);
    QCOMPARE(config.serverTimeOffset, qint64(4242));
    // A short wait gives a late update the chance to show before checking that the account has no
    // expiry date.
    QTest::qWait(20);
    QVERIFY(m_user->state().expireAt.isEmpty());
}

void TestNetworkFaults::checkCatalogue(Flow flow, Outcome outcome) {
    const Catalogue c = catalogueOf(flow);
    // Read before the flow, so a failure can be shown to leave it unchanged.
    const QString date = m_storage->getStringData(ContentRepository::kUpdateDateKey);
    QString title;
    bool ended = false;
    if (flow == Flow::movieCategories || flow == Flow::seriesCategories ||
        flow == Flow::channelCategories) {
        const ContentsType kind = flow == Flow::movieCategories    ? ContentsType::movie
                                  : flow == Flow::seriesCategories ? ContentsType::series
                                                                   : ContentsType::channel;
        std::vector<CategoryPtr> categories;
        ended = run(m_content->getCategories(kind), &categories);
        // Categories come back led by three virtual ones, so the category from the reply sits at
        // index 3. Any other count leaves the title empty and the comparison fails.
        if (categories.size() == 4)
            title = text(categories[3]->title());
    } else if (flow == Flow::channels) {
        std::vector<ChannelPtr> channels;
        ended = run(m_content->getChannels(), &channels);
        if (channels.size() == 1)
            title = text(channels[0]->title());
    } else {
        std::vector<ContentPtr> contents;
        ended = run(m_content->getContents(flow == Flow::movies ? ContentsType::movie
                                                                : ContentsType::series),
                    &contents);
        if (contents.size() == 1)
            title = text(contents[0]->title());
    }
    QVERIFY2(ended, "the catalogue read never ended");
    if (outcome == Outcome::fresh) {
        QCOMPARE(title, QString("Fresh"));
        QCOMPARE(m_storage->getStringBytes(c.key), catalogueReply(c, "Fresh"));
        return;
    }
    // The cached copy is shown and kept, and the next load tries again.
    QCOMPARE(title, QString("Cached"));
    QCOMPARE(m_storage->getStringBytes(c.key), catalogueReply(c, "Cached"));
    QCOMPARE(m_storage->getStringData(ContentRepository::kUpdateDateKey), date);
}

void TestNetworkFaults::checkGuide(Outcome outcome) {
    catalogue::ProgramGuide guide;
    // Stream "5" is the only guide the provider peer serves.
    QVERIFY2(run(m_content->getPrograms("5"), &guide), "the guide never ended");
    if (outcome == Outcome::fresh) {
        QVERIFY(guide.hasListings);
        QCOMPARE(guide.programs.size(), std::size_t(1));
        return;
    }
    // A failed guide read reads like an empty guide: no listings, no programmes and none on air.
    QVERIFY(!guide.hasListings);
    QVERIFY(guide.programs.empty() && !guide.currentProgram);
}

void TestNetworkFaults::checkDetails(Flow flow, Outcome outcome) {
    ContentRepository::Details details;
    const bool movie = flow == Flow::movieDetails;
    QVERIFY2(run(m_content->getDetails(movie ? ContentsType::movie : ContentsType::series,
                                       movie ? "9" : "8"),
                 &details),
             "the details never ended");
    if (outcome == Outcome::fresh) {
        QCOMPARE(QString::fromStdString(details.info.description), QString("Fresh"));
        return;
    }
    // Both the parsed details and the raw JSON are empty after a failure.
    QVERIFY(details.isEmpty());
    QVERIFY(details.json.isEmpty());
}

void TestNetworkFaults::checkCast(Flow flow, Outcome outcome) {
    std::size_t count = 0;
    if (flow == Flow::casts) {
        std::vector<CastPtr> casts;
        QVERIFY2(run(m_content->getCasts("550"), &casts), "the cast never ended");
        count = casts.size();
    } else {
        std::vector<CastMoviePtr> movies;
        QVERIFY2(run(m_content->getMoviesOfCast("1"), &movies), "the movies never ended");
        count = movies.size();
    }
    // Each peer reply holds one record, so a good read gives one and any failure gives none.
    QCOMPARE(count, outcome == Outcome::fresh ? std::size_t(1) : std::size_t(0));
}

void TestNetworkFaults::checkM3u(Outcome outcome) {
    const QString date = m_storage->getStringData(ContentRepository::kUpdateDateKey);
    M3uCatalogue catalogue;
    QVERIFY2(run(m_content->parseM3U(m_providerProxy->baseUrl() + "/list.m3u"), &catalogue),
             "the M3U download never ended");
    QStringList titles;
    for (const ChannelPtr &channel : catalogue.channels)
        titles << text(channel->title());
    const QByteArray fresh = m3uText({"Fresh 1", "Fresh 2", "Fresh 3", "Fresh 4"});
    // The stored cache after the flow, decoded from its JSON literal back to the raw M3U text.
    const QByteArray cached = fromJsonLiteral(m_storage->getStringBytes("saved-m3u-data"));
    switch (outcome) {
    case Outcome::fresh:
        QCOMPARE(titles, QStringList({"Fresh 1", "Fresh 2", "Fresh 3", "Fresh 4"}));
        QCOMPARE(cached, fresh);
        break;
    case Outcome::fallback:
        QCOMPARE(titles, QStringList({"Cached"}));
        QCOMPARE(cached, m3uText({"Cached"}));
        QCOMPARE(m_storage->getStringData(ContentRepository::kUpdateDateKey), date);
        break;
    case Outcome::partial:
        // The provider said the list ends half-way: its first entries, read and kept as sent.
        QVERIFY(titles.size() < 4);
        // Half the fresh text in bytes, so the entries after the cut are missing from the list as
        // well.
        QCOMPARE(cached, fresh.left(fresh.size() / 2));
        break;
    }
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestNetworkFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_faults.moc"
