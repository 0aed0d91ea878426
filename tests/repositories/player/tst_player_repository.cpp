/*
 * Tests PlayerRepository on a StorageRepository kept in a temporary directory. It covers the
 * watched, favourite and continue-watching lists the repository writes, the history helpers that
 * build and take apart those entries, and the play addresses built from AppConfig and stored
 * settings. init runs before every test: it resets AppConfig, points its data path at a fresh
 * directory, and opens the core storage and then the "p1" data box that the list writes need. Each
 * history row seeds a list through saveStringData, calls one repository method, and compares both
 * the returned flag and the stored text. main fixes the process time zone before anything reads
 * local time.
 */
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {

// 2024-05-01 00:00:00 UTC.
constexpr qint64 kMay1 = 1714521600;

// Builds a programme whose start and stop are the given texts as they would arrive in JSON, so
// rows can pass non-numeric or empty timestamps; the description is an empty text.
ProgramPtr program(const QString &start, const QString &stop) {
    const std::string startText = start.toStdString(), stopText = stop.toStdString();
    ProgramModel::Map map;
    map[ProgramModel::kDescription] = JsonValue::text("");
    map[ProgramModel::kStartTimestamp] = JsonValue::text(startText);
    map[ProgramModel::kStopTimestamp] = JsonValue::text(stopText);
    return ProgramModel::fromJson(map);
}

} // namespace

class TestPlayerRepository : public QObject {
    Q_OBJECT
private slots:
    void init();
    void historyLists_data();
    void historyLists();
    void idsWithCommasSurvive();
    void withoutDataBoxNothingIsStored();
    void entryForms();
    void playUrl_data();
    void playUrl();
    void programPlayUrl_data();
    void programPlayUrl();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
};

// Runs before each test function, so every test starts with default configuration and empty lists
// in its own directory.
void TestPlayerRepository::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir->path();
    m_storage = std::make_unique<StorageRepository>();
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    // The data box is opened after the core storage; without it the list methods store nothing
    // (see withoutDataBoxNothingIsStored).
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p1")));
}

