/*
 * Exercises the catalogue parser's readers on hand-built JSON; each reader turns a provider or
 * cast reply into records, counts what it received and skipped, and reports whether the reply had
 * the expected shape. Content, channel, category and cast readers are checked for field mapping,
 * defaults, skipping of bad records, and marks taken from a History of favourites, watched items
 * and progress. Guide reads are checked for true start times under a provider clock offset, strict
 * on-air bounds, skipping of bad entries and the replayable filter. Series episode reads are
 * checked for season naming and episode defaults, and main pins the local time zone that guide
 * times depend on.
 */
#include "repositories/content/catalogue_parser.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <cstdlib>
#include <ctime>

using namespace catalogue;

namespace {

// Converts by the view's size, so the view needs no terminating null.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Ids of any record list, in order, for comparing what a reader kept.
template <class T> QStringList ids(const std::vector<std::shared_ptr<T>> &records) {
    QStringList out;
    for (const auto &r : records)
        out << text(r->id());
    return out;
}

// 2024-05-01 00:00:00 UTC.
constexpr qint64 kMay1 = 1714521600;

// A guide reply of entries (start, end, has_archive).
QByteArray guide(const QList<std::tuple<QString, QString, int>> &entries) {
    // Each entry gets a running id from "1", the same title text, an empty description, and
    // start_timestamp "1", which guideTrueTimes expects the reader to replace.
    QByteArray json = R"({"epg_listings":[)";
    int id = 1;
    for (const auto &[start, end, archive] : entries) {
        // A comma before every entry but the first keeps the list valid.
        if (id > 1)
            json += ',';
        json += QString(R"({"id":"%1","title":"VA==","description":"","start":"%2","end":"%3",)"
                        R"("start_timestamp":"1","has_archive":%4})")
                    .arg(id++)
                    .arg(start, end)
                    .arg(archive)
                    .toUtf8();
    }
    // Closes the array and the object; guideKeepsGoodEntries relies on "]}" appearing only here.
    return json + "]}";
}

// A series record with id "5" and title "Lost", used as the parent in the episode tests; episodes
// take its id as seriesId and fall back to its title and its icon "lost.jpg".
ContentPtr lost() {
    ContentModel::Map map;
    map[ContentModel::kId] = JsonValue::text("5");
    map[ContentModel::kCategoryId] = JsonValue::text("1");
    map[ContentModel::kTitle] = JsonValue::text("Lost");
    map[ContentModel::kIcon] = JsonValue::text("lost.jpg");
    return ContentModel::fromJson(map);
}

} // namespace

class TestCatalogueParser : public QObject {
    Q_OBJECT
private slots:
    void contentsMapping_data();
    void contentsMapping();
    void badRecordsAreSkipped_data();
    void badRecordsAreSkipped();
    void replyShapes();
    void historyMarksRecords();
    void historyFromTheStore();
    void categoriesLedByVirtualOnes();
    void paddedTextIsParsedInPlace();
    void largeListsInSlices_data();
    void largeListsInSlices();
    void guideTrueTimes_data();
    void guideTrueTimes();
    void onAirBoundsAreStrict_data();
    void onAirBoundsAreStrict();
    void guideKeepsGoodEntries();
    void guideTimesOutOfRange();
    void guideOnlyReplayable();
    void guideWithoutListings();
    void details();
    void castLists();
    void seriesEpisodes_data();
    void seriesEpisodes();
    void seriesEpisodesFailures();
};

