/*
 * Checks the catalogue lookup helpers against one small in-memory catalogue that initTestCase
 * builds once. The checks cover counting the items a category row shows, placing a channel by
 * category index and position once locked categories are left out, deciding when a pin is asked
 * for, mapping special category ids to title keys, and picking a channel's number. Each check is
 * data-driven: a _data method fills a QtTest table, and the matching method fetches one row at a
 * time and compares the helper's result with it.
 */
#include "repositories/content/m3u_parser.h"
#include "shared/utils/catalogue_lookup.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

#include <QtTest>

using namespace fixture;

class TestCatalogueLookup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void counts_data();
    void counts();
    void channelPositions_data();
    void channelPositions();
    void pinNeeded_data();
    void pinNeeded();
    void titles_data();
    void titles();
    void channelNumbers_data();
    void channelNumbers();

private:
    // These vectors are filled once by initTestCase and shared by every row. The expected values
    // in the data tables are counted by hand from them, so changing an entry here means recounting
    // those tables.
    std::vector<ContentPtr> m_movies;
    std::vector<ContentPtr> m_series;
    std::vector<ChannelPtr> m_channels;
    std::vector<CategoryPtr> m_channelCategories;
};

void TestCatalogueLookup::initTestCase() {
    // Movies 1 and 2 sit in category 10. The two with a true sixth argument give the recent count
    // of 2, the two with a nonzero fifth argument give the continue-watching count, and the two
    // with a true seventh argument give the favorites count.
    m_movies = {movie("1", "10", "A", "0", 0.5, true, false),
                movie("2", "10", "B", "0", 0, true, true), movie("3", "11", "C", "0", 0.2),
                movie("4", "12", "D", "0", 0, false, true)};
    m_series = {movie("s1", "20", "S", "0", 0, false, true), movie("s2", "21", "T")};
    // Three channels sit in category 30 and one each in 31 and 32. By argument position, c1 and c5
    // carry a true fourth argument, matching the two favorites. c3 and c4 carry a true sixth,
    // matching the two archive channels. Only c3 pairs a true fifth with a true sixth, which is
    // the single recent-with-archive match.
    m_channels = {channel("c1", "30", "One", true, true), channel("c2", "31", "Two", false, false),
                  channel("c3", "30", "Three", false, true, true),
                  channel("c4", "30", "Four", false, false, true),
                  channel("c5", "32", "Five", true, false)};
    // Order matters: channelPosition reports a category's index in this list after locked ids are
    // dropped. So 30 is index 4 with nothing locked and index 3 once 31 is locked. Category 33
    // holds no channel yet still takes an index, as the "two locked before it" row shows.
    m_channelCategories = {category("recent", "recent"), category("all", "all"),
                           category("favorites", "fav"), category("31", "Locked News"),
                           category("30", "Sport"),      category("33", "Empty"),
                           category("32", "XXX Night")};
}

void TestCatalogueLookup::counts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("categoryId");
    QTest::addColumn<bool>("archiveOnly");
    QTest::addColumn<int>("expected");
    // Kinds travel through the table as plain ints and are cast back to ContentsType in counts().
    const int movie = int(ContentsType::movie), series = int(ContentsType::series),
              live = int(ContentsType::channel);
    QTest::newRow("movies: all") << movie << "all" << false << 4;
    QTest::newRow("movies: recent counts watched") << movie << "recent" << false << 2;
    QTest::newRow("movies: continue counts progress") << movie << "continue-watching" << false << 2;
    QTest::newRow("movies: favorites counts liked") << movie << "favorites" << false << 2;
    QTest::newRow("movies: own category") << movie << "10" << false << 2;
    QTest::newRow("movies: unknown category") << movie << "99" << false << 0;
    QTest::newRow("series: all") << series << "all" << false << 2;
    QTest::newRow("series: favorites") << series << "favorites" << false << 1;
    QTest::newRow("channels: all") << live << "all" << false << 5;
    QTest::newRow("channels: all with archive") << live << "all" << true << 2;
    QTest::newRow("channels: own category") << live << "30" << false << 3;
    QTest::newRow("channels: own category with archive") << live << "30" << true << 2;
    QTest::newRow("channels: recent with archive") << live << "recent" << true << 1;
    QTest::newRow("channels: favorites") << live << "favorites" << false << 2;
    QTest::newRow("other kinds count nothing") << int(ContentsType::none) << "all" << false << 0;
}

