#include "repositories/content/m3u_parser.h"
#include "support/test_support.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template <class T> QStringList ids(const std::vector<std::shared_ptr<T>> &records) {
    QStringList out;
    for (const auto &r : records)
        out << text(r->id());
    return out;
}

template <class T> QStringList titles(const std::vector<std::shared_ptr<T>> &records) {
    QStringList out;
    for (const auto &r : records)
        out << text(r->title());
    return out;
}

const M3uTitles kTitles{{"Resume Movies", "ALL", "Favorites"},
                        {"Recent Series", "ALL", "Favorites"},
                        {"Recent Channels", "ALL", "Favorites"}};

struct Parsed {
    M3uCatalogue catalogue;
    QStringList errors;
};

Parsed parseFixture(const QString &name, const M3uHistory &history = {}) {
    const QByteArray bytes = testsupport::readFile(QFINDTESTDATA("fixtures/" + name));
    Parsed parsed;
    parsed.catalogue =
        parseM3uText(std::string_view(bytes.constData(), size_t(bytes.size())), history, kTitles,
                     [&](std::string_view line) { parsed.errors << text(line); });
    return parsed;
}

} // namespace

class TestM3uParser : public QObject {
    Q_OBJECT
private slots:
    void withoutTvgNothingIsRead();
    void entriesAndLines();
    void seriesGrouping();
    void historyMarks();
    void errorsGoToStandardOutput();
    void markerAndAttributeScanning_data();
    void markerAndAttributeScanning();
};

