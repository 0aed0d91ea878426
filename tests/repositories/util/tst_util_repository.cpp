/*
 * Exercises UtilRepository against a real StorageRepository stored in a new temporary folder for
 * every test function. Each test writes raw strings through saveCoreData or installs a machine-id
 * reader, then checks what the util getters derive: device id, translated text, lock code, time
 * format, subtitle size, switch and colours, formatted times, and the toast signal. init must run
 * before each test so AppConfig and the language table start empty, and the util object is built
 * only after core storage has been initialised. main sets the local time zone before the
 * application exists so the time rows give fixed results.
 */
#include "blocs/localization/language_strings.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Slots ending in _data supply rows to the slot of the same name without the suffix, which QtTest
// runs once per row.
class TestUtilRepository : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceIdFromMachine();
    void deviceIdKeptOnceStored();
    void noMachineIdAsksAgainNextTime();
    void getText_data();
    void getText();
    void settings_data();
    void settings();
    void subtitleColors_data();
    void subtitleColors();
    void timeFormatters_data();
    void timeFormatters();
    void toast();

private:
    // Replaced by the next init rather than in cleanup, so the folder outlives the storage that
    // writes into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
    // Built from *m_storage, so it must be destroyed before that storage.
    std::unique_ptr<UtilRepository> m_util;
};

void TestUtilRepository::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // Resetting first clears any deviceId or path an earlier test left in the singleton; the path
    // then points inside the temporary folder so no test touches real user data.
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir->filePath("localData");
    m_storage = std::make_unique<StorageRepository>();
    // waitFor runs the coroutine to completion on this thread; a false result fails the current
    // test before its body runs.
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    m_util = std::make_unique<UtilRepository>(*m_storage);
    // Empties the shared word table so getText returns fallbacks unless a test fills it.
    LanguageStrings::setData({});
}

void TestUtilRepository::cleanup() {
    // Reverse order of creation: util first, since it was built on the storage.
    m_util.reset();
    m_storage.reset();
}

void TestUtilRepository::deviceIdFromMachine() {
    int reads = 0;
    // Counting calls proves getDeviceId reads the machine id once for a device id it has to
    // derive.
    m_util->setMachineIdReader([&reads] {
        ++reads;
        return QByteArray("{4C4C4544-0042-3510-8052-B4C04F4A3832}");
    });
    QVERIFY(QCoro::waitFor(m_util->getDeviceId()));
    const QString id = AppConfig::instance().deviceId;

    // A GUID of the program's own, the same with or without braces, never the machine's.
    static const QRegularExpression guid(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // The pattern demands lowercase hex, version digit 4 and a variant digit of 8, 9, a or b, so
    // the id has the form of a random GUID even though it is derived.
    QVERIFY2(guid.match(id).hasMatch(), qPrintable(id));
    // The same machine id without braces yields the same device id, so the derivation is
    // deterministic and ignores the braces.
    QCOMPARE(id, UtilRepository::deviceIdFromMachineId("4C4C4544-0042-3510-8052-B4C04F4A3832"));
    // The machine's own digits must not appear in the id.
    QVERIFY(!id.contains("4C4C4544", Qt::CaseInsensitive));
    // Changing only the last hex digit of the machine id must change the result.
    QVERIFY(id != UtilRepository::deviceIdFromMachineId("4C4C4544-0042-3510-8052-B4C04F4A3833"));
    // The derived id is persisted under device-id so later calls find it.
    QCOMPARE(m_storage->getCoreData("device-id"), id);
    QCOMPARE(reads, 1);
}

void TestUtilRepository::deviceIdKeptOnceStored() {
    // Stored before the call; the reader below fails the test if touched, so a stored id must be
    // used as it is.
    m_storage->saveCoreData("device-id", "kept-id");
    m_util->setMachineIdReader([]() -> QByteArray {
        QTest::qFail("the machine must not be asked", __FILE__, __LINE__);
        return "other";
    });
    QVERIFY(QCoro::waitFor(m_util->getDeviceId()));
    QCOMPARE(AppConfig::instance().deviceId, QString("kept-id"));
}

void TestUtilRepository::noMachineIdAsksAgainNextTime() {
    int reads = 0;
    m_util->setMachineIdReader([&reads] {
        ++reads;
        // Braces with nothing inside count as no machine id.
        return QByteArray("{}");
    });
    // Set beforehand to show that the call clears an earlier value rather than leaving it.
    AppConfig::instance().deviceId = "stale";
    QVERIFY(QCoro::waitFor(m_util->getDeviceId()));
    QCOMPARE(AppConfig::instance().deviceId, QString());
    // Nothing is stored, so the next call finds no saved id and asks the machine again, giving two
    // reads.
    QCOMPARE(m_storage->getCoreData("device-id"), QString());
    QVERIFY(QCoro::waitFor(m_util->getDeviceId()));
    QCOMPARE(reads, 2);
}

void TestUtilRepository::getText_data() {
    QTest::addColumn<QByteArray>("languages");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Only the first language entry's words are used; next to a normal word the table holds a
    // number, a null and an empty string to test which values count as text.
    const QByteArray fr = R"([{"code":"fr","name":"Français","words":{"watch_now":"Regarder",
        "count":3,"empty":null,"blank":""}}])";
    QTest::newRow("word") << fr << "watch_now"
                          << "Regarder";
    QTest::newRow("missing key") << fr << "search"
                                 << "Fallback";
    // A JSON number is not text and falls back.
    QTest::newRow("not a text") << fr << "count"
                                << "Fallback";
    QTest::newRow("null") << fr << "empty"
                          << "Fallback";
    // An empty string found in the table is returned as it is, not replaced by the fallback.
    QTest::newRow("empty text is a word") << fr << "blank"
                                          << "";
    // An empty list parses successfully, and getText then sees an empty table.
    QTest::newRow("empty table") << QByteArray("[]") << "watch_now"
                                 << "Fallback";
}

