// The recordings screen: rows from the book (newest first, states in words), its key table,
// playing with the film player and the recording's own resume point, deleting after asking.
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "views/app/app_exit.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/cards/navigation_guard.h"
#include "views/player/player_screen_state.h"
#include "views/recordings/recordings_screen_state.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using recordings::Recording;

// Tests the recordings screen state against the shared RecordingBook, which is fed by a loopback
// media server serving a generated MPEG-TS file from a temporary directory. initTestCase sets up
// config, services and storage, and points the book at a videos folder. init empties the book
// before each test and rebuilds the navigator stack as HomeScreen under RecordingsScreen. The
// recorded() helper blocks until a download leaves the recording state. Tests then drive the
// screen through handleKeyboard and check its rows, navigator pushes, dialog requests, and the
// book's stored state.
class TestRecordingsScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void texts_data();
    void texts();
    void rowsAndKeys();
    void failedRowSaysWhy();
    void playingKeepsItsOwnResumePoint();
    void deleteAsksThenDeletesTheFile();
    void quittingFinishesARunningRecording();

private:
    // Returns the singleton, so every test shares one book; only what init removes is reset
    // between tests.
    RecordingBook *book() { return RecordingBook::instance(); }
    // A finished three-second recording of a real file, its programme starting at `from`.
    QString recorded(const QString &channel, qint64 from);

    // Holds the data path, the served a.ts source file and the videos folder for the whole run.
    QTemporaryDir m_dir;
    // Serves files from m_dir.path(), so url("a.ts") addresses the file made in initTestCase; it
    // is reset in cleanupTestCase before the services are cleared.
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
};

void TestRecordingsScreen::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The data path is set before setUpServices so that the storage opened next lives inside the
    // temporary directory.
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("data");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("rec")));
    // Lets every screen through the navigation guard, so pushes in these tests are never refused
    // by it.
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("a.ts"), 4, &error), qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
    // Recordings are written under this folder, and freeSpaceText is later checked to name it.
    book()->setFolder(m_dir.filePath("videos"));
}

void TestRecordingsScreen::init() {
    // Iterates a copy of the list, because remove changes the book's own list while the loop runs.
    for (const Recording &r : std::vector<Recording>(book()->list()))
        book()->remove(r.id);
    // Leaves a stack of depth two, so Escape on the screen has HomeScreen to return to.
    Navigator::instance()->replaceAll("HomeScreen");
    Navigator::instance()->push("RecordingsScreen");
}

