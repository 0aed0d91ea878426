#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/id_list.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
};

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
    StorageRepository repo;
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    QCOMPARE(repo.getCoreData("time-format"), QString("24-hour"));
}

void TestStorageRepository::unusableDirectoryIsAnError() {
    testsupport::writeFile(m_dir->filePath("file"), "x");
    AppConfig::instance().localDataPath = m_dir->filePath("file/localData");
    StorageRepository repo;
    QVERIFY(!QCoro::waitFor(repo.initCoreStorage()));
    QVERIFY2(repo.lastError().contains(m_dir->filePath("file/localData")),
             qPrintable(repo.lastError()));
    QVERIFY(!repo.coreBox());
}

void TestStorageRepository::dataBoxPerPlaylist() {
    StorageRepository repo;
    QCOMPARE(StorageRepository::setBoxName("12"), QString("quorvel-12"));
    QVERIFY(QCoro::waitFor(repo.initCoreStorage()));
    QVERIFY(QCoro::waitFor(repo.initDataStroage("Alpha")));
    Box *alpha = repo.dataBox();
    repo.saveStringData("favorite-movies", "1,2");

    QVERIFY(QCoro::waitFor(repo.initDataStroage("beta")));
    QCOMPARE(repo.getStringData("favorite-movies"), QString());
    repo.saveStringData("favorite-movies", "9");

    // Back to the first playlist, then its id in other letter case: one box.
    QVERIFY(QCoro::waitFor(repo.initDataStroage("Alpha")));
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
    const QStringList ids{"../../evil", "/etc/passwd", "a\\b", "..", "x\ny"};
    for (const QString &id : ids) {
        QVERIFY(QCoro::waitFor(repo.initDataStroage(id)));
        repo.saveStringData("k", id);
    }
    repo.flush();
    const QStringList outside = QDir(m_dir->path()).entryList(QDir::Files);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(",")));
    QCOMPARE(QDir(m_data).entryList({"*.box"}, QDir::Files).size(), ids.size() + 1);
    for (const QString &id : ids) {
        QVERIFY(QCoro::waitFor(repo.initDataStroage(id)));
        QCOMPARE(repo.getStringData("k"), id);
    }
}

void TestStorageRepository::listReaders_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QStringList>("favorites");
    QTest::addColumn<QStringList>("locked");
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
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<QString>("prepended");
    QTest::addColumn<QString>("removed");
    // Operations with id "5".
    QTest::newRow("empty list") << ""
                                << "5"
                                << "5"
                                << "";
    QTest::newRow("absent id") << "1,2"
                               << "1,2,5"
                               << "5,1,2"
                               << "1,2";
    QTest::newRow("present id") << "1,5,2"
                                << "1,5,2"
                                << "5,1,2"
                                << "1,2";
    QTest::newRow("only the id") << "5"
                                 << "5"
                                 << "5"
                                 << "";
    QTest::newRow("stray commas are not ids") << ",1,,2,"
                                              << "1,2,5"
                                              << "5,1,2"
                                              << "1,2";
}

void TestStorageRepository::idLists() {
    QFETCH(QString, stored);
    QFETCH(QString, appended);
    QFETCH(QString, prepended);
    QFETCH(QString, removed);
    QCOMPARE(idlist::append(stored, "5"), appended);
    QCOMPARE(idlist::prepend(stored, "5"), prepended);
    QCOMPARE(idlist::remove(stored, "5"), removed);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestStorageRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storage_repository.moc"