void TestPlayerRepository::historyLists_data() {
    // op picks the repository method that runs; any value other than watched or liked runs
    // continue.
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key"); // the list written
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("stored");
    const int movie = int(ContentsType::movie), episod = int(ContentsType::episod),
              series = int(ContentsType::series), channel = int(ContentsType::channel),
              program = int(ContentsType::program);

    // Watched: newest first, an entry already present keeps its place.
    QTest::newRow("watched first") << "watched" << movie << "watched-movies"
                                   << ""
                                   << "12" << 0.0 << "12" << true;
    QTest::newRow("watched second in front") << "watched" << movie << "watched-movies"
                                             << "12"
                                             << "13" << 0.0 << "13,12" << true;
    // 12 is already listed, so the order stays 13,12, yet the call still reports true.
    QTest::newRow("watched again keeps place") << "watched" << movie << "watched-movies"
                                               << "13,12"
                                               << "12" << 0.0 << "13,12" << true;
    QTest::newRow("watched episod") << "watched" << episod << "watched-episods"
                                    << "5-1"
                                    << "12-345" << 0.0 << "12-345,5-1" << true;
    QTest::newRow("watched channel") << "watched" << channel << "watched-channels"
                                     << ""
                                     << "101" << 0.0 << "101" << true;
    // A program is not recorded as watched: the call returns false and the movies list is left
    // alone.
    QTest::newRow("watched program") << "watched" << program << "watched-movies"
                                     << "1"
                                     << "2" << 0.0 << "1" << false;
    // Any id is kept: "," and "%" are written as escapes, so the list still splits right.
    QTest::newRow("watched comma") << "watched" << movie << "watched-movies"
                                   << "1"
                                   << "2,3" << 0.0 << "2%2C3,1" << true;
    // "%" is escaped as well, so a stored "%2C" can only come from a comma and the split stays
    // unambiguous.
    QTest::newRow("watched percent") << "watched" << movie << "watched-movies"
                                     << "1"
                                     << "50%" << 0.0 << "50%25,1" << true;
    // An empty id is refused and the list is untouched.
    QTest::newRow("watched empty") << "watched" << movie << "watched-movies"
                                   << "1"
                                   << "" << 0.0 << "1" << false;

    // Favourites toggle; the newest comes last.
    QTest::newRow("liked first") << "liked" << series << "favorite-series"
                                 << ""
                                 << "7" << 0.0 << "7" << true;
    QTest::newRow("liked appended") << "liked" << series << "favorite-series"
                                    << "7"
                                    << "8" << 0.0 << "7,8" << true;
    // Liking an id already listed removes it from wherever it sits, and the call still returns
    // true.
    QTest::newRow("liked again removes") << "liked" << series << "favorite-series"
                                         << "7,8,9"
                                         << "8" << 0.0 << "7,9" << true;
    QTest::newRow("liked episod removed") << "liked" << episod << "favorite-episods"
                                          << "12-345"
                                          << "12-345" << 0.0 << "" << true;
    // The toggle compares escaped forms, so "Law,Order" finds the stored Law%2COrder on the next
    // row and removes it.
    QTest::newRow("liked comma") << "liked" << series << "favorite-series"
                                 << "7"
                                 << "Law,Order" << 0.0 << "7,Law%2COrder" << true;
    QTest::newRow("liked comma again removes") << "liked" << series << "favorite-series"
                                               << "7,Law%2COrder"
                                               << "Law,Order" << 0.0 << "7" << true;
    // ContentsType::none has no list: nothing is written and the call returns false.
    QTest::newRow("liked none") << "liked" << int(ContentsType::none) << "favorite-movies"
                                << ""
                                << "1" << 0.0 << "" << false;

    // Continue watching: one entry per key, newest first, two decimals.
    QTest::newRow("continue movie") << "continue" << movie << "continue-watch-movies"
                                    << ""
                                    << "12" << 0.4 << "12-0.40" << true;
    // The old entry for key 12 is dropped and the new one goes in front, so 12 moves from second
    // to first with its new progress.
    QTest::newRow("continue replaces") << "continue" << movie << "continue-watch-movies"
                                       << "7-0.10,12-0.40"
                                       << "12" << 0.61 << "12-0.61,7-0.10" << true;
    // Keys compare whole: 12 does not match 123-0.50, which stays in the list.
    QTest::newRow("continue key is the text before the dash")
        << "continue" << movie << "continue-watch-movies"
        << "123-0.50,12-0.20"
        << "12" << 0.3 << "12-0.30,123-0.50" << true;
    // Progress is written with two decimals, rounded: 0.456 gives 0.46, and 0.07 keeps its leading
    // zero.
    QTest::newRow("continue rounds") << "continue" << movie << "continue-watch-movies"
                                     << ""
                                     << "3" << 0.456 << "3-0.46" << true;
    QTest::newRow("continue small") << "continue" << movie << "continue-watch-movies"
                                    << ""
                                    << "3" << 0.07 << "3-0.07" << true;
    // Episode keys use ":" between the two ids, leaving the dash to separate the progress.
    QTest::newRow("continue episod") << "continue" << episod << "continue-watch-episods"
                                     << "12:300-0.90"
                                     << "12:345" << 0.25 << "12:345-0.25,12:300-0.90" << true;
    // Series share the movies' continue list.
    QTest::newRow("continue series uses movies") << "continue" << series << "continue-watch-movies"
                                                 << ""
                                                 << "4" << 0.5 << "4-0.50" << true;
    // A key that contains a dash is refused, since the key and the progress could then not be
    // split apart; the list is unchanged.
    QTest::newRow("continue key with dash") << "continue" << movie << "continue-watch-movies"
                                            << "1-0.10"
                                            << "a-b" << 0.5 << "1-0.10" << false;
    QTest::newRow("continue key with comma")
        << "continue" << episod << "continue-watch-episods"
        << "1:2-0.10"
        << "Law,Order:5" << 0.5 << "Law%2COrder:5-0.50,1:2-0.10" << true;
    // A NaN progress stores nothing and returns false.
    QTest::newRow("continue not a number") << "continue" << movie << "continue-watch-movies"
                                           << ""
                                           << "1" << qQNaN() << "" << false;
}

void TestPlayerRepository::historyLists() {
    QFETCH(QString, op);
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, entry);
    QFETCH(double, progress);
    QFETCH(QString, after);
    QFETCH(bool, stored);
    // saveStringData writes the raw text, so each "before" value must already be in its escaped
    // form.
    m_storage->saveStringData(key, before);
    PlayerRepository repo(*m_storage);
    bool result = false;
    if (op == "watched")
        result = repo.watched(ContentsType(type), entry);
    else if (op == "liked")
        result = repo.liked(ContentsType(type), entry);
    else
        result = repo.saveToContinueWatching(ContentsType(type), entry, progress);
    QCOMPARE(result, stored);
    QCOMPARE(m_storage->getStringData(key), after);
}

