// The recordings' schedule and list: file names, the box's form, what a clock makes due, and
// the book that starts, stops, resumes and misses recordings against a loopback stream.
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using recordings::Recording;
using State = recordings::Recording::State;

Q_DECLARE_METATYPE(State)

class TestRecordings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void fileNames_data();
    void fileNames();
    void listSurvivesTheBox();
    void dueAtATime_data();
    void dueAtATime();
    void scheduledRecordingRunsInItsWindow();
    void restartResumesInterruptsAndMisses();
    void recordNowStopsAndRemoves();
    void archiveIsCopiedAtOnce();
    void recordingRunsOnUntilThePlaylistChanges();
    void filmIsDownloadedAsItIs();

private:
    StorageRepository &storage() { return service<StorageRepository>(); }
    // A stream that sends its start and then keeps the connection open and silent: a live
    // channel whose recording runs until it is stopped.
    // Each address once: the server keeps a frozen address silent for later requests.
    QString live() {
        return m_server->url(QString("live/live.ts?freeze=1200000&n=%1").arg(++m_streams));
    }
    int m_streams = 0;
    qint64 m_now = 0;
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackMediaServer> m_server;
};

void TestRecordings::initTestCase() {
    QVERIFY(m_dir.isValid());
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("data");
    ServiceRegistry::instance().registerSingleton(std::make_shared<StorageRepository>());
    QVERIFY(QCoro::waitFor(storage().initCoreStorage()));
    QVERIFY(QCoro::waitFor(storage().initDataStroage("rec")));
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("live.ts"), 20, &error), qPrintable(error));
    m_server = std::make_unique<testsupport::LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
}

void TestRecordings::init() {
    storage().saveStringData(RecordingBook::kKey, QString());
    storage().saveCoreData(RecordingBook::kEarlyKey, QString());
    storage().saveCoreData(RecordingBook::kLateKey, QString());
    m_now = QDateTime(QDate(2026, 12, 17), QTime(20, 0)).toSecsSinceEpoch();
}

void TestRecordings::cleanupTestCase() {
    m_server.reset();
    ServiceRegistry::instance().clear();
}

void TestRecordings::fileNames_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "News 24"
                           << "Evening News"
                           << "News 24 - Evening News - 2026-12-17 2000.ts";
    QTest::newRow("separators and reserved characters")
        << "A/B\\C"
        << "Who? \"Me\" <1|2>: *"
        << "A_B_C - Who_ _Me_ _1_2__ _ - 2026-12-17 2000.ts";
    QTest::newRow("control characters, runs of space")
        << "One\tTwo"
        << "  Line\nbreak  "
        << "One Two - Line break - 2026-12-17 2000.ts";
    QTest::newRow("no leading dot") << "..hidden"
                                    << "x"
                                    << "hidden - x - 2026-12-17 2000.ts";
    QTest::newRow("no programme") << "News"
                                  << ""
                                  << "News - 2026-12-17 2000.ts";
    QTest::newRow("nothing but the date") << ""
                                          << ""
                                          << "2026-12-17 2000.ts";
}

void TestRecordings::fileNames() {
    QFETCH(QString, channel);
    QFETCH(QString, title);
    QTEST(recordings::fileName(channel, title, QDateTime(QDate(2026, 12, 17), QTime(20, 0))),
          "name");
}