// Each row names one field of one record and the text the reader must give for it. "full" checks
// the mapping of keys, and "bare" checks the defaults for missing keys.
void TestCatalogueParser::contentsMapping_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // The kind is carried as an int and cast back to ContentsType in the test.
    const int movie = int(ContentsType::movie), series = int(ContentsType::series);
    const QByteArray full =
        R"({"num":1,"name":"Heat","stream_type":"movie","stream_id":12,)"
        R"("stream_icon":"http:\/\/img\/h.jpg","rating":7.5,"rating_5based":3.75,)"
        R"("added":"1600000000","category_id":3,"container_extension":"mkv",)"
        R"("trailer":"yt1","tmdb":949})";
    QTest::newRow("movie id") << movie << full << "id"
                              << "12";
    QTest::newRow("movie title") << movie << full << "title"
                                 << "Heat";
    // The JSON's escaped slashes come back unescaped.
    QTest::newRow("movie icon") << movie << full << "icon"
                                << "http://img/h.jpg";
    // A number in the reply comes back as its text, "7.5"; the same holds for category_id 3 and
    // tmdb 949 below.
    QTest::newRow("movie rating real") << movie << full << "rating"
                                       << "7.5";
    QTest::newRow("movie rating5") << movie << full << "rating5"
                                   << "3.75";
    QTest::newRow("movie category number") << movie << full << "categoryId"
                                           << "3";
    QTest::newRow("movie extension") << movie << full << "extension"
                                     << "mkv";
    QTest::newRow("movie added") << movie << full << "added"
                                 << "1600000000";
    QTest::newRow("movie trailer") << movie << full << "trailer"
                                   << "yt1";
    QTest::newRow("movie tmdb number") << movie << full << "tmdb"
                                       << "949";

    // Only an id, so every other field shows its default: "0" for rating, rating5 and added, "mp4"
    // for the extension, "Unknown" for the title, and empty for category and tmdb.
    const QByteArray bare = R"({"stream_id":"12"})";
    QTest::newRow("rating absent") << movie << bare << "rating"
                                   << "0";
    QTest::newRow("rating5 absent") << movie << bare << "rating5"
                                    << "0";
    QTest::newRow("extension absent") << movie << bare << "extension"
                                      << "mp4";
    QTest::newRow("added absent") << movie << bare << "added"
                                  << "0";
    QTest::newRow("category absent") << movie << bare << "categoryId"
                                     << "";
    QTest::newRow("title absent") << movie << bare << "title"
                                  << "Unknown";
    QTest::newRow("tmdb absent") << movie << bare << "tmdb"
                                 << "";
    // An empty added text reads "0", the same as a missing one.
    QTest::newRow("added empty") << movie << QByteArray(R"({"added":""})") << "added"
                                 << "0";
    // With no stream_id, the id reads as the text "null".
    QTest::newRow("id absent") << movie << QByteArray(R"({"name":"x"})") << "id"
                               << "null";
    QTest::newRow("rating text") << movie << QByteArray(R"({"rating":"6"})") << "rating"
                                 << "6";
    // Only the mapped keys are read: the provider's own "title" is not the title.
    QTest::newRow("provider title ignored")
        << movie << QByteArray(R"({"title":"Other","name":"Heat"})") << "title"
        << "Heat";

    // A series takes its id from series_id (the stream_id 1 is not used), its icon from cover,
    // added from last_modified, and its trailer from youtube_trailer.
    const QByteArray show = R"({"series_id":44,"name":"Lost","cover":"c.jpg","last_modified":)"
                            R"("1500000000","youtube_trailer":"yt2","stream_id":1,"rating":"8"})";
    QTest::newRow("series id") << series << show << "id"
                               << "44";
    QTest::newRow("series icon") << series << show << "icon"
                                 << "c.jpg";
    QTest::newRow("series added") << series << show << "added"
                                  << "1500000000";
    QTest::newRow("series trailer") << series << show << "trailer"
                                    << "yt2";
    QTest::newRow("series rating") << series << show << "rating"
                                   << "8";
}

void TestCatalogueParser::contentsMapping() {
    QFETCH(int, kind);
    QFETCH(QByteArray, object);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    simdjson::dom::parser parser;
    // Wraps the object in a list, the shape readContents takes.
    const QByteArray list = "[" + object + "]";
    // The last argument is an empty History, so no record is marked.
    const auto reply = readContents(parser, JsonText::of(std::string_view(list.constData())),
                                    ContentsType(kind), {});
    QVERIFY(reply.isList);
    QCOMPARE(reply.records.size(), 1u);
    const ContentModel &c = *reply.records[0];
    const QMap<QString, QString> fields{
        {"id", text(c.id())},           {"title", text(c.title())},
        {"icon", text(c.icon())},       {"rating", text(c.rating())},
        {"rating5", text(c.rating5())}, {"categoryId", text(c.categoryId())},
        {"added", text(c.added())},     {"extension", text(c.extension())},
        {"trailer", text(c.trailer())}, {"tmdb", text(c.tmdb())}};
    // Guards against a misspelt field name in the data table.
    QVERIFY(fields.contains(field));
    QCOMPARE(fields.value(field), expected);
}

