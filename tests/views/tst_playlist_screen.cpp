/*
 * Drives PlaylistScreenState against a real PlayListBloc backed by the StorageRepository service,
 * with the whole local store placed in a temporary directory. Each test gets a fresh bloc holding
 * four playlists with the second one selected, and a fresh screen bound to it; init() waits for
 * that selection before the screen is built. Tests press keys through handleKeyboard() and watch
 * the selected index, the focusRequested and restartRequested signals and the stored recent
 * playlist id. The static shownAddress() is checked on its own against a table of addresses.
 */
#include "blocs/playlist/playlist_bloc.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/test_support.h"
#include "views/app/navigator.h"
#include "views/playlist/playlist_screen_state.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestPlaylistScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void gridKeys_data();
    void gridKeys();
    void enterOnPlaylistInUseDoesNothing();
    void enterOnAnotherPlaylistRestarts();
    void protectedPlaylistHidesItsAddress();
    void noPlaylists();
    void passwordsAreHidden_data();
    void passwordsAreHidden();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PlayListBloc> m_bloc;
    std::unique_ptr<PlaylistScreenState> m_screen;
};

// Runs once before all tests: the config is reset and its local data path is pointed into m_dir,
// so every storage write lands in the temporary directory, which lives as long as the test object.
// Services are set up synchronously with QCoro::waitFor, and core storage must open or the whole
// run fails here.
void TestPlaylistScreen::initTestCase() {
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
}

void TestPlaylistScreen::init() {
    m_bloc = std::make_unique<PlayListBloc>(service<StorageRepository>());
    // The fourth field is true only for the second playlist, which
    // protectedPlaylistHidesItsAddress() expects to show the subtitle Protected instead of its
    // address.
    m_bloc->updatePlayList({{"1", "http://a/get.php?username=u&password=p", "First", false},
                            {"2", "http://b/list.m3u", "Second", true},
                            {"3", "http://c/list.m3u", "Third", false},
                            {"4", "http://d/list.m3u", "Fourth", false}});
    m_bloc->selectPlayList("2", true);
    // Selection completes asynchronously, so the test polls before building the screen; the new
    // screen then starts with no card selected, index -1.
    QTRY_VERIFY(m_bloc->state().selectedPlaylistId == QString("2"));
    m_screen = std::make_unique<PlaylistScreenState>();
    m_screen->setBloc(m_bloc.get());
}

void TestPlaylistScreen::cleanup() {
    // The screen goes first because it points at the bloc given to setBloc().
    m_screen.reset();
    m_bloc.reset();
}

void TestPlaylistScreen::cleanupTestCase() {
    // Empties the registry once every test has run, so the services from initTestCase() do not
    // outlive the run.
    ServiceRegistry::instance().clear();
}

// Each row starts from a selected index (-1 for none), presses one key and expects an index. The
// rows match three cards per row over four cards: down from 0 lands on 3, down from 1 would reach
// 4, past the last card, so it stays at 1, and up from 3 returns to 0. Right and Tab stop at the
// last card, Left at the first.
void TestPlaylistScreen::gridKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing, right: first") << -1 << int(Qt::Key_Right) << 0;
    QTest::newRow("nothing, tab: first") << -1 << int(Qt::Key_Tab) << 0;
    QTest::newRow("nothing, down: third") << -1 << int(Qt::Key_Down) << 2;
    QTest::newRow("nothing, left: nothing") << -1 << int(Qt::Key_Left) << -1;
    QTest::newRow("nothing, up: nothing") << -1 << int(Qt::Key_Up) << -1;
    QTest::newRow("first, left: stays") << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("first, down: fourth") << 0 << int(Qt::Key_Down) << 3;
    QTest::newRow("second, down: past the end") << 1 << int(Qt::Key_Down) << 1;
    QTest::newRow("fourth, right: last") << 3 << int(Qt::Key_Right) << 3;
    QTest::newRow("fourth, tab: last") << 3 << int(Qt::Key_Tab) << 3;
    QTest::newRow("fourth, up: first") << 3 << int(Qt::Key_Up) << 0;
    QTest::newRow("third, left: second") << 2 << int(Qt::Key_Left) << 1;
}

void TestPlaylistScreen::gridKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    // Reach the start position with keys, as a user would.
    for (int i = -1; i < start; ++i)
        m_screen->handleKeyboard(Qt::Key_Right, false);
    // Right from nothing selects card 0, so start + 1 presses reach start; for start 2 the index
    // goes -1, 0, 1, 2.
    QCOMPARE(m_screen->selectedIndex(), start);
    QTest::qWait(60); // let the focus of the moves so far pass
    QSignalSpy focus(m_screen.get(), &PlaylistScreenState::focusRequested);
    // handleKeyboard() must report each of these keys as handled, even when the selection does not
    // move.
    QVERIFY(m_screen->handleKeyboard(key, false));
    QCOMPARE(m_screen->selectedIndex(), expected);
    if (expected != start) {
        // When the index changed, exactly one focus request naming the new index must arrive; it
        // may come later, hence the polling compare.
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toInt(), expected);
    }
    // A held key does not move the selection.
    m_screen->handleKeyboard(Qt::Key_Left, true);
    QCOMPARE(m_screen->selectedIndex(), expected);
}