void TestRecordings::listSurvivesTheBox() {
    Recording a;
    a.id = "7:100";
    a.channelId = "7";
    a.channelTitle = "Sport Arena";
    a.title = "Final";
    a.url = "http://h/7.ts";
    a.from = 100;
    a.until = 200;
    a.source = Recording::Source::archive;
    a.path = "/v/Final.ts";
    a.state = State::failed;
    a.reason = "disk_full";
    a.bytes = 12345;
    a.seconds = 61.5;
    a.resume = 0.25;
    a.headers = {"Box/1.0", "http://site.example/"};
    a.gaps = 2;
    a.gapSeconds = 14.5;
    Recording b = a;
    b.id = "8:300";
    b.from = 300;
    b.until = 400;
    b.source = Recording::Source::live;
    b.state = State::scheduled;
    QCOMPARE(recordings::decode(recordings::encode({a, b})), (std::vector<Recording>{a, b}));
    // Damaged text, entries without an id or with a window that ends before it starts.
    QVERIFY(recordings::decode("not json").empty());
    QCOMPARE(recordings::decode(R"([{"id":"","from":1,"until":2},{"id":"x","from":5,"until":4},)"
                                R"({"id":"y","from":5,"until":6,"state":"odd"}])")
                 .size(),
             1u);

    // Long titles give way to the date, whole characters kept.
    const QString name =
        recordings::fileName(QString(100, u'ü'), "x", QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
    QVERIFY(name.toUtf8().size() <= 180);
    QVERIFY(name.endsWith(" - 2026-01-02 0304.ts"));
}

void TestRecordings::dueAtATime_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QStringList>("missed");
    QTest::addColumn<qint64>("nextWake");
    // a: 100..200, b: 150..300, c: 400..500, d: done 0..50
    QTest::newRow("before all") << qint64(50) << QStringList{} << QStringList{} << qint64(100);
    QTest::newRow("a's start") << qint64(100) << QStringList{"a"} << QStringList{} << qint64(150);
    QTest::newRow("both open") << qint64(160) << QStringList{"a", "b"} << QStringList{}
                               << qint64(400);
    QTest::newRow("a's end") << qint64(200) << QStringList{"b"} << QStringList{"a"} << qint64(400);
    QTest::newRow("after all") << qint64(900) << QStringList{} << QStringList{"a", "b", "c"}
                               << qint64(0);
}

void TestRecordings::dueAtATime() {
    QFETCH(qint64, now);
    const auto make = [](const char *id, qint64 from, qint64 until, State state) {
        Recording r;
        r.id = id;
        r.from = from;
        r.until = until;
        r.state = state;
        return r;
    };
    const std::vector<Recording> list{
        make("a", 100, 200, State::scheduled), make("b", 150, 300, State::scheduled),
        make("c", 400, 500, State::scheduled), make("d", 0, 50, State::done)};
    const recordings::Due due = recordings::due(list, now);
    QTEST(QStringList(due.start.begin(), due.start.end()), "start");
    QTEST(QStringList(due.missed.begin(), due.missed.end()), "missed");
    QTEST(due.nextWake, "nextWake");
}

// A programme at 20:10–20:13 with margins of 1 and 0 minutes: nothing before 20:09, then the
// recording runs and ends by the stream's own time, done.
void TestRecordings::scheduledRecordingRunsInItsWindow() {
    QTemporaryDir folder;
    storage().saveCoreData(RecordingBook::kEarlyKey, "1");
    storage().saveCoreData(RecordingBook::kLateKey, "0");
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.load();
    const qint64 start = m_now + 600;
    const QString id =
        book.schedule("7", "Sport Arena", "Final", m_server->url("live.ts"), start, start + 180);
    QCOMPARE(book.find(id)->from, start - 60);
    QCOMPARE(book.find(id)->until, start + 180);
    m_now = start - 61;
    book.tick();
    QCOMPARE(book.find(id)->state, State::scheduled);
    // Kept in the box as it is.
    QCOMPARE(recordings::decode(storage().getStringData(RecordingBook::kKey).toUtf8()).size(), 1u);

    // Four seconds before the end of its window: four seconds of the stream.
    m_now = start + 176;
    book.tick();
    QCOMPARE(book.find(id)->state, State::recording);
    QVERIFY(book.isRecording("7"));
    QTRY_COMPARE_WITH_TIMEOUT(book.find(id)->state, State::done, 60000);
    const Recording done = *book.find(id);
    QCOMPARE(done.path,
             folder.filePath("Sport Arena - Final - " +
                             QDateTime::fromSecsSinceEpoch(m_now).toString("yyyy-MM-dd HHmm") +
                             ".ts"));
    QVERIFY(QFileInfo(done.path).size() > 0);
    QCOMPARE(done.bytes, QFileInfo(done.path).size());
    QVERIFY2(std::abs(done.seconds - 4) <= 1, qPrintable(QString::number(done.seconds)));
    QCOMPARE(recordings::decode(storage().getStringData(RecordingBook::kKey).toUtf8()).front(),
             done);
}