// One record that breaks a rule is left out; its neighbours stay, in order.
void TestCatalogueParser::badRecordsAreSkipped_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("kept");
    // The bare 7 is not an object and is dropped. A series category list is led by the virtual ids
    // "recent", "all" and "favorites" before "1" and "3".
    QTest::newRow("categories") << "categories"
                                << QByteArray(R"([{"category_id":"1"},7,{"category_id":"3"}])")
                                << QStringList{"recent", "all", "favorites", "1", "3"};
    // A numeric stream_icon makes the second channel bad.
    QTest::newRow("channels")
        << "channels"
        << QByteArray(R"([{"stream_id":1},{"stream_id":2,"stream_icon":5},{"stream_id":3}])")
        << QStringList{"1", "3"};
    // container_extension sent as a number breaks movie 2.
    QTest::newRow("movies") << "movies"
                            << QByteArray(R"([{"stream_id":1},{"stream_id":2,"name":"x",)"
                                          R"("container_extension":4},{"stream_id":3}])")
                            << QStringList{"1", "3"};
    // A cover sent as an array breaks series 1.
    QTest::newRow("series") << "series"
                            << QByteArray(R"([{"series_id":1,"cover":[]},{"series_id":2}])")
                            << QStringList{"2"};
    // Cast 2 has a numeric name and "x" is not an object, so both go.
    QTest::newRow("casts") << "casts"
                           << QByteArray(R"({"cast":[{"id":1},{"id":2,"name":3},"x",{"id":4}]})")
                           << QStringList{"1", "4"};
    // An empty id names nothing that could be played or marked; a missing one reads "null".
    QTest::newRow("channel with an empty id")
        << "channels" << QByteArray(R"([{"stream_id":""},{"name":"x"}])") << QStringList{"null"};
    QTest::newRow("movie with an empty id")
        << "movies" << QByteArray(R"([{"stream_id":"","name":"x"},{"stream_id":5}])")
        << QStringList{"5"};
    QTest::newRow("series with an empty id")
        << "series" << QByteArray(R"([{"series_id":6},{"series_id":""}])") << QStringList{"6"};
    QTest::newRow("cast with an empty id")
        << "casts" << QByteArray(R"({"cast":[{"id":""},{"id":7}]})") << QStringList{"7"};
}

void TestCatalogueParser::badRecordsAreSkipped() {
    QFETCH(QString, reader);
    QFETCH(QByteArray, json);
    QFETCH(QStringList, kept);
    simdjson::dom::parser parser;
    const JsonText input = JsonText::of(json);
    QStringList got;
    std::size_t skipped = 0;
    if (reader == "categories") {
        // Series categories, with "R", "A" and "F" as the titles of the virtual ones.
        const auto reply = readCategories(parser, input, ContentsType::series, {"R", "A", "F"});
        got = ids(reply.records);
        skipped = reply.skipped;
    } else if (reader == "channels") {
        const auto reply = readChannels(parser, input, {});
        got = ids(reply.records);
        skipped = reply.skipped;
    } else if (reader == "casts") {
        const auto reply = readCasts(parser, input, "base");
        got = ids(reply.records);
        skipped = reply.skipped;
    } else {
        const auto reply = readContents(
            parser, input, reader == "movies" ? ContentsType::movie : ContentsType::series, {});
        got = ids(reply.records);
        skipped = reply.skipped;
    }
    QCOMPARE(got, kept);
    // Every row counts at least one record as skipped.
    QVERIFY(skipped >= 1);
}

void TestCatalogueParser::replyShapes() {
    simdjson::dom::parser parser;
    // Neither an object nor a broken text counts as a list.
    const auto object = readChannels(parser, JsonText::of(std::string_view(R"({"a":1})")), {});
    QVERIFY(!object.isList);
    const auto broken = readChannels(parser, JsonText::of(std::string_view("[{")), {});
    QVERIFY(!broken.isList);
    // An empty list is still a list, with nothing received.
    const auto empty = readChannels(parser, JsonText::of(std::string_view("[]")), {});
    QVERIFY(empty.isList);
    QCOMPARE(empty.received, 0u);
    // An empty category reply gets no virtual categories.
    const auto none = readCategories(parser, JsonText::of(std::string_view("[]")),
                                     ContentsType::movie, {"C", "A", "F"});
    QVERIFY(none.isList);
    QVERIFY(none.records.empty());
    // Only movies and series are contents.
    const auto live = readContents(parser, JsonText::of(std::string_view(R"([{"stream_id":1}])")),
                                   ContentsType::channel, {});
    // Asking for channel contents gives no records, even for a valid element.
    QVERIFY(live.records.empty());
}

