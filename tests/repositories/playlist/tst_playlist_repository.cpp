/*
 * Tests PlaylistRepository end to end against two local HTTP peers. PlaylistServicePeer answers
 * the scrambled start-up request with the device record, languages and playlists, and
 * XtreamProviderPeer answers logins at player_api.php and catalogue requests. load() and
 * checkIsXtreme() run the repository's coroutines to completion. The tests then check what reached
 * AppConfig, the core storage and data box, LanguageStrings and UtilRepository's toasts, and the
 * states BlocSpy records from the playlist and user blocs. init builds everything fresh for each
 * test and cleanup tears it down blocs first; some tests call playlist_replies::parseLogin
 * directly on bodies they build.
 */
#include "blocs/app_blocs.h"
#include "blocs/content/content_bloc.h"
#include "blocs/localization/language_strings.h"
#include "blocs/localization/localization_bloc.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "repositories/content/content_repository.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/playlist/playlist_replies.h"
#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/box.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/bloc_spy.h"
#include "support/playlist_service_peer.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::BlocSpy;
using testsupport::HttpReply;
using testsupport::PlaylistServicePeer;
using testsupport::XtreamProviderPeer;
using Failure = PlaylistServicePeer::Scenario::Failure;
using Expiry = XtreamProviderPeer::Login::Expiry;

// Registers HttpReply and its optional so they can serve as table columns in login_data.
Q_DECLARE_METATYPE(HttpReply)
Q_DECLARE_METATYPE(std::optional<HttpReply>)

namespace {

// Two languages, English and French, each translating "search". The default scenario sends this
// list, and tests compare the saved copy with it byte for byte.
const QByteArray kLanguages = R"([{"code":"en","name":"English","words":{"search":"Search"}},)"
                              R"({"code":"fr","name":"Français","words":{"search":"Rechercher"}}])";

} // namespace

class TestPlaylistRepository : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void requestIsScrambledAndComplete();
    void firstStartOpensFirstPlaylistAndLogsIn();
    void recentPlaylistIsOpened();
    void recentPlaylistNoLongerListed();
    void serviceDownWithNothingSaved_data();
    void serviceDownWithNothingSaved();
    void savedCopyAfterOneFailure();
    void playlistsAsListed();
    void languageChoice_data();
    void languageChoice();
    void replyWithoutUsableLanguages_data();
    void replyWithoutUsableLanguages();
    void replyWithoutUsablePlaylists_data();
    void replyWithoutUsablePlaylists();

    void login_data();
    void login();
    void streamsAtATime_data();
    void streamsAtATime();
    void expiryOfThePreviousPlaylistGoes_data();
    void expiryOfThePreviousPlaylistGoes();
    void offsetAcrossZones_data();
    void offsetAcrossZones();
    void zoneOfTheServer_data();
    void zoneOfTheServer();
    void zonesOfRealServers();
    void addressFormsReachTheProvider();
    void selectStartsTheCatalogueLoad_data();
    void selectStartsTheCatalogueLoad();
    void slowCatalogueOpensHomeAfterTheDelay();
    void boxInUseOffersThePlaylistScreen();
    void onlyTheNewestSelectOpensHome();

private:
    QByteArray urls(const QString &firstId = "xt") const;
    void load();
    bool checkIsXtreme(const QString &address);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
    std::unique_ptr<UtilRepository> m_util;
    std::unique_ptr<DataEncodeRepository> m_encoder;
    std::unique_ptr<PlaylistRepository> m_repo;
    std::unique_ptr<PlaylistServicePeer> m_service;
    std::unique_ptr<XtreamProviderPeer> m_provider;
    std::unique_ptr<PlayListBloc> m_playList;
    std::unique_ptr<LocalizationBloc> m_localization;
    std::unique_ptr<UserBloc> m_user;
    AppBlocs m_blocs;
};

void TestPlaylistRepository::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig &config = AppConfig::instance();
    config.reset();
    // Storage lives in this test's own temporary directory, so no saved playlist, id or lock
    // carries over between tests.
    config.localDataPath = m_dir->filePath("localData");
    // The device id and version come back verbatim in the request the service peer decodes.
    config.deviceId = "0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b";
    config.appVersion = "1.2.3";
    LanguageStrings::setData({});

    m_storage = std::make_unique<StorageRepository>();
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    m_util = std::make_unique<UtilRepository>(*m_storage);
    m_encoder = std::make_unique<DataEncodeRepository>();
    HttpOptions options;
    // Short timeouts let the silent and hang-up rows fail quickly; a home delay of zero keeps load
    // from waiting out the splash time.
    options.connectTimeout = 2s;
    options.idleTimeout = 500ms;
    m_repo =
        std::make_unique<PlaylistRepository>(HttpClient(options), *m_storage, *m_util, *m_encoder);
    m_repo->setHomeDelay(0ms);

    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    // The service's address is known only once listen has picked a port, and the repository reads
    // it from the config.
    config.baseUrl = m_service->baseUrl();
    m_provider = std::make_unique<XtreamProviderPeer>();
    QVERIFY(m_provider->listen());

    PlaylistServicePeer::Scenario scenario;
    scenario.languages = kLanguages;
    // urls() reads m_provider's addresses, so the provider must already be listening.
    scenario.urls = urls();
    m_service->setScenario(scenario);

    m_playList = std::make_unique<PlayListBloc>(*m_storage);
    m_localization = std::make_unique<LocalizationBloc>(*m_storage);
    m_user = std::make_unique<UserBloc>();
    // The repository reaches the blocs only through m_blocs; content stays unset except in the two
    // catalogue tests.
    m_blocs = {m_playList.get(), m_localization.get(), m_user.get()};
}

