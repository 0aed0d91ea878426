// M3U playlists in the real program: a public-style list with a guide address, run as a user
// would on a private X server against loopback peers.
#include "support/playlist_service_peer.h"
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include "shared/config/app_config.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::HttpReply;
using testsupport::PlaylistServicePeer;
using testsupport::ProgramRun;
using testsupport::XtreamProviderPeer;

// Qt Test object whose private slots run in declaration order, so initTestCase starts both
// loopback peers before publicListWithGuide uses them.
class TestM3uFlows : public QObject {
    Q_OBJECT
public:
    // An empty displayError means the X server came up; any other text makes initTestCase skip the
    // whole case, quoting that text.
    explicit TestM3uFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void publicListWithGuide();

private:
    QString m_displayError;
    // Built in initTestCase because it needs the scrambler alphabet and service path from
    // AppConfig; m_lists needs no settings.
    std::unique_ptr<PlaylistServicePeer> m_service;
    XtreamProviderPeer m_lists; // serves the list and its guide; no player API account
};

void TestM3uFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    // The peer takes the same scrambler alphabet and service path as the program's own
    // configuration.
    const AppConfig &config = AppConfig::instance();
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    // The test reads both peers' base addresses later, so a failed listen ends the case here.
    QVERIFY(m_service->listen());
    QVERIFY(m_lists.listen());
}

// The list as public lists write it: no tvg-name, CR LF, an option line, the guide named in the
// header (gzip), catch-up for every channel. The program reads the guide and keeps it.
void TestM3uFlows::publicListWithGuide() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Formats times the way the guide writes them, e.g. 0 seconds gives "19700101000000 +0000".
    const auto at = [](qint64 t) {
        return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyyMMddHHmmss") + " +0000";
    };
    QByteArray guide = "<?xml version=\"1.0\"?>\n<tv><channel id=\"news.test\"><display-name>"
                       "News</display-name></channel>\n";
    // Five half-hour programmes, k from -2 to 2. Each starts 600 s before a half-hour step from
    // now, so k = 0 runs from now-600 to now+1200 and "Bulletin 0" is the one on air.
    for (int k = -2; k < 3; ++k)
        guide += QString("<programme start=\"%1\" stop=\"%2\" channel=\"news.test\"><title>"
                         "Bulletin %3</title></programme>\n")
                     .arg(at(now - 600 + k * 1800), at(now - 600 + (k + 1) * 1800))
                     .arg(k)
                     .toUtf8();
    guide += "</tv>\n";
    // The guide is served gzipped and labelled application/gzip, matching the .gz name in the list
    // header.
    HttpReply packed = HttpReply::text(testsupport::gzip(guide));
    packed.contentType = "application/gzip";
    m_lists.setPath("/guide.xml.gz", packed);
    // %1 is the list peer's base address, used for both the guide in the header and the stream
    // line.
    m_lists.setPath(
        "/tv.m3u",
        HttpReply::text(QString("#EXTM3U x-tvg-url=\"%1/guide.xml.gz\" catchup=\"shift\"\r\n"
                                "#EXTINF:-1 tvg-id=\"news.test\" tvg-chno=\"5\" "
                                "group-title=\"News\",News HD (720p)\r\n"
                                "#EXTVLCOPT:http-user-agent=Box/1.0\r\n"
                                "%1/live/news.m3u8\r\n")
                            .arg(m_lists.baseUrl())
                            .toUtf8()));
    PlaylistServicePeer::Scenario scenario;
    scenario.languages = R"([{"code":"en","name":"English","words":{}}])";
    // One unprotected playlist, serialized compactly, whose url points at the list peer.
    scenario.urls = QJsonDocument(QJsonArray{QJsonObject{{"id", 1},
                                                         {"name", "Public list"},
                                                         {"url", m_lists.baseUrl() + "/tv.m3u"},
                                                         {"is_protected", 0}}})
                        .toJson(QJsonDocument::Compact);
    m_service->setScenario(scenario);

    QTemporaryDir home;
    // A fresh temporary home with an env file that points the program at the service peer.
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(),
                       ProgramRun::writeEnv(home.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    // Waits up to 40 s for the home screen and prints the program's log on failure.
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    // The guide was fetched and kept, reduced, in the playlist's box.
    const QString box = program.boxDir() + QStringLiteral("quorvel-1.box");
    QByteArray stored;
    // Rereads the stored value for up to 30 s, since the guide may be saved after the home screen
    // shows.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (stored = testsupport::storedValue(QStringLiteral(BOX_TOOL_BIN), box, "saved-m3u-epg"))
            .startsWith("quorvel-guide 1"),
        program.log().constData(), 30000);
    // The reduced form keeps the channel as a tab-separated C line and the titles, but not the raw
    // programme elements.
    QVERIFY2(stored.contains("C\tnews.test\tNews") && stored.contains("Bulletin 0"),
             stored.constData());
    QVERIFY(!stored.contains("<programme"));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    // If the display fails to start, its error reaches the test object, which then skips instead
    // of failing.
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestM3uFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_m3u_flows.moc"
