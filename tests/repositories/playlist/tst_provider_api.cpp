/*
 * Checks how a provider account is read from a playlist address, how a stream format is picked
 * from the address's output value, and the exact addresses ProviderApi builds for requests and
 * streams. Each data-driven test has a _data table whose columns the test fetches by name. Two
 * tests send the built addresses through HttpClient to a local peer that records what it received,
 * so query names, values and path segments are compared as the server saw them. main fixes the
 * local zone before the application starts, and the catch-up start text depends on that zone.
 */
#include "repositories/playlist/playlist_repository.h"
#include "repositories/playlist/provider_api.h"
#include "shared/utils/http_client.h"
#include "support/test_support.h"
#include "support/xtream_provider_peer.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using testsupport::HttpRequest;
using testsupport::XtreamProviderPeer;

class TestProviderApi : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs cleanupTestCase once after every test function, wherever it is declared, so it
    // can tear down the shared network manager.
    void cleanupTestCase();
    void addressForms_data();
    void addressForms();
    void streamFormat_data();
    void streamFormat();
    void addresses_data();
    void addresses();
    void valuesCannotChangeRequests_data();
    void valuesCannotChangeRequests();
    void streamPathsKeepTheirSegments();
};

// Each row gives an address and the expected account. The host is scheme, host and port without
// path or query. User and password come either from the query or from a /playlist/ path. When
// neither form is recognised, host keeps the whole address unchanged and both credentials stay
// empty.
void TestProviderApi::addressForms_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    // Path, extra query items such as type and output, and the trailing slash before the query are
    // all dropped from the host.
    QTest::newRow("query with port")
        << "http://tv.example.com:8080/"
           "get.php?username=john&password=s3cret&type=m3u_plus&output=ts"
        << "http://tv.example.com:8080"
        << "john"
        << "s3cret";
    // Item order does not matter, and the fragment plays no part in the values.
    QTest::newRow("query without port") << "https://tv.example.com/get.php?password=p&username=u#x"
                                        << "https://tv.example.com"
                                        << "u"
                                        << "p";
    // A bracketed IPv6 literal stays bracketed and keeps its port in the host.
    QTest::newRow("IPv6 host") << "http://[::1]:8000/get.php?username=u&password=p"
                               << "http://[::1]:8000"
                               << "u"
                               << "p";
    // This row and the next three expect the following together: an empty value is passed over,
    // and a lower-case name is preferred to any other spelling even when it comes later. Among
    // lower-case repeats the first non-empty one is used. Other spellings are used only as a
    // fallback, so USERNAME=John fills the user and password=y beats Password=x.
    QTest::newRow("name in capitals")
        << "http://h/get.php?username=&USERNAME=John&Password=x&password=y"
        << "http://h"
        << "John"
        << "y";
    QTest::newRow("empty user name skipped") << "http://h/get.php?username=&password=p"
                                             << "http://h"
                                             << ""
                                             << "p";
    QTest::newRow("first value of a name") << "http://h/get.php?username=a&username=b&password=p"
                                           << "http://h"
                                           << "a"
                                           << "p";
    QTest::newRow("later name replaces")
        << "http://h/get.php?USERNAME=first&username=second&password=p"
        << "http://h"
        << "second"
        << "p";
    // Values are decoded as form data: percent escapes as UTF-8 and '+' as a space, so
    // p%26ss+word%3D becomes "p&ss word=".
    QTest::newRow("decoded as a form does")
        << "http://h/get.php?username=j%C3%B6rg&password=p%26ss+word%3D"
        << "http://h"
        << "jörg"
        << "p&ss word=";
    // The path form is /playlist/<user>/<password>/..., and anything after the password segment is
    // ignored.
    QTest::newRow("path form") << "http://tv.example.com:8080/playlist/john/s3cret/m3u_plus"
                               << "http://tv.example.com:8080"
                               << "john"
                               << "s3cret";
    // In the path form, percent escapes are decoded but '+' stays a literal plus, unlike the query
    // form above.
    QTest::newRow("path form escaped") << "http://h/playlist/jo%40hn/a%2Fb+c/m3u"
                                       << "http://h"
                                       << "jo@hn"
                                       << "a/b+c";
    // A missing password segment still counts as the path form, with an empty password.
    QTest::newRow("path form without password") << "http://h/playlist/john"
                                                << "http://h"
                                                << "john"
                                                << "";
    QTest::newRow("plain") << "http://lists.example.com/tv.m3u"
                           << "http://lists.example.com/tv.m3u"
                           << ""
                           << "";
    // This row and the next show that the query form needs both lower-case names present. A lone
    // username, or upper-case names only, leave the address treated as plain.
    QTest::newRow("only a user name") << "http://h/get.php?username=u"
                                      << "http://h/get.php?username=u"
                                      << ""
                                      << "";
    QTest::newRow("letter case of the markers counts") << "http://h/get.php?USERNAME=u&PASSWORD=p"
                                                       << "http://h/get.php?USERNAME=u&PASSWORD=p"
                                                       << ""
                                                       << "";
}

