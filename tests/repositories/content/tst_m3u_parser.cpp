/*
 * Tests the playlist parser by feeding it playlist bytes and comparing the catalogue it returns:
 * channels, movies, series, categories, guide addresses and the error lines it reports. The bytes
 * come from inline strings, fixture files, or entries cut from a large real list. Each case calls
 * parseM3uText with a history and the fixed category titles in kTitles. The helpers turn record
 * vectors into id lists, title lists or one-line descriptions, so QCOMPARE prints a whole list
 * when it differs. Other cases test the channel-source helpers on their own: title normalisation,
 * and joining a provider's JSON reply. Cases that need the real-data folder skip when it is
 * absent.
 */
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/channel_sources.h"
#include "repositories/content/m3u_parser.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Uses the view's explicit size, so views that are not null-terminated, or that hold null bytes,
// convert whole and as UTF-8.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Keeps the records' vector order, so a comparison also checks the order the parser produced.
// Works for any record type with id().
template <class T> QStringList ids(const std::vector<std::shared_ptr<T>> &records) {
    QStringList out;
    for (const auto &r : records)
        out << text(r->id());
    return out;
}

// Same as ids but with title(), for any record type that has one.
template <class T> QStringList titles(const std::vector<std::shared_ptr<T>> &records) {
    QStringList out;
    for (const auto &r : records)
        out << text(r->title());
    return out;
}

// The three groups are used, in order, for the movie, series and channel categories. The tests
// expect movieCategories[0] titled "Resume Movies", and the first three channel categories titled
// "Recent Channels", "ALL", "Favorites".
const M3uTitles kTitles{{"Resume Movies", "ALL", "Favorites"},
                        {"Recent Series", "ALL", "Favorites"},
                        {"Recent Channels", "ALL", "Favorites"}};

// Pairs a parsed catalogue with every line the error callback received, in reporting order.
struct Parsed {
    M3uCatalogue catalogue;
    QStringList errors;
};

Parsed parseFixture(const QString &name, const M3uHistory &history = {}) {
    // By the source tree's path: the compiler cache makes __FILE__ relative, which
    // QFINDTESTDATA cannot resolve.
    const QByteArray bytes = testsupport::readFile(
        QStringLiteral(QUORVEL_SOURCE_DIR "/tests/repositories/content/fixtures/") + name);
    // The callback captures parsed by reference and appends to parsed.errors during the call, so
    // parsed must exist before parseM3uText runs.
    Parsed parsed;
    parsed.catalogue =
        parseM3uText(std::string_view(bytes.constData(), size_t(bytes.size())), history, kTitles,
                     [&](std::string_view line) { parsed.errors << text(line); });
    return parsed;
}

} // namespace

// QTest runs each private slot as a test in declaration order. A slot ending in _data supplies the
// rows for the slot of the same name without the suffix.
class TestM3uParser : public QObject {
    Q_OBJECT
private slots:
    void listWithoutTvgAttributes();
    void entriesAndLines();
    void entryForms_data();
    void entryForms();
    void headerGuideAndCatchup();
    void realLists_data();
    void realLists();
    void sameChannelTitles_data();
    void sameChannelTitles();
    void sameChannelsInRealLists_data();
    void sameChannelsInRealLists();
    void sameChannelsOfAProvider();
    void likedSourceMarksTheChannel();
    void seriesGrouping();
    void historyMarks();
    void errorsGoToStandardOutput();
    void markerAndAttributeScanning_data();
    void markerAndAttributeScanning();
};

