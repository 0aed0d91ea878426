// What the home screen says when a playlist loads nothing, with the real login, repositories
// and content state against a provider on loopback.
#include "blocs/content/content_bloc.h"
#include "blocs/localization/language_strings.h"
#include "blocs/user/user_bloc.h"
#include "repositories/content/content_repository.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"
#include "views/app/navigator.h"
#include "views/cards/navigation_guard.h"
#include "views/home/home_screen_state.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::XtreamProviderPeer;
using S = ContentProcessStatus;

// Registers the optional reply type with Qt's metatype system, which QTest::addColumn and QFETCH
// need so that the "all" column can carry it.
Q_DECLARE_METATYPE(std::optional<HttpReply>)

namespace {

constexpr int Failure = HomeScreenState::FailureRow;
// A single movie whose stream_id 7 is the id that cachedCopyIsToldOnce later likes; the tests
// serve it to make a load succeed.
const QByteArray kMovies = R"([{"stream_id":7,"name":"A Film","category_id":"1","added":"5"}])";

// A list of `count` categories, for a reply past the size limit.
QByteArray bigList(int count) {
    // Each entry is roughly 65 bytes, so bigList(400) gives about 26 KB, past the 16 KiB
    // maxBodyBytes that init gives both HTTP clients.
    QByteArray list = "[";
    // The conditional puts a comma before every entry except the first, so the result stays valid
    // JSON; a count of zero yields "[]".
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"category_id":")") + QByteArray::number(i) +
                R"(","category_name":"Category with a long name"})";
    return list + "]";
}

} // namespace

// Each test runs against fresh services, storage, a fresh provider and a newly attached home
// screen state, all built by init and torn down by cleanup.
class TestHomeLoadFailure : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failureLine_data();
    void failureLine();
    void loadedCatalogueShowsNoLine();
    void changePlaylistOpensThePlaylistScreen();
    void cachedCopyIsToldOnce();

private:
    // What the playlist client does for the selected playlist: log in, then load.
    void loadPlaylist(const QString &address);

    // Holds the temporary directory that becomes localDataPath, so stored data ends with the test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<XtreamProviderPeer> m_provider;
    std::unique_ptr<DataEncodeRepository> m_encoder;
    std::unique_ptr<PlaylistRepository> m_playlists;
    std::unique_ptr<ContentRepository> m_content;
    std::unique_ptr<PlayerRepository> m_player;
    std::unique_ptr<ContentBloc> m_contentBloc;
    std::unique_ptr<UserBloc> m_user;
    std::unique_ptr<HomeScreenState> m_home;
};

// The config is reset and pointed at the temporary directory before setUpServices, so storage
// opens there and not in a path left by an earlier test.
void TestHomeLoadFailure::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig &config = AppConfig::instance();
    config.reset();
    config.localDataPath = m_dir->filePath("localData");
    LanguageStrings::setData({});
    QCoro::waitFor(setUpServices());
    StorageRepository &storage = service<StorageRepository>();
    QVERIFY(QCoro::waitFor(storage.initCoreStorage()));
    QVERIFY(QCoro::waitFor(storage.initDataStroage("p1")));
    // The screen check lets every navigation through, so Retry and Change playlist can change the
    // navigator's top screen.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
    // Starting from HomeScreen alone means a later top of SplashScreen or PlaylistScreen can only
    // come from the home screen's buttons.
    Navigator::instance()->replaceAll("HomeScreen");

    m_provider = std::make_unique<XtreamProviderPeer>();
    QVERIFY(m_provider->listen());
    HttpOptions options;
    // The 700 ms idle timeout lets the silent reply end as a timeout quickly, well inside
    // loadPlaylist's 15 s wait.
    options.connectTimeout = 2s;
    options.idleTimeout = 700ms;
    options.maxBodyBytes = 16 * 1024;
    m_encoder = std::make_unique<DataEncodeRepository>();
    // Both repositories get their own HttpClient built from the same options, so login and
    // catalogue loading share the timeouts and the size limit.
    m_playlists = std::make_unique<PlaylistRepository>(HttpClient(options), storage,
                                                       service<UtilRepository>(), *m_encoder);
    m_content = std::make_unique<ContentRepository>(HttpClient(options), storage,
                                                    service<UtilRepository>());
    m_player = std::make_unique<PlayerRepository>(storage);
    m_contentBloc = std::make_unique<ContentBloc>(*m_content, *m_player, storage);
    m_user = std::make_unique<UserBloc>();
    m_home = std::make_unique<HomeScreenState>();
    // The home screen state reads the same user and content blocs that loadPlaylist drives, which
    // is how a load's outcome reaches loadFailure() and movies().
    m_home->attach(AppBlocs{.user = m_user.get(), .content = m_contentBloc.get()});
}

