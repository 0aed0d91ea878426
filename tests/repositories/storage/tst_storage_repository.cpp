/*
 * Tests StorageRepository, which keeps a core box for app-wide values and one data box per
 * playlist under AppConfig's localDataPath. It also tests the idlist helpers for comma-separated
 * id lists and how UtilRepository reports a box file that cannot be reopened. Each test gets a
 * fresh temporary directory. Boxes are opened through the coroutines initCoreStorage and
 * initDataStroage, which are driven to completion with QCoro::waitFor, and the tests always open
 * the core box before selecting a data box.
 */
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/id_list.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestStorageRepository : public QObject {
    Q_OBJECT
private slots:
    void init();
    void coreBoxCreatedAndKept();
    void unusableDirectoryIsAnError();
    void dataBoxPerPlaylist();
    void playlistIdCannotLeaveTheDirectory();
    void listReaders_data();
    void listReaders();
    void secondRepositoryIsLockedOut();
    void idLists_data();
    void idLists();
    void lostFileIsReportedOnceAndRetried();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
};

// Resets the config singleton and points localDataPath at a directory that does not exist yet, so
// each test starts with no boxes and coreBoxCreatedAndKept can check that the directory gets
// created.
void TestStorageRepository::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_data = m_dir->filePath("app/localData");
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_data;
}

void TestStorageRepository::coreBoxCreatedAndKept() {
    {
        StorageRepository repo;
        QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
        QVERIFY(QDir(m_data).exists());
        QCOMPARE(repo.getCoreData("lock-code"), QString());
        repo.saveCoreData("time-format", "24-hour");
        QCOMPARE(repo.getCoreData("time-format"), QString("24-hour"));
    }
    // A second repository reads the value written by the first, so the value reached the disk when
    // the first repository was destroyed.
    StorageRepository repo;
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    QCOMPARE(repo.getCoreData("time-format"), QString("24-hour"));
}

void TestStorageRepository::unusableDirectoryIsAnError() {
    // A regular file where a parent directory should be makes the data directory impossible to
    // create.
    testsupport::writeFile(m_dir->filePath("file"), "x");
    AppConfig::instance().localDataPath = m_dir->filePath("file/localData");
    StorageRepository repo;
    QVERIFY(!QCoro::waitFor(repo.initCoreStorage()));
    QVERIFY2(repo.lastError().contains(m_dir->filePath("file/localData")),
             qPrintable(repo.lastError()));
    // After the failure, no core box is left open.
    QVERIFY(!repo.coreBox());
}

void TestStorageRepository::dataBoxPerPlaylist() {
    StorageRepository repo;
    // Box names get a fixed prefix in front of the playlist id.
    QCOMPARE(StorageRepository::setBoxName("12"), QString("quorvel-12"));
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    QVERIFY(QCoro::waitFor(repo.initDataStroage("Alpha")));
    Box *alpha = repo.dataBox();
    repo.saveStringData("favorite-movies", "1,2");

    QVERIFY(QCoro::waitFor(repo.initDataStroage("beta")));
    // Switching playlists switches the data box, so a key written for Alpha is absent for beta.
    QCOMPARE(repo.getStringData("favorite-movies"), QString());
    repo.saveStringData("favorite-movies", "9");

    // Back to the first playlist, then its id in other letter case: one box.
    QVERIFY(QCoro::waitFor(repo.initDataStroage("Alpha")));
    // The repository keeps the boxes it has opened, so returning to a playlist gives back the same
    // Box object.
    QCOMPARE(repo.dataBox(), alpha);
    QVERIFY(QCoro::waitFor(repo.initDataStroage("ALPHA")));
    QCOMPARE(repo.dataBox(), alpha);
    QCOMPARE(repo.getStringData("favorite-movies"), QString("1,2"));
    // The core box is not a data box.
    QVERIFY(repo.coreBox() != alpha);
    QCOMPARE(repo.getCoreData("favorite-movies"), QString());
}