// Lists of today's layout carry no tvg- attribute at all: they read like any other.
void TestM3uParser::listWithoutTvgAttributes() {
    const Parsed parsed = parseFixture("no_tvg.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    QVERIFY(parsed.errors.isEmpty());
    QCOMPARE(titles(c.channels), QStringList{"News One"});
    // A group-title gives the channel its category.
    QCOMPARE(text(c.channels[0]->categoryId()), QString("News"));
    QCOMPARE(titles(c.movies), QStringList{"Heat"});
    // A movie entry with no group falls into "Uncategorized", just as a channel does.
    QCOMPARE(text(c.movies[0]->categoryId()), QString("Uncategorized"));
}

// CR LF lines, "#EXTINF:0" entries, option lines, other schemes, groups.
void TestM3uParser::entriesAndLines() {
    const Parsed parsed = parseFixture("mixed_crlf.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    // The entry whose address line is empty has none before the next entry.
    QCOMPARE(parsed.errors, QStringList{"parsing m3u error 5, no address line"});

    // Ids are entry positions across the whole list, shared by all kinds. Ids 1 and 2 went to
    // movies, and entry 5 was dropped with the error above, so the channel ids skip them.
    QCOMPARE(ids(c.channels), QStringList({"0", "3", "4", "6", "7", "8", "9"}));
    QCOMPARE(titles(c.channels),
             QStringList({"News One", "Opt", "NoHttp", "Nameless", "Ungrouped", "Two CRs", "Ten"}));
    QCOMPARE(text(c.channels[0]->m3uUrl()), QString("http://host:8080/u/p/100"));
    // The option line is not the address; an rtmp stream is kept.
    QCOMPARE(text(c.channels[1]->m3uUrl()), QString("http://host/u/p/300"));
    QCOMPARE(text(c.channels[2]->m3uUrl()), QString("rtmp://host/live/1"));
    // Addresses lose the blanks and carriage returns around them.
    QCOMPARE(text(c.channels[5]->m3uUrl()), QString("http://host/u/p/600"));
    QCOMPARE(text(c.channels[6]->m3uUrl()), QString("http://host/u/p/700"));
    QCOMPARE(text(c.channels[0]->icon()), QString("http://logo/1.png"));
    QCOMPARE(text(c.channels[0]->extension()), QString("ts"));
    QCOMPARE(text(c.channels[0]->epgId()), QString("a"));
    // A live group ends at its first comma; no group means "Uncategorized".
    QCOMPARE(text(c.channels[0]->categoryId()), QString("Action"));
    QCOMPARE(text(c.channels[4]->categoryId()), QString("Uncategorized"));
    // The three fixed categories come first, then the groups this fixture uses, with
    // "Uncategorized" last here.
    QCOMPARE(ids(c.channelCategories),
             QStringList({"recent", "all", "favorites", "Action", "News", "Uncategorized"}));
    QCOMPARE(titles(c.channelCategories).first(3),
             QStringList({"Recent Channels", "ALL", "Favorites"}));

    // "#EXTINF:0" starts an entry of its own.
    QCOMPARE(ids(c.movies), QStringList({"1", "2"}));
    QCOMPARE(text(c.movies[0]->m3uUrl()), QString("http://host:8080/movie/u/p/200.mkv"));
    // Unlike a live group, a movie group keeps its comma and stays whole as "Action,Drama".
    QCOMPARE(text(c.movies[0]->categoryId()), QString("Action,Drama"));
    QCOMPARE(text(c.movies[0]->icon()), QString(""));
    // A movie with no rating or added-time attribute gets the defaults "0.0" and "0".
    QCOMPARE(text(c.movies[0]->rating()), QString("0.0"));
    QCOMPARE(text(c.movies[0]->added()), QString("0"));
    QCOMPARE(text(c.movies[1]->title()), QString("Glued"));
    QCOMPARE(ids(c.movieCategories),
             QStringList({"continue-watching", "all", "favorites", "Action,Drama", "X"}));
    QCOMPARE(text(c.movieCategories[0]->title()), QString("Resume Movies"));

    QVERIFY(c.series.empty());
    QVERIFY(c.seriesCategories.empty());
    // The guide address comes from the #EXTM3U header line, not from any entry.
    QCOMPARE(c.guideUrls, std::vector<std::string>{"http://epg.test/guide.xml"});
}

namespace {

// One line per record: kind, id, title, category, address, and the options it carries.
QStringList describe(const M3uCatalogue &c) {
    QStringList out;
    // Generic lambda, so the same code reads the user agent and referrer of channels, movies and
    // episodes.
    const auto options = [](auto &record) {
        QString extra;
        if (!record.userAgent().empty())
            extra += " ua=" + text(record.userAgent());
        if (!record.referrer().empty())
            extra += " ref=" + text(record.referrer());
        return extra;
    };
    for (const ChannelPtr &ch : c.channels) {
        QString line = "live " + text(ch->id()) + " " + text(ch->title()) + " [" +
                       text(ch->categoryId()) + "] " + text(ch->m3uUrl()) + options(*ch);
        if (!ch->number().empty())
            line += " no=" + text(ch->number());
        // Marks channels that the parser flagged as having catch-up.
        if (ch->tvArchived)
            line += " archived";
        out << line;
    }
    for (const ContentPtr &m : c.movies)
        out << "movie " + text(m->id()) + " " + text(m->title()) + " [" + text(m->categoryId()) +
                   "] " + text(m->m3uUrl()) + options(*m);
    // Series are flattened to their episodes, each labelled with its series' category. Rows are
    // grouped as all channels, then movies, then episodes, not in id order.
    for (const ContentPtr &s : c.series)
        for (const EpisodPtr &e : *s->episods)
            out << "episod " + text(e->id()) + " " + text(e->title()) + " [" +
                       text(s->categoryId()) + "] " + text(e->m3uUrl()) + options(*e);
    return out;
}

} // namespace

// The forms real lists take, each as a small list.
void TestM3uParser::entryForms_data() {
    // Each row holds a playlist, the describe() lines expected from it, and the error lines
    // expected from it.
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("errors");
    // Errors default to empty, so any row that leaves them out also asserts that nothing was
    // reported.
    const auto row = [](const char *name, const char *playlist, const QStringList &records,
                        const QStringList &errors = {}) {
        QTest::newRow(name) << QByteArray(playlist) << records << errors;
    };
    // The title after the comma loses the blanks around it; "(720p)" is kept here.
    row("name after the comma", "#EXTM3U\n#EXTINF:-1 tvg-id=\"x.uk\",  BBC One (720p) \nhttp://a/1",
        {"live 0 BBC One (720p) [Uncategorized] http://a/1"});
    row("tvg-name wins over the comma", "#EXTINF:-1 tvg-name=\"Named\",Other\nhttp://a/1",
        {"live 0 Named [Uncategorized] http://a/1"});
    row("empty tvg-name gives way", "#EXTINF:-1 tvg-name=\"\" group-title=\"G\",Shown\nhttp://a/1",
        {"live 0 Shown [G] http://a/1"});
    // With neither a tvg-name nor text after the comma, the title is "Unknown".
    row("neither name", "#EXTINF:-1 tvg-id=\"x\",\nhttp://a/1",
        {"live 0 Unknown [Uncategorized] http://a/1"});
    // Commas inside quoted values do not end the attribute part. The live group "A, B" stops at
    // its first comma, giving "A", while the title keeps its own comma.
    row("commas inside quoted values",
        "#EXTINF:-1 user-agent=\"Mozilla/5.0 (X11, Linux)\" group-title=\"A, B\",Title, with "
        "comma\nhttp://a/1",
        {"live 0 Title, with comma [A] http://a/1 ua=Mozilla/5.0 (X11, Linux)"});
    // Every duration form is accepted, including a spaced " -1 " and an empty one. All these are
    // short or negative, so all five stay live.
    row("durations",
        "#EXTINF:0,Zero\nhttp://a/0\n#EXTINF:40,Forty\nhttp://a/40\n"
        "#EXTINF:-1,Minus\nhttp://a/m\n#EXTINF: -1 ,Spaced\nhttp://a/s\n"
        "#EXTINF:,Bare\nhttp://a/b",
        {"live 0 Zero [Uncategorized] http://a/0", "live 1 Forty [Uncategorized] http://a/40",
         "live 2 Minus [Uncategorized] http://a/m", "live 3 Spaced [Uncategorized] http://a/s",
         "live 4 Bare [Uncategorized] http://a/b"});
    // Only http-user-agent and http-referrer option lines are kept. Other #EXTVLCOPT and #KODIPROP
    // lines and blank lines are skipped on the way to the address.
    row("option lines before the address",
        "#EXTINF:-1,One\n#EXTVLCOPT:http-user-agent=Agent/1.0 (A, B)\n"
        "#EXTVLCOPT:http-referrer=https://site.test/\n#EXTVLCOPT:network-caching=1000\n"
        "#KODIPROP:inputstream=adaptive\n\nhttp://a/1",
        {"live 0 One [Uncategorized] http://a/1 ua=Agent/1.0 (A, B) ref=https://site.test/"});
    // The rule holds per field: the option line replaces the user agent, while the referrer
    // attribute, with no option line of its own, is kept.
    row("option line wins over the attribute",
        "#EXTINF:-1 user-agent=\"Attr\" referrer=\"http://r/\",One\n"
        "#EXTVLCOPT:http-user-agent=Line\nhttp://a/1",
        {"live 0 One [Uncategorized] http://a/1 ua=Line ref=http://r/"});
    // #EXTGRP gives the category only when the entry has no group-title.
    row("EXTGRP when group-title is absent",
        "#EXTINF:-1,One\n#EXTGRP:News\nhttp://a/1\n#EXTINF:-1 group-title=\"Own\",Two\n"
        "#EXTGRP:News\nhttp://a/2",
        {"live 0 One [News] http://a/1", "live 1 Two [Own] http://a/2"});
    row("CR LF", "#EXTM3U\r\n#EXTINF:-1 tvg-chno=\"7\",One\r\nhttp://a/1\r\n",
        {"live 0 One [Uncategorized] http://a/1 no=7"});
    // The error names entry 1, counted from zero; the empty line after it is not taken as an
    // address.
    row("missing address at the end", "#EXTINF:-1,One\nhttp://a/1\n#EXTINF:-1,Two\n\n",
        {"live 0 One [Uncategorized] http://a/1"}, {"parsing m3u error 1, no address line"});
    row("address without a line feed", "#EXTINF:-1,One\nhttp://a/1",
        {"live 0 One [Uncategorized] http://a/1"});
    // File, scheme-less and edl addresses are dropped without an error line; only the first three
    // network streams remain.
    row("streams of any network scheme",
        "#EXTINF:-1,R\nrtmp://h/live/1\n#EXTINF:-1,U\nudp://@239.0.0.1:1234\n"
        "#EXTINF:-1,T\nrtsp://h/s\n#EXTINF:-1,F\nfile:///etc/passwd\n#EXTINF:-1,N\n"
        "no-scheme/path\n#EXTINF:-1,E\nedl://x",
        {"live 0 R [Uncategorized] rtmp://h/live/1",
         "live 1 U [Uncategorized] udp://@239.0.0.1:1234", "live 2 T [Uncategorized] rtsp://h/s"});
    // "vod" in the host keeps an entry live, while "vod" in the path or "type=movie" in the query
    // makes a movie.
    row("movie words in the path, not the host",
        "#EXTINF:-1,Live\nhttp://vod.example.com/live/1.m3u8\n#EXTINF:-1,Film\n"
        "http://example.com/vod/2.mp4\n#EXTINF:-1,Query\nhttp://example.com/play?type=movie",
        {"live 0 Live [Uncategorized] http://vod.example.com/live/1.m3u8",
         "movie 1 Film [Uncategorized] http://example.com/vod/2.mp4",
         "movie 2 Query [Uncategorized] http://example.com/play?type=movie"});
    // Entry 0 runs 5753 seconds and ends in a video extension, so it is a movie. "Live HD" runs 40
    // seconds with an .m3u8 address and stays live. A -1 duration with .mkv stays live. A /series/
    // path with S01E01 in the name becomes an episode.
    row("running times and video files give movies",
        "#EXTINF:5753 group-title=\"Horror\",Night (1968)\nhttps://a/b/Night.MP4\n"
        "#EXTINF:40,Live HD\nhttps://a/live/hd.m3u8\n#EXTINF:-1,Clip\nhttps://a/clip.mkv\n"
        "#EXTINF:600,Series S01E01\nhttp://a/series/x/1.mkv",
        {"live 1 Live HD [Uncategorized] https://a/live/hd.m3u8",
         "live 2 Clip [Uncategorized] https://a/clip.mkv",
         "movie 0 Night (1968) [Horror] https://a/b/Night.MP4",
         "episod 3 Series S01E01 [Uncategorized] http://a/series/x/1.mkv"});
    // The bad entry still uses id 0, so the good one is id 1, and no error line is reported.
    row("address holding a stray carriage return is no stream",
        "#EXTINF:-1,Bad\nhttp://h/a\rb/1.ts\n#EXTINF:-1,Good\nhttp://h/2.ts",
        {"live 1 Good [Uncategorized] http://h/2.ts"});
    // Only the header value is dropped; the entry stays with no user agent.
    row("header value with a control character is dropped",
        "#EXTINF:-1 user-agent=\"A\rB\",One\nhttp://a/1",
        {"live 0 One [Uncategorized] http://a/1"});
}

void TestM3uParser::entryForms() {
    QFETCH(QByteArray, playlist);
    QFETCH(QStringList, records);
    QFETCH(QStringList, errors);
    QStringList reported;
    // Parses with an empty history, so no liked or watched marks can affect the rows.
    const M3uCatalogue c =
        parseM3uText(std::string_view(playlist.constData(), size_t(playlist.size())), {}, kTitles,
                     [&](std::string_view line) { reported << text(line); });
    QCOMPARE(describe(c), records);
    QCOMPARE(reported, errors);
}

// The header names the guides and the catch-up every entry has unless it says otherwise.
void TestM3uParser::headerGuideAndCatchup() {
    // The header's url-tvg holds two comma-separated guides. x-tvg-url repeats the first, and the
    // expected list has it only once.
    const QByteArray playlist =
        "#EXTM3U url-tvg=\"http://g/1.xml, http://g/2.xml.gz\" x-tvg-url=\"http://g/1.xml\" "
        "catchup=\"append\" catchup-source=\"?utc={utc}\" catchup-days=\"3\"\n"
        "#EXTINF:-1 tvg-id=\"one\",One\nhttp://a/1.m3u8\n"
        "#EXTINF:-1 catchup=\"shift\" catchup-days=\"5\",Two\nhttp://a/2.m3u8\n"
        "#EXTINF:-1 catchup=\"unknown-mode\",Three\nhttp://a/3.m3u8\n"
        "#EXTINF:-1 catchup=\"flussonic\",Four\nhttp://a/4/mpegts\n";
    const M3uCatalogue c =
        parseM3uText(std::string_view(playlist.constData(), size_t(playlist.size())), {}, kTitles);
    // The list has the two guides with the blank after the comma removed.
    QCOMPARE(c.guideUrls, (std::vector<std::string>{"http://g/1.xml", "http://g/2.xml.gz"}));
    QCOMPARE(c.channels.size(), 4u);
    const ChannelModel &one = *c.channels[0];
    // Entry one has no catch-up of its own and takes type, source and days from the header.
    QVERIFY(one.tvArchived);
    QCOMPARE(text(one.catchupType()), QString("append"));
    QCOMPARE(text(one.catchupSource()), QString("?utc={utc}"));
    QCOMPARE(text(one.catchupDays()), QString("3"));
    const ChannelModel &two = *c.channels[1];
    // Entry two's own catch-up and days replace the header's.
    QVERIFY(two.tvArchived);
    QCOMPARE(text(two.catchupType()), QString("shift"));
    QCOMPARE(text(two.catchupDays()), QString("5"));
    // An unrecognised catch-up mode leaves the channel unarchived, even though the header gives a
    // valid one.
    QVERIFY(!c.channels[2]->tvArchived);
    // The flussonic mode is recognised and marks the channel archived.
    QVERIFY(c.channels[3]->tvArchived);
}

namespace {

// Real public lists, read in place: QUORVEL_REALDATA, else beside the source tree.
QString realDataDir() {
    const QString given = qEnvironmentVariable("QUORVEL_REALDATA");
    // An empty variable means unset, so the default folder beside the source tree is used.
    return given.isEmpty() ? QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/realdata") : given;
}

// Counts lines that begin with prefix. The first line has no newline before it, so it is checked
// on its own. Each newline is then checked for prefix right after it. mid() past the end returns a
// shorter array, which never matches. For example, "ab\nab" with "ab" gives 1 + 1 = 2. CR LF lines
// still count, because the prefix directly follows the LF.
int countLinesStarting(const QByteArray &bytes, const QByteArray &prefix) {
    int count = bytes.startsWith(prefix) ? 1 : 0;
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1))
        count += bytes.mid(at + 1, prefix.size()) == prefix;
    return count;
}

} // namespace

