// The home screen as a user meets it when the chosen playlist cannot be loaded: the real
// program on a private X server, against a playlist service and a provider on loopback.
#include "support/playlist_service_peer.h"
#include "support/program_driver.h"
#include "support/test_support.h"
#include "support/virtual_display.h"
#include "support/xtream_provider_peer.h"

#include "shared/config/app_config.h"

#include <QCoreApplication>
#include <QImage>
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

namespace {

const QByteArray kMovies =
    R"([{"num":1,"name":"A Film","stream_id":7,"category_id":"1","added":"1700000000",)"
    R"("container_extension":"mp4","rating":"7.5","stream_icon":""}])";

// Points of the 1280 x 720 window: on the failure line's two buttons and between them.
const QPoint kRetry(420, 440);
const QPoint kChangePlaylist(860, 440);
const QPoint kBetweenButtons(639, 440);
const QRgb kButton = qRgb(0x4c, 0x13, 0x5c); // the accent colour buttons are filled with
const QPoint kLogo(45, 35);                  // the home screen's logo, top left
const QRgb kBackground = qRgb(0x2b, 0x01, 0x37);

} // namespace

class TestHomeFlows : public QObject {
    Q_OBJECT
public:
    explicit TestHomeFlows(QString displayError) : m_displayError(std::move(displayError)) {}

private slots:
    void initTestCase();
    void refusedProviderIsExplainedAndRetryReachesTheCatalogue();

private:
    QString m_displayError;
    std::unique_ptr<PlaylistServicePeer> m_service;
    XtreamProviderPeer m_provider;
};

void TestHomeFlows::initTestCase() {
    if (!m_displayError.isEmpty())
        QSKIP(qPrintable("no X server: " + m_displayError));
    const AppConfig &config = AppConfig::instance();
    m_service =
        std::make_unique<PlaylistServicePeer>(config.scramblerAlphabet, config.playlistServicePath);
    QVERIFY(m_service->listen());
    QVERIFY(m_provider.listen());
    PlaylistServicePeer::Scenario scenario;
    scenario.languages = R"([{"code":"en","name":"English","words":{}}])";
    const QJsonArray urls{QJsonObject{{"id", 1},
                                      {"name", "Provider"},
                                      {"url", m_provider.playlistAddress()},
                                      {"is_protected", 0}}};
    scenario.urls = QJsonDocument(urls).toJson(QJsonDocument::Compact);
    m_service->setScenario(scenario);
}

void TestHomeFlows::refusedProviderIsExplainedAndRetryReachesTheCatalogue() {
    // The provider refuses everything: the login, then the address read as an M3U list.
    m_provider.setOverride(HttpReply::withStatus(403));
    QTemporaryDir home;
    ProgramRun program(QStringLiteral(QUORVEL_BIN), home.path(),
                       ProgramRun::writeEnv(home.path(), m_service->baseUrl()));
    QVERIFY(program.started());
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("screen HomeScreen shown"), program.log().constData(),
                              40000);
    const QByteArray line = "home: load failed: \"The provider refused the user name or password "
                            "(403)\"";
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged(line), program.log().constData(), 20000);
    QVERIFY(!program.window().isEmpty());
    // On screen: the two buttons under the line, in the button colour, where the rows would be.
    const QString shots = qEnvironmentVariable("QUORVEL_PICTURE_DIR");
    QImage shot;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shot = testsupport::screenShot(), shot.pixel(kRetry) == kButton &&
                                               shot.pixel(kChangePlaylist) == kButton &&
                                               shot.pixel(kBetweenButtons) != kButton),
        "the failure line's buttons are not drawn", 60000);
    if (!shots.isEmpty())
        shot.save(shots + QStringLiteral("/home-load-failed.png"));

    // The provider is fixed. Without a window manager the window takes the keys once clicked
    // (on an empty spot); Retry, the first button, is reached with the arrow keys.
    m_provider.setOverride(std::nullopt);
    m_provider.setAction(QStringLiteral("get_vod_streams"), HttpReply::json(kMovies));
    program.click(640, 620);
    program.key(QStringLiteral("Down"));
    program.key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen SplashScreen shown"), 2, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(program.logged("catalogue loaded: movies 1"),
                              program.log().constData(), 40000);
    QTRY_COMPARE_WITH_TIMEOUT(program.count("screen HomeScreen shown"), 2, 40000);
    // No second failure line, and the movie list is cached in the playlist's box.
    QCOMPARE(program.count("home: load failed"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(testsupport::storedValue(QStringLiteral(BOX_TOOL_BIN),
                                                       program.boxDir() + "quorvel-1.box",
                                                       QStringLiteral("saved-movies")),
                              kMovies, 5000);
    // The home screen is drawn again, and below its top bar the line has given way.
    const QImage failed = shot;
    const QRect below(0, 80, 1280, 640);
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shot = testsupport::screenShot(),
         shot.pixel(kLogo) != kBackground && shot.copy(below) != failed.copy(below)),
        "the failure line is still drawn", 60000);
    if (!shots.isEmpty())
        shot.save(shots + QStringLiteral("/home-after-retry.png"));
    QVERIFY(program.running());
    QVERIFY2(!program.scriptErrors(), program.log().constData());
}

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    display.start(QSize(1280, 720));
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestHomeFlows test(display.isRunning() ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_flows.moc"