// The program closed while one recorded and two waited: the running one is interrupted (its
// file kept), the one whose window is still open starts late, the one gone by is missed.
void TestRecordings::restartResumesInterruptsAndMisses() {
    QTemporaryDir folder;
    QString running, late, gone;
    {
        RecordingBook book;
        book.setClock([this] { return m_now; });
        book.setFolder(folder.path());
        book.load();
        running = book.recordNow("1", "One", "Now", live(), m_now + 3600);
        late = book.schedule("2", "Two", "Later", live(), m_now + 600, m_now + 4200);
        gone = book.schedule("3", "Three", "Soon", live(), m_now + 300, m_now + 400);
        QCOMPARE(book.find(running)->state, State::recording);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(book.find(running)->path).size() > 0, 30000);
        // The box as a killed program leaves it: written while the recording ran.
        const QByteArray midway = storage().getStringData(RecordingBook::kKey).toUtf8();
        book.stopAll();
        storage().saveStringBytes(RecordingBook::kKey, midway);
    }
    m_now += 1200;
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.load();
    QCOMPARE(book.find(running)->state, State::failed);
    QCOMPARE(book.find(running)->reason, QString(RecordingBook::kInterrupted));
    QVERIFY(book.find(running)->bytes > 0);
    QCOMPARE(book.find(late)->state, State::recording);
    QCOMPARE(book.find(gone)->state, State::missed);
    book.stop(late);
    QTRY_COMPARE_WITH_TIMEOUT(book.find(late)->state, State::done, 30000);
    QCOMPARE(recordings::decode(storage().getStringData(RecordingBook::kKey).toUtf8()).size(), 3u);
}

// Record now, stop: done, the file kept; remove: the file and the entry go. A scheduled one
// stopped is dropped.
void TestRecordings::recordNowStopsAndRemoves() {
    QTemporaryDir folder;
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.load();
    const QString id = book.recordNow("1", "One", "Now", live(), 0);
    QCOMPARE(book.find(id)->until, m_now + RecordingBook::kNoGuideSeconds);
    QTRY_VERIFY_WITH_TIMEOUT(book.find(id)->bytes > 0, 30000);
    // Asked again while it runs: the same recording.
    QCOMPARE(book.recordNow("1", "One", "Now", live(), 0), id);
    QCOMPARE(book.list().size(), 1u);
    book.stop(id);
    QTRY_COMPARE_WITH_TIMEOUT(book.find(id)->state, State::done, 30000);
    const QString path = book.find(id)->path;
    QVERIFY(QFileInfo::exists(path));
    // Once it ended, the same channel in the same minute is a new recording, its file's name
    // numbered.
    const QString again = book.recordNow("1", "One", "Now", live(), 0);
    QVERIFY(again != id);
    QCOMPARE(book.find(again)->path, path.chopped(3) + " (2).ts");
    book.remove(again);
    QVERIFY(!book.find(again));
    QVERIFY(!book.isRecording("1"));
    book.remove(id);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(book.list().empty());

    const QString planned =
        book.schedule("2", "Two", "Later", "http://h/2.ts", m_now + 600, m_now + 900);
    book.stop(planned);
    QVERIFY(book.list().empty());
}