void TestUtilRepository::getText() {
    QFETCH(QByteArray, languages);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto list = LanguageStrings::parseList(languages);
    QVERIFY(list.has_value());
    // With no language in the list an empty table is installed.
    LanguageStrings::setData(list->isEmpty() ? QHash<QString, QString>() : list->first().words);
    QCOMPARE(m_util->getText(key, "Fallback"), expected);
}

void TestUtilRepository::settings_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("lockCode");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<double>("subtitleSize");
    QTest::addColumn<bool>("subtitleEnabled");
    // With no key nothing is written, so each column holds the default its getter returns for an
    // empty store.
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "5831"
                                    << "hh:mm AP" << 20.0 << true;
    QTest::newRow("lock code") << "lock-code"
                               << "1234"
                               << "1234"
                               << "hh:mm AP" << 20.0 << true;
    // The stored word chooses only the hour pattern: 24-hour gives HH and 12-hour gives hh, while
    // the AP suffix stays in both.
    QTest::newRow("24-hour") << "time-format"
                             << "24-hour"
                             << "5831"
                             << "HH:mm AP" << 20.0 << true;
    QTest::newRow("12-hour") << "time-format"
                             << "12-hour"
                             << "5831"
                             << "hh:mm AP" << 20.0 << true;
    QTest::newRow("size") << "subtitle-size"
                          << "27.5"
                          << "5831"
                          << "hh:mm AP" << 27.5 << true;
    // Unparsable text and a non-finite number both fall back to 20.
    QTest::newRow("size unreadable") << "subtitle-size"
                                     << "big"
                                     << "5831"
                                     << "hh:mm AP" << 20.0 << true;
    QTest::newRow("size not finite") << "subtitle-size"
                                     << "inf"
                                     << "5831"
                                     << "hh:mm AP" << 20.0 << true;
    QTest::newRow("subtitles on") << "subtitle-enabled"
                                  << "1"
                                  << "5831"
                                  << "hh:mm AP" << 20.0 << true;
    // Only an absent value or exactly "1" yields true; "0" and "true" both give false.
    QTest::newRow("subtitles off") << "subtitle-enabled"
                                   << "0"
                                   << "5831"
                                   << "hh:mm AP" << 20.0 << false;
    QTest::newRow("subtitles other") << "subtitle-enabled"
                                     << "true"
                                     << "5831"
                                     << "hh:mm AP" << 20.0 << false;
}

void TestUtilRepository::settings() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    // Each row stores at most one key, so the other three getters must still report their
    // defaults.
    if (!key.isEmpty())
        m_storage->saveCoreData(key, stored);
    QTEST(m_util->getLockCode(), "lockCode");
    QTEST(m_util->getTimeFormat(), "timeFormat");
    QTEST(m_util->getSubtitleSize(), "subtitleSize");
    QTEST(m_util->getSubtitleEnabled(), "subtitleEnabled");
}

