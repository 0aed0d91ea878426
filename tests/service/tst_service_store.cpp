// The service's storage on both databases: SQLite in a file, and a real PostgreSQL server
// started for the test on loopback.
#include "service_test_support.h"
#include "store.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using servicetest::PostgresServer;

class TestServiceStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void registration_data() { backends(); }
    void registration();
    void playlistsKeepTheUsersOrder_data() { backends(); }
    void playlistsKeepTheUsersOrder();
    void devicesSeeOnlyTheirOwnPlaylists_data() { backends(); }
    void devicesSeeOnlyTheirOwnPlaylists();
    void formTokensWorkOnceForTheirSession_data() { backends(); }
    void formTokensWorkOnceForTheirSession();
    void formTokensAreCappedPerSession_data() { backends(); }
    void formTokensAreCappedPerSession();
    void schemaIsVersionedAndReopens_data() { backends(); }
    void schemaIsVersionedAndReopens();
    void exportThenImportElsewhere_data() { backends(); }
    void exportThenImportElsewhere();
    void outsideTextStaysData_data() { backends(); }
    void outsideTextStaysData();

private:
    void backends();
    std::unique_ptr<Store> openFresh(QString *url = nullptr);

    QTemporaryDir m_dir;
    int m_files = 0;
    PostgresServer m_postgres;
    QString m_postgresMissing;
};

void TestServiceStore::initTestCase() {
    QVERIFY(m_dir.isValid());
    if (!m_postgres.start(&m_postgresMissing))
        qWarning("PostgreSQL rows are skipped: %s", qPrintable(m_postgresMissing));
}

void TestServiceStore::backends() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

std::unique_ptr<Store> TestServiceStore::openFresh(QString *urlOut) {
    QFETCH(bool, postgres);
    const QString url =
        postgres ? m_postgres.newDatabase()
                 : QStringLiteral("sqlite:%1/db%2.sqlite").arg(m_dir.path()).arg(++m_files);
    if (urlOut)
        *urlOut = url;
    QString error;
    auto store = Store::open(url, {}, &error);
    if (!store)
        qWarning("cannot open %s: %s", qPrintable(url), qPrintable(error));
    return store;
}

#define SKIP_WITHOUT_POSTGRES()                                                                    \
    do {                                                                                           \
        QFETCH(bool, postgres);                                                                    \
        if (postgres && !m_postgresMissing.isEmpty())                                              \
            QSKIP(qPrintable("PostgreSQL unavailable: " + m_postgresMissing));                     \
    } while (false)

void TestServiceStore::registration() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    const auto first = store->deviceFor(QStringLiteral("device-a"), QStringLiteral("windows"),
                                        QStringLiteral("1.0"), 1000);
    QVERIFY(first);
    static const QRegularExpression mac(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$"));
    QVERIFY2(mac.match(first->macAddress).hasMatch(), qPrintable(first->macAddress));
    // Locally administered, unicast.
    QCOMPARE(first->macAddress.left(2).toInt(nullptr, 16) & 0x03, 0x02);
    static const QRegularExpression key(QStringLiteral("^[0-9]{8}$"));
    QVERIFY2(key.match(first->deviceKey).hasMatch(), qPrintable(first->deviceKey));

    // The same device keeps its record; a new app version is noted.
    const auto again = store->deviceFor(QStringLiteral("device-a"), QStringLiteral("windows"),
                                        QStringLiteral("1.1"), 1010);
    QVERIFY(again);
    QCOMPARE(again->id, first->id);
    QCOMPARE(again->macAddress, first->macAddress);
    QCOMPARE(again->deviceKey, first->deviceKey);
    QCOMPARE(store->deviceById(first->id)->appVersion, QStringLiteral("1.1"));

    // Many devices: every address and key differs, and each signs in with its own pair only.
    QSet<QString> macs{first->macAddress}, keys{first->deviceKey};
    for (int i = 0; i < 200; ++i) {
        const auto device = store->deviceFor(QStringLiteral("device-%1").arg(i), {}, {}, 1000);
        QVERIFY(device);
        macs.insert(device->macAddress);
        keys.insert(device->deviceKey);
    }
    QCOMPARE(macs.size(), 201);
    QCOMPARE(keys.size(), 201);
    QCOMPARE(store->deviceByLogin(first->macAddress, first->deviceKey)->id, first->id);
    QVERIFY(!store->deviceByLogin(first->macAddress, QStringLiteral("00000000")));
    QVERIFY(!store->deviceByLogin(QString(), QString()));
    QCOMPARE(store->devices()->size(), 201);
}