void TestPlaylistRepository::cleanup() {
    // Teardown runs in the reverse order of init: blocs first, then the repository, the peers and
    // the storage, so nothing is freed while something built on it may still run.
    m_blocs = {};
    m_user.reset();
    m_localization.reset();
    m_playList.reset();
    QTest::qWait(10); // the handlers still waiting end now
    m_repo.reset();
    m_provider.reset();
    m_service.reset();
    m_util.reset();
    m_storage.reset();
}

QByteArray TestPlaylistRepository::urls(const QString &firstId) const {
    // The provider first (unless told), then a plain M3U list on the same host.
    const QByteArray provider = "{\"id\":\"" + firstId.toUtf8() +
                                "\",\"name\":\"Provider\",\"url\":\"" +
                                m_provider->playlistAddress().toUtf8() + "\",\"is_protected\":1}";
    // The M3U entry sits on the provider's host, so a login tried against it reaches the same peer
    // and shows up in its request count.
    const QByteArray m3u = "{\"id\":7,\"name\":\"List\",\"url\":\"" +
                           m_provider->baseUrl().toUtf8() + "/list.m3u?output=hls\"}";
    return '[' + provider + ',' + m3u + ']';
}

void TestPlaylistRepository::load() {
    // load's result is ignored; the tests check its effects.
    QCoro::waitFor(m_repo->load(m_blocs));
}

bool TestPlaylistRepository::checkIsXtreme(const QString &address) {
    return QCoro::waitFor(m_repo->checkIsXtreme(m_blocs, address));
}

void TestPlaylistRepository::requestIsScrambledAndComplete() {
    load();
    QCOMPARE(m_service->received().size(), 1);
    const PlaylistServicePeer::Received &request = m_service->received().first();
    // The body is a JSON object with a single "data" text. The decoded inner JSON is compared
    // exactly, key order included.
    const QByteArray prefix = "{\"data\":\"";
    QVERIFY(request.body.startsWith(prefix));
    QVERIFY(request.decoded);
    QCOMPARE(request.request,
             QByteArray(R"({"app_device_id":"0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b",)"
                        R"("app_type":"windows","version":"1.2.3"})"));
}

void TestPlaylistRepository::firstStartOpensFirstPlaylistAndLogsIn() {
    BlocSpy playListSpy(*m_playList);
    BlocSpy userSpy(*m_user);
    AppConfig &config = AppConfig::instance();
    load();

    // The device record and the saved copies, exactly as received.
    QCOMPARE(config.deviceKey, QString("483920"));
    QCOMPARE(config.macAddress, QString("5a:1f:00:3c:9e:21"));
    QCOMPARE(m_storage->getCoreData("device-key"), QString("483920"));
    QCOMPARE(m_storage->getCoreData("mac-address"), QString("5a:1f:00:3c:9e:21"));
    QCOMPARE(m_storage->getCoreBytes("playlists"), urls());
    QCOMPARE(m_storage->getCoreBytes("languages"), kLanguages);
    QCOMPARE(config.languageCode, QString("en"));
    QCOMPARE(LanguageStrings::data().value("search"), QString("Search"));

    // The playlist state: the list, then the choice.
    QCOMPARE(playListSpy.states.size(), 2);
    QCOMPARE(playListSpy.states[0].status, PlayListProcessStatus::UPDATED);
    QCOMPARE(playListSpy.states[0].playlists->size(), 2);
    QCOMPARE(playListSpy.states[1].status, PlayListProcessStatus::SELECTED);
    QCOMPARE(playListSpy.states[1].selectedPlaylistId, QString("xt"));
    QCOMPARE(m_storage->getCoreData("recent-playlist-id"), QString("xt"));
    // Opening the box that the selection has already opened returns that same box, not a second
    // one.
    Box *dataBox = m_storage->dataBox();
    QVERIFY(dataBox);
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("xt")));
    QCOMPARE(m_storage->dataBox(), dataBox);

    // The provider connection.
    QCOMPARE(config.providerHost, m_provider->baseUrl());
    QCOMPARE(config.providerUsername, QString("user"));
    QCOMPARE(config.providerPassword, QString("pass"));
    QCOMPARE(config.playerApiUrl,
             m_provider->baseUrl() + "/player_api.php?username=user&password=pass");
    QCOMPARE(config.streamFormat, QString("ts"));
    QCOMPARE(config.isM3u, false);
    // The provider is asked once, at player_api.php. The user bloc's two states may arrive after
    // load returns, hence the QTRY.
    QCOMPARE(m_provider->requests().size(), 1);
    QCOMPARE(m_provider->requests().first().path, QString("/player_api.php"));
    QTRY_COMPARE(userSpy.states.size(), 2);
    QCOMPARE(m_user->state(),
             (UserState{UserProcessStatus::EXPIRE_UPDATED, QString("1767225600")}));
}

void TestPlaylistRepository::recentPlaylistIsOpened() {
    m_storage->saveCoreData("recent-playlist-id", "7");
    load();
    AppConfig &config = AppConfig::instance();
    QCOMPARE(m_playList->state().selectedPlaylistId, QString("7"));
    // The list's address asks for output=hls and the stream format is m3u8, where the provider
    // gave ts.
    QCOMPARE(config.streamFormat, QString("m3u8"));
    // A plain list: its whole address is the base, the login fails, the list is M3U.
    QCOMPARE(config.providerHost, m_provider->baseUrl() + "/list.m3u?output=hls");
    QCOMPARE(config.isM3u, true);
    // The single provider request is the failed login tried against the list's address.
    QCOMPARE(m_provider->requests().size(), 1);
    // No account: the expiry is cleared (the account dialog says "Unlimited").
    QTRY_COMPARE(m_user->state().status, UserProcessStatus::EXPIRE_UPDATED);
    QCOMPARE(m_user->state().expireAt, QString());
}