void TestM3uParser::realLists_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("films");
    // The films flag switches the checks at the end of realLists to a list where every entry must
    // be a film.
    QTest::newRow("public channel lists, every layout") << "iptv-org-all.m3u" << false;
    QTest::newRow("public-domain films") << "vod/OnlineM3U_publicdomainm3u__movies.m3u" << true;
}

void TestM3uParser::realLists() {
    QFETCH(QString, file);
    const QDir dir(realDataDir());
    if (!dir.exists())
        QSKIP(qPrintable("the real lists are not here (" + dir.path() +
                         "; QUORVEL_REALDATA names another folder)"));
    const QByteArray bytes = testsupport::readFile(dir.filePath(file));
    QVERIFY(!bytes.isEmpty());
    QStringList errors;
    const M3uCatalogue c =
        parseM3uText(std::string_view(bytes.constData(), size_t(bytes.size())), {}, kTitles,
                     [&](std::string_view line) { errors << text(line); });
    std::size_t episods = 0;
    for (const ContentPtr &s : c.series)
        episods += s->episods->size();
    // Every #EXTINF line is one entry, which gives the total that read plus errors is checked
    // against.
    const int entries = countLinesStarting(bytes, "#EXTINF");
    std::size_t sources = 0;
    for (const ChannelPtr &ch : c.channels)
        sources += std::size_t(ch->sourceCount());
    const std::size_t read = sources + c.movies.size() + episods;
    // Only entries without an address, or with one the player may not open, are lost.
    QVERIFY2(
        read + std::size_t(errors.size()) <= std::size_t(entries) &&
            read + std::size_t(errors.size()) + 10 >= std::size_t(entries),
        qPrintable(
            QString("%1 read, %2 errors, %3 entries").arg(read).arg(errors.size()).arg(entries)));
    for (const QString &error : errors)
        QVERIFY2(error.endsWith("no address line"), qPrintable(error));

    int unknown = 0, withOptions = 0, rtmp = 0, vodHosts = 0;
    // QVERIFY2 inside the lambda returns from the lambda on failure and records the failure, so
    // the loop calls it for each address.
    const auto checkAddress = [](std::string_view address) {
        // An address must be non-empty, must not be a comment line, and must hold no CR or LF or a
        // trailing blank.
        QVERIFY2(!address.empty() && address.front() != '#' &&
                     address.find_first_of("\r\n") == std::string_view::npos &&
                     address.back() != ' ',
                 qPrintable(text(address)));
    };
    for (const ChannelPtr &ch : c.channels) {
        for (const ChannelPtr &other : ch->otherSources)
            checkAddress(other->m3uUrl());
        checkAddress(ch->m3uUrl());
        unknown += ch->title() == "Unknown";
        for (int i = 0; i < ch->sourceCount(); ++i)
            withOptions += !ch->source(i).userAgent().empty() || !ch->source(i).referrer().empty();
        for (int i = 0; i < ch->sourceCount(); ++i)
            rtmp += ch->source(i).m3uUrl().starts_with("rtmp");
        const QUrl url(text(ch->m3uUrl()));
        // Counts live channels served from a host containing "vod" whose path does not, the case
        // that must not turn into movies.
        vodHosts += url.host().contains("vod") && !url.path().contains("vod");
    }
    for (const ContentPtr &m : c.movies) {
        checkAddress(m->m3uUrl());
        unknown += m->title() == "Unknown";
    }
    qInfo("%d entries: %zu channels, %zu films, %zu episodes; %lld without an address; %d "
          "titled Unknown, %d with HTTP options, %d rtmp, %d live on a host named vod",
          entries, c.channels.size(), c.movies.size(), episods, qlonglong(errors.size()), unknown,
          withOptions, rtmp, vodHosts);
    QFETCH(bool, films);
    // In a film list, no channels appear, movies equal entries, and none lacks a title.
    if (films) {
        // A film list: every entry is a film with its own title.
        QVERIFY(c.channels.empty());
        QCOMPARE(int(c.movies.size()), entries);
        QCOMPARE(unknown, 0);
        return;
    }
    // Almost every entry has a name, after the comma if not in tvg-name.
    QVERIFY2(unknown < 20, qPrintable(QString::number(unknown)));
    // Counts sources, not channels, that carry a user agent or referrer; the list is expected to
    // hold at least 400.
    QVERIFY2(withOptions >= 400, qPrintable(QString::number(withOptions)));
    // Every rtmp stream of the lists is kept.
    QCOMPARE(rtmp, countLinesStarting(bytes, "rtmp://"));
    QVERIFY(rtmp > 0);
    QVERIFY2(vodHosts > 0, "live servers named vod stay live channels");
}