void TestProviderApi::addressForms() {
    QFETCH(QString, address);
    // fromPlaylistAddress is a static factory taking the raw address text. QTEST then compares
    // each field with the column of the same name.
    const ProviderAccount account = ProviderAccount::fromPlaylistAddress(address);
    QTEST(account.host, "host");
    QTEST(account.username, "username");
    QTEST(account.password, "password");
}

// As the rows expect, the result is "m3u8" only when the value after "output=" is exactly hls or
// m3u8. That value runs to the end of the address or to the next "output=", and '&' does not end
// it. So "hls&x=1" and "HLS" give "ts", as does an address with no output at all.
void TestProviderApi::streamFormat_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("format");
    // base carries type=m3u_plus but no output item, so each row appends its own.
    const QString base = "http://h:80/get.php?username=u&password=p&type=m3u_plus";
    QTest::newRow("ts") << base + "&output=ts"
                        << "ts";
    QTest::newRow("mpegts") << base + "&output=mpegts"
                            << "ts";
    QTest::newRow("hls last") << base + "&output=hls"
                              << "m3u8";
    QTest::newRow("m3u8 last") << base + "&output=m3u8"
                               << "m3u8";
    QTest::newRow("hls then more") << base + "&output=hls&x=1"
                                   << "ts";
    QTest::newRow("up to the next marker") << base + "&output=hlsoutput=ts"
                                           << "m3u8";
    QTest::newRow("no output") << base << "ts";
    QTest::newRow("HLS in capitals") << base + "&output=HLS"
                                     << "ts";
}

void TestProviderApi::streamFormat() {
    QFETCH(QString, address);
    QTEST(PlaylistRepository::streamFormatOf(address), "format");
}

// Every address is built while the table is filled and compared as plain text. QUrl results are
// rendered FullyEncoded, so any escaping would show in the comparison. The catch-up row's start
// item is the epoch seconds rendered in the process's local zone as yyyy-MM-dd:HH-mm, and the
// duration is passed through unchanged.
void TestProviderApi::addresses_data() {
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    const ProviderApi api({"http://h:8080", "u", "p"});
    // Every player API request shares this prefix. action comes after the credentials, then the id
    // item named for the request.
    const QString apiUrl = "http://h:8080/player_api.php?username=u&password=p";
    QTest::newRow("player api") << api.playerApiUrl() << apiUrl;
    // login is the bare player API address with no action item.
    QTest::newRow("login") << api.login().toString(QUrl::FullyEncoded) << apiUrl;
    QTest::newRow("categories") << api.action("get_vod_categories").toString(QUrl::FullyEncoded)
                                << apiUrl + "&action=get_vod_categories";
    QTest::newRow("streams") << api.action("get_live_streams").toString(QUrl::FullyEncoded)
                             << apiUrl + "&action=get_live_streams";
    QTest::newRow("guide") << api.guide("101").toString(QUrl::FullyEncoded)
                           << apiUrl + "&action=get_simple_data_table&stream_id=101";
    QTest::newRow("movie details") << api.movieInfo("7").toString(QUrl::FullyEncoded)
                                   << apiUrl + "&action=get_vod_info&vod_id=7";
    QTest::newRow("series details") << api.seriesInfo("12").toString(QUrl::FullyEncoded)
                                    << apiUrl + "&action=get_series_info&series_id=12";
    // Stream addresses are host/<kind>/<user>/<password>/<id>.<extension>, with no query.
    QTest::newRow("live") << api.stream("live", "101", "m3u8") << "http://h:8080/live/u/p/101.m3u8";
    QTest::newRow("movie") << api.stream("movie", "7", "mkv") << "http://h:8080/movie/u/p/7.mkv";
    QTest::newRow("episode") << api.stream("series", "345", "mp4")
                             << "http://h:8080/series/u/p/345.mp4";
    // 2024-05-01 19:30 local (UTC-3) for 90 minutes.
    QTest::newRow("catch-up") << api.catchUp("101", 1714602600, 90)
                              << "http://h:8080/streaming/timeshift.php?username=u&password=p"
                                 "&stream=101&start=2024-05-01:19-30&duration=90";
}