void TestPlaylistRepository::recentPlaylistNoLongerListed() {
    // A saved id that no longer matches falls back to the first listed playlist, and the saved id
    // is overwritten.
    m_storage->saveCoreData("recent-playlist-id", "removed");
    load();
    QCOMPARE(m_playList->state().selectedPlaylistId, QString("xt"));
    QCOMPARE(m_storage->getCoreData("recent-playlist-id"), QString("xt"));
    QCOMPARE(AppConfig::instance().isM3u, false);
}

void TestPlaylistRepository::serviceDownWithNothingSaved_data() {
    // Each row leaves the first service reply unusable: a failed transport, a body that does not
    // decode, or a decoded body of the wrong shape.
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("status 500") << Failure::status << QByteArray();
    QTest::newRow("garbage") << Failure::garbage << QByteArray();
    QTest::newRow("no data") << Failure::missingData << QByteArray();
    QTest::newRow("data null") << Failure::nullData << QByteArray();
    QTest::newRow("undecodable") << Failure::undecodable << QByteArray();
    QTest::newRow("silent") << Failure::silent << QByteArray();
    QTest::newRow("decoded list") << Failure::none << QByteArray("[1,2]");
    QTest::newRow("device key a number") << Failure::none << QByteArray(R"({"device_key":5})");
    QTest::newRow("address an object")
        << Failure::none << QByteArray(R"({"mac_address":{},"urls":[]})");
}

void TestPlaylistRepository::serviceDownWithNothingSaved() {
    QFETCH(Failure, failure);
    QFETCH(QByteArray, reply);
    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    scenario.failure = failure;
    if (!reply.isEmpty())
        scenario.reply = reply;
    m_service->setScenario(scenario);
    QSignalSpy toasts(m_util.get(), &UtilRepository::toastRequested);

    load();
    // With nothing saved, the load asks three times, then raises one toast whose third argument is
    // 5, and the attempt counter is back at 0.
    QCOMPARE(m_service->received().size(), 3);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first().at(0).toString(), QString("Failed to connect server"));
    QCOMPARE(toasts.first().at(2).toInt(), 5);
    QCOMPARE(m_repo->failedAttempts(), 0);
    QCOMPARE(m_storage->getCoreData("playlists"), QString());
    QCOMPARE(m_storage->getCoreData("device-key"), QString());
    // No playlist and no data box: the playlist state stays INIT.
    QCOMPARE(m_playList->state().status, PlayListProcessStatus::INIT);
    QVERIFY(!m_storage->dataBox());

    // The counter started again: the next start asks three times more.
    load();
    QCOMPARE(m_service->received().size(), 6);
    QCOMPARE(toasts.size(), 2);
}

void TestPlaylistRepository::savedCopyAfterOneFailure() {
    load();
    // The first load succeeds and saves the copies used below.
    QCOMPARE(m_service->received().size(), 1);

    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    scenario.failure = Failure::status;
    m_service->setScenario(scenario);
    AppConfig &config = AppConfig::instance();
    // Clearing these values lets the second load show that it restores them from the saved copies.
    config.deviceKey.clear();
    config.macAddress.clear();
    config.providerHost.clear();
    LanguageStrings::setData({});
    m_storage->saveCoreData("recent-playlist-id", "7");
    QSignalSpy toasts(m_util.get(), &UtilRepository::toastRequested);
    BlocSpy spy(*m_playList);

    load();
    // With saved copies, a single failure is enough: one more request, no toast, and the saved
    // device record, languages and playlists are used, selecting the saved id 7.
    QCOMPARE(m_service->received().size(), 2);
    QCOMPARE(toasts.size(), 0);
    QCOMPARE(config.deviceKey, QString("483920"));
    QCOMPARE(config.macAddress, QString("5a:1f:00:3c:9e:21"));
    QCOMPARE(LanguageStrings::data().value("search"), QString("Search"));
    QCOMPARE(spy.states.size(), 2);
    QCOMPARE(spy.states[0].status, PlayListProcessStatus::UPDATED);
    QCOMPARE(spy.states[1].selectedPlaylistId, QString("7"));
    QCOMPARE(config.isM3u, true);
    QCOMPARE(m_storage->getCoreBytes("playlists"), urls());
}

void TestPlaylistRepository::playlistsAsListed() {
    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    // Ids arrive as a number, a text and a real; names are missing or empty; is_protected is 1,
    // "1", "0" or absent; one entry has an extra key.
    scenario.urls = R"([{"id":3,"url":"http://a","name":"One","is_protected":1},)"
                    R"({"id":"4","url":"http://b","is_protected":"1"},)"
                    R"({"id":5,"url":"http://c","name":"","is_protected":"0"},)"
                    R"({"id":6.5,"url":"http://d","name":"Four","extra":[1]}])";
    m_service->setScenario(scenario);
    load();
    // Ids become text ("6.5" is kept), names fall back to "Unknown", and is_protected is true only
    // for 1 or "1"; the first entry is selected.
    const QList<PlayListModel> expected{{"3", "http://a", "One", true},
                                        {"4", "http://b", "Unknown", true},
                                        {"5", "http://c", "Unknown", false},
                                        {"6.5", "http://d", "Four", false}};
    QCOMPARE(m_playList->state().playlists, expected);
    QCOMPARE(m_playList->state().selectedPlaylistId, QString("3"));
}