void TestStorageRepository::playlistIdCannotLeaveTheDirectory() {
    StorageRepository repo;
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    // Ids holding .., an absolute path, a backslash and a newline.
    const QStringList ids{"../../evil", "/etc/passwd", "a\\b", "..", "x\ny"};
    for (const QString &id : ids) {
        QVERIFY(QCoro::waitFor(repo.initDataStroage(id)));
        repo.saveStringData("k", id);
    }
    repo.flush();
    // Only files count here: the app subdirectory is expected, but no box may land directly in the
    // temporary directory.
    const QStringList outside = QDir(m_dir->path()).entryList(QDir::Files);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(",")));
    // One box per id plus the core box, so no two ids collapse into the same file.
    QCOMPARE(QDir(m_data).entryList({"*.box"}, QDir::Files).size(), ids.size() + 1);
    for (const QString &id : ids) {
        QVERIFY(QCoro::waitFor(repo.initDataStroage(id)));
        // After each switch, every id reads back its own value.
        QCOMPARE(repo.getStringData("k"), id);
    }
}

void TestStorageRepository::listReaders_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QStringList>("favorites");
    QTest::addColumn<QStringList>("locked");
    // Movies, series and channels all read locked-channels, so they share one locked list; the
    // other types have none.
    const QStringList locked{"7", "8"};
    QTest::newRow("movie") << int(ContentsType::movie) << QStringList{"m1", "m2"}
                           << QStringList{"fm"} << locked;
    QTest::newRow("series") << int(ContentsType::series) << QStringList{"s1"} << QStringList{}
                            << locked;
    QTest::newRow("channel") << int(ContentsType::channel) << QStringList{}
                             << QStringList{"c1", "c2", "c3"} << locked;
    QTest::newRow("episod") << int(ContentsType::episod) << QStringList{"e1"} << QStringList{"fe"}
                            << QStringList{};
    QTest::newRow("program") << int(ContentsType::program) << QStringList{} << QStringList{}
                             << QStringList{};
    QTest::newRow("m3u") << int(ContentsType::m3u) << QStringList{} << QStringList{}
                         << QStringList{};
}

void TestStorageRepository::listReaders() {
    QFETCH(int, type);
    QFETCH(QStringList, watched);
    QFETCH(QStringList, favorites);
    QFETCH(QStringList, locked);
    StorageRepository repo;
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    QVERIFY(QCoro::waitFor(repo.initDataStroage("p")));
    repo.saveStringData("watched-movies", "m1,m2");
    repo.saveStringData("watched-series", "s1");
    // An empty stored string reads back as an empty list, not as a list holding one empty id.
    repo.saveStringData("watched-channels", "");
    repo.saveStringData("watched-episods", "e1");
    repo.saveStringData("favorite-movies", "fm");
    repo.saveStringData("favorite-episods", "fe");
    repo.saveStringData("favorite-channels", "c1,c2,c3");
    repo.saveStringData("locked-channels", "7,8");
    const auto kind = ContentsType(type);
    QCOMPARE(repo.getWatchedContents(kind), watched);
    QCOMPARE(repo.getFavoriteContents(kind), favorites);
    QCOMPARE(repo.getLockedCategories(kind), locked);
}

void TestStorageRepository::secondRepositoryIsLockedOut() {
    StorageRepository first;
    QVERIFY(QCoro::waitFor(first.initCoreStorage()));
    StorageRepository second;
    QVERIFY(!QCoro::waitFor(second.initCoreStorage()));
    QVERIFY2(second.lastError().contains("in use"), qPrintable(second.lastError()));
}

void TestStorageRepository::idLists_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<QString>("prepended");
    QTest::addColumn<QString>("removed");
    // Operations with id "5".
    QTest::newRow("empty list") << "5"
                                << ""
                                << "5"
                                << "5"
                                << "";
    QTest::newRow("absent id") << "5"
                               << "1,2"
                               << "1,2,5"
                               << "5,1,2"
                               << "1,2";
    // Appending an id that is already present leaves the list as it is, while prepending moves the
    // id to the front.
    QTest::newRow("present id") << "5"
                                << "1,5,2"
                                << "1,5,2"
                                << "5,1,2"
                                << "1,2";
    QTest::newRow("only the id") << "5"
                                 << "5"
                                 << "5"
                                 << "5"
                                 << "";
    // Empty items between commas are dropped whenever the list is rewritten.
    QTest::newRow("stray commas are not ids") << "5"
                                              << ",1,,2,"
                                              << "1,2,5"
                                              << "5,1,2"
                                              << "1,2";
    // Ids holding the separator or the escape character are written escaped.
    QTest::newRow("id with a comma") << "a,b"
                                     << "1"
                                     << "1,a%2Cb"
                                     << "a%2Cb,1"
                                     << "1";
    QTest::newRow("id with a comma, present") << "a,b"
                                              << "1,a%2Cb,2"
                                              << "1,a%2Cb,2"
                                              << "a%2Cb,1,2"
                                              << "1,2";
    QTest::newRow("id with a percent") << "50%"
                                       << "1"
                                       << "1,50%25"
                                       << "50%25,1"
                                       << "1";
    // A % that starts no valid escape is kept as a literal percent and escaped when the list is
    // rewritten.
    QTest::newRow("lone percent of an older list") << "5"
                                                   << "100%,2"
                                                   << "100%25,2,5"
                                                   << "5,100%25,2"
                                                   << "100%25,2";
}