void TestCatalogueLookup::counts() {
    QFETCH(int, kind);
    QFETCH(QString, categoryId);
    QFETCH(bool, archiveOnly);
    QFETCH(int, expected);
    // Every row passes the same title, so the counts depend on the id and kind alone.
    const CategoryPtr entry = category(categoryId, "title");
    QCOMPARE(catalogue::countCategoryItems(*entry, ContentsType(kind), m_movies, m_series,
                                           m_channels, archiveOnly),
             expected);
}

void TestCatalogueLookup::channelPositions_data() {
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("position"); // -1: no place in the channels screen
    // Channel 2 is c3 in category 30, and c1 comes before it there, so its position is 1; category
    // 30 is index 4 when nothing is locked.
    QTest::newRow("nothing locked") << QStringList{} << 2 << 4 << 1;
    QTest::newRow("after a locked category") << QStringList{"31"} << 2 << 3 << 1;
    QTest::newRow("first of its category") << QStringList{"31"} << 0 << 3 << 0;
    // Channel 4 is c5 in category 32, index 6 in the full list. Locking 31 and 33, both before it,
    // takes it down to 4.
    QTest::newRow("two locked before it") << QStringList{"31", "33"} << 4 << 4 << 0;
    // c2 is the only channel of category 31, so locking 31 leaves it nowhere and the lookup
    // returns an empty result. The row encodes this as -1 in both columns.
    QTest::newRow("own category locked") << QStringList{"31"} << 1 << -1 << -1;
    // Locking 32, which comes after 30 in the list, leaves 30 at index 4. c4 is the third channel
    // of 30, after c1 and c3.
    QTest::newRow("locked after it changes nothing") << QStringList{"32"} << 3 << 4 << 2;
}

void TestCatalogueLookup::channelPositions() {
    QFETCH(QStringList, locked);
    QFETCH(int, channel);
    QFETCH(int, category);
    QFETCH(int, position);
    // A category of -1 marks rows where no place is expected; the position column is then not
    // read.
    const auto found = catalogue::channelPosition(m_channelCategories, m_channels, locked,
                                                  *m_channels[size_t(channel)]);
    if (category < 0) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(found->category, category);
    QCOMPARE(found->channel, position);
}

void TestCatalogueLookup::pinNeeded_data() {
    QTest::addColumn<QString>("categoryTitle"); // empty: no such category
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("expected");
    // A pin is asked for when either the category title or the item's own title is flagged. The
    // no-category rows show that the title alone decides when there is no category.
    QTest::newRow("plain") << "Sport"
                           << "Match" << false;
    QTest::newRow("adult category") << "XXX Night"
                                    << "Match" << true;
    QTest::newRow("adult title") << "Sport"
                                 << "Adultery drama" << true;
    QTest::newRow("no category, plain title") << ""
                                              << "Match" << false;
    QTest::newRow("no category, adult title") << ""
                                              << "PORN" << true;
}

void TestCatalogueLookup::pinNeeded() {
    QFETCH(QString, categoryTitle);
    QFETCH(QString, title);
    QFETCH(bool, expected);
    // An empty title column becomes a null category pointer, so needsPin is also exercised with no
    // category.
    const CategoryPtr entry = categoryTitle.isEmpty() ? nullptr : category("1", categoryTitle);
    // utf8 owns the bytes that the view passed to needsPin points at, so it must outlive the call.
    const QByteArray utf8 = title.toUtf8();
    QCOMPARE(catalogue::needsPin(entry.get(), {utf8.constData(), size_t(utf8.size())}), expected);
}