void TestCatalogueParser::historyMarksRecords() {
    simdjson::dom::parser parser;
    History movies;
    movies.addFavorite("12");
    movies.addWatched("13");
    movies.addProgress("12", 0.45);
    const auto movieReply = readContents(
        parser, JsonText::of(std::string_view(R"([{"stream_id":12},{"stream_id":"13"}])")),
        ContentsType::movie, movies);
    QCOMPARE(movieReply.records.size(), 2u);
    QVERIFY(movieReply.records[0]->liked);
    QVERIFY(!movieReply.records[0]->watched);
    // Progress is carried only where the history has one, so the watched movie 13 keeps 0.0.
    QCOMPARE(movieReply.records[0]->progress, 0.45);
    QVERIFY(movieReply.records[1]->watched);
    QCOMPARE(movieReply.records[1]->progress, 0.0);

    // A series never gets a progress, whatever the list holds.
    const auto seriesReply =
        readContents(parser, JsonText::of(std::string_view(R"([{"series_id":12}])")),
                     ContentsType::series, movies);
    // Given the same History, series 12 is liked through its id.
    QVERIFY(seriesReply.records[0]->liked);
    QCOMPARE(seriesReply.records[0]->progress, 0.0);

    // A stream id sent as the number 17 matches the stored "17"; flags the provider sends
    // under our keys are ignored.
    History channels;
    channels.addFavorite("17");
    const auto channelReply = readChannels(
        parser,
        JsonText::of(std::string_view(R"([{"stream_id":17,"liked":"x"},{"stream_id":18}])")),
        channels);
    QCOMPARE(channelReply.records.size(), 2u);
    QVERIFY(channelReply.records[0]->liked);
    QVERIFY(!channelReply.records[1]->liked);
}

void TestCatalogueParser::historyFromTheStore() {
    QTemporaryDir dir;
    // The storage path points into the temporary folder before the storage is built.
    AppConfig::instance().localDataPath = dir.path();
    StorageRepository storage;
    QVERIFY(QCoro::waitFor(storage.initCoreStorage()));
    QVERIFY(QCoro::waitFor(storage.initDataStroage("p1")));
    // Lists are stored as comma-separated ids, and continue entries as id-progress pairs.
    storage.saveStringData("favorite-movies", "12,14");
    storage.saveStringData("watched-movies", "13");
    // The first entry of an id counts; a damaged one means no progress, not a lost movie.
    storage.saveStringData("continue-watch-movies", "12-0.45,13-x,12-0.99,15");
    // Episode progress is keyed by series id and episode id joined with a colon, here series 5 and
    // episode 77.
    storage.saveStringData("continue-watch-episods", "5:77-0.30");

    const History movies = readHistory(storage, ContentsType::movie);
    QVERIFY(movies.marksOf("14").liked);
    QVERIFY(movies.marksOf("13").watched);
    // The first entry for 12 wins, so its progress is 0.45 and not 0.99.
    QCOMPARE(movies.marksOf("12").progress, 0.45);
    QCOMPARE(movies.marksOf("13").progress, 0.0);
    QCOMPARE(movies.marksOf("15").progress, 0.0);
    simdjson::dom::parser parser;
    const auto reply = readContents(
        parser, JsonText::of(std::string_view(R"([{"stream_id":13},{"stream_id":12}])")),
        ContentsType::movie, movies);
    // The reply's order stands; marks taken from the history do not reorder records.
    QCOMPARE(ids(reply.records), QStringList({"13", "12"}));

    // The episod kind reads the episode continue list.
    QCOMPARE(readHistory(storage, ContentsType::episod).marksOf("5:77").progress, 0.30);
    // Series do not read the movies' continue list, though their ids look alike.
    storage.saveStringData("favorite-series", "12");
    const History series = readHistory(storage, ContentsType::series);
    QVERIFY(series.marksOf("12").liked);
    QCOMPARE(series.marksOf("12").progress, 0.0);
}

void TestCatalogueParser::categoriesLedByVirtualOnes() {
    // The lookup shows which words were asked for.
    const TextLookup lookup = [](const QString &key, const QString &fallback) {
        // Returns the key and the fallback joined by "|", so each title shows both what was asked
        // for and the English default.
        return key + "|" + fallback;
    };
    simdjson::dom::parser parser;
    const auto json =
        std::string_view(R"([{"category_id":7,"category_name":"News"},{"category_id":"8"}])");
    const auto movies = readCategories(parser, JsonText::of(json), ContentsType::movie,
                                       providerVirtualTitles(ContentsType::movie, lookup));
    // Movies are led by "continue-watching", "all" and "favorites", then the reply's ids in order.
    QCOMPARE(ids(movies.records), QStringList({"continue-watching", "all", "favorites", "7", "8"}));
    QCOMPARE(text(movies.records[0]->title()), QString("continue_watching|Resume to Watch"));
    QCOMPARE(text(movies.records[1]->title()), QString("all|ALL"));
    QCOMPARE(text(movies.records[2]->title()), QString("favorites|Favorites"));
    // Category 8 has no name and reads "Unknown".
    QCOMPARE(text(movies.records[4]->title()), QString("Unknown"));

    const auto live = readCategories(parser, JsonText::of(json), ContentsType::channel,
                                     providerVirtualTitles(ContentsType::channel, lookup));
    // Channels lead with "recent" in place of "continue-watching".
    QCOMPARE(text(live.records[0]->id()), QString("recent"));
    QCOMPARE(text(live.records[0]->title()), QString("recently_viewed|Recently Viewed"));

    // M3U titles join two lookups with a space, one for the virtual list and one for the kind:
    // "continue_watching|Resume to Watch" + " " + "movies|Movies".
    const M3uTitles m3u = m3uVirtualTitles(lookup);
    QCOMPARE(QString::fromStdString(m3u.movies.first),
             QString("continue_watching|Resume to Watch movies|Movies"));
    QCOMPARE(QString::fromStdString(m3u.series.first),
             QString("recently_viewed|Recently Viewed series|Series"));
    QCOMPARE(QString::fromStdString(m3u.series.all), QString("all|ALL"));
}