// Teardown runs from the consumers down: the home state and blocs go first, since ContentBloc
// holds references to the content and player repositories; the pause lets pending handlers finish
// before those repositories go.
void TestHomeLoadFailure::cleanup() {
    m_home.reset();
    m_contentBloc.reset();
    m_user.reset();
    QTest::qWait(20); // handlers still waiting end now
    m_content.reset();
    m_playlists.reset();
    m_player.reset();
    m_provider.reset();
    // Clearing the screen check and the service registry leaves the next init to install them
    // anew.
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

void TestHomeLoadFailure::loadPlaylist(const QString &address) {
    AppBlocs blocs{.user = m_user.get(), .content = m_contentBloc.get()};
    // Logs in first; for an Xtream playlist the content bloc is given an empty address, otherwise
    // the address itself.
    const bool xtream = QCoro::waitFor(m_playlists->checkIsXtreme(blocs, address));
    // The spy is made before loadContents, so only state changes from this load count; without the
    // isEmpty check a LOADED status left by an earlier load would end the wait at once.
    QSignalSpy states(m_contentBloc.get(), &BlocBase::stateChanged);
    m_contentBloc->loadContents(xtream ? QString() : address);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && (m_contentBloc->state().status == S::LOADED ||
                                                   m_contentBloc->state().status == S::FAILED),
                             15000);
}

void TestHomeLoadFailure::failureLine_data() {
    // The data columns pair a provider behaviour with the exact line the home screen must show.
    QTest::addColumn<bool>("reachable");               // the playlist's address has a server
    QTest::addColumn<std::optional<HttpReply>>("all"); // the provider's answer to everything
    QTest::addColumn<QByteArray>("categories");        // its movie categories otherwise
    QTest::addColumn<QString>("line");
    // An empty optional means no override: the provider answers each action normally.
    const std::optional<HttpReply> normal;
    const QByteArray none = "[]";
    QTest::newRow("refused login, failed list")
        << true << std::optional<HttpReply>(HttpReply::withStatus(403)) << none
        << "The provider refused the user name or password (403)";
    QTest::newRow("connection refused")
        << false << normal << none << "The playlist address could not be reached";
    QTest::newRow("timeout") << true << std::optional<HttpReply>(HttpReply::silent()) << none
                             << "The playlist address did not answer in time";
    QTest::newRow("server error") << true << std::optional<HttpReply>(HttpReply::withStatus(500))
                                  << none << "The playlist address answered with an error (500)";
    QTest::newRow("web page instead of a list")
        << true << std::optional<HttpReply>(HttpReply::text("<html><body>Welcome</body></html>"))
        << none << "The address did not return a playlist";
    QTest::newRow("empty lists") << true << normal << none
                                 << "The playlist holds no channels, movies or series";
    QTest::newRow("reply over the size limit")
        << true << normal << bigList(400) << "The playlist is larger than the program can download";
}

// The line in place of the rows, the two buttons under it, and Retry once the provider works.
void TestHomeLoadFailure::failureLine() {
    QFETCH(bool, reachable);
    QFETCH(std::optional<HttpReply>, all);
    QFETCH(QByteArray, categories);
    QFETCH(QString, line);
    QString address = m_provider->playlistAddress();
    if (!reachable) {
        // The listener is destroyed when this block ends, so its port is free and a connection to
        // it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Only the port in the provider's address is swapped, leaving the rest of the playlist
        // address unchanged.
        address.replace(QString::number(m_provider->server().port()),
                        QString::number(closed.serverPort()));
    }
    // The override answers every request, login included; the categories action only matters when
    // there is no override.
    m_provider->setOverride(all);
    m_provider->setAction("get_vod_categories", HttpReply::json(categories));

    loadPlaylist(address);
    QCOMPARE(m_home->loadFailure(), line);
    // No reply body ever reaches the screen.
    QVERIFY(!m_home->loadFailure().contains("Welcome"));
    QVERIFY(m_home->movies().isEmpty());

    // The two buttons take the keys; Left and Right move between them.
    QVERIFY(m_home->handleKeyboard(Qt::Key_Down, false));
    QCOMPARE(m_home->selectedRow(), Failure);
    QCOMPARE(m_home->selectedIndex(), int(HomeScreenState::RetryButton));
    QVERIFY(m_home->handleKeyboard(Qt::Key_Right, false));
    QCOMPARE(m_home->selectedIndex(), int(HomeScreenState::ChangePlaylistButton));
    // Right on the last button stays there but still reports the key as handled.
    QVERIFY(m_home->handleKeyboard(Qt::Key_Right, false));
    QCOMPARE(m_home->selectedIndex(), int(HomeScreenState::ChangePlaylistButton));
    QVERIFY(m_home->handleKeyboard(Qt::Key_Left, false));
    QCOMPARE(m_home->selectedIndex(), int(HomeScreenState::RetryButton));

    // The provider recovers; Retry is the home screen's reload.
    m_provider->setOverride(std::nullopt);
    m_provider->setAction("get_vod_categories", HttpReply::json("[]"));
    m_provider->setAction("get_vod_streams", HttpReply::json(kMovies));
    QSignalSpy reload(m_home.get(), &HomeScreenState::reloadRequested);
    // Return on Retry emits reloadRequested once and puts SplashScreen on top; the test then does
    // the reload itself through loadPlaylist.
    QVERIFY(m_home->handleKeyboard(Qt::Key_Return, false));
    QCOMPARE(reload.size(), 1);
    QCOMPARE(Navigator::instance()->top(), QString("SplashScreen"));
    loadPlaylist(m_provider->playlistAddress());
    QCOMPARE(m_home->loadFailure(), QString());
    QCOMPARE(m_home->movies().size(), 1);
    // After a successful load no row is selected.
    QCOMPARE(m_home->selectedRow(), int(HomeScreenState::NoRow));
}