void TestPlaylistScreen::enterOnPlaylistInUseDoesNothing() {
    QSignalSpy restart(m_bloc.get(), &PlayListBloc::restartRequested);
    m_screen->handleKeyboard(Qt::Key_Right, false);
    m_screen->handleKeyboard(Qt::Key_Right, false); // the second card is in use
    // Index 1 holds id 2, already selected in init(), so Return must neither request a restart nor
    // change the selection; the 50 ms wait gives a late restart the chance to show up.
    m_screen->handleKeyboard(Qt::Key_Return, false);
    QTest::qWait(50);
    QCOMPARE(restart.count(), 0);
    QCOMPARE(m_bloc->state().selectedPlaylistId, std::optional<QString>("2"));
}

void TestPlaylistScreen::enterOnAnotherPlaylistRestarts() {
    QSignalSpy restart(m_bloc.get(), &PlayListBloc::restartRequested);
    m_screen->handleKeyboard(Qt::Key_Down, false); // the third card
    m_screen->handleKeyboard(Qt::Key_Return, false);
    // Choosing id 3 requests one restart and stores 3 as the recent playlist id in core data.
    QTRY_COMPARE(restart.count(), 1);
    QCOMPARE(service<StorageRepository>().getCoreData("recent-playlist-id"), QString("3"));
}

void TestPlaylistScreen::protectedPlaylistHidesItsAddress() {
    // Cards follow the order given in init(); each is a map read here for its subtitle and
    // connected entries.
    const QVariantList cards = m_screen->playlists();
    QCOMPARE(cards.size(), 4);
    QCOMPARE(cards[1].toMap().value("subtitle").toString(), QString("Protected"));
    // Card 1 holds id 2, the playlist selected in init(), and reports connected; card 0 does not,
    // and shows its address with only the password value masked.
    QVERIFY(cards[1].toMap().value("connected").toBool());
    QCOMPARE(cards[0].toMap().value("subtitle").toString(),
             QString("http://a/get.php?username=u&password=****"));
    QVERIFY(!cards[0].toMap().value("connected").toBool());
}

void TestPlaylistScreen::noPlaylists() {
    // A bloc with no playlists, living on the stack for this test only.
    PlayListBloc empty(service<StorageRepository>());
    m_screen->setBloc(&empty);
    QVERIFY(m_screen->playlists().isEmpty());
    QSignalSpy focus(m_screen.get(), &PlaylistScreenState::focusRequested);
    m_screen->handleKeyboard(Qt::Key_Right, false);
    QCOMPARE(m_screen->selectedIndex(), -1);
    // Enter with nothing to choose: no playlist is chosen, stored or restarted; the screen
    // stays where it was.
    service<StorageRepository>().saveCoreData("recent-playlist-id", "2");
    QSignalSpy restart(&empty, &PlayListBloc::restartRequested);
    QSignalSpy states(&empty, &PlayListBloc::stateChanged);
    // Snapshot of the navigator's screen stack, to prove Return pushed or popped nothing.
    const QStringList stack = Navigator::instance()->screens();
    QVERIFY(m_screen->handleKeyboard(Qt::Key_Return, false));
    QTest::qWait(100); // a choice would be handled by now
    QCOMPARE(restart.count(), 0);
    QCOMPARE(states.count(), 0);
    QCOMPARE(empty.state().selectedPlaylistId, std::optional<QString>());
    QCOMPARE(service<StorageRepository>().getCoreData("recent-playlist-id"), QString("2"));
    QCOMPARE(Navigator::instance()->screens(), stack);
    QCOMPARE(m_screen->selectedIndex(), -1);
    QCOMPARE(focus.count(), 0);
    // Unbinds the screen before empty is destroyed at the end of this scope, since m_screen lives
    // on until cleanup().
    m_screen->setBloc(nullptr);
}

// Masking replaces a password value with ****, whether it sits in the query under password or
// PASSWORD or in the user part before @. Other parameters stay, a percent-encoded value is
// replaced whole without splitting at its %26, and an empty password is left empty.
void TestPlaylistScreen::passwordsAreHidden_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no password") << "http://b/list.m3u?x=1"
                                 << "http://b/list.m3u?x=1";
    QTest::newRow("query password")
        << "http://p:8080/get.php?username=me&password=s3cr%26t&type=m3u"
        << "http://p:8080/get.php?username=me&password=****&type=m3u";
    QTest::newRow("capitalised key") << "http://p/get.php?PASSWORD=x"
                                     << "http://p/get.php?PASSWORD=****";
    QTest::newRow("user part") << "http://me:pw@p/list.m3u"
                               << "http://me:****@p/list.m3u";
    QTest::newRow("empty password") << "http://p/get.php?password="
                                    << "http://p/get.php?password=";
}

void TestPlaylistScreen::passwordsAreHidden() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(PlaylistScreenState::shownAddress(url), shown);
}

int main(int argc, char **argv) {
    // The application object must exist before the tests run, for the event processing that qWait,
    // the QTRY_ checks and QCoro::waitFor rely on.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlaylistScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playlist_screen.moc"