// A reply kept with spare capacity is parsed without a copy; both forms give the same.
void TestCatalogueParser::paddedTextIsParsedInPlace() {
    QByteArray json = R"([{"stream_id":1,"name":"A"}])";
    // Raw data owns no spare capacity, so it cannot be parsed in place.
    QVERIFY(!JsonText::of(QByteArray::fromRawData(json.constData(), json.size())).padded);
    // Reserving SIMDJSON_PADDING extra bytes gives the array the room past its end that simdjson
    // reads into, which JsonText reports as padded.
    json.reserve(json.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    const JsonText padded = JsonText::of(json);
    QVERIFY(padded.padded);
    simdjson::dom::parser parser;
    QCOMPARE(ids(readChannels(parser, padded, {}).records), QStringList{"1"});
}

// Lists of several MB are read slice by slice: the slices must cut between elements only, and
// the whole text must still be one valid list.
void TestCatalogueParser::largeListsInSlices_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("channels"); // -1: not a list
    QTest::addColumn<int>("skipped");
    // 40000 elements take the list above the 4 MiB checked below.
    const int count = 40000;
    QByteArray list = "[\n";
    for (int i = 0; i < count; ++i) {
        // "},{" inside texts and between nested values, blanks between elements.
        list +=
            QString(R"(  {"stream_id":%1,"name":"a},{b},{\"c\"},{","info":[{"x":1},{"y":"}, {"}],)"
                    R"("stream_icon":%2} %3)")
                .arg(i)
                .arg(i == 20000 ? "5" : R"("i.png")")
                .arg(i + 1 < count ? ",\n" : "\n")
                .toUtf8();
        // One text full of "},{" where a slice would end.
        if (i == 8000)
            list.insert(list.size() - 4, QByteArray(R"(,"plot":")") +
                                             QByteArray(300000, ' ').replace(" ", "},{") + '"');
    }
    list += "]";
    QVERIFY(list.size() > 4 * 1024 * 1024);
    // The whole list keeps 39999 channels and skips 1.
    QTest::newRow("whole") << list << count - 1 << 1;
    // Blanks around the list leave it valid.
    QTest::newRow("blank around") << "\n " + list + " \n" << count - 1 << 1;
    // Without the closing bracket, the text is not a list.
    QTest::newRow("truncated") << list.left(list.size() - 1) << -1 << 0;
    // Half the text plus "]" cuts an element in two.
    QTest::newRow("cut inside") << list.left(list.size() / 2) + "]" << -1 << 0;
    QTest::newRow("trailing text") << list + "x" << -1 << 0;
    // A list nested in an object is not a list either.
    QTest::newRow("object") << "{\"a\":" + list + "}" << -1 << 0;
}

void TestCatalogueParser::largeListsInSlices() {
    QFETCH(QByteArray, json);
    QFETCH(int, channels);
    QFETCH(int, skipped);
    simdjson::dom::parser parser;
    const auto reply = readChannels(parser, JsonText::of(json), {});
    QCOMPARE(reply.isList, channels >= 0);
    if (channels < 0) {
        QVERIFY(reply.records.empty());
        return;
    }
    QCOMPARE(int(reply.records.size()), channels);
    QCOMPARE(int(reply.skipped), skipped);
    // received counts every element read, kept or skipped.
    QCOMPARE(int(reply.received), channels + skipped);
    // Every element once, in order, the bad one left out.
    for (int i = 0, id = 0; i < channels; ++i, ++id) {
        if (id == 20000)
            ++id;
        QCOMPARE(text(reply.records[size_t(i)]->id()), QString::number(id));
    }
}