void TestPlaylistRepository::languageChoice_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("languages");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("search");
    // The stored FR matches regardless of case and is saved back lowercase; an unoffered stored
    // code falls back to en.
    QTest::newRow("stored code in capitals") << "FR" << kLanguages << "fr"
                                             << "Rechercher";
    QTest::newRow("nothing stored") << "" << kLanguages << "en"
                                    << "Search";
    QTest::newRow("stored code not offered") << "de" << kLanguages << "en"
                                             << "Search";
    // An offered "EN" is taken as en.
    QTest::newRow("offered in capitals")
        << "" << QByteArray(R"([{"code":"EN","words":{"search":"Find"}}])") << "en"
        << "Find";
    QTest::newRow("only the stored one")
        << "fr" << QByteArray(R"([{"code":"fr","words":{"search":"Rechercher"}}])") << "fr"
        << "Rechercher";
    // Neither the stored code nor English: every text shows its English fallback.
    QTest::newRow("neither") << "" << QByteArray(R"([{"code":"fr","words":{"search":"R"}}])")
                             << "en"
                             << "";
}

void TestPlaylistRepository::languageChoice() {
    QFETCH(QString, stored);
    QFETCH(QByteArray, languages);
    QFETCH(QString, code);
    m_storage->saveCoreData("language-code", stored);
    // Seeding "Old" shows whether the strings are replaced; in the "neither" row they are, and no
    // entry for search is left.
    LanguageStrings::setData({{"search", "Old"}});
    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    scenario.languages = languages;
    m_service->setScenario(scenario);
    load();
    QCOMPARE(AppConfig::instance().languageCode, code);
    QCOMPARE(m_storage->getCoreData("language-code"), code);
    QTEST(LanguageStrings::data().value("search"), "search");
    // The languages reply is saved exactly as received.
    QCOMPARE(m_storage->getCoreBytes("languages"), languages);
    QCOMPARE(m_playList->state().status, PlayListProcessStatus::SELECTED);
}

void TestPlaylistRepository::replyWithoutUsableLanguages_data() {
    QTest::addColumn<std::optional<QByteArray>>("languages");
    QTest::newRow("missing") << std::optional<QByteArray>();
    QTest::newRow("null") << std::optional<QByteArray>("null");
    QTest::newRow("not a list") << std::optional<QByteArray>(R"({"code":"fr"})");
    QTest::newRow("items not objects") << std::optional<QByteArray>(R"(["fr","en"])");
}

void TestPlaylistRepository::replyWithoutUsableLanguages() {
    QFETCH(std::optional<QByteArray>, languages);
    // Language state before the load: fr is stored, set and translated. An unusable reply must
    // leave all three as they are and save no languages copy.
    m_storage->saveCoreData("language-code", "fr");
    AppConfig::instance().languageCode = "fr";
    LanguageStrings::setData({{"search", "Rechercher"}});
    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    scenario.languages = languages;
    m_service->setScenario(scenario);
    load();
    QCOMPARE(LanguageStrings::data().value("search"), QString("Rechercher"));
    QCOMPARE(m_storage->getCoreData("language-code"), QString("fr"));
    QCOMPARE(AppConfig::instance().languageCode, QString("fr"));
    QCOMPARE(m_storage->getCoreData("languages"), QString());
    // The playlists go on as usual.
    QCOMPARE(m_playList->state().selectedPlaylistId, QString("xt"));
}