void TestM3uParser::withoutTvgNothingIsRead() {
    const Parsed parsed = parseFixture("no_tvg.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    QVERIFY(c.movieCategories.empty() && c.seriesCategories.empty() && c.channelCategories.empty());
    QVERIFY(c.movies.empty() && c.series.empty() && c.channels.empty());
    QVERIFY(parsed.errors.isEmpty());
}

// CR LF lines, glued "#EXTINF:0" entries, option lines, addresses without "http", groups.
void TestM3uParser::entriesAndLines() {
    const Parsed parsed = parseFixture("mixed_crlf.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join('\n')));

    QCOMPARE(ids(c.channels), QStringList({"0", "5", "6", "7", "8"}));
    QCOMPARE(titles(c.channels),
             QStringList({"News One", "Unknown", "Ungrouped", "Two CRs", "Ten"}));
    // One CR is dropped from each line, nothing else.
    QCOMPARE(text(c.channels[0]->m3uUrl()), QString("http://host:8080/u/p/100"));
    QCOMPARE(text(c.channels[3]->m3uUrl()), QString("http://host/u/p/600 \r"));
    QCOMPARE(text(c.channels[4]->m3uUrl()), QString("http://host/u/p/700"));
    QCOMPARE(text(c.channels[0]->icon()), QString("http://logo/1.png"));
    QCOMPARE(text(c.channels[0]->extension()), QString("ts"));
    // A live group ends at its first comma; no group means "Uncategorized".
    QCOMPARE(text(c.channels[0]->categoryId()), QString("Action"));
    QCOMPARE(text(c.channels[2]->categoryId()), QString("Uncategorized"));
    QCOMPARE(ids(c.channelCategories),
             QStringList({"recent", "all", "favorites", "Action", "News", "Uncategorized"}));
    QCOMPARE(titles(c.channelCategories).first(3),
             QStringList({"Recent Channels", "ALL", "Favorites"}));

    // "#EXTINF:0" does not start an entry: the movie keeps its own address.
    QCOMPARE(ids(c.movies), QStringList{"1"});
    QCOMPARE(text(c.movies[0]->m3uUrl()), QString("http://host:8080/movie/u/p/200.mkv"));
    QCOMPARE(text(c.movies[0]->categoryId()), QString("Action,Drama"));
    QCOMPARE(text(c.movies[0]->icon()), QString(""));
    QCOMPARE(text(c.movies[0]->rating()), QString("0.0"));
    QCOMPARE(text(c.movies[0]->added()), QString("0"));
    QCOMPARE(ids(c.movieCategories),
             QStringList({"continue-watching", "all", "favorites", "Action,Drama"}));
    QCOMPARE(text(c.movieCategories[0]->title()), QString("Resume Movies"));

    QVERIFY(c.series.empty());
    QVERIFY(c.seriesCategories.empty());
}

void TestM3uParser::seriesGrouping() {
    const Parsed parsed = parseFixture("series.m3u");
    const M3uCatalogue &c = parsed.catalogue;
    QCOMPARE(parsed.errors,
             QStringList({"parsing m3u error 4, no season mark (S and two digits) in the name",
                          "parsing m3u error 10, no address line"}));

    // A series interrupted by another stands twice; the last one is complete as well.
    QCOMPARE(ids(c.series), QStringList({"Show", "BigShow", "Show", "Last"}));
    QCOMPARE(titles(c.series), QStringList({"Show ", "Big-Show ", "Show ", "Last "}));
    const ContentModel &show = *c.series[0];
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
    QCOMPARE(titles(*c.series[3]->seasons), QStringList{"Season 0"});
    QCOMPARE(ids(*c.series[3]->episods), QStringList{"9"});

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
    history.movies.addFavorite("1");
    history.series.addFavorite("BigShow");
    history.series.addWatched("Show");
    history.episods.addWatched("Show-2");
    history.episods.addFavorite("BigShow-7");
    const M3uCatalogue c = parseFixture("series.m3u", history).catalogue;
    QVERIFY(c.movies[0]->liked);
    QVERIFY(!c.series[0]->liked);
    QVERIFY(c.series[0]->watched);
    QVERIFY(c.series[1]->liked);
    QVERIFY(c.series[2]->watched); // the same id
    QCOMPARE(c.series[0]->episods->at(1)->watched, true);
    QCOMPARE(c.series[0]->episods->at(0)->watched, false);
    QCOMPARE(c.series[1]->episods->at(2)->liked, true);
}

void TestM3uParser::errorsGoToStandardOutput() {
    QTemporaryFile capture;
    QVERIFY(capture.open());
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    QVERIFY(dup2(capture.handle(), STDOUT_FILENO) >= 0);
    const std::string_view playlist = "#EXTINF:-1 tvg-name=\"A\"";
    parseM3uText(playlist, {}, kTitles);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    QCOMPARE(testsupport::readFile(capture.fileName()),
             QByteArray("parsing m3u error 0, no address line\n"));
}

// Scanning by hand must read what the patterns describe.
void TestM3uParser::markerAndAttributeScanning_data() {
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QStringList>("channels"); // id:title:category
    const auto row = [](const char *name, const char *playlist, const QStringList &channels) {
        QTest::newRow(name) << QByteArray(playlist) << channels;
    };
    row("marker digit required", "#EXTINF:-x tvg-name=\"A\"\nhttp://a\n", {});
    row("marker at the very end", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a\n#EXTINF:-",
        {"0:A:Uncategorized"});
    row("text before the first marker dropped",
        "junk http://x tvg-name=\"Z\"\n#EXTINF:-2 "
        "tvg-name=\"A\"\nhttp://a",
        {"0:A:Uncategorized"});
    row("unclosed name", "#EXTINF:-1 tvg-name=\"A group-title=\nhttp://a",
        {"0:Unknown:Uncategorized"});
    row("first name wins", "#EXTINF:-1 tvg-name=\"A\" tvg-name=\"B\"\nhttp://a",
        {"0:A:Uncategorized"});
    row("empty group", "#EXTINF:-1 tvg-name=\"A\" group-title=\"\"\nhttp://a",
        {"0:A:Uncategorized"});
    row("empty name", "#EXTINF:-1 tvg-name=\"\" group-title=\",x\"\nhttp://a", {"0:Unknown:"});
    row("equals signs", "#EXTINF:-1 tvg-name=\"=A=\"\nhttp://a", {"0:A:Uncategorized"});
    row("address after option line", "#EXTINF:-1 tvg-name=\"A\"\n#EXTGRP:x\nhttp://a", {});
    row("back-to-back markers", "#EXTINF:-1#EXTINF:-1 tvg-name=\"B\"\nhttp://b",
        {"1:B:Uncategorized"});
    row("vod address is a movie", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a/vod/1", {});
    row("=movie address is a movie", "#EXTINF:-1 tvg-name=\"A\"\nhttp://a/?type=movie", {});
}

void TestM3uParser::markerAndAttributeScanning() {
    QFETCH(QByteArray, playlist);
    QFETCH(QStringList, channels);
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
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestM3uParser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_m3u_parser.moc"