// Each row gives the provider clock offset, the start as the provider wrote it, and the true start
// in UTC seconds: the start read as device-local time, plus the offset.
void TestCatalogueParser::guideTrueTimes_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("start");
    QTest::addColumn<qint64>("expected");
    // The device runs on central European time (see main()).
    // Provider on UTC+3: at 18:00 UTC its clock read 21:00, which read as local time (CEST,
    // UTC+2) is 19:00 UTC, so the offset is -3600. Its 22:00 is 19:00 UTC.
    QTest::newRow("provider east of device")
        << qint64(-3600) << "2024-05-01 22:00:00" << kMay1 + 19 * 3600;
    // Provider on UTC-4: its 14:00 is 18:00 UTC; its clock read as CEST is 12:00 UTC.
    QTest::newRow("provider west of device")
        << qint64(6 * 3600) << "2024-05-01 14:00:00" << kMay1 + 18 * 3600;
    // With no offset, 20:00 read as CEST is 18:00 UTC.
    QTest::newRow("same zone") << qint64(0) << "2024-05-01 20:00:00" << kMay1 + 18 * 3600;
    // The zone's rule of the programme's own date applies (CET in January).
    QTest::newRow("winter date") << qint64(0) << "2024-01-15 12:00:00" << qint64(1705316400);
}

void TestCatalogueParser::guideTrueTimes() {
    QFETCH(qint64, offset);
    QFETCH(QString, start);
    QFETCH(qint64, expected);
    simdjson::dom::parser parser;
    // The provider's own start_timestamp ("1") is replaced.
    const QByteArray json = guide({{start, "2024-06-01 00:00:00", 1}});
    // The arguments after the text are the offset, the current time (0 here, so nothing is on air)
    // and whether only replayable entries are kept.
    const ProgramGuide result = readPrograms(parser, JsonText::of(json), offset, 0, false);
    QCOMPARE(result.programs.size(), 1u);
    // start_timestamp comes back as the computed UTC seconds, written as text.
    QCOMPARE(text(result.programs[0]->startTimestamp()), QString::number(expected));
}

void TestCatalogueParser::onAirBoundsAreStrict_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("current");
    // Programme 1: 20:00-21:00 CEST (18:00-19:00 UTC); programme 2: 21:00-22:00.
    const qint64 eight = kMay1 + 18 * 3600;
    // A programme is on air only strictly between its start and its stop, so at 18:00 UTC, the
    // first start, none is current.
    QTest::newRow("at the first start") << eight << "";
    QTest::newRow("just after it") << eight + 1 << "1";
    // At the shared bound neither programme is current.
    QTest::newRow("at the shared bound") << eight + 3600 << "";
    QTest::newRow("inside the second") << eight + 3601 << "2";
    QTest::newRow("at the last stop") << eight + 7200 << "";
}

void TestCatalogueParser::onAirBoundsAreStrict() {
    QFETCH(qint64, now);
    QFETCH(QString, current);
    simdjson::dom::parser parser;
    const QByteArray json = guide({{"2024-05-01 20:00:00", "2024-05-01 21:00:00", 0},
                                   {"2024-05-01 21:00:00", "2024-05-01 22:00:00", 0}});
    const ProgramGuide result = readPrograms(parser, JsonText::of(json), 0, now, false);
    QCOMPARE(result.currentProgram ? text(result.currentProgram->id()) : QString(), current);
}

void TestCatalogueParser::guideKeepsGoodEntries() {
    simdjson::dom::parser parser;
    // Entry 2's start has no seconds and entry 3 is dated in month 13, so both are bad.
    QByteArray json = guide({{"2024-05-01 20:00:00", "2024-05-01 21:00:00", 1},
                             {"2024-05-01 21:00", "2024-05-01 22:00:00", 1},
                             {"2024-05-01 22:00:00", "2024-13-01 23:00:00", 1},
                             {"2024-05-01 23:00:00", "2024-05-02 00:00:00", 1}});
    // One more without an end and one whose description is a number.
    json.replace("]}", R"(,{"id":"5","description":"","start":"2024-05-02 00:00:00"},)"
                       R"({"id":"6","description":7,"start":"2024-05-02 00:00:00",)"
                       R"("end":"2024-05-02 01:00:00"},"x"]})");
    const ProgramGuide result = readPrograms(parser, JsonText::of(json), 0, 0, false);
    QVERIFY(result.hasListings);
    QCOMPARE(ids(result.programs), QStringList({"1", "4"}));
    QCOMPARE(result.skipped, 5u);
}

// An offset that would carry a time past 64 bits leaves the entry out rather than wrapping.
void TestCatalogueParser::guideTimesOutOfRange() {
    simdjson::dom::parser parser;
    const QByteArray json = guide({{"2024-05-01 20:00:00", "2024-05-01 21:00:00", 1}});
    // An offset so large that adding a 2024 start time overflows qint64.
    const ProgramGuide result =
        readPrograms(parser, JsonText::of(json), std::numeric_limits<qint64>::max() - 10, 0, false);
    QVERIFY(result.hasListings);
    QVERIFY(result.programs.empty());
    QCOMPARE(result.skipped, 1u);
}