void TestProviderApi::addresses() {
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// Each row must reach the server unchanged. The rows carry characters that would split or end a
// query ('&', '=', '#', '?'), form spaces, plus and a literal %25, slashes and "..", and non-ASCII
// letters.
void TestProviderApi::valuesCannotChangeRequests_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("id");
    QTest::newRow("query delimiters") << "a&action=x"
                                      << "p&ss#frag?q=1"
                                      << "7&vod_id=8";
    QTest::newRow("plus, space, percent") << "us er+1"
                                          << "100%25 +x"
                                          << "1 2";
    QTest::newRow("slashes and unicode") << "jörg/x"
                                         << "/../pw/é"
                                         << "a/b";
    QTest::newRow("plain") << "user"
                           << "pass"
                           << "42";
}

void TestProviderApi::valuesCannotChangeRequests() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, id);
    XtreamProviderPeer provider;
    QVERIFY(provider.listen());
    // The peer's base address is used as the host, so every built request goes to the peer.
    const ProviderApi api({provider.baseUrl(), username, password});

    // action is the expected action value, empty for none. idName is the query item that must
    // carry id, empty when the request has no id.
    struct Case {
        QUrl url;
        QString action, idName;
    };
    // catchUp returns text rather than a QUrl, so it is wrapped here. Its start and duration items
    // are among the allowed names below.
    const QList<Case> cases{{api.login(), "", ""},
                            {api.action("get_series"), "get_series", ""},
                            {api.guide(id), "get_simple_data_table", "stream_id"},
                            {api.movieInfo(id), "get_vod_info", "vod_id"},
                            {api.seriesInfo(id), "get_series_info", "series_id"},
                            {QUrl(api.catchUp(id, 1714602600, 90)), "", "stream"}};
    HttpClient http;
    for (const Case &c : cases) {
        // waitFor runs the event loop until the reply arrives. The response itself is not checked,
        // only what the peer recorded.
        QCoro::Task<HttpResponse> task = http.get(c.url);
        QCoro::waitFor(task);
        // Each request is awaited before the next is sent, so the last recorded request belongs to
        // this case. The final count shows that none went missing and none were added.
        const HttpRequest &request = provider.requests().last();
        QCOMPARE(request.queryValue("username"), username);
        QCOMPARE(request.queryValue("password"), password);
        QCOMPARE(request.queryValue("action"), c.action);
        // When there is no action, the item must be absent, not merely empty.
        QCOMPARE(request.hasQuery("action"), !c.action.isEmpty());
        if (!c.idName.isEmpty())
            QCOMPARE(request.queryValue(c.idName), id);
        // Nothing but the names the request was built with.
        QStringList names;
        for (const auto &item : request.query)
            names << item.first;
        // A value that broke out of its item, such as "a&action=x", would add a name outside this
        // list or repeat one.
        for (const QString &name : names)
            QVERIFY2(QStringList({"username", "password", "action", "stream_id", "vod_id",
                                  "series_id", "stream", "start", "duration"})
                         .contains(name),
                     qPrintable(name));
        // A repeated name means a value injected an extra item, as "7&vod_id=8" would. Set size
        // equal to list size proves each name occurs once.
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    }
    QCOMPARE(provider.requests().size(), cases.size());
}

// Each value must stay one path segment even with '/', '#', '?', "../" or a space in it. The id
// and extension are joined into the last segment.
void TestProviderApi::streamPathsKeepTheirSegments() {
    XtreamProviderPeer provider;
    QVERIFY(provider.listen());
    const ProviderApi api({provider.baseUrl(), "us/er", "p#w/?x"});
    HttpClient http;
    QCoro::Task<HttpResponse> task = http.get(QUrl(api.stream("movie", "7/../8", "mk v")));
    QCoro::waitFor(task);
    QCOMPARE(provider.requests().size(), 1);
    // The peer splits the path and decodes each segment, so "7/../8" is not collapsed and "mk v"
    // keeps its space.
    QCOMPARE(provider.requests().first().pathSegments,
             QStringList({"movie", "us/er", "p#w/?x", "7/../8.mk v"}));
}

void TestProviderApi::cleanupTestCase() {
    // The shared manager goes while the event loop still runs, so its connection thread ends
    // before the leak check at exit rather than half torn down by the application's end.
    delete HttpClient::sharedManager();
    // Lets the event loop run briefly after the delete, so work queued by the manager's teardown
    // can finish before qExec returns.
    QTest::qWait(100);
}

int main(int argc, char **argv) {
    // Set before QCoreApplication exists, so local-time formatting such as the catch-up start
    // gives the same text on any machine.
    testsupport::useLocalZone("QRV+3");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestProviderApi test;
    // qExec runs the private slots in order and returns the number of failures, 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_provider_api.moc"