void TestServiceStore::playlistsKeepTheUsersOrder() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    const qint64 device = store->deviceFor(QStringLiteral("d"), {}, {}, 1)->id;
    QList<qint64> ids;
    for (const char *name : {"One", "Two", "Three"})
        ids << *store->addPlaylist(
            device,
            {0, QLatin1String(name), QStringLiteral("http://x/") + QLatin1String(name), false}, 1);
    const auto names = [&] {
        QStringList list;
        const QList<Store::Playlist> playlists = *store->playlists(device);
        for (const Store::Playlist &p : playlists)
            list << p.name;
        return list.join(u',');
    };
    QCOMPARE(names(), QStringLiteral("One,Two,Three"));
    QVERIFY(store->movePlaylist(device, ids[2], -1));
    QCOMPARE(names(), QStringLiteral("One,Three,Two"));
    QVERIFY(store->movePlaylist(device, ids[0], +1));
    QCOMPARE(names(), QStringLiteral("Three,One,Two"));
    // The first cannot move up, the last not down: nothing changes.
    QVERIFY(store->movePlaylist(device, ids[2], -1));
    QVERIFY(store->movePlaylist(device, ids[1], +1));
    QCOMPARE(names(), QStringLiteral("Three,One,Two"));
    // A removed playlist leaves no gap that stalls a later move; new ones go last.
    QVERIFY(store->removePlaylist(device, ids[0]));
    ids << *store->addPlaylist(device,
                               {0, QStringLiteral("Four"), QStringLiteral("http://x/4"), true}, 2);
    QCOMPARE(names(), QStringLiteral("Three,Two,Four"));
    QVERIFY(store->movePlaylist(device, ids[3], -1));
    QCOMPARE(names(), QStringLiteral("Three,Four,Two"));
    QVERIFY(store->updatePlaylist(
        device, {ids[3], QStringLiteral("Vier"), QStringLiteral("https://y/4"), false}));
    const auto four = store->playlist(device, ids[3]);
    QCOMPARE(four->name, QStringLiteral("Vier"));
    QCOMPARE(four->url, QStringLiteral("https://y/4"));
    QVERIFY(!four->isProtected);
}

void TestServiceStore::devicesSeeOnlyTheirOwnPlaylists() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    const qint64 mine = store->deviceFor(QStringLiteral("mine"), {}, {}, 1)->id;
    const qint64 theirs = store->deviceFor(QStringLiteral("theirs"), {}, {}, 1)->id;
    const qint64 their =
        *store->addPlaylist(theirs, {0, QStringLiteral("T"), QStringLiteral("http://t"), false}, 1);
    QVERIFY(!store->playlist(mine, their));
    QVERIFY(!store->updatePlaylist(
        mine, {their, QStringLiteral("X"), QStringLiteral("http://x"), false}));
    QVERIFY(!store->removePlaylist(mine, their));
    QVERIFY(!store->movePlaylist(mine, their, -1));
    QCOMPARE(store->playlist(theirs, their)->name, QStringLiteral("T"));
    QVERIFY(store->playlists(mine)->isEmpty());
}

void TestServiceStore::formTokensWorkOnceForTheirSession() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    const qint64 device = store->deviceFor(QStringLiteral("d"), {}, {}, 1)->id;
    QVERIFY(store->createSession("s1", device, 2000));
    QVERIFY(store->createSession("s2", device, 2000));
    QCOMPARE(*store->sessionDevice("s1", 1999), device);
    QVERIFY(!store->sessionDevice("s1", 2000)); // expired
    QVERIFY(!store->sessionDevice("nope", 10));

    QVERIFY(store->addFormToken("t1", "s1", 500, 100));
    QVERIFY(!store->takeFormToken("t1", "s2", 100)); // another session's token
    QVERIFY(store->takeFormToken("t1", "s1", 100));
    QVERIFY(!store->takeFormToken("t1", "s1", 100)); // replayed
    QVERIFY(store->addFormToken("t2", "s1", 500, 100));
    QVERIFY(!store->takeFormToken("t2", "s1", 500)); // expired

    QVERIFY(store->addFormToken("t3", "s1", 500, 100));
    QVERIFY(store->deleteSession("s1"));
    QVERIFY(!store->sessionDevice("s1", 10));
    QVERIFY(!store->takeFormToken("t3", "s1", 10));
    store->pruneExpired(3000);
    QVERIFY(!store->sessionDevice("s2", 10));
}