void TestCatalogueParser::guideOnlyReplayable() {
    simdjson::dom::parser parser;
    const QByteArray json = guide({{"2024-05-01 20:00:00", "2024-05-01 21:00:00", 0},
                                   {"2024-05-01 21:00:00", "2024-05-01 22:00:00", 1}});
    const qint64 now = kMay1 + 18 * 3600 + 60; // inside the first
    const ProgramGuide all = readPrograms(parser, JsonText::of(json), 0, now, false);
    QCOMPARE(ids(all.programs), QStringList({"1", "2"}));
    // With the last argument true, only entries with has_archive 1 are kept.
    const ProgramGuide replayable = readPrograms(parser, JsonText::of(json), 0, now, true);
    QCOMPARE(ids(replayable.programs), QStringList({"2"}));
    // The programme on air is found even when it is left out of the list.
    QVERIFY(replayable.currentProgram);
    QCOMPARE(text(replayable.currentProgram->id()), QString("1"));
}

void TestCatalogueParser::guideWithoutListings() {
    simdjson::dom::parser parser;
    // None of these has an epg_listings array.
    for (const char *json : {R"({"other":1})", R"({"epg_listings":null})", "[]", "nonsense"}) {
        const ProgramGuide result =
            readPrograms(parser, JsonText::of(std::string_view(json)), 0, 0, false);
        QVERIFY2(!result.hasListings, json);
    }
    const ProgramGuide empty =
        readPrograms(parser, JsonText::of(std::string_view(R"({"epg_listings":[]})")), 0, 0, false);
    // An empty array still counts as listings.
    QVERIFY(empty.hasListings);
    QVERIFY(empty.programs.empty());
    QVERIFY(!empty.currentProgram);
}

void TestCatalogueParser::details() {
    simdjson::dom::parser parser;
    const auto json =
        std::string_view(R"({"info":{"description":"Plot","youtube_trailer":"yt","cover":"c.jpg",)"
                         R"("cover_big":"big.jpg","releasedate":"2001-01-01"},"movie_data":{}})");
    const ContentDetails movie = readDetails(parser, JsonText::of(json), ContentsType::movie);
    QVERIFY(movie.valid);
    QCOMPARE(movie.description, std::string("Plot"));
    QCOMPARE(movie.youtubeTrailer, std::string("yt"));
    // A movie's cover is taken from cover_big.
    QCOMPARE(movie.cover, std::string("big.jpg"));
    QCOMPARE(movie.releaseDate, std::string("2001-01-01"));
    // A series' cover is taken from cover.
    QCOMPARE(readDetails(parser, JsonText::of(json), ContentsType::series).cover,
             std::string("c.jpg"));
    // A reply that is not an object is not valid.
    QVERIFY(!readDetails(parser, JsonText::of(std::string_view("[]")), ContentsType::movie).valid);
}

void TestCatalogueParser::castLists() {
    simdjson::dom::parser parser;
    // None of these carries a cast array, so none gives records.
    for (const char *json : {"{}", R"({"cast":null})", R"({"id":3})", "[]", R"({"cast":{}})"}) {
        const auto reply = readCasts(parser, JsonText::of(std::string_view(json)), "base");
        QVERIFY2(reply.records.empty(), json);
    }
    const auto casts = readCasts(
        parser,
        JsonText::of(std::string_view(R"({"cast":[{"id":1,"name":"A","profile_path":"/a.jpg"},)"
                                      R"({"id":2,"name":"B"}]})")),
        "https://img/t/p/w220_and_h330_face");
    QCOMPARE(casts.records.size(), 2u);
    // The image is the base with profile_path appended; without a profile_path it is the base
    // alone.
    QCOMPARE(text(casts.records[0]->image()), QString("https://img/t/p/w220_and_h330_face/a.jpg"));
    QCOMPARE(text(casts.records[1]->image()), QString("https://img/t/p/w220_and_h330_face"));
    const auto movies = readMoviesOfCast(
        parser,
        JsonText::of(std::string_view(R"({"cast":[{"id":9,"title":"T","vote_average":6.5}]})")),
        "b");
    // The numeric vote_average comes back as text.
    QCOMPARE(text(movies.records[0]->voteAverage()), QString("6.5"));
}