void TestPlayerRepository::idsWithCommasSurvive() {
    PlayerRepository repo(*m_storage);
    // A list written before escapes existed reads as it did.
    m_storage->saveStringData("favorite-series", "1,2");
    // Liking on top of the unescaped two-id list appends the new id without rewriting 1 and 2.
    QVERIFY(repo.liked(ContentsType::series, "Law,Order"));
    QVERIFY(repo.liked(ContentsType::series, "a%2Cb")); // looks like an escape, is an id
    QVERIFY(repo.watched(ContentsType::series, "Law,Order"));
    // The reader undoes the escapes, so each id comes back exactly as given; "a%2Cb" survives
    // because its "%" was stored as %25.
    QCOMPARE(m_storage->getFavoriteContents(ContentsType::series),
             (QStringList{"1", "2", "Law,Order", "a%2Cb"}));
    QCOMPARE(m_storage->getWatchedContents(ContentsType::series), QStringList{"Law,Order"});
    QVERIFY(repo.saveToContinueWatching(ContentsType::episod, "Law,Order:3", 0.25));
    // idlist::split splits on commas and unescapes, so the key's comma leaves one entry, not two.
    const QStringList entries = idlist::split(m_storage->getStringData("continue-watch-episods"));
    QCOMPARE(entries, QStringList{"Law,Order:3-0.25"});
    QCOMPARE(history::entryKey(entries[0]), QStringView(u"Law,Order:3"));

    // And after a restart: the box read again from disk.
    m_storage.reset();
    m_storage = std::make_unique<StorageRepository>();
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    QVERIFY(QCoro::waitFor(m_storage->initDataStroage("p1")));
    QCOMPARE(m_storage->getFavoriteContents(ContentsType::series),
             (QStringList{"1", "2", "Law,Order", "a%2Cb"}));
    // Liked again: the toggle finds the id it wrote.
    QVERIFY(PlayerRepository(*m_storage).liked(ContentsType::series, "Law,Order"));
    QCOMPARE(m_storage->getFavoriteContents(ContentsType::series),
             (QStringList{"1", "2", "a%2Cb"}));
}

void TestPlayerRepository::withoutDataBoxNothingIsStored() {
    // Neither the core storage nor a data box is opened here, and each write reports false.
    StorageRepository storage;
    PlayerRepository repo(storage);
    QVERIFY(!repo.watched(ContentsType::movie, "1"));
    QVERIFY(!repo.liked(ContentsType::movie, "1"));
    QVERIFY(!repo.saveToContinueWatching(ContentsType::movie, "1", 0.5));
}

// The forms the episode screens build, as the readers take them apart.
void TestPlayerRepository::entryForms() {
    // episodEntry joins the two ids with "-", the watched form. The continue key uses ":" instead,
    // so continueEntry can add "-progress" and entryKey can cut it off again.
    QCOMPARE(history::episodEntry("12", "345"), QString("12-345"));
    const QString key = history::episodContinueKey("12", "345");
    QCOMPARE(key, QString("12:345"));
    const QString entry = history::continueEntry(key, 0.25);
    QCOMPARE(entry, QString("12:345-0.25"));
    QCOMPARE(history::entryKey(entry), QStringView(u"12:345"));
    QCOMPARE(history::entryProgress(entry), std::optional<double>(0.25));
    // entryProgress needs a number after the dash; "12-x" and a bare "12" give no progress.
    QCOMPARE(history::entryProgress(u"12-x"), std::nullopt);
    QCOMPARE(history::entryProgress(u"12"), std::nullopt);
}