void TestM3uParser::sameChannelTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Each row gives a title and its expected normalised form, which the merging code compares.
    QTest::newRow("quality in brackets and a mark") << "Canal 26 (720p) [Geo-blocked]"
                                                    << "canal 26";
    // Quality words such as FHD are removed, and the result is lower-cased.
    QTest::newRow("quality words") << "Sport 1 FHD"
                                   << "sport 1";
    QTest::newRow("HD and a circled letter") << "Kino HD \u24C8"
                                             << "kino";
    QTest::newRow("superscript HD") << "Film\u1D34\u1D30"
                                    << "film";
    // Round brackets that hold no quality are kept and lower-cased.
    QTest::newRow("round brackets that name something stay") << "Radio (Rock)"
                                                             << "radio (rock)";
    QTest::newRow("numbers stay") << "CCTV 4 (576p)"
                                  << "cctv 4";
    QTest::newRow("other scripts stay as sent") << "南京教科 (720p) [Not 24/7]"
                                                << "南京教科";
    // A title made only of quality marks becomes empty.
    QTest::newRow("only quality") << "HD (1080p)"
                                  << "";
    // A bracket that is never closed is kept as text.
    QTest::newRow("unclosed bracket") << "News (HD"
                                      << "news (hd";
}

void TestM3uParser::sameChannelTitles() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    // sameChannelTitle takes UTF-8 bytes, so the QString is converted before the call.
    const QByteArray utf8 = title.toUtf8();
    QCOMPARE(text(channelsources::sameChannelTitle(
                 std::string_view(utf8.constData(), size_t(utf8.size())))),
             expected);
}

