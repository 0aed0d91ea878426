/*
 * Unit tests for converting JSON maps into model records. Each table row names a record kind, a
 * JSON object, a field and the text expected for it, or a piece of the error message; `build`
 * makes the record with that kind's fromJson and renders its fields as strings. Other tests check
 * that text fields no longer depend on the parser's buffers once the parser is reused, that
 * programme times parse and compare strictly, and that records made in RecordArena objects stay
 * readable after those objects leave scope. main sets up the process and hands the test object to
 * QTest.
 */
#include "models/cast.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "models/record_arena.h"
#include "models/series.h"
#include "support/test_support.h"

#include <QtTest>

namespace {

using Fields = QMap<QString, QString>;

// The length is passed explicitly, so a view that is not null-terminated converts correctly, and
// non-ASCII text is read as UTF-8.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
// Boolean fields become "true" or "false" so that the table can compare every field as text.
QString flag(bool value) {
    return value ? "true" : "false";
}
// The cast and castMovie rows expect picture addresses built on this prefix: "cast image" expects
// the prefix followed by "/a.jpg", and "cast no picture" expects the prefix alone.
constexpr std::string_view kImageBase = "https://img.test/t/p/w220_and_h330_face";

// Builds record `kind` from the map in `json`; its fields as texts, or "error" and why.
Fields build(const QString &kind, const QByteArray &json) {
    simdjson::dom::parser parser;
    simdjson::dom::object map;
    // `get` returns a non-zero error code when the fixture is not an object. That becomes an error
    // entry, so any row expecting a field then fails with this message.
    if (parser.parse(json.constData(), size_t(json.size())).get(map))
        return {{"error", "fixture is not a JSON object"}};
    // A ModelError thrown by fromJson becomes the "error" entry carrying what(). conversion only
    // checks that this text contains the row's expected piece.
    try {
        if (kind == "category") {
            const auto r = CategoryModel::fromJson(map);
            return {{"id", text(r->id())}, {"title", text(r->title())}};
        }
        if (kind == "channel") {
            const auto r = ChannelModel::fromJson(map);
            return {{"id", text(r->id())},
                    {"title", text(r->title())},
                    {"icon", text(r->icon())},
                    {"extension", text(r->extension())},
                    {"categoryId", text(r->categoryId())},
                    {"m3uUrl", text(r->m3uUrl())},
                    {"tvArchived", flag(r->tvArchived)},
                    {"liked", flag(r->liked)},
                    {"watched", flag(r->watched)},
                    {"programs", r->programs ? "set" : "absent"}};
        }
        if (kind == "content") {
            const auto r = ContentModel::fromJson(map);
            return {{"id", text(r->id())},
                    {"categoryId", text(r->categoryId())},
                    {"title", text(r->title())},
                    {"icon", text(r->icon())},
                    {"rating", text(r->rating())},
                    {"rating5", text(r->rating5())},
                    {"extension", text(r->extension())},
                    {"added", text(r->added())},
                    {"m3uUrl", text(r->m3uUrl())},
                    {"trailer", text(r->trailer())},
                    {"tmdb", text(r->tmdb())},
                    {"liked", flag(r->liked)},
                    {"watched", flag(r->watched)},
                    {"progress", QString::number(r->progress)},
                    {"seasons", r->seasons ? "set" : "absent"}};
        }
        if (kind == "episod") {
            const auto r = EpisodModel::fromJson(map);
            return {{"id", text(r->id())},
                    {"seriesId", text(r->seriesId())},
                    {"title", text(r->title())},
                    {"icon", text(r->icon())},
                    {"season", text(r->season())},
                    {"extension", text(r->extension())},
                    {"overview", text(r->overview())},
                    {"progress", QString::number(r->progress)}};
        }
        if (kind == "season") {
            const auto r = SeasonModel::fromJson(map);
            return {{"title", text(r->title())},
                    {"cover", text(r->cover())},
                    {"seasonNumber", text(r->seasonNumber())}};
        }
        if (kind == "program") {
            const auto r = ProgramModel::fromJson(map);
            return {{"id", text(r->id())},
                    {"title", text(r->title())},
                    {"startTimestamp", text(r->startTimestamp())},
                    {"stopTimestamp", text(r->stopTimestamp())},
                    {"description", text(r->description())},
                    {"hasArchive", flag(r->hasArchive)}};
        }
        if (kind == "cast") {
            const auto r = CastModel::fromJson(map, kImageBase);
            return {{"id", text(r->id())}, {"name", text(r->name())}, {"image", text(r->image())}};
        }
        if (kind == "castMovie") {
            const auto r = CastMovieModel::fromJson(map, kImageBase);
            return {{"id", text(r->id())},
                    {"title", text(r->title())},
                    {"image", text(r->image())},
                    {"overview", text(r->overview())},
                    {"releaseDate", text(r->releaseDate())},
                    {"key", text(r->key())},
                    {"voteAverage", text(r->voteAverage())}};
        }
    } catch (const ModelError &error) {
        return {{"error", QString::fromUtf8(error.what())}};
    }
    // A misspelt kind in a row lands here and fails that row like any other build error.
    return {{"error", "unknown kind " + kind}};
}

} // namespace