void TestStorageRepository::idLists() {
    QFETCH(QString, id);
    QFETCH(QString, stored);
    QFETCH(QString, appended);
    QFETCH(QString, prepended);
    QFETCH(QString, removed);
    QCOMPARE(idlist::append(stored, id), appended);
    QCOMPARE(idlist::prepend(stored, id), prepended);
    QCOMPARE(idlist::remove(stored, id), removed);
    // Every form reads back as the ids that were written.
    for (const QString &text : {appended, prepended})
        QVERIFY(idlist::split(text).contains(id));
    // After remove, split no longer yields the id, whatever escaping it needed.
    QVERIFY(!idlist::split(removed).contains(id));
}

void TestStorageRepository::lostFileIsReportedOnceAndRetried() {
    auto repo = std::make_unique<StorageRepository>();
    // UtilRepository watches the repository and turns a box failure into toastRequested, which the
    // spy counts.
    UtilRepository util(*repo);
    QSignalSpy toasts(&util, &UtilRepository::toastRequested);
    QVERIFY(QCoro::waitFor(repo->initCoreStorage()));
    QVERIFY(QCoro::waitFor(repo->initDataStroage("p1")));
    Box *box = repo->dataBox();

    // Replacing one value many times makes the box compact itself; its file then will not open.
    Box::failReopeningForTests(1000);
    // 62 saves of one key replace it 61 times, which makes the box compact; with reopening set to
    // fail, the compacted file cannot be opened again.
    for (int i = 0; i <= 61; ++i) {
        repo->saveStringData("watched-movies", QString::number(i));
        box->flush();
    }
    // The box starts holding writes asynchronously, so QTRY_VERIFY polls the event loop until it
    // does.
    QTRY_VERIFY(box->holdingWrites());
    QCOMPARE(toasts.size(), 1);
    // Further writes are kept and readable; the user is not told again.
    for (int i = 0; i < 5; ++i) {
        repo->saveStringData(
            "favorite-movies",
            idlist::append(repo->getStringData("favorite-movies"), QString::number(i)));
        box->flush();
        // Processing events gives any retry or report a chance to run, so the unchanged toast
        // count means something.
        QCoreApplication::processEvents();
    }
    QCOMPARE(repo->getStringData("favorite-movies"), QString("0,1,2,3,4"));
    QVERIFY(box->holdingWrites());
    QCOMPARE(toasts.size(), 1);

    // The file opens at the next try, and everything reaches the disk.
    Box::failReopeningForTests(0);
    // After failReopeningForTests(0), the box retries by itself and stops holding writes.
    QTRY_VERIFY(!box->holdingWrites());
    repo->saveStringData("locked-channels", "9");
    // Destroying the repository and opening a new one shows that the held writes and the later
    // ones all reached the file.
    repo.reset();
    StorageRepository reopened;
    QVERIFY(QCoro::waitFor(reopened.initCoreStorage()));
    QVERIFY(QCoro::waitFor(reopened.initDataStroage("p1")));
    QCOMPARE(reopened.getStringData("watched-movies"), QString("61"));
    QCOMPARE(reopened.getStringData("favorite-movies"), QString("0,1,2,3,4"));
    QCOMPARE(reopened.getStringData("locked-channels"), QString("9"));
    // The successful retry raises no further toast.
    QCOMPARE(toasts.size(), 1);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestStorageRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storage_repository.moc"