void TestPlayerRepository::playUrl_data() {
    QTest::addColumn<QString>("setting"); // stream-format
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("extension"); // the caller's
    QTest::addColumn<QString>("url");
    const QString base = "http://prov.test:8080/";
    // For live streams, setting "2" forces .m3u8 and "1" forces .ts, whatever extension the caller
    // passes.
    QTest::newRow("live HLS setting") << "2"
                                      << "live"
                                      << "ts" << base + "live/user/pass/101.m3u8";
    QTest::newRow("live MPEG-TS setting") << "1"
                                          << "live"
                                          << "m3u8" << base + "live/user/pass/101.ts";
    // Default and never set: the container taken from the playlist address.
    QTest::newRow("live default") << "0"
                                  << "live"
                                  << "ts" << base + "live/user/pass/101.m3u8";
    // An unset value behaves like "0": the extension comes from config.streamFormat, m3u8 here.
    QTest::newRow("live never set") << ""
                                    << "live"
                                    << "mkv" << base + "live/user/pass/101.m3u8";
    // Movies and series keep the caller's extension and ignore the setting.
    QTest::newRow("movie keeps its own") << "2"
                                         << "movie"
                                         << "mkv" << base + "movie/user/pass/101.mkv";
    QTest::newRow("episode keeps its own") << "1"
                                           << "series"
                                           << "mp4" << base + "series/user/pass/101.mp4";
}

void TestPlayerRepository::playUrl() {
    QFETCH(QString, setting);
    QFETCH(QString, kind);
    QFETCH(QString, extension);
    QFETCH(QString, url);
    AppConfig &config = AppConfig::instance();
    config.providerHost = "http://prov.test:8080";
    config.providerUsername = "user";
    config.providerPassword = "pass";
    config.streamFormat = "m3u8";
    // The setting is read from the core data, so each row writes it there before building the
    // address.
    m_storage->saveCoreData("stream-format", setting);
    QCOMPARE(PlayerRepository(*m_storage).getPlayUrl(kind, "101", extension), url);
}

void TestPlayerRepository::programPlayUrl_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("query"); // "" when there is no address
    // The device runs on central European time (see main()): 19:30 CEST is 17:30 UTC.
    const QString half7 = QString::number(kMay1 + 17 * 3600 + 1800);
    // 19:00 UTC is 21:00 on the device's clock, 90 minutes after the start.
    const QString nine = QString::number(kMay1 + 19 * 3600);
    QTest::newRow("same zone") << half7 << nine << qint64(0)
                               << "&start=2024-05-01:19-30&duration=90";
    // A provider one hour east of the device (offset -3600) reads its own clock: 20:30.
    QTest::newRow("provider east")
        << half7 << nine << qint64(-3600) << "&start=2024-05-01:20-30&duration=90";
    // An offset of 21600 takes six hours from the start: 17:30 UTC becomes 11:30 UTC, written as
    // 13:30 on the device's clock.
    QTest::newRow("provider west")
        << half7 << nine << qint64(6 * 3600) << "&start=2024-05-01:13-30&duration=90";
    // The duration is in whole minutes, truncated: 89 s gives 1 and 59 s gives 0.
    QTest::newRow("89 seconds") << half7 << QString::number(half7.toLongLong() + 89) << qint64(0)
                                << "&start=2024-05-01:19-30&duration=1";
    QTest::newRow("59 seconds") << half7 << QString::number(half7.toLongLong() + 59) << qint64(0)
                                << "&start=2024-05-01:19-30&duration=0";
    // A start that is not a number of seconds, or an empty stop, gives no address.
    QTest::newRow("start not a number") << "19:30" << nine << qint64(0) << "";
    QTest::newRow("stop empty") << half7 << "" << qint64(0) << "";
}

void TestPlayerRepository::programPlayUrl() {
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(qint64, offset);
    QFETCH(QString, query);
    AppConfig &config = AppConfig::instance();
    config.providerHost = "http://prov.test";
    config.providerUsername = "user";
    // The "&" in the password reaches the query percent-encoded as %26.
    config.providerPassword = "p&ss";
    // The offset is taken from the start before the start is written in device-local time.
    config.serverTimeOffset = offset;
    const auto url = PlayerRepository(*m_storage).getProgramPlayUrl("42", *program(start, stop));
    QCOMPARE(url.has_value(), !query.isEmpty());
    if (url)
        QCOMPARE(*url, "http://prov.test/streaming/timeshift.php?username=user&password=p%26ss"
                       "&stream=42" +
                           query);
}

int main(int argc, char **argv) {
    // Catch-up starts are written in device-local time: pin the device's zone.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // tzset makes the C library read TZ again, so every local-time call from here on uses the
    // pinned zone.
    tzset();
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlayerRepository test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_repository.moc"