namespace {

// The entries of a real list whose #EXTINF line holds `needle`, each with its address line.
QByteArray realEntries(const QByteArray &list, const QByteArray &needle) {
    // Starts with a header so the result parses as a list. For each matching #EXTINF line, it
    // copies every following line up to and including the first line that is neither blank nor a
    // '#' line, which is the address. Lines keep any CR, since splitting is on LF only. An entry
    // with no address copies to the end of the list.
    QByteArray out = "#EXTM3U\n";
    const QList<QByteArray> lines = list.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("#EXTINF") || !lines[i].contains(needle))
            continue;
        out += lines[i] + '\n';
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            out += lines[j] + '\n';
            if (!lines[j].trimmed().isEmpty() && !lines[j].startsWith('#'))
                break;
        }
    }
    return out;
}

} // namespace

void TestM3uParser::sameChannelsInRealLists_data() {
    QTest::addColumn<QByteArray>("needle");
    // The sources column gives, per channel in order, how many entries joined into it.
    QTest::addColumn<QStringList>("channels"); // first titles, in list order
    QTest::addColumn<QList<int>>("sources");
    // The expected number of matching #EXTINF lines, which checks that the needle picks out the
    // intended entries.
    QTest::addColumn<int>("entries");
    // Titles come from tvg-name where an entry has one.
    QTest::newRow("one tvg-id, one group, four servers")
        << QByteArray("tvg-id=\"NovoTempo.br\"") << QStringList{"Novo Tempo"} << QList<int>{4} << 4;
    QTest::newRow("one tvg-id in two groups, two qualities")
        << QByteArray("tvg-id=\"TVDestak.br\"") << QStringList{"TV Destak"} << QList<int>{2} << 2;
    // The expected titles are the parsed channel titles as the parser gives them. The first
    // channel's title has no quality marks, while the second keeps them.
    QTest::newRow("no tvg-id: one title once quality and marks go; one with a tvg-id apart")
        << QByteArray("\xE5\x8D\x97\xE4\xBA\xAC\xE6\x95\x99\xE7\xA7\x91")
        << QStringList{"\u5357\u4EAC\u6559\u79D1", "\u5357\u4EAC\u6559\u79D1 (720p) [Not 24/7]"}
        << QList<int>{1, 2} << 3;
    // The needle matches the title after the comma; entries with different tvg-ids stay separate
    // even with the same name.
    QTest::newRow("one name, other tvg-ids: two channels")
        << QByteArray(",Canal 26 (") << QStringList{"Canal 26", "Canal 26 (1080p)"}
        << QList<int>{2, 1} << 3;
}