// QtTest runs each private slot as a test, and the rows added by conversion_data feed conversion
// one at a time.
class TestModels : public QObject {
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
    void textIsPackedPerRecord();
    void programTimes();
    void recordsShareTheirArena();
};

void TestModels::conversion_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    // For the field "error": a text the failure's message must contain.
    QTest::addColumn<QString>("expected");

    // Each row's values are pushed in the same order as the columns declared above. QFETCH in
    // conversion reads them back by column name.
    const auto row = [](const char *name, const char *kind, const char *json, const char *field,
                        const QString &expected) {
        QTest::newRow(name) << QString(kind) << QByteArray(json) << QString(field) << expected;
    };
    // Text form and title rule.
    row("title text", "category", R"({"id":"5","title":"News"})", "title", "News");
    // Number titles show as the number's text: 12 gives "12", 7.5 gives "7.5", and 12.0 keeps its
    // ".0".
    row("title whole number", "category", R"({"id":"5","title":12})", "title", "12");
    row("title real", "category", R"({"id":"5","title":7.5})", "title", "7.5");
    row("title whole real stays real", "category", R"({"id":"5","title":12.0})", "title", "12.0");
    // An absent, null or empty title all give "Unknown", while a boolean title shows as "true".
    row("title absent", "category", R"({"id":"5"})", "title", "Unknown");
    row("title null", "category", R"({"id":"5","title":null})", "title", "Unknown");
    row("title empty", "category", R"({"id":"5","title":""})", "title", "Unknown");
    row("title bool", "category", R"({"id":"5","title":true})", "title", "true");
    // A category id must be text. A number is rejected, and absent or null both report "id:
    // missing".
    row("category id number", "category", R"({"id":5,"title":"x"})", "error", "id");
    row("category id missing", "category", R"({"title":"x"})", "error", "id: missing");
    row("category id null", "category", R"({"id":null})", "error", "id: missing");

    // Channels.
    row("channel = removed", "channel", R"({"stream_id":1,"name":"==News=="})", "title", "News");
    row("channel name absent", "channel", R"({"stream_id":1})", "title", "Unknown");
    row("channel name empty", "channel", R"({"stream_id":1,"name":""})", "title", "Unknown");
    // A channel's id is not required: absent reads "null", and a number shows in full, up to the
    // largest 64-bit unsigned value.
    row("channel id absent", "channel", R"({"name":"A"})", "id", "null");
    row("channel id number", "channel", R"({"stream_id":17})", "id", "17");
    row("channel id big", "channel", R"({"stream_id":18446744073709551615})", "id",
        "18446744073709551615");
    // For channels, only the number 1 turns the archive on. The text "1" does not, unlike a
    // programme's has_archive further down.
    row("archive 1", "channel", R"({"tv_archive":1})", "tvArchived", "true");
    row("archive text 1", "channel", R"({"tv_archive":"1"})", "tvArchived", "false");
    row("archive absent", "channel", R"({})", "tvArchived", "false");
    row("archive 0", "channel", R"({"tv_archive":0})", "tvArchived", "false");
    // The default extension depends on the kind: "ts" for channels, "" for movies and series, and
    // "mp4" for episodes.
    row("channel extension default", "channel", R"({})", "extension", "ts");
    row("channel icon default", "channel", R"({"stream_icon":null})", "icon", "");
    row("channel icon number", "channel", R"({"stream_icon":5})", "error", "stream_icon");
    row("channel category number", "channel", R"({"category_id":3})", "error", "category_id");
    // The error names the key and states what it expected and what it got.
    row("channel extension list", "channel", R"({"container_extension":[]})", "error",
        "container_extension: expected a text, got a list");
    row("stream_type number", "channel", R"({"stream_type":1})", "error", "stream_type");
    // A channel rejects a numeric "added", while content accepts one and shows its digits.
    row("added number", "channel", R"({"added":1700000000})", "error", "added");
    row("added text", "channel", R"({"added":"1700000000","stream_type":"live"})", "id", "null");
    row("liked not bool", "channel", R"({"liked":"yes"})", "error", "liked");
    row("liked bool", "channel", R"({"liked":true})", "liked", "true");
    row("programs absent", "channel", R"({})", "programs", "absent");

    // Movies and series.
    const char *minimal = R"({"id":"1","category_id":"2"})";
    row("content title", "content", minimal, "title", "Unknown");
    row("content rating default", "content", minimal, "rating", "0.0");
    row("content rating5 default", "content", minimal, "rating5", "0.0");
    row("content extension default", "content", minimal, "extension", "");
    row("content added default", "content", minimal, "added", "0");
    row("content tmdb default", "content", minimal, "tmdb", "");
    row("content progress default", "content", minimal, "progress", "0");
    row("content seasons absent", "content", minimal, "seasons", "absent");
    // An empty "added" reads as "0", the same as an absent one.
    row("added empty", "content", R"({"id":"1","category_id":"2","added":""})", "added", "0");
    row("added number", "content", R"({"id":"1","category_id":"2","added":1600000000})", "added",
        "1600000000");
    row("tmdb number", "content", R"({"id":"1","category_id":"2","tmdb":550})", "tmdb", "550");
    // "tmdb" may be a number, but "rating" must be text.
    row("rating number", "content", R"({"id":"1","category_id":"2","rating":7.5})", "error",
        "rating");
    row("content id number", "content", R"({"id":1,"category_id":"2"})", "error", "id");
    row("content no category", "content", R"({"id":"1"})", "error", "category_id: missing");
    // progress is a number and is printed with QString::number, so 0.45 shows as "0.45". A text
    // progress is an error.
    row("progress", "content", R"({"id":"1","category_id":"2","progress":0.45})", "progress",
        "0.45");
    row("progress text", "content", R"({"id":"1","category_id":"2","progress":"0.4"})", "error",
        "progress");

    // Episodes and seasons.
    row("episod season default", "episod", R"({})", "season", "1");
    row("episod season number", "episod", R"({"season":3})", "season", "3");
    row("episod season null", "episod", R"({"season":null})", "season", "1");
    row("episod extension default", "episod", R"({})", "extension", "mp4");
    row("episod id number", "episod", R"({"id":345})", "id", "345");
    row("episod title empty", "episod", R"({"title":""})", "title", "Unknown");
    row("episod overview number", "episod", R"({"overview":1})", "error", "overview");
    row("season title empty", "season", R"({"name":""})", "title", "Unknown");
    row("season number", "season", R"({"season_number":2})", "seasonNumber", "2");
    row("season cover default", "season", R"({})", "cover", "");

    // Programmes.
    const char *desc = R"("description":"ZGVzYw==")";
    // has_archive accepts 1 or 0 either as a number or as text, and absent means false.
    row("archive 1 number", "program", QByteArray("{") + desc + R"(,"has_archive":1})",
        "hasArchive", "true");
    row("archive 1 text", "program", QByteArray("{") + desc + R"(,"has_archive":"1"})",
        "hasArchive", "true");
    row("archive 0 number", "program", QByteArray("{") + desc + R"(,"has_archive":0})",
        "hasArchive", "false");
    row("archive 0 text", "program", QByteArray("{") + desc + R"(,"has_archive":"0"})",
        "hasArchive", "false");
    row("archive absent", "program", QByteArray("{") + desc + "}", "hasArchive", "false");
    row("program start number", "program",
        QByteArray("{") + desc + R"(,"start_timestamp":1714590000})", "startTimestamp",
        "1714590000");
    // fromJson keeps a programme's title exactly as written, without decoding it.
    row("program title stays encoded", "program",
        QByteArray("{") + desc + R"(,"title":"TmV3cw=="})", "title", "TmV3cw==");
    row("description missing", "program", R"({"id":"1"})", "error", "description: missing");
    row("description number", "program", R"({"description":5})", "error", "description");

    // Cast.
    row("cast image", "cast", R"({"id":819,"profile_path":"/a.jpg"})", "image",
        QString::fromLatin1(kImageBase) + "/a.jpg");
    row("cast no picture", "cast", R"({"id":819})", "image", QString::fromLatin1(kImageBase));
    row("cast id", "cast", R"({"id":819})", "id", "819");
    row("cast name default", "cast", R"({"id":819})", "name", "");
    row("cast movie vote", "castMovie", R"({"id":1,"vote_average":7.5})", "voteAverage", "7.5");
    // A missing vote_average shows as "0.0", and a missing title shows as empty text.
    row("cast movie vote default", "castMovie", R"({"id":1})", "voteAverage", "0.0");
    row("cast movie title default", "castMovie", R"({"id":1})", "title", "");
    row("cast movie poster", "castMovie", R"({"poster_path":7})", "error", "poster_path");
}