void TestCatalogueParser::seriesEpisodes_data() {
    QTest::addColumn<QByteArray>("episodes");
    // e77 has an empty title and the numeric season 1.
    const QByteArray e77 = R"({"id":"77","title":"","episode_num":4,"season":1})";
    // e78 has a numeric id and its own image, overview and extension.
    const QByteArray e78 = R"({"id":78,"title":"Pilot 2","season":"1","container_extension":)"
                           R"("mkv","info":{"movie_image":"e78.jpg","overview":"o"}})";
    const QByteArray e80 = R"({"id":"80","title":"Two","season":"2","info":null})";
    const QByteArray e90 = R"({"id":"90","title":"Ten","season":"10"})";
    // The numeric title makes this the one skipped episode.
    const QByteArray bad = R"({"id":"91","title":5,"season":"10"})";
    // Keys in the order sent: "1", "2", "10" (a sorting reader would give "1", "10", "2").
    QTest::newRow("object") << "{\"1\":[" + e77 + "," + e78 + "],\"2\":[" + e80 + "],\"10\":[" +
                                   e90 + "," + bad + "]}";
    // The same groups again, sent as a list of lists.
    QTest::newRow("list of lists")
        << "[[" + e77 + "," + e78 + "],[" + e80 + "],[" + e90 + "," + bad + "]]";
}

void TestCatalogueParser::seriesEpisodes() {
    QFETCH(QByteArray, episodes);
    const QByteArray json = R"({"seasons":[{"name":"Season Two","season_number":2,"cover":)"
                            R"("s2.jpg"},{"name":"Ten","season_number":"10"}],"info":{},)"
                            R"("episodes":)" +
                            episodes + "}";
    History history;
    // Favourite and watched keys join the series id and episode id with "-"; progress keys join
    // them with ":". Here the series is 5.
    history.addFavorite("5-78");
    history.addWatched("5-80");
    history.addProgress("5:77", 0.30);
    simdjson::dom::parser parser;
    const ContentPtr series = lost();
    const SeriesEpisodes result =
        readSeriesEpisodes(parser, JsonText::of(json), *series, history, "Saison");
    QVERIFY(result.valid);
    QCOMPARE(result.skipped, 1u);

    QCOMPARE(result.seasons.size(), 3u);
    // Season 1 is missing from the provider's list: named by the word and the key.
    QCOMPARE(text(result.seasons[0]->title()), QString("Saison 1"));
    QCOMPARE(text(result.seasons[0]->seasonNumber()), QString("1"));
    QCOMPARE(text(result.seasons[0]->cover()), QString("lost.jpg"));
    QCOMPARE(text(result.seasons[1]->title()), QString("Season Two"));
    QCOMPARE(text(result.seasons[2]->title()), QString("Ten"));

    QCOMPARE(ids(result.episods), QStringList({"77", "78", "80", "90"}));
    const EpisodModel &e77 = *result.episods[0];
    // An empty title becomes the series title joined to the episode number, "Lost" and 4.
    QCOMPARE(text(e77.title()), QString("Lost-4"));
    QCOMPARE(text(e77.seriesId()), QString("5"));
    QCOMPARE(e77.progress, 0.3);
    // A numeric season never matches a season's text: the series' picture.
    QCOMPARE(text(e77.icon()), QString("lost.jpg"));
    // Without container_extension, the extension is "mp4".
    QCOMPARE(text(e77.extension()), QString("mp4"));
    const EpisodModel &e78 = *result.episods[1];
    QVERIFY(e78.liked);
    QCOMPARE(text(e78.icon()), QString("e78.jpg"));
    QCOMPARE(text(e78.overview()), QString("o"));
    QCOMPARE(text(e78.extension()), QString("mkv"));
    const EpisodModel &e80 = *result.episods[2];
    QVERIFY(e80.watched);
    // Episode 80's season "2" matches season_number 2, so it takes that season's cover.
    QCOMPARE(text(e80.icon()), QString("s2.jpg"));
    QCOMPARE(text(e80.season()), QString("2"));
}

void TestCatalogueParser::seriesEpisodesFailures() {
    simdjson::dom::parser parser;
    const ContentPtr series = lost();
    for (const char *json :
         {R"({"seasons":[]})", R"({"episodes":5})", R"([])", R"({"seasons":5,"episodes":{}})"}) {
        const SeriesEpisodes result =
            readSeriesEpisodes(parser, JsonText::of(std::string_view(json)), *series, {}, "S");
        QVERIFY2(!result.valid, json);
    }
    // A key that names no season and is no number leaves its group out, not the series.
    const SeriesEpisodes partial = readSeriesEpisodes(
        parser,
        JsonText::of(std::string_view(
            R"({"episodes":{"x":[{"id":"1"}],"2":[{"id":"2","info":"bad"},{"id":"3"}]}})")),
        *series, {}, "S");
    QVERIFY(partial.valid);
    // Group "x" loses episode 1, and episode 2's info is text instead of an object, so two are
    // skipped and only 3 is kept.
    QCOMPARE(ids(partial.episods), QStringList{"3"});
    QCOMPARE(partial.skipped, 2u);
}

int main(int argc, char **argv) {
    // Guide and catch-up times are device-local: pin the device to central European time.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestCatalogueParser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_catalogue_parser.moc"