void TestM3uParser::sameChannelsInRealLists() {
    QFETCH(QByteArray, needle);
    QFETCH(QStringList, channels);
    QFETCH(QList<int>, sources);
    QFETCH(int, entries);
    const QDir dir(realDataDir());
    if (!dir.exists())
        QSKIP(qPrintable("the real lists are not here (" + dir.path() +
                         "; QUORVEL_REALDATA names another folder)"));
    const QByteArray list =
        realEntries(testsupport::readFile(dir.filePath("iptv-org-all.m3u")), needle);
    // Fails early if the real list no longer has the entries this row was written for.
    QCOMPARE(int(list.count("#EXTINF")), entries);
    const M3uCatalogue c =
        parseM3uText(std::string_view(list.constData(), size_t(list.size())), {}, kTitles);
    QCOMPARE(titles(c.channels), channels);
    QList<int> counts;
    for (const ChannelPtr &channel : c.channels) {
        counts << channel->sourceCount();
        // Every source keeps its own address; the record is the first entry.
        QStringList addresses{text(channel->m3uUrl())};
        for (const ChannelPtr &other : channel->otherSources) {
            // Other sources have larger ids than their channel, because the channel record is its
            // earliest entry.
            QVERIFY(QByteArrayView(other->id()).toInt() > QByteArrayView(channel->id()).toInt());
            addresses << text(other->m3uUrl());
        }
        // Putting the addresses in a set and comparing sizes checks that no two sources of a
        // channel share an address.
        QCOMPARE(addresses.size(), int(QSet<QString>(addresses.begin(), addresses.end()).size()));
    }
    QCOMPARE(counts, sources);
    // A group whose entries all joined a channel elsewhere is gone; the others stay.
    QVERIFY(c.channelCategories.size() > 3);
    // Index 3 skips the three fixed categories; each remaining group must still be the category of
    // some channel.
    for (std::size_t i = 3; i < c.channelCategories.size(); ++i) {
        const std::string_view group = c.channelCategories[i]->id();
        QVERIFY2(std::any_of(c.channels.begin(), c.channels.end(),
                             [&](const ChannelPtr &ch) { return ch->categoryId() == group; }),
                 qPrintable(text(group)));
    }
}

void TestM3uParser::sameChannelsOfAProvider() {
    // Repeated guide ids within one category join; the same id in another category, or no
    // id, stays its own channel.
    const QByteArray json = R"([
        {"stream_id":1,"name":"Sport 1","category_id":"10","epg_channel_id":"Sport1.uk"},
        {"stream_id":2,"name":"News","category_id":"10","epg_channel_id":null},
        {"stream_id":3,"name":"Sport 1 HD","category_id":"10","epg_channel_id":"Sport1.uk"},
        {"stream_id":4,"name":"Sport 1","category_id":"11","epg_channel_id":"Sport1.uk"},
        {"stream_id":5,"name":"News","category_id":"10","epg_channel_id":""},
        {"stream_id":6,"name":"Sport 1 FHD","category_id":"10","epg_channel_id":"Sport1.uk"}
    ])";
    simdjson::dom::parser parser;
    auto reply = catalogue::readChannels(
        parser, catalogue::JsonText::of(std::string_view(json.constData(), size_t(json.size()))),
        {});
    // Reading does not merge, so all six streams arrive before merge() runs.
    QCOMPARE(reply.records.size(), std::size_t(6)); // the reader gives every stream
    channelsources::merge(reply.records, channelsources::Rule::provider);
    // Under the provider rule, 3 and 6 join 1 because they share a guide id and category 10.
    // Stream 4 has the same id in category 11 and stays apart. Streams 2 and 5 have a null and an
    // empty id and stay apart.
    QCOMPARE(ids(reply.records), (QStringList{"1", "2", "4", "5"}));
    QCOMPARE(ids(reply.records[0]->otherSources), (QStringList{"3", "6"}));
    // Source 0 is the record itself, so source(2) is the second joined stream, id 6.
    QCOMPARE(reply.records[0]->source(2).title(), "Sport 1 FHD");
    for (std::size_t i = 1; i < reply.records.size(); ++i)
        QCOMPARE(reply.records[i]->sourceCount(), 1);

    // The same over a real provider's reply: nothing is lost, and some channels join.
    const QDir dir(realDataDir());
    if (!dir.exists())
        QSKIP(qPrintable("the real replies are not here (" + dir.path() + ")"));
    const QByteArray real = testsupport::readFile(
        dir.filePath("xtream/tellytv_go.xtream-codes__testData_hellraiser_get_live_streams.json"));
    auto realReply = catalogue::readChannels(
        parser, catalogue::JsonText::of(std::string_view(real.constData(), size_t(real.size()))),
        {});
    channelsources::merge(realReply.records, channelsources::Rule::provider);
    int sources = 0, joined = 0;
    for (const ChannelPtr &channel : realReply.records) {
        sources += channel->sourceCount();
        joined += channel->sourceCount() > 1;
        for (const ChannelPtr &other : channel->otherSources) {
            // Every joined source shares both the guide id and the category of its channel.
            QCOMPARE(other->epgId(), channel->epgId());
            QCOMPARE(other->categoryId(), channel->categoryId());
        }
    }
    // received counts the streams read, so equal sums mean merging lost no stream.
    QCOMPARE(sources, int(realReply.received));
    QVERIFY2(joined > 50, qPrintable(QString::number(joined)));
}