void TestPlaylistRepository::replyWithoutUsablePlaylists_data() {
    QTest::addColumn<std::optional<QByteArray>>("urls");
    QTest::newRow("missing") << std::optional<QByteArray>();
    // The first item is fine, but one bad item makes the whole list unusable.
    QTest::newRow("not a list") << std::optional<QByteArray>(R"({"id":1,"url":"http://a"})");
    QTest::newRow("url a number") << std::optional<QByteArray>(
        R"([{"id":1,"url":"http://a"},{"id":2,"url":5}])");
    QTest::newRow("url missing") << std::optional<QByteArray>(R"([{"id":1,"name":"x"}])");
    QTest::newRow("url null") << std::optional<QByteArray>(R"([{"id":1,"url":null}])");
    QTest::newRow("item a text") << std::optional<QByteArray>(R"(["http://a"])");
}

void TestPlaylistRepository::replyWithoutUsablePlaylists() {
    QFETCH(std::optional<QByteArray>, urls);
    PlaylistServicePeer::Scenario scenario = m_service->scenario();
    scenario.urls = urls;
    m_service->setScenario(scenario);
    QSignalSpy toasts(m_util.get(), &UtilRepository::toastRequested);
    load();
    // The languages before them are applied; no playlist is taken, saved or opened.
    QCOMPARE(LanguageStrings::data().value("search"), QString("Search"));
    QCOMPARE(m_storage->getCoreData("playlists"), QString());
    QCOMPARE(m_playList->state().status, PlayListProcessStatus::INIT);
    QVERIFY(!m_storage->dataBox());
    // An unusable list is not asked for again and raises no toast: one request to the service and
    // no login at the provider.
    QCOMPARE(m_provider->requests().size(), 0);
    QCOMPARE(m_service->received().size(), 1);
    QCOMPARE(toasts.size(), 0);
}

void TestPlaylistRepository::login_data() {
    QTest::addColumn<XtreamProviderPeer::Login>("login");
    QTest::addColumn<std::optional<HttpReply>>("override");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expiry"); // "" when none is published

    using Login = XtreamProviderPeer::Login;
    // none lets the peer answer normally; an override replaces its whole reply.
    const std::optional<HttpReply> none;
    // with starts from the peer's default login and applies one change; raw replaces the reply
    // body outright.
    auto with = [](auto change) {
        Login login;
        change(login);
        return login;
    };
    auto raw = [&](const QByteArray &reply) { return with([&](Login &l) { l.reply = reply; }); };
    // A wall clock and its Unix time, which together give the clock offset.
    const QByteArray serverInfo =
        R"("server_info":{"time_now":"2024-01-15 17:30:00","timestamp_now":"1705320000"})";

    // The peer's default answers the date as text.
    QTest::newRow("expiry as text") << Login() << none << true << "1767225600";
    // A null or missing date still logs in, with an empty expiry.
    QTest::newRow("expiry null") << with([](Login &l) { l.expiry = Expiry::null; }) << none << true
                                 << "";
    QTest::newRow("expiry missing")
        << with([](Login &l) { l.expiry = Expiry::missing; }) << none << true << "";
    // Some panels send the date as a number: read like its text form.
    QTest::newRow("expiry a number")
        << with([](Login &l) { l.expiry = Expiry::number; }) << none << true << "1767225600";
    // A real number with no fraction is read as whole seconds.
    QTest::newRow("expiry a real number")
        << raw(R"({"user_info":{"exp_date":1767225600.0},)" + serverInfo + "}") << none << true
        << "1767225600";
    // A date that is an object or a boolean fails the whole login.
    QTest::newRow("expiry an object")
        << raw(R"({"user_info":{"exp_date":{}},)" + serverInfo + "}") << none << false << "";
    QTest::newRow("expiry true") << raw(R"({"user_info":{"exp_date":true},)" + serverInfo + "}")
                                 << none << false << "";
    QTest::newRow("time stamp a number")
        << with([](Login &l) { l.timestampAsText = false; }) << none << true << "1767225600";
    // The playlist still names the usual account (see login()), so a peer expecting another
    // password refuses it.
    QTest::newRow("wrong account")
        << with([](Login &l) { l.password = "other"; }) << none << false << "";
    // user_info and server_info must both be objects, and server_info needs time_now and
    // timestamp_now; without any of them the login fails.
    QTest::newRow("no server_info") << raw(R"({"user_info":{"auth":1}})") << none << false << "";
    QTest::newRow("no user_info") << raw("{" + serverInfo + "}") << none << false << "";
    QTest::newRow("user_info null")
        << raw(R"({"user_info":null,)" + serverInfo + "}") << none << false << "";
    QTest::newRow("user_info a text")
        << raw(R"({"user_info":"x",)" + serverInfo + "}") << none << false << "";
    QTest::newRow("server_info null")
        << raw(R"({"user_info":{},"server_info":null})") << none << false << "";
    QTest::newRow("empty infos") << raw(R"({"user_info":{},"server_info":{}})") << none << false
                                 << "";
    // No clock offset can be made of it: the difference leaves 64 bits.
    QTest::newRow("time stamp at the 64-bit edge")
        << raw(R"({"user_info":{},"server_info":{"time_now":"2024-01-15 17:30:00",)"
               R"("timestamp_now":-9223372036854775807}})")
        << none << false << "";
    // time_now must be a valid yyyy-MM-dd HH:mm:ss text; a thirteenth month fails.
    QTest::newRow("time_now malformed")
        << raw(R"({"user_info":{},"server_info":{"time_now":"2024-13-45 99:00:00","timestamp_now":1}})")
        << none << false << "";
    QTest::newRow("time_now a number")
        << raw(R"({"user_info":{},"server_info":{"time_now":20240115,"timestamp_now":1}})") << none
        << false << "";
    // timestamp_now must be a whole number, as text or as a number; "17x" and 1.7e9 both fail,
    // unlike exp_date, where a real is read.
    QTest::newRow("time stamp not whole")
        << raw(R"({"user_info":{},"server_info":{"time_now":"2024-01-15 17:30:00","timestamp_now":"17x"}})")
        << none << false << "";
    QTest::newRow("time stamp real")
        << raw(R"({"user_info":{},"server_info":{"time_now":"2024-01-15 17:30:00","timestamp_now":1.7e9}})")
        << none << false << "";
    // A body that is not a JSON object fails.
    QTest::newRow("list") << raw("[]") << none << false << "";
    QTest::newRow("garbage") << raw("\x00\xff<html>") << none << false << "";
    QTest::newRow("empty body") << raw("") << none << false << "";
    // A date that is not a number is passed on as text, here "soon".
    QTest::newRow("minimal success")
        << raw(R"({"user_info":{"exp_date":"soon"},)" + serverInfo + "}") << none << true << "soon";
    // A login that would succeed, sent with an error status.
    const HttpReply failing = HttpReply::json(XtreamProviderPeer().loginJson(), 500);
    QTest::newRow("status 500") << Login() << std::optional<HttpReply>(failing) << false << "";
    // No answer within the idle timeout, or a dropped connection, fails the login.
    QTest::newRow("silent") << Login() << std::optional<HttpReply>(HttpReply::silent()) << false
                            << "";
    QTest::newRow("hangs up") << Login() << std::optional<HttpReply>(HttpReply::hangUp()) << false
                              << "";
}

void TestPlaylistRepository::streamsAtATime_data() {
    QTest::addColumn<QByteArray>("value"); // of user_info's max_connections, "" for none
    QTest::addColumn<int>("connections");
    QTest::newRow("text") << QByteArray(R"("1")") << 1;
    QTest::newRow("number") << QByteArray("2") << 2;
    QTest::newRow("missing") << QByteArray() << 0;
    QTest::newRow("zero") << QByteArray(R"("0")") << 0;
    // Anything but a positive whole number reads as 0, and the login still parses.
    QTest::newRow("negative") << QByteArray("-1") << 0;
    QTest::newRow("not a number") << QByteArray(R"("many")") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
}

// The streams an account allows at a time; an odd value says nothing and spoils no login.
void TestPlaylistRepository::streamsAtATime() {
    QFETCH(QByteArray, value);
    // With an empty value the key is left out; server_info holds the least that parseLogin needs.
    const QByteArray body =
        R"({"user_info":{)" + (value.isEmpty() ? QByteArray() : R"("max_connections":)" + value) +
        R"(},"server_info":{"time_now":"2024-01-15 17:30:00","timestamp_now":"1705320000"}})";
    const auto login = playlist_replies::parseLogin(body);
    QVERIFY(login);
    QTEST(login->maxConnections, "connections");
}

void TestPlaylistRepository::login() {
    QFETCH(XtreamProviderPeer::Login, login);
    QFETCH(std::optional<HttpReply>, override);
    QFETCH(bool, ok);
    QFETCH(QString, expiry);
    XtreamProviderPeer::Login account; // the playlist names the peer's usual account
    m_provider->setLogin(account);
    // The address is taken while the usual account is set, and then the row's login replaces it,
    // so the two can differ.
    const QString address = m_provider->playlistAddress();
    m_provider->setLogin(login);
    m_provider->setOverride(override);
    // 4242 is a marker: a successful login overwrites the offset and a failed one leaves it.
    AppConfig::instance().serverTimeOffset = 4242;
    BlocSpy spy(*m_user);

    QCOMPARE(checkIsXtreme(address), ok);
    // Gives replies and signals still under way time to land before the offset is read.
    QTest::qWait(80);
    // A failed login keeps the last offset.
    QCOMPARE(AppConfig::instance().serverTimeOffset == 4242, !ok);
    // Every login answers for the account, even without a date (unlimited, or no account).
    QTRY_VERIFY(!spy.states.isEmpty() &&
                spy.states.last().status == UserProcessStatus::EXPIRE_UPDATED);
    QCOMPARE(m_user->state().expireAt, expiry);
}

void TestPlaylistRepository::expiryOfThePreviousPlaylistGoes_data() {
    QTest::addColumn<QString>("next"); // the address of the playlist chosen next
    QTest::addColumn<XtreamProviderPeer::Login>("login");
    QTest::addColumn<bool>("xtream");
    XtreamProviderPeer::Login unlimited;
    // A null expiry means the provider publishes no date.
    unlimited.expiry = Expiry::null;
    QTest::newRow("an M3U list") << "/list.m3u" << XtreamProviderPeer::Login() << false;
    QTest::newRow("a provider without a date") << "" << unlimited << true;
}

void TestPlaylistRepository::expiryOfThePreviousPlaylistGoes() {
    QFETCH(QString, next);
    QFETCH(XtreamProviderPeer::Login, login);
    QFETCH(bool, xtream);
    // The first provider sets the date 1767225600, which the next choice must then clear.
    QVERIFY(checkIsXtreme(m_provider->playlistAddress()));
    QTRY_COMPARE(m_user->state().expireAt, QString("1767225600"));

    m_provider->setLogin(login);
    const QString address =
        next.isEmpty() ? m_provider->playlistAddress() : m_provider->baseUrl() + next;
    QCOMPARE(checkIsXtreme(address), xtream);
    // The account dialog shows "Unlimited" rather than the other provider's date.
    QTRY_COMPARE(m_user->state().expireAt, QString());
}

void TestPlaylistRepository::offsetAcrossZones_data() {
    // The device runs at UTC-3 (see main).
    QTest::addColumn<int>("providerZone");
    QTest::addColumn<qint64>("offset");
    // With the device at -10800, a provider at +19800 is 30600 s ahead, so its wall clock read as
    // device time is 30600 s late and the offset is -30600. At -36000 the provider is 25200 s
    // behind, so the offset is +25200.
    QTest::newRow("provider at +05:30") << 19800 << qint64(-30600);
    QTest::newRow("provider in the device's zone") << -10800 << qint64(0);
    QTest::newRow("provider at UTC") << 0 << qint64(-10800);
    QTest::newRow("provider at -10:00") << -36000 << qint64(25200);
}

void TestPlaylistRepository::offsetAcrossZones() {
    QFETCH(int, providerZone);
    XtreamProviderPeer::Login login;
    // The peer's time_now is written this many seconds away from UTC.
    login.zoneOffsetSeconds = providerZone;
    m_provider->setLogin(login);
    QVERIFY(checkIsXtreme(m_provider->playlistAddress()));
    QTEST(AppConfig::instance().serverTimeOffset, "offset");
    // Reading the provider's wall clock as local time and adding the offset gives true time.
    const QDateTime wall = QDateTime::fromString(m_provider->timeNow(), "yyyy-MM-dd HH:mm:ss");
    QCOMPARE(wall.toSecsSinceEpoch() + AppConfig::instance().serverTimeOffset, login.timestampNow);
}

void TestPlaylistRepository::zoneOfTheServer_data() {
    QTest::addColumn<QByteArray>("serverInfo"); // inside "server_info":{...}
    QTest::addColumn<QString>("zoneId");        // "" when the zone is a fixed offset
    QTest::addColumn<int>("offset");            // at timestamp_now, 1705320000
    // 17:30 in Kolkata against 12:00 UTC is +05:30.
    QTest::newRow("named") << QByteArray(
                                  R"("timezone":"Asia/Kolkata","time_now":"2024-01-15 17:30:00")")
                           << "Asia/Kolkata" << 19800;
    // The name wins over the clock: it knows summer time on other dates.
    QTest::newRow("named, clock a second late")
        << QByteArray(R"("timezone":"America/New_York","time_now":"2024-01-15 06:59:59")")
        << "America/New_York" << -18000;
    // 14:00:01 against 12:00 is two hours and a second; rounded to the quarter hour it gives 7200.
    QTest::newRow("unknown name: the clock's offset, to the quarter hour")
        << QByteArray(R"("timezone":"Mars/Olympus","time_now":"2024-01-15 14:00:01")") << ""
        << 7200;
    // 11:15 is 45 minutes behind 12:00: -2700.
    QTest::newRow("no name") << QByteArray(R"("time_now":"2024-01-15 11:15:00")") << "" << -2700;
    // 04:00 the next day would be sixteen hours ahead, more than any real zone, so the zone falls
    // back to an offset of 0.
    QTest::newRow("a clock no zone has")
        << QByteArray(R"("time_now":"2024-01-16 04:00:00")") << "" << 0;
}

void TestPlaylistRepository::zoneOfTheServer() {
    QFETCH(QByteArray, serverInfo);
    QFETCH(QString, zoneId);
    QFETCH(int, offset);
    // timestamp_now 1705320000 is 12:00:00 UTC on 2024-01-15, the instant at which each row's
    // offset is measured.
    const QByteArray body =
        R"({"user_info":{},"server_info":{)" + serverInfo + R"(,"timestamp_now":1705320000}})";
    const auto login = playlist_replies::parseLogin(body);
    QVERIFY(login);
    // Every row gives a valid zone; only the named rows also have their id compared.
    QVERIFY(login->zone.isValid());
    if (!zoneId.isEmpty())
        QCOMPARE(QString::fromUtf8(login->zone.id()), zoneId);
    QCOMPARE(login->zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(1705320000, Qt::UTC)), offset);
}

// Real providers' login replies, read in place: the zone they name agrees with their clock.
void TestPlaylistRepository::zonesOfRealServers() {
    // QUORVEL_REALDATA may name a directory; otherwise the shared real-data folder beside the
    // sources is used, with its *_auth.json files under xtream.
    const QString given = qEnvironmentVariable("QUORVEL_REALDATA");
    const QDir dir(
        (given.isEmpty() ? QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/realdata") : given) +
        "/xtream");
    const QStringList files = dir.entryList({"*_auth.json"}, QDir::Files);
    if (files.isEmpty())
        QSKIP("no real provider replies beside the source tree (QUORVEL_REALDATA)");
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        const auto login = playlist_replies::parseLogin(body);
        QVERIFY2(login, qPrintable(name));
        const QJsonObject info = QJsonDocument::fromJson(body).object()["server_info"].toObject();
        QCOMPARE(QString::fromUtf8(login->zone.id()), info["timezone"].toString());
        // toVariant accepts timestamp_now sent either as text or as a number.
        const qint64 stamp = info["timestamp_now"].toVariant().toLongLong();
        // Shown in the parsed zone, the timestamp must read exactly as time_now does.
        const QDateTime wall = QDateTime::fromSecsSinceEpoch(stamp, login->zone);
        QCOMPARE(wall.toString("yyyy-MM-dd HH:mm:ss"), info["time_now"].toString());
    }
}

void TestPlaylistRepository::addressFormsReachTheProvider() {
    XtreamProviderPeer::Login login;
    // A space in the user name and URL-reserved characters in the password.
    login.username = "jo hn";
    login.password = "p&ss#/?+";
    m_provider->setLogin(login);
    const QString base = m_provider->baseUrl();
    AppConfig &config = AppConfig::instance();

    QVERIFY(checkIsXtreme(m_provider->playlistAddress()));
    // Read from the peer's usual address, the password arrives decoded and equal to the raw one.
    QCOMPARE(config.providerPassword, login.password);

    // In the /playlist/USER/PASS/m3u_plus form, the escapes in the path are decoded, the host
    // becomes the base, and the login with these credentials succeeds.
    QVERIFY(checkIsXtreme(base + "/playlist/jo%20hn/p%26ss%23%2F%3F+/m3u_plus"));
    QCOMPARE(config.providerHost, base);
    QCOMPARE(config.providerUsername, QString("jo hn"));

    // A plain list's whole address is taken as the host, so the login goes to
    // /list.m3u/player_api.php, carrying username and password keys with empty values.
    QVERIFY(!checkIsXtreme(base + "/list.m3u"));
    const testsupport::HttpRequest &plain = m_provider->requests().last();
    QCOMPARE(plain.path, QString("/list.m3u/player_api.php"));
    QVERIFY(plain.hasQuery("username") && plain.hasQuery("password"));
    QCOMPARE(plain.queryValue("username"), QString());
    QCOMPARE(plain.queryValue("password"), QString());
    // One login request for each check.
    QCOMPARE(m_provider->requests().size(), 3);
}

void TestPlaylistRepository::selectStartsTheCatalogueLoad_data() {
    QTest::addColumn<QString>("recentId");
    QTest::addColumn<bool>("isM3u");
    QTest::addColumn<QString>("catalogueRequest"); // the path or action the load asked for
    QTest::newRow("provider") << "" << false << "get_live_streams";
    QTest::newRow("m3u list") << "7" << true << "/list.m3u";
}

void TestPlaylistRepository::selectStartsTheCatalogueLoad() {
    QFETCH(QString, recentId);
    QFETCH(bool, isM3u);
    QFETCH(QString, catalogueRequest);
    m_storage->saveCoreData("recent-playlist-id", recentId);
    // The provider answers get_live_streams with one channel and /list.m3u with one entry, so
    // either kind of playlist loads one channel.
    m_provider->setAction("get_live_streams", HttpReply::json(R"([{"stream_id":1,"name":"A"}])"));
    m_provider->setPath(
        "/list.m3u", HttpReply::text("#EXTM3U\n#EXTINF:-1 tvg-name=\"B\",B\nhttp://h/live/2.ts\n"));
    PlayerRepository player(*m_storage);
    ContentRepository content(HttpClient(), *m_storage, *m_util);
    ContentBloc contentBloc(content, player, *m_storage);
    // Adding the content bloc to m_blocs makes the selection start the catalogue load; it is
    // removed at the end because the bloc is local.
    m_blocs.content = &contentBloc;
    BlocSpy spy(contentBloc);
    QSignalSpy home(m_playList.get(), &PlayListBloc::homeRequested);
    QList<ContentProcessStatus> statusAtHome;
    QObject context;
    // Records the content status at the moment home is asked for; the local context object
    // disconnects the lambda when the test returns.
    connect(m_playList.get(), &PlayListBloc::homeRequested, &context,
            [&] { statusAtHome << contentBloc.state().status; });
    // With a 20 s delay, the elapsed check below fails if home waits out the delay instead of the
    // catalogue.
    m_repo->setHomeDelay(20s);

    QElapsedTimer clock;
    clock.start();
    load();
    // The home screen is asked for once, as soon as the catalogue is in: not after the
    // longest wait.
    QCOMPARE(home.size(), 1);
    QCOMPARE(statusAtHome.size(), 1);
    QCOMPARE(statusAtHome[0], ContentProcessStatus::LOADED);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!spy.states.isEmpty());
    QCOMPARE(spy.states.first().status, ContentProcessStatus::LOADING);
    QCOMPARE(AppConfig::instance().isM3u, isM3u);
    QCOMPARE(contentBloc.state().channels->size(), 1u);
    bool asked = false;
    for (const testsupport::HttpRequest &request : m_provider->requests())
        asked |=
            request.path == catalogueRequest || request.queryValue("action") == catalogueRequest;
    QVERIFY(asked);
    m_blocs.content = nullptr;
}

void TestPlaylistRepository::slowCatalogueOpensHomeAfterTheDelay() {
    // The provider takes longer than the splash screen's longest wait.
    HttpReply slow = HttpReply::json(R"([{"stream_id":1,"name":"A"}])");
    // The 3000 ms reply outlasts the 300 ms home delay set below.
    slow.delayMs = 3000;
    m_provider->setAction("get_live_streams", slow);
    PlayerRepository player(*m_storage);
    ContentRepository content(HttpClient(), *m_storage, *m_util);
    ContentBloc contentBloc(content, player, *m_storage);
    m_blocs.content = &contentBloc;
    QList<ContentProcessStatus> statusAtHome;
    QObject context;
    connect(m_playList.get(), &PlayListBloc::homeRequested, &context,
            [&] { statusAtHome << contentBloc.state().status; });
    m_repo->setHomeDelay(300ms);

    QElapsedTimer clock;
    clock.start();
    load();
    // At the latest after the wait, with the catalogue still loading (the home screen shows
    // it loading).
    QCOMPARE(statusAtHome.size(), 1);
    QCOMPARE(statusAtHome[0], ContentProcessStatus::LOADING);
    QVERIFY(clock.elapsed() >= 300);
    // The catalogue finishes later, and home is not asked for a second time.
    QTRY_COMPARE_WITH_TIMEOUT(contentBloc.state().status, ContentProcessStatus::LOADED, 10000);
    QCOMPARE(statusAtHome.size(), 1);
    m_blocs.content = nullptr;
}

void TestPlaylistRepository::boxInUseOffersThePlaylistScreen() {
    // Another program holds the lock of the chosen playlist's box.
    const QString lockPath = QDir(AppConfig::instance().localDataPath)
                                 .filePath(Box::fileStem(StorageRepository::setBoxName("xt")) +
                                           QLatin1String(Box::kLockExt));
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0644);
    QVERIFY(lock >= 0);
    auto release = qScopeGuard([lock] { ::close(lock); });
    // LOCK_NB takes the exclusive lock at once or fails. This descriptor holds the lock until it
    // is closed, and the guard closes it if the test leaves early.
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    QSignalSpy toasts(m_util.get(), &UtilRepository::toastRequested);
    QSignalSpy offered(m_playList.get(), &PlayListBloc::playlistsRequested);
    QSignalSpy home(m_playList.get(), &PlayListBloc::homeRequested);

    load();
    // The reason as a toast, and the playlist screen; no login, no home screen.
    QCOMPARE(toasts.size(), 1);
    const QString text = toasts[0][0].toString();
    QVERIFY2(text.startsWith("Cannot open the playlist: ") && text.contains("in use"),
             qPrintable(text));
    QCOMPARE(offered.size(), 1);
    QCOMPARE(home.size(), 0);
    QVERIFY(m_storage->dataBox() == nullptr);
    // No login was tried: no request went to player_api.php.
    for (const testsupport::HttpRequest &request : m_provider->requests())
        QVERIFY2(!request.path.endsWith("player_api.php"), qPrintable(request.path));

    // Once the other program lets go, choosing it again opens it.
    release.dismiss();
    ::close(lock);
    QCoro::waitFor(m_repo->select(m_blocs));
    QCOMPARE(home.size(), 1);
    QVERIFY(m_storage->dataBox() != nullptr);
}

void TestPlaylistRepository::onlyTheNewestSelectOpensHome() {
    load();
    // The spy is made after the first load, so that load's home request is not counted.
    QSignalSpy home(m_playList.get(), &PlayListBloc::homeRequested);
    m_repo->setHomeDelay(300ms);
    // The user picks another playlist while the first start-up still waits.
    QCoro::Task<> first = m_repo->select(m_blocs);
    QTest::qWait(100);
    QCoro::waitFor(m_repo->select(m_blocs));
    QCoro::waitFor(std::move(first));
    // Only the newest selection's wait ends in a home request; the first one's is dropped.
    QCOMPARE(home.size(), 1);
}

int main(int argc, char **argv) {
    // Set before the application object, so that every test sees the device three hours behind
    // UTC.
    testsupport::useLocalZone("QRV+3");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlaylistRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playlist_repository.moc"