// Error rows pass only when building failed with a message containing `expected`. Other rows need
// a successful build, the field present, and an exact match.
void TestModels::conversion() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const Fields fields = build(kind, json);
    if (field == "error") {
        // This failure message appears when a row expected an error but the record built without
        // one.
        QVERIFY2(fields.contains("error"), "the record was built");
        QVERIFY2(fields.value("error").contains(expected), qPrintable(fields.value("error")));
    } else {
        QVERIFY2(!fields.contains("error"), qPrintable(fields.value("error")));
        QVERIFY2(fields.contains(field), qPrintable(field));
        QCOMPARE(fields.value(field), expected);
    }
}

// Every text field reads back whole and in place, empty ones and non-ASCII included.
void TestModels::textIsPackedPerRecord() {
    const QByteArray json = R"({"id":"7","category_id":"","name":"Ünïcode \"q\"",)"
                            R"("icon":"http://x/\u00e9.png","rating":"","trailer":"abc"})";
    simdjson::dom::parser parser;
    simdjson::dom::object map = parser.parse(json.constData(), size_t(json.size())).get_object();
    ContentModel::Map fields;
    // readObject fills the map slot of each key listed in the table. Keys not listed, such as
    // "rating", leave their slot unset, so those fields take their defaults.
    readObject(map,
               KeyTable{{"id", ContentModel::kId},
                        {"category_id", ContentModel::kCategoryId},
                        {"name", ContentModel::kTitle},
                        {"icon", ContentModel::kIcon},
                        {"trailer", ContentModel::kTrailer}},
               fields.data());
    const auto movie = ContentModel::fromJson(fields);
    // The parser's buffers are reused: the record must not point into them.
    parser.parse(R"(["something else entirely, longer than before"])", 47).value();
    QCOMPARE(text(movie->id()), QString("7"));
    QCOMPARE(text(movie->categoryId()), QString(""));
    QCOMPARE(text(movie->title()), QString("Ünïcode \"q\""));
    QCOMPARE(text(movie->icon()), QString("http://x/é.png"));
    QCOMPARE(text(movie->rating()), QString("0.0"));
    QCOMPARE(text(movie->trailer()), QString("abc"));
    QCOMPARE(text(movie->tmdb()), QString(""));
}