void TestM3uParser::likedSourceMarksTheChannel() {
    // Favourites were stored by entry before entries joined: any of them marks the channel.
    const QByteArray list = "#EXTM3U\n"
                            "#EXTINF:-1 tvg-id=\"a\",A\nhttp://one/a\n"
                            "#EXTINF:-1 tvg-id=\"b\",B\nhttp://one/b\n"
                            "#EXTINF:-1 tvg-id=\"a\",A backup\nhttp://two/a\n";
    M3uHistory history;
    // The favourite is the third entry's id, "2", which joins channel "0" through its shared
    // tvg-id "a".
    history.channels.addFavorite("2");
    const M3uCatalogue c =
        parseM3uText(std::string_view(list.constData(), size_t(list.size())), history, kTitles);
    QCOMPARE(ids(c.channels), (QStringList{"0", "1"}));
    // The joined entry's favourite marks the channel it joined, even though the channel record
    // itself is entry 0.
    QVERIFY(c.channels[0]->liked);
    QVERIFY(!c.channels[1]->liked);
}

void TestM3uParser::seriesGrouping() {
    const Parsed parsed = parseFixture("series.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    // The errors name entries 4 and 10 by position.
    QCOMPARE(parsed.errors,
             QStringList({"parsing m3u error 4, no season mark (S and two digits) in the name",
                          "parsing m3u error 10, no address line"}));

    // A series interrupted by another stands twice; the last one is complete as well.
    QCOMPARE(ids(c.series), QStringList({"Show", "BigShow", "Show", "Last"}));
    // The test expects the titles to keep a trailing blank.
    QCOMPARE(titles(c.series), QStringList({"Show ", "Big-Show ", "Show ", "Last "}));
    const ContentModel &show = *c.series[0];
    // The series has an empty icon, while its first episode has one of its own.
    QCOMPARE(text(show.icon()), QString(""));
    QCOMPARE(text(show.categoryId()), QString("Drama"));
    QVERIFY(show.seasons && show.episods);
    QCOMPARE(titles(*show.seasons), QStringList({"Season 1", "Season 2"}));
    QCOMPARE(ids(*show.episods), QStringList({"0", "2", "3"}));
    const EpisodModel &first = *show.episods->front();
    QCOMPARE(text(first.title()), QString("Show S01 E01"));
    QCOMPARE(text(first.seriesId()), QString("Show"));
    QCOMPARE(text(first.season()), QString("1"));
    QCOMPARE(text(first.icon()), QString("http://l/1.jpg"));
    QCOMPARE(text(first.m3uUrl()), QString("http://host/series/u/p/1.mp4"));

    // Leading zeros only: S10 and S20 keep their own seasons.
    const ContentModel &big = *c.series[1];
    QCOMPARE(titles(*big.seasons), QStringList({"Season 10", "Season 20"}));
    QCOMPARE(text(big.seasons->front()->seasonNumber()), QString("10"));
    QCOMPARE(ids(*big.episods), QStringList({"5", "6", "7"}));
    QCOMPARE(text(big.episods->back()->season()), QString("20"));

    QCOMPARE(ids(*c.series[2]->episods), QStringList{"8"});
    // An episode marked with season zero gets a "Season 0" entry.
    QCOMPARE(titles(*c.series[3]->seasons), QStringList{"Season 0"});
    QCOMPARE(ids(*c.series[3]->episods), QStringList{"9"});

    // Series categories use the second group of kTitles, whose ids are "recent", "all",
    // "favorites".
    QCOMPARE(ids(c.seriesCategories),
             QStringList({"recent", "all", "favorites", "Drama", "Other"}));
    QCOMPARE(ids(c.movies), QStringList{"1"});
    QCOMPARE(ids(c.movieCategories),
             QStringList({"continue-watching", "all", "favorites", "Films"}));
    QVERIFY(c.channels.empty());
    QVERIFY(c.channelCategories.empty());
}

// Movies by position, series by series id, episodes by series id and position.
void TestM3uParser::historyMarks() {
    M3uHistory history;
    // Movie history is keyed by entry position, so "1" is the only movie.
    history.movies.addFavorite("1");
    history.series.addFavorite("BigShow");
    history.series.addWatched("Show");
    // Episode keys join the series id and the episode id. "Show-2" is episode id 2, which is at(1)
    // in Show's list of 0, 2, 3.
    history.episods.addWatched("Show-2");
    // "BigShow-7" is episode id 7, the third of BigShow's episodes 5, 6, 7.
    history.episods.addFavorite("BigShow-7");
    const M3uCatalogue c = parseFixture("series.m3u", history).catalogue;
    QVERIFY(c.movies[0]->liked);
    QVERIFY(!c.series[0]->liked);
    QVERIFY(c.series[0]->watched);
    QVERIFY(c.series[1]->liked);
    // Both Show series share the id "Show", so one history entry marks both.
    QVERIFY(c.series[2]->watched); // the same id
    QCOMPARE(c.series[0]->episods->at(1)->watched, true);
    QCOMPARE(c.series[0]->episods->at(0)->watched, false);
    QCOMPARE(c.series[1]->episods->at(2)->liked, true);
}

void TestM3uParser::errorsGoToStandardOutput() {
    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Flushes first so output buffered earlier goes to the real stdout rather than the capture
    // file.
    std::fflush(stdout);
    // Keeps a copy of the real stdout descriptor, so it can be restored after the capture.
    const int saved = dup(STDOUT_FILENO);
    QVERIFY(dup2(capture.handle(), STDOUT_FILENO) >= 0);
    // One entry with no newline and no address: the error names entry 0.
    const std::string_view playlist = "#EXTINF:-1 tvg-name=\"A\"";
    // No callback is passed; the test expects the error line on stdout, ended by a newline.
    parseM3uText(playlist, {}, kTitles);
    // Flushes before restoring, or the buffered line could be written to the real stdout instead
    // of the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    QCOMPARE(testsupport::readFile(capture.fileName()),
             QByteArray("parsing m3u error 0, no address line\n"));
}