// Every signed-in page stores a token: a session keeps only its newest, and no expired ones.
void TestServiceStore::formTokensAreCappedPerSession() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    const qint64 device = store->deviceFor(QStringLiteral("d"), {}, {}, 1)->id;
    QVERIFY(store->createSession("s1", device, 99999));
    QVERIFY(store->createSession("s2", device, 99999));
    QVERIFY(store->addFormToken("other", "s2", 5000, 100));
    QVERIFY(store->addFormToken("stale", "s2", 150, 100));
    for (int i = 0; i < 40; ++i)
        QVERIFY(store->addFormToken("t" + QByteArray::number(i), "s1", 1000 + i, 200 + i));
    QCOMPARE(store->formTokenCount(), 32 + 2);
    QVERIFY(!store->takeFormToken("t7", "s1", 300)); // the oldest went
    QVERIFY(store->takeFormToken("t8", "s1", 300));
    QVERIFY(store->takeFormToken("t39", "s1", 300));
    // Adding to a session drops its expired tokens.
    QVERIFY(store->addFormToken("fresh", "s2", 5000, 300));
    QCOMPARE(store->formTokenCount(), 30 + 2);
    QVERIFY(store->takeFormToken("other", "s2", 300));
    QVERIFY(store->takeFormToken("fresh", "s2", 300));
}

void TestServiceStore::schemaIsVersionedAndReopens() {
    SKIP_WITHOUT_POSTGRES();
    QString url;
    qint64 device = 0;
    {
        auto store = openFresh(&url);
        QVERIFY(store);
        QCOMPARE(store->schemaVersion(), Store::kSchemaVersion);
        device = store->deviceFor(QStringLiteral("kept"), {}, {}, 1)->id;
        store->addPlaylist(device, {0, QStringLiteral("P"), QStringLiteral("http://p"), false}, 1);
    }
    QString error;
    auto reopened = Store::open(url, {}, &error);
    QVERIFY2(reopened, qPrintable(error));
    QCOMPARE(reopened->schemaVersion(), Store::kSchemaVersion);
    QCOMPARE(reopened->deviceFor(QStringLiteral("kept"), {}, {}, 2)->id, device);
    QCOMPARE(reopened->playlists(device)->size(), 1);
    QVERIFY(reopened->healthy());
}

void TestServiceStore::exportThenImportElsewhere() {
    SKIP_WITHOUT_POSTGRES();
    auto source = openFresh();
    QVERIFY(source);
    const auto device = source->deviceFor(QStringLiteral("moving"), QStringLiteral("windows"),
                                          QStringLiteral("2.0"), 5);
    const qint64 a = *source->addPlaylist(
        device->id, {0, QStringLiteral("A"), QStringLiteral("http://a"), true}, 5);
    const qint64 b = *source->addPlaylist(
        device->id, {0, QStringLiteral("B"), QStringLiteral("http://b"), false}, 5);
    QVERIFY(source->movePlaylist(device->id, b, -1));
    const auto exported = source->exportAll();
    QVERIFY(exported);

    auto target = openFresh();
    QVERIFY(target);
    QString error;
    QVERIFY2(target->importAll(*exported, &error), qPrintable(error));
    const auto moved = target->deviceByLogin(device->macAddress, device->deviceKey);
    QVERIFY(moved);
    QCOMPARE(moved->id, device->id);
    QCOMPARE(moved->deviceId, QStringLiteral("moving"));
    const auto list = *target->playlists(moved->id);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].id, b); // ids and order kept
    QCOMPARE(list[1].id, a);
    QVERIFY(list[1].isProtected);
    // New rows number on after the imported ones.
    const auto fresh = target->deviceFor(QStringLiteral("new"), {}, {}, 6);
    QVERIFY(fresh && fresh->id > moved->id);
    QVERIFY(*target->addPlaylist(
                moved->id, {0, QStringLiteral("C"), QStringLiteral("http://c"), false}, 6) > a);
    // A second import into a database that holds devices is refused and changes nothing.
    QVERIFY(!target->importAll(*exported, &error));
    QVERIFY(error.contains(QLatin1String("empty")));
    QCOMPARE(target->devices()->size(), 2);
    QVERIFY(!target->importAll(QJsonObject{{"devices", 1}}, &error));
}

void TestServiceStore::outsideTextStaysData() {
    SKIP_WITHOUT_POSTGRES();
    auto store = openFresh();
    QVERIFY(store);
    // Quotes and statement breaks in a device id or a name are stored as they are.
    const QString nasty = QStringLiteral("x'); DROP TABLE devices; --\"");
    const auto device = store->deviceFor(nasty, nasty, nasty, 1);
    QVERIFY(device);
    QCOMPARE(device->deviceId, nasty);
    const qint64 id =
        *store->addPlaylist(device->id, {0, nasty, QStringLiteral("http://n"), false}, 1);
    QCOMPARE(store->playlist(device->id, id)->name, nasty);
    QVERIFY(store->deviceByLogin(QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1")) ==
            std::nullopt);
    QCOMPARE(store->devices()->size(), 1);
}

QTEST_GUILESS_MAIN(TestServiceStore)
#include "tst_service_store.moc"