void TestModels::programTimes() {
    // The map is indexed by field constants. Only description and the two times are set, and
    // description is required.
    ProgramModel::Map map;
    map[ProgramModel::kDescription] = JsonValue::text("");
    map[ProgramModel::kStartTimestamp] = JsonValue::integer(1000);
    map[ProgramModel::kStopTimestamp] = JsonValue::integer(2000);
    const auto program = ProgramModel::fromJson(map);
    QCOMPARE(program->startSeconds(), std::optional<std::int64_t>(1000));
    // Strictly inside its bounds.
    QVERIFY(!program->isOnAirAt(1000));
    QVERIFY(program->isOnAirAt(1001));
    QVERIFY(program->isOnAirAt(1999));
    QVERIFY(!program->isOnAirAt(2000));

    // "12a" is not a whole number, so startSeconds is empty and the programme is never on air.
    map[ProgramModel::kStartTimestamp] = JsonValue::text("12a");
    const auto broken = ProgramModel::fromJson(map);
    QCOMPARE(broken->startSeconds(), std::nullopt);
    QVERIFY(!broken->isOnAirAt(1500));
}

// Records outlive the arena object that built them; the memory goes with the last handle, and
// the members that own memory (a series' episodes) are destroyed with it (the leak checker of
// the sanitizer build watches that).
void TestModels::recordsShareTheirArena() {
    // series[17] is held only by the vector, yet it stays alive while `kept` (series[4321]) does.
    // The two records share their arena's lifetime, and both go when the last handle is released.
    std::weak_ptr<ContentModel> watch;
    ContentPtr kept;
    {
        RecordArena arena;
        RecordArena episodArena;
        std::vector<ContentPtr> series;
        // There are 5000 records with titles of 0 to 299 characters, so the arena holds texts of
        // many sizes. Each series also owns an episode list built in a second arena.
        for (int i = 0; i < 5000; ++i) {
            const std::string id = std::to_string(i);
            const std::string title(std::size_t(i % 300), 'x');
            ContentModel::Map map;
            map[ContentModel::kId] = JsonValue::text(id);
            map[ContentModel::kCategoryId] = JsonValue::text("c");
            map[ContentModel::kTitle] = JsonValue::text(title);
            series.push_back(ContentModel::fromJson(map, &arena));
            EpisodModel::Map episod;
            episod[EpisodModel::kId] = JsonValue::text(id);
            series.back()->episods = std::make_unique<std::vector<EpisodPtr>>(
                std::vector<EpisodPtr>{EpisodModel::fromJson(episod, &episodArena)});
        }
        kept = series[4321];
        watch = series[17];
        // With i = 299, i % 300 gives 299, so that record's title is 299 'x' characters.
        QCOMPARE(text(series[299]->title()), QString(299, 'x'));
    }
    // The arena objects and the list are gone; the records are not.
    QVERIFY(!watch.expired());
    QCOMPARE(text(kept->id()), QString("4321"));
    // The episode was built in the other arena and remains readable through the series that owns
    // it.
    QCOMPARE(text(kept->episods->front()->id()), QString("4321"));
    kept.reset();
    // Releasing the last outside handle frees the records, including the one watched through
    // series[17].
    QVERIFY(watch.expired());

    // A record built alone has an arena of its own.
    const std::string longId(10000, 'i');
    CategoryModel::Map map;
    map[CategoryModel::kId] = JsonValue::text(longId);
    const CategoryPtr alone = CategoryModel::fromJson(map);
    QCOMPARE(alone->id().size(), size_t(10000));
}

int main(int argc, char **argv) {
    // The QCoreApplication must exist before the tests run.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestModels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_models.moc"