void TestHomeLoadFailure::loadedCatalogueShowsNoLine() {
    // One catalogue failing among working ones is no reason for the line.
    m_provider->setAction("get_vod_streams", HttpReply::json(kMovies));
    // Live streams fail while movies load, so the bloc reaches LOADED with content, and Down goes
    // to the menu row rather than a failure row.
    m_provider->setAction("get_live_streams", HttpReply::withStatus(500));
    loadPlaylist(m_provider->playlistAddress());
    QCOMPARE(m_home->loadFailure(), QString());
    QCOMPARE(m_home->movies().size(), 1);
    QVERIFY(m_home->handleKeyboard(Qt::Key_Down, false));
    QCOMPARE(m_home->selectedRow(), int(HomeScreenState::MenuRow));
}

void TestHomeLoadFailure::changePlaylistOpensThePlaylistScreen() {
    // A 403 for every request makes the login fail, which gives the refused-login line.
    m_provider->setOverride(HttpReply::withStatus(403));
    loadPlaylist(m_provider->playlistAddress());
    QVERIFY(!m_home->loadFailure().isEmpty());
    m_home->handleKeyboard(Qt::Key_Right, false);
    m_home->handleKeyboard(Qt::Key_Right, false);
    // Enter works like Return here, and on Change playlist it puts PlaylistScreen on top.
    QVERIFY(m_home->handleKeyboard(Qt::Key_Enter, false));
    QCOMPARE(Navigator::instance()->top(), QString("PlaylistScreen"));
    // The pointer on the other button selects it without opening anything.
    m_home->hover(Failure, HomeScreenState::RetryButton);
    QCOMPARE(m_home->selectedIndex(), int(HomeScreenState::RetryButton));
    QCOMPARE(Navigator::instance()->top(), QString("PlaylistScreen"));
}

void TestHomeLoadFailure::cachedCopyIsToldOnce() {
    StorageRepository &storage = service<StorageRepository>();
    m_provider->setAction("get_vod_streams", HttpReply::json(kMovies));
    loadPlaylist(m_provider->playlistAddress());
    QCOMPARE(m_home->movies().size(), 1);
    // The saved update stamp; the toast shows it with ":00" appended.
    const QString date = "2024-03-05 09";
    storage.saveStringData("saved-content-update-date", date);

    // The refresh fails: the cached movies stay, with a word on how old they are.
    QSignalSpy toasts(&service<UtilRepository>(), &UtilRepository::toastRequested);
    // Only the movie list fails on this refresh, so the bloc keeps the cached movie and no failure
    // line appears.
    m_provider->setAction("get_vod_streams", HttpReply::withStatus(502));
    loadPlaylist(m_provider->playlistAddress());
    QCOMPARE(m_home->movies().size(), 1);
    QCOMPARE(m_home->loadFailure(), QString());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts[0][0].toString(),
             QString("The catalogue could not be refreshed; it is the copy of 2024-03-05 09:00"));
    // A failed refresh leaves the saved update stamp unchanged.
    QCOMPARE(storage.getStringData("saved-content-update-date"), date);
    // The next home screen (after a screen on top closed, say) and a redraw do not repeat it.
    HomeScreenState another;
    another.attach(AppBlocs{.user = m_user.get(), .content = m_contentBloc.get()});
    m_contentBloc->liked(ContentsType::movie, "7", true);
    QTRY_COMPARE(m_contentBloc->state().status, S::LIKED);
    QCOMPARE(toasts.size(), 1);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The test process is prepared before qExec runs the slots, each between init and cleanup.
    testsupport::prepareTestProcess();
    TestHomeLoadFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_load_failure.moc"