// A past programme from the archive: copied at once for the programme's length.
void TestRecordings::archiveIsCopiedAtOnce() {
    QTemporaryDir folder;
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.load();
    const QString id = book.downloadArchive("4", "Four", "Yesterday", m_server->url("live.ts"),
                                            m_now - 86400, m_now - 86400 + 5);
    QCOMPARE(book.find(id)->state, State::recording);
    QTRY_COMPARE_WITH_TIMEOUT(book.find(id)->state, State::done, 60000);
    QVERIFY(book.find(id)->path.endsWith(
        QDateTime::fromSecsSinceEpoch(m_now - 86400).toString("yyyy-MM-dd HHmm") + ".ts"));
    QVERIFY2(std::abs(book.find(id)->seconds - 5) <= 1,
             qPrintable(QString::number(book.find(id)->seconds)));
}

// The content state says "loaded" again for every change of its lists: a running recording
// goes on. Another playlist ends it as done in its own playlist's list.
void TestRecordings::recordingRunsOnUntilThePlaylistChanges() {
    QTemporaryDir folder;
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.followPlaylist();
    const QString id = book.recordNow("1", "One", "Now", live(), 0);
    book.followPlaylist();
    QVERIFY(book.isRecording("1"));

    QVERIFY(QCoro::waitFor(storage().initDataStroage("other")));
    book.followPlaylist();
    QVERIFY(!book.isRecording("1"));
    QVERIFY(book.list().empty());
    QVERIFY(QCoro::waitFor(storage().initDataStroage("rec")));
    book.followPlaylist();
    QCOMPARE(book.find(id)->state, State::done);
}

// A film is copied as it is under its own name and extension; a second copy takes " (2)", an
// extension that is no plain word is not used, and stopping a download drops it and its file.
void TestRecordings::filmIsDownloadedAsItIs() {
    QTemporaryDir folder;
    RecordingBook book;
    book.setClock([this] { return m_now; });
    book.setFolder(folder.path());
    book.load();
    const QString id =
        book.download("movie:9", "", "Film: the/one", m_server->url("live.ts"), "mkv");
    QTRY_COMPARE_WITH_TIMEOUT(book.find(id)->state, State::done, 60000);
    const Recording film = *book.find(id);
    QCOMPARE(film.path, folder.filePath("Film_ the_one.mkv"));
    QCOMPARE(film.bytes, QFileInfo(m_dir.filePath("live.ts")).size());
    QCOMPARE(film.total, film.bytes);
    QVERIFY2(std::abs(film.seconds - 20) <= 1, qPrintable(QString::number(film.seconds)));
    QCOMPARE(book.findDownload("movie:9")->id, id);
    QVERIFY(!book.findDownload("movie:8"));

    m_now += 60;
    const QString again =
        book.download("movie:9", "", "Film: the/one", m_server->url("live.ts"), "../x");
    QCOMPARE(book.findDownload("movie:9")->id, again);
    QCOMPARE(book.find(again)->path, folder.filePath("Film_ the_one.mp4"));
    book.stop(again);
    QVERIFY(!book.find(again));
    QTRY_VERIFY(!QFileInfo::exists(folder.filePath("Film_ the_one.mp4")));

    m_now += 60;
    const QString episode =
        book.download("episod:3", "Show", "S01E02", m_server->url("live.ts"), "mkv");
    QTRY_COMPARE_WITH_TIMEOUT(book.find(episode)->state, State::done, 60000);
    QCOMPARE(book.find(episode)->path, folder.filePath("Show - S01E02.mkv"));
    QVERIFY(book.find(id)->path != book.find(episode)->path);
    QCOMPARE(recordings::downloadName("Show", "show S01E03", "MKV"), QString("show S01E03.mkv"));
    QCOMPARE(recordings::downloadName("", "", "mp4"), QString("Download.mp4"));
}

QTEST_GUILESS_MAIN(TestRecordings)
#include "tst_recordings.moc"