// Scanning by hand must read what the patterns describe.
void TestM3uParser::markerAndAttributeScanning_data() {
    QTest::addColumn<QByteArray>("playlist");
    // Each channel is written as id:title:category, so ids check how many markers were counted.
    QTest::addColumn<QStringList>("channels"); // id:title:category
    const auto row = [](const char *name, const char *playlist, const QStringList &channels) {
        QTest::newRow(name) << QByteArray(playlist) << channels;
    };
    // "-x" has no digit, so it is not an entry and nothing is read.
    row("marker digit required", "#EXTINF:-x tvg-name=\"A\"\nhttp://a\n", {});
    // A trailing "#EXTINF:-" adds no channel; any error it causes is discarded by the callback.
    row("marker at the very end", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a\n#EXTINF:-",
        {"0:A:Uncategorized"});
    // Text before the first marker is ignored, even when it looks like an address or an attribute;
    // a duration of -2 is accepted.
    row("text before the first marker dropped",
        "junk http://x tvg-name=\"Z\"\n#EXTINF:-2 "
        "tvg-name=\"A\"\nhttp://a",
        {"0:A:Uncategorized"});
    // An unclosed quote yields no name, so the title falls back to "Unknown" and the group is not
    // read.
    row("unclosed name", "#EXTINF:-1 tvg-name=\"A group-title=\nhttp://a",
        {"0:Unknown:Uncategorized"});
    row("first name wins", "#EXTINF:-1 tvg-name=\"A\" tvg-name=\"B\"\nhttp://a",
        {"0:A:Uncategorized"});
    row("empty group", "#EXTINF:-1 tvg-name=\"A\" group-title=\"\"\nhttp://a",
        {"0:A:Uncategorized"});
    // An empty name gives "Unknown". The live group ",x" ends at its first comma and leaves an
    // empty category, not "Uncategorized".
    row("empty name", "#EXTINF:-1 tvg-name=\"\" group-title=\",x\"\nhttp://a", {"0:Unknown:"});
    // The test expects "A" as the title: the equals signs around the name are not part of it.
    row("equals signs", "#EXTINF:-1 tvg-name=\"=A=\"\nhttp://a", {"0:A:Uncategorized"});
    row("address after option line", "#EXTINF:-1 tvg-name=\"A\"\n#EXTGRP:x\nhttp://a", {"0:A:x"});
    // The first marker takes id 0 and has no address of its own, so the named channel is id 1.
    row("back-to-back markers", "#EXTINF:-1#EXTINF:-1 tvg-name=\"B\"\nhttp://b",
        {"1:B:Uncategorized"});
    // Rows with an empty list expect the entry to become a movie and leave no channel.
    row("vod address is a movie", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a/vod/1", {});
    row("=movie address is a movie", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a/?type=movie", {});
    row("vod host is live", "#EXTINF:-1 tvg-name=\"A\"\nhttp://vod.a/live/1",
        {"0:A:Uncategorized"});
}

void TestM3uParser::markerAndAttributeScanning() {
    QFETCH(QByteArray, playlist);
    QFETCH(QStringList, channels);
    // The callback discards errors, so rows with dropped entries print nothing.
    const M3uCatalogue c =
        parseM3uText(std::string_view(playlist.constData(), size_t(playlist.size())), {}, kTitles,
                     [](std::string_view) {});
    QStringList got;
    for (const ChannelPtr &channel : c.channels)
        got << text(channel->id()) + ':' + text(channel->title()) + ':' +
                   text(channel->categoryId());
    QCOMPARE(got, channels);
}

int main(int argc, char **argv) {
    // QCoreApplication must exist before QTest::qExec, and prepareTestProcess runs before any test
    // slot.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestM3uParser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_m3u_parser.moc"