void TestCatalogueLookup::titles_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    QTest::newRow("all") << "all"
                         << "all"
                         << "All";
    QTest::newRow("recent") << "recent"
                            << "recently_viewed"
                            << "Recently Viewed";
    QTest::newRow("continue") << "continue-watching"
                              << "resume_to_watch"
                              << "Resume to Watch";
    QTest::newRow("favorites") << "favorites"
                               << "favorite"
                               << "Favorite";
    // Any other id gets an empty key and fallback, which the row name treats as keeping the
    // category's own title.
    QTest::newRow("own title") << "30"
                               << ""
                               << "";
}

void TestCatalogueLookup::titles() {
    QFETCH(QString, id);
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    const QByteArray utf8 = id.toUtf8();
    const catalogue::CategoryTitle title =
        catalogue::categoryTitle({utf8.constData(), size_t(utf8.size())});
    QCOMPARE(title.key, key);
    QCOMPARE(title.fallback, fallback);
}

// A provider's `num` or a list's tvg-chno is the channel's number; otherwise its position.
void TestCatalogueLookup::channelNumbers_data() {
    QTest::addColumn<QByteArray>("source"); // a live stream object, or an M3U entry
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("number");
    QTest::newRow("num as a number") << QByteArray(R"({"stream_id":1,"num":7})") << 3 << 7;
    QTest::newRow("num as a text") << QByteArray(R"({"stream_id":1,"num":"12"})") << 3 << 12;
    QTest::newRow("num null") << QByteArray(R"({"stream_id":1,"num":null})") << 3 << 4;
    QTest::newRow("num missing") << QByteArray(R"({"stream_id":1})") << 0 << 1;
    QTest::newRow("num zero") << QByteArray(R"({"stream_id":1,"num":0})") << 3 << 4;
    QTest::newRow("num not a whole number")
        << QByteArray(R"({"stream_id":1,"num":"2a"})") << 3 << 4;
    QTest::newRow("num a list") << QByteArray(R"({"stream_id":1,"num":[1]})") << 3 << 4;
    QTest::newRow("tvg-chno") << QByteArray("#EXTINF:-1 tvg-chno=\"101\",A\nhttp://a/1") << 3
                              << 101;
    QTest::newRow("tvg-chno with blanks")
        << QByteArray("#EXTINF:-1 tvg-chno=\" 5 \",A\nhttp://a/1") << 3 << 5;
    QTest::newRow("tvg-chno with a dot")
        << QByteArray("#EXTINF:-1 tvg-chno=\"5.1\",A\nhttp://a/1") << 3 << 4;
    QTest::newRow("no tvg-chno") << QByteArray("#EXTINF:-1,A\nhttp://a/1") << 9 << 10;
}

void TestCatalogueLookup::channelNumbers() {
    QFETCH(QByteArray, source);
    QFETCH(int, position);
    QFETCH(int, number);
    ChannelPtr channel;
    // A JSON object starts with '{'; anything else is parsed as M3U text.
    if (source.startsWith('{')) {
        simdjson::dom::parser parser;
        simdjson::dom::object object;
        // get() returns an error code, so any parse error fails the row before fromJson sees the
        // object.
        QVERIFY(!parser.parse(source.constData(), size_t(source.size())).get(object));
        channel = ChannelModel::fromJson(object);
    } else {
        const M3uCatalogue c =
            parseM3uText(std::string_view(source.constData(), size_t(source.size())), {},
                         {{"", "", ""}, {"", "", ""}, {"", "", ""}});
        // Each M3U source holds one entry, so exactly one channel must come back.
        QCOMPARE(c.channels.size(), 1u);
        channel = c.channels[0];
    }
    QCOMPARE(catalogue::channelNumber(*channel, position), number);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestCatalogueLookup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_catalogue_lookup.moc"