void TestUtilRepository::subtitleColors_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    QTest::addColumn<quint32>("textColor");
    QTest::addColumn<quint32>("backgroundColor");
    QTest::newRow("defaults") << ""
                              << "" << 0xFFFFFFFFu << 0x61000000u;
    // 4294901760 is 0xFFFF0000, and 2147483903 is 0x80000000 plus 0xFF.
    QTest::newRow("stored") << "4294901760"
                            << "2147483903" << 0xFFFF0000u << 0x800000FFu;
    // Negative numbers wrap to 32 bits: -1 becomes 0xFFFFFFFF and -16777216 becomes 0xFF000000.
    QTest::newRow("negative wraps") << "-1"
                                    << "-16777216" << 0xFFFFFFFFu << 0xFF000000u;
    // Hex text such as 0x10 is not accepted, so both fall back to the defaults.
    QTest::newRow("unreadable") << "red"
                                << "0x10" << 0xFFFFFFFFu << 0x61000000u;
}

void TestUtilRepository::subtitleColors() {
    QFETCH(QString, text);
    QFETCH(QString, background);
    m_storage->saveCoreData("subtitle-color", text);
    m_storage->saveCoreData("subtitle-background-color", background);
    // The flag chooses the key: false reads subtitle-color, true reads subtitle-background-color.
    QTEST(m_util->getSubtitleColor(false), "textColor");
    QTEST(m_util->getSubtitleColor(true), "backgroundColor");
}

void TestUtilRepository::timeFormatters_data() {
    // The process runs at UTC-3 (see main).
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("programTime");
    QTest::addColumn<QString>("date");
    // 2024-05-01 18:30 UTC is 15:30 local.
    QTest::newRow("afternoon 12-hour") << "12-hour"
                                       << "1714588200"
                                       << "03:30 PM"
                                       << "2024-05-01 Wednesday";
    // The 24-hour pattern is HH:mm AP, so the suffix still appears and 15:30 becomes "15:30 PM".
    QTest::newRow("afternoon 24-hour") << "24-hour"
                                       << "1714588200"
                                       << "15:30 PM"
                                       << "2024-05-01 Wednesday";
    // An empty stored format behaves like 12-hour.
    QTest::newRow("unset means 12-hour") << ""
                                         << "1714588200"
                                         << "03:30 PM"
                                         << "2024-05-01 Wednesday";
    // 2024-05-01 02:05 UTC is still 30 April locally.
    QTest::newRow("previous evening") << "12-hour"
                                      << "1714529100"
                                      << "11:05 PM"
                                      << "2024-04-30 Tuesday";
    // 1714557600 is 10:00 UTC, which is 07:00 local time.
    QTest::newRow("morning 24-hour") << "24-hour"
                                     << "1714557600"
                                     << "07:00 AM"
                                     << "2024-05-01 Wednesday";
    // A stamp that is not a plain number of seconds gives empty strings from both formatters.
    QTest::newRow("not a number") << "12-hour"
                                  << "12:30"
                                  << ""
                                  << "";
    QTest::newRow("empty") << "12-hour"
                           << ""
                           << ""
                           << "";
}

void TestUtilRepository::timeFormatters() {
    QFETCH(QString, timeFormat);
    QFETCH(QString, stamp);
    // Saved before formatting, so getProgramTime reads this row's format.
    m_storage->saveCoreData("time-format", timeFormat);
    // The stamp is seconds since the epoch passed as text; the date uses the caller's pattern,
    // here with the weekday name.
    QTEST(m_util->getProgramTime(stamp), "programTime");
    QTEST(m_util->getDateFromStamp(stamp, "yyyy-MM-dd dddd"), "date");
}

void TestUtilRepository::toast() {
    QSignalSpy spy(m_util.get(), &UtilRepository::toastRequested);
    // The third argument is given here; the second call leaves it and the last argument out.
    m_util->showToast("Failed to connect server", -1, 5);
    m_util->showToast("Copied", 40);
    QCOMPARE(spy.size(), 2);
    // The spy records doubles for the second and fourth arguments, so -1 arrives as -1.0; the
    // omitted arguments of the second call arrive as 1 and 300.0.
    QCOMPARE(spy.at(0), (QList<QVariant>{"Failed to connect server", -1.0, 5, 300.0}));
    QCOMPARE(spy.at(1), (QList<QVariant>{"Copied", 40.0, 1, 300.0}));
}

int main(int argc, char **argv) {
    // Set before QCoreApplication exists, so every local time in this process is computed in the
    // zone the time rows assume.
    testsupport::useLocalZone("QRV+3");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestUtilRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_util_repository.moc"