void TestRecordingsScreen::cleanupTestCase() {
    m_server.reset();
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

// Uses an archive window of from to from + 3 seconds, then waits up to 30 s for the state to leave
// recording; on timeout it returns an empty id, which callers reject with QVERIFY.
QString TestRecordingsScreen::recorded(const QString &channel, qint64 from) {
    const QString id = book()->downloadArchive(channel, channel + " TV", "Show of " + channel,
                                               m_server->url("a.ts"), from, from + 3);
    if (!QTest::qWaitFor([&] { return book()->find(id)->state != Recording::State::recording; },
                         30000))
        return {};
    return id;
}

// Lengths drop fractions and sizes use 1000-based units, for example 62.9 s gives 1:02, 3723 s
// gives 1:02:03, and 12,345,678 bytes gives 12.3 MB rather than the 11.8 a 1024 base would give.
void TestRecordingsScreen::texts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("size");
    QTest::newRow("short, small") << 62.9 << qint64(1500) << "1:02"
                                  << "2 KB";
    QTest::newRow("hours, megabytes") << 3723.0 << qint64(12'345'678) << "1:02:03"
                                      << "12.3 MB";
    QTest::newRow("nothing, gigabytes") << 0.0 << qint64(4'100'000'000) << "0:00"
                                        << "4.1 GB";
}

void TestRecordingsScreen::texts() {
    QFETCH(double, seconds);
    QFETCH(qint64, bytes);
    QTEST(recordings::lengthText(seconds), "length");
    QTEST(RecordingsScreenState::sizeText(bytes), "size");
}

// The done recording's programme lies two hours back and the scheduled one two hours ahead; the
// list orders by that time, newest first.
void TestRecordingsScreen::rowsAndKeys() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString old = recorded("a", now - 7200);
    QVERIFY(!old.isEmpty());
    const QString planned =
        book()->schedule("b", "b TV", "Later", m_server->url("a.ts"), now + 7200, now + 9000);
    // The screen is built after both entries exist, so its first rows already hold them.
    RecordingsScreenState screen;
    // Newest first: the scheduled one, then the done one.
    QCOMPARE(screen.ids(), (QStringList{planned, old}));
    const QVariantMap first = screen.rows().at(0).toMap();
    QCOMPARE(first.value("title").toString(), QString("Later"));
    QCOMPARE(first.value("state").toString(), QString("Scheduled"));
    QCOMPARE(first.value("playable").toBool(), false);
    // The window is 9000 − 7200 = 1800 s, which is 30:00, so the margins add 420 s to the length
    // shown.
    QCOMPARE(first.value("length").toString(), QString("37:00")); // with the margins
    const QVariantMap second = screen.rows().at(1).toMap();
    QCOMPARE(second.value("state").toString(), QString("Done"));
    QCOMPARE(second.value("playable").toBool(), true);
    QVERIFY(!second.value("size").toString().isEmpty());
    QVERIFY(screen.freeSpaceText().endsWith(" free in " + m_dir.filePath("videos")));

    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    QCOMPARE(screen.selectedIndex(), 0);
    // Return is still consumed (it returns true) even though a scheduled row opens nothing.
    QVERIFY(screen.handleKeyboard(Qt::Key_Return, false)); // scheduled: nothing to play
    QCOMPARE(pushed.count(), 0);
    // Up on the top row keeps the selection at 0.
    QVERIFY(screen.handleKeyboard(Qt::Key_Up, false));
    QCOMPARE(screen.selectedIndex(), 0);
    QVERIFY(screen.handleKeyboard(Qt::Key_R, false)); // the record key drops a scheduled one
    QCOMPARE(screen.ids(), QStringList{old});
    // With one row left, the selection stays at 0 instead of pointing past the end.
    QCOMPARE(screen.selectedIndex(), 0);
    QVERIFY(screen.handleKeyboard(Qt::Key_Down, false));
    QCOMPARE(screen.selectedIndex(), 0);
    // Escape pops RecordingsScreen, so the stack returns to HomeScreen.
    QVERIFY(screen.handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(Navigator::instance()->top(), QString("HomeScreen"));
}

void TestRecordingsScreen::failedRowSaysWhy() {
    // A closed loopback port makes the connection fail, and the recording ends in the failed state
    // within 30 s.
    const QString id = book()->recordNow(
        "e", "e TV", "Gone",
        QStringLiteral("http://127.0.0.1:%1/x.ts").arg(testsupport::closedLoopbackPort()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(book()->find(id)->state, Recording::State::failed, 30000);
    // The failed recording is the only row, because init emptied the book.
    RecordingsScreenState screen;
    const QVariantMap row = screen.rows().at(0).toMap();
    QCOMPARE(row.value("state").toString(), QString("Failed: source unreachable"));
    QCOMPARE(row.value("failed").toBool(), true);
    QCOMPARE(row.value("playable").toBool(), false);

    // One whose source dropped and came back says how much is missing.
    StorageRepository &storage = service<StorageRepository>();
    // Writes a stored entry straight under the book's key and reloads it, which produces a done
    // recording with gaps without a real dropout; 75.4 s is shown truncated as 1:15.
    storage.saveStringBytes(storage.dataBox(), RecordingBook::kKey,
                            R"([{"id":"g:1","from":1,"until":100,"state":"done",)"
                            R"("gaps":2,"gapSeconds":75.4}])");
    book()->load();
    // The screen was built before load, yet rows() now shows the reloaded entry.
    QCOMPARE(screen.rows().at(0).toMap().value("state").toString(),
             QString("Done · Gaps: 2 (1:15 missing)"));
}

// Enter opens the film player on the file with the recording's own resume point; what the
// player reports on leaving goes back to the recording, not to the films' lists.
void TestRecordingsScreen::playingKeepsItsOwnResumePoint() {
    const QString id = recorded("c", QDateTime::currentSecsSinceEpoch() - 3600);
    QVERIFY(!id.isEmpty());
    // The resume value stored on the recording is what reaches the player as its progress
    // property.
    book()->setResume(id, 0.4);
    RecordingsScreenState screen;
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    QVERIFY(screen.handleKeyboard(Qt::Key_Return, false));
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("PlayerScreen"));
    const QVariantMap properties = pushed[0][1].toMap();
    // The player gets the local file path, not the server URL.
    QCOMPARE(properties.value("url").toString(), book()->find(id)->path);
    QCOMPARE(properties.value("recordingId").toString(), id);
    QCOMPARE(properties.value("progress").toDouble(), 0.4);
    QCOMPARE(properties.value("title").toString(), QString("Show of c"));

    // Sets recordingId the same way the pushed properties would, then attaches to the app's blocs
    // so its progress report has somewhere to go.
    PlayerScreenState player;
    player.setProperty("recordingId", id);
    player.attach(AppRoot::instance()->blocs());
    // The report carries the movie type and an unrelated id, yet the recording's resume changes,
    // so routing depends on recordingId alone.
    emit player.continueProgress(ContentsType::movie, "ignored", 0.75);
    QCOMPARE(book()->find(id)->resume, 0.75);
}

void TestRecordingsScreen::deleteAsksThenDeletesTheFile() {
    const QString id = recorded("d", QDateTime::currentSecsSinceEpoch() - 600);
    QVERIFY(!id.isEmpty());
    const QString path = book()->find(id)->path;
    QVERIFY(QFileInfo::exists(path));
    RecordingsScreenState screen;
    // Argument 0 of the request is the dialog id and argument 2 is its text, which must name the
    // programme.
    QSignalSpy questions(DialogService::instance(), &DialogService::yesNoRequested);
    QVERIFY(screen.handleKeyboard(Qt::Key_Delete, false));
    QCOMPARE(questions.count(), 1);
    QVERIFY(questions[0][2].toString().contains("Show of d"));
    QVERIFY(QFileInfo::exists(path)); // not before the answer
    // The deletion happens during answerYes, because the file is checked immediately afterwards.
    DialogService::instance()->answerYes(questions[0][0].toInt());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(screen.ids().isEmpty());
    QVERIFY(screen.rows().isEmpty());
}

// Quitting while a recording runs: it ends as done, its file closed, before the program goes.
void TestRecordingsScreen::quittingFinishesARunningRecording() {
    const QString id =
        book()->recordNow("f", "f TV", "Live", m_server->url("live/a.ts?freeze=300000"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        book()->find(id)->bytes > 0 || QFileInfo(book()->find(id)->path).size() > 0, 30000);
    int exitCode = -1;
    // Swaps in an exit action that records the code instead of ending the test process, and clears
    // it right after so the default comes back.
    AppExit::instance()->setExitAction([&](int code) { exitCode = code; });
    AppExit::instance()->quit();
    AppExit::instance()->setExitAction({});
    QCOMPARE(exitCode, 0);
    // These checks run immediately after quit returns, so the recording was finished and closed
    // before the exit action ran.
    QCOMPARE(book()->runningCount(), 0);
    QCOMPARE(book()->find(id)->state, Recording::State::done);
    QVERIFY(QFileInfo(book()->find(id)->path).size() > 0);
    // Decodes what storage holds under the book's key and compares its entry count with the book's
    // list after quitting.
    QCOMPARE(
        recordings::decode(service<StorageRepository>().getStringData(RecordingBook::kKey).toUtf8())
            .size(),
        book()->list().size());
}

// Runs without a GUI; the moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestRecordingsScreen)
#include "tst_recordings_screen.moc"
