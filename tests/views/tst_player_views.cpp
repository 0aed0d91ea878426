// The players' screen logic: the control bar's rules, the status watcher and the stream
// recovery as tables, track choices, the channel player and the player screen against
// media served on loopback (headless players).

#include "player/mpv_player.h"
#include "repositories/content/m3u_parser.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/track_languages.h"
#include "support/loopback_http_server.h"
#include "support/manual_clock.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"
#include "views/app/dialog_service.h"
#include "views/app/toast_service.h"
#include "views/player/channel_player_state.h"
#include "views/player/playback_status.h"
#include "views/player/player_control_bar_state.h"
#include "views/player/player_episod_list_state.h"
#include "views/player/player_rules.h"
#include "views/player/player_screen_state.h"
#include "views/player/set_subtitle_widget_state.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <mpv/client.h>
#include <simdjson.h>

using testsupport::LoopbackMediaServer;
// QTest::addColumn and QFETCH carry each row's value in a QVariant, so the StreamFacts struct and
// the FilmChoices pair must be known to the meta-type system before the _data functions below can
// use them as column types.
Q_DECLARE_METATYPE(StreamFacts)
Q_DECLARE_METATYPE(tracklang::FilmChoices)

namespace {

// Builds a model the way the catalogue does, from JSON text: simdjson parses into a DOM object and
// the model's own fromJson reads it. fromJson runs while the local parser is still alive, because
// a simdjson DOM object points into the parser's buffers. A fixture string that is not a JSON
// object stops the whole test process through qFatal, so a typo in a helper below shows up at once
// and never as a half-filled model.
template <class Model> std::shared_ptr<Model> record(const QByteArray &json) {
    simdjson::dom::parser parser;
    simdjson::dom::object map;
    // get() returns a simdjson error code, and any non-zero code is treated as failure. That
    // covers malformed text as well as valid JSON whose root is not an object.
    if (parser.parse(json.constData(), size_t(json.size())).get(map))
        qFatal("fixture is not a JSON object: %s", json.constData());
    return Model::fromJson(map);
}

// A catalogue film with the given id and category. Its title is "Movie <id>" and its extension
// mp4, which the skip tests read back as the control bar's title and as the ".mp4" ending of the
// provider address.
ContentPtr movie(const char *id, const char *category, double progress = 0) {
    auto made =
        record<ContentModel>(QByteArray("{\"id\":\"") + id + "\",\"category_id\":\"" + category +
                             "\",\"title\":\"Movie " + id + "\",\"extension\":\"mp4\"}");
    // The fixture JSON carries no progress field, so the saved fraction is set after parsing. For
    // example, movie("3", "a", 0.2) gives a film whose resume fraction is 0.2.
    made->progress = progress;
    return made;
}

// A series episode. series_id is always 77, which is why the tests expect progress to be recorded
// under "77:345" and a watched mark under "77-e2". Its container is mkv.
EpisodPtr episod(const char *id, const char *season, double progress = 0) {
    auto made = record<EpisodModel>(
        QByteArray("{\"id\":\"") + id + "\",\"series_id\":\"77\",\"title\":\"Episode " + id +
        "\",\"season\":\"" + season + "\",\"container_extension\":\"mkv\"}");
    // As with movie(), the progress fraction is not in the JSON and is set on the parsed model.
    made->progress = progress;
    return made;
}

// A guide entry whose id is always "1". Its title goes into the JSON base64-encoded, and its start
// and stop go in as decimal strings of epoch seconds. has_archive becomes 1 or 0, which the
// catch-up skip test uses to mark a programme that cannot be played.
ProgramPtr program(qint64 start, qint64 stop, bool archive = true, const char *title = "News") {
    return record<ProgramModel>(
        QByteArray("{\"id\":\"1\",\"title\":\"") + QByteArray(title).toBase64() +
        "\",\"start_timestamp\":\"" + QByteArray::number(start) + "\",\"stop_timestamp\":\"" +
        QByteArray::number(stop) +
        "\",\"description\":\"\",\"has_archive\":" + (archive ? "1" : "0") + "}");
}

// A channel with stream id 101 and container ts. The provider address test expects those values as
// ".../101.ts", and the watched mark expects "101". m3uUrl is the list address the channel plays
// when the app is in list mode.
ChannelPtr channel(const QString &m3uUrl) {
    return record<ChannelModel>(
        QByteArray("{\"stream_id\":\"101\",\"name\":\"One\",\"container_extension\":\"ts\","
                   "\"m3u_url\":\"") +
        m3uUrl.toUtf8() + "\"}");
}

// Options for a player that draws nothing. The three-second network timeout keeps loads that fail
// against the loopback servers short enough for the tests' waits.
MpvPlayerOptions headless() {
    MpvPlayerOptions options;
    options.headless = true;
    options.networkTimeoutSeconds = 3;
    return options;
}

// The aggregate's field order is id, title, language, selected, so the language parameter fills
// the third field. Every track built here starts unselected.
MpvTrack track(const QString &id, const QString &language = {}, const QString &title = {}) {
    return {id, title, language, false};
}

// Runs the recovery on a fake clock: "fire" runs the pause that waits.
struct RecoveryRig {
    // The recovery under test. Its pauses go through the schedule installed below instead of real
    // timers.
    StreamRecovery recovery;
    // Every pause the recovery asked for, in milliseconds and in order. Rows compare this list,
    // for example {1000, 2000, 4000}.
    QList<int> delays;
    // Only the most recent scheduled callback. A new request replaces an older one that was never
    // fired, and that replacement is how a late diagnosis or a user action can move the next try.
    std::function<void()> pending;
    // The count of reopenRequested signals. Live streams reopen this way, while on-demand items
    // resume instead.
    int reopens = 0;
    // The positions, in seconds, passed with resumeRequested. On-demand recovery reports here; for
    // example, a break at 40 s resumes at 40.
    QList<double> resumes;

    RecoveryRig() {
        // Nothing runs until a script says "fire", so a row controls exactly when each pause ends.
        // That makes the order of events with respect to pending pauses deterministic.
        recovery.setSchedule([this](int ms, std::function<void()> run) {
            delays << ms;
            pending = std::move(run);
        });
        // Lambdas connected without a context object stay connected for the life of the recovery,
        // which the rig owns, so they never outlive the captured this.
        QObject::connect(&recovery, &StreamRecovery::reopenRequested, [this] { ++reopens; });
        QObject::connect(&recovery, &StreamRecovery::resumeRequested,
                         [this](double at) { resumes << at; });
    }

    // Interprets a space-separated script, one recovery call per word. Words it does not know are
    // ignored, and "fire" with nothing pending does nothing.
    void run(const QString &script) {
        for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
            // "eof" is a natural end at 10 s with an unknown length (0). That lets it count as a
            // stream end, not as an on-demand early end.
            if (step == "eof")
                recovery.fileEnded(MpvPlayer::EndReason::Eof, 10, 0);
            else if (step == "err")
                recovery.fileEnded(MpvPlayer::EndReason::Error, 0, 0);
            else if (step == "err@40")
                recovery.fileEnded(MpvPlayer::EndReason::Error, 40, 100);
            else if (step.front().isDigit()) // an error status, "404"
                recovery.fileEnded(
                    MpvPlayer::EndReason::Error, 0, 0, false,
                    streamProblemOf(MPV_ERROR_LOADING_FAILED, step.toInt(), false, false));
            else if (step.startsWith("late")) // the status learnt after the end, "late404"
                recovery.diagnosed(
                    streamProblemOf(MPV_ERROR_LOADING_FAILED, step.mid(4).toInt(), false, false));
            else if (step == "stop")
                recovery.fileEnded(MpvPlayer::EndReason::Stopped, 0, 0);
            else if (step == "stall")
                recovery.stalled();
            else if (step == "play")
                recovery.playingStarted();
            else if (step == "user")
                recovery.userActed();
            else if (step == "reset")
                recovery.reset();
            else if (step == "fire" && pending)
                std::exchange(pending, {})();
            else if (step.startsWith("end@") || step.startsWith("short@"))
                // On demand: "end@40/100" at 40 s of a stated 100 s; "short@40/40" the same
                // short of the size the server announced.
                recovery.fileEnded(MpvPlayer::EndReason::Eof,
                                   step.section('@', 1).section('/', 0, 0).toDouble(),
                                   step.section('/', 1).toDouble(), step.startsWith("short@"));
        }
    }
};

} // namespace

// QtTest runs the private slots in declaration order. Each slot with a _data partner runs once per
// row added there, and the groups follow the file: pure rules, the control bar, the channel
// player, the player screen.
class TestPlayerViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QtTest calls this before every test function, so each test starts from the same
    // configuration whatever the previous one changed.
    void init();
    void cleanupTestCase();

    void seekSteps_data();
    void seekSteps();
    void volumeSteps_data();
    void volumeSteps();
    void windowRules();
    void resumePoint_data();
    void resumePoint();
    void continueBounds_data();
    void continueBounds();
    void statusWatcher_data();
    void statusWatcher();
    void streamProblems_data();
    void streamProblems();
    void recoveryPolicy_data();
    void recoveryPolicy();
    void sourceFailover();
    void failoverStopsWhenTheChannelChanges();
    void droppedStreamReconnectsVisibly();
    void liveChannelFailsOverToAWorkingSource();
    void sourceDialogPicksASource();
    void liveBadgeAcrossMidnight_data();
    void liveBadgeAcrossMidnight();
    void programmePairs();
    void trackChoices_data();
    void trackChoices();
    void trackDialogSizes();
    void streamFactsText_data();
    void streamFactsText();
    void trackLanguagePreferences_data();
    void trackLanguagePreferences();
    void filmChoiceLoadOptions_data();
    void filmChoiceLoadOptions();
    void filmChoicesStored();

    void controlBarKeys_data();
    void controlBarKeys();
    void escapePerKind_data();
    void escapePerKind();
    void factsKeysToggleTheRow_data();
    void factsKeysToggleTheRow();
    void barsHideAndNarrow();
    void pictureMode();
    void trackDialogs();
    void subtitleDialogChoice();
    void subtitleDialogOpeningScroll_data();
    void subtitleDialogOpeningScroll();
    void titleBarFollowsEveryWindowStateChange();
    void fullScreenLiftsTheFixedSize();
    void watchedOnFirstAppearance_data();
    void watchedOnFirstAppearance();

    void channelAddresses_data();
    void channelAddresses();
    void m3uCatchupAddress();
    void m3uStreamOptionsReachTheServer();
    void channelNoReopenWhilePlaying();
    void channelPlayerOwnership();
    void programmeSkip_data();
    void programmeSkip();
    void liveStreamHealsThenGivesUp();

    void resumeQuestion();
    void leavingRecordsProgress();
    void movieSkipWithinCategory_data();
    void movieSkipWithinCategory();
    void episodSkipWithinSeason_data();
    void episodSkipWithinSeason();
    void episodStripKeys_data();
    void episodStripKeys();
    void m3uItemOpensItsOwnAddress();
    void failingMovieAsksItsServerSparingly_data();
    void failingMovieAsksItsServerSparingly();
    void movieEndingEarlyReopensOnce_data();
    void movieEndingEarlyReopensOnce();
    void movieEndingCompleteStays();
    void preferredLanguagesReachNewPlayers_data();
    void preferredLanguagesReachNewPlayers();
    void filmTrackChoiceIsRemembered();

private:
    // Holds the generated media and the local data directory. All of it is removed when the test
    // object goes.
    QTemporaryDir m_dir;
    // Serves m_dir over loopback. The tests' addresses come from its url(), and some of them read
    // its request log.
    std::unique_ptr<LoopbackMediaServer> m_server;
};

void TestPlayerViews::initTestCase() {
    // Registers ContentsType so that signal spies can hand it back through
    // QVariant::value<ContentsType>() in the watched and progress checks.
    qRegisterMetaType<ContentsType>();
    QVERIFY(m_dir.isValid());
    AppConfig::instance().reset();
    // The data path points into the temporary directory before the services start. That way the
    // storage the tests write is discarded with it.
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));

    // Four fixtures: a 20 s transport stream, a 6 s and a 30 s Matroska file with several audio
    // and subtitle tracks, and a 30 s transport stream. The server starts only after they exist,
    // so no request can arrive for a file that is still being written.
    QString error;
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("long.ts"), 20, &error), qPrintable(error));
    QVERIFY2(testsupport::makeMkvWithTracks(m_dir.filePath("tracks.mkv"), 6, &error),
             qPrintable(error));
    QVERIFY2(testsupport::makeMkvWithTracks(m_dir.filePath("movie.mkv"), 30, &error),
             qPrintable(error));
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("movie.ts"), 30, &error), qPrintable(error));
    m_server = std::make_unique<LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
}

void TestPlayerViews::init() {
    AppConfig &config = AppConfig::instance();
    config.isM3u = true;
    config.providerHost = "http://provider.test";
    config.providerUsername = "user";
    config.providerPassword = "pass";
    config.streamFormat = "ts";
}

void TestPlayerViews::cleanupTestCase() {
    // The media server is released before the services are cleared, matching the reverse of the
    // order in which initTestCase made them.
    m_server.reset();
    ServiceRegistry::instance().clear();
}

// --- rules --------------------------------------------------------------------------------

void TestPlayerViews::seekSteps_data() {
    // Forward rows use seekForwardTarget with the length; backward rows use seekPreviewTarget with
    // the position alone.
    QTest::addColumn<bool>("forward");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("expected"); // -1: no seek

    // Backward steps are 30 s and stop at the start: 45 gives 15, while 30 and 20 both give 0.
    QTest::newRow("back at 20 s: start") << false << 20.0 << 100.0 << 0.0;
    QTest::newRow("back at 45 s: 15 s") << false << 45.0 << 100.0 << 15.0;
    QTest::newRow("back at 30 s: start") << false << 30.0 << 100.0 << 0.0;
    // Forward steps are 30 s and stop at the length: 69 of 100 gives 99, while 70 and 80 both give
    // 100. With an unknown length (0) there is no forward target at all.
    QTest::newRow("forward, 20 s left: end") << true << 80.0 << 100.0 << 100.0;
    QTest::newRow("forward, 31 s left: +30") << true << 69.0 << 100.0 << 99.0;
    QTest::newRow("forward, 30 s left: +30") << true << 70.0 << 100.0 << 100.0;
    QTest::newRow("forward, length unknown: none") << true << 50.0 << 0.0 << -1.0;
}

void TestPlayerViews::seekSteps() {
    QFETCH(bool, forward);
    QFETCH(double, position);
    QFETCH(double, duration);
    QFETCH(double, expected);
    if (!forward) {
        QCOMPARE(playback::seekPreviewTarget(position), expected);
        return;
    }
    // The forward target is optional, and value_or(-1) turns "no seek" into the column's -1
    // marker.
    QCOMPARE(playback::seekForwardTarget(position, duration).value_or(-1), expected);
}

void TestPlayerViews::volumeSteps_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("expected"); // -1: no step

    // Volume moves in steps of 10 within 0..200. At a bound there is no step, and near a bound the
    // step is clamped: 195 goes up to 200 and 5 goes down to 0.
    QTest::newRow("up at 200: none") << "up" << 200.0 << -1.0;
    QTest::newRow("down at 0: none") << "down" << 0.0 << -1.0;
    QTest::newRow("up at 100") << "up" << 100.0 << 110.0;
    QTest::newRow("down at 100") << "down" << 100.0 << 90.0;
    QTest::newRow("up at 195 stays in range") << "up" << 195.0 << 200.0;
    QTest::newRow("down at 5 stays in range") << "down" << 5.0 << 0.0;
    // The slider maps a fraction onto 0..200 and clamps it, so 0.5 gives 100 and 1.3 gives 200.
    QTest::newRow("slider middle") << "slider" << 0.5 << 100.0;
    QTest::newRow("slider top") << "slider" << 1.0 << 200.0;
    QTest::newRow("slider bottom") << "slider" << 0.0 << 0.0;
    QTest::newRow("slider past top") << "slider" << 1.3 << 200.0;
}

void TestPlayerViews::volumeSteps() {
    QFETCH(QString, step);
    QFETCH(double, volume);
    QFETCH(double, expected);
    if (step == "slider")
        QCOMPARE(playback::sliderVolume(volume), expected);
    else if (step == "up")
        QCOMPARE(playback::volumeUpTarget(volume).value_or(-1), expected);
    else
        QCOMPARE(playback::volumeDownTarget(volume).value_or(-1), expected);
}

void TestPlayerViews::windowRules() {
    // A window counts as narrow below half the screen's width: 639 of 1280 is narrow, 640 is not.
    // The 300-wide mini window on a 1920 screen is narrow too.
    QVERIFY(playback::isNarrow(639, 1280));
    QVERIFY(!playback::isNarrow(640, 1280));
    QVERIFY(playback::isNarrow(300, 1920)); // the mini window
    const QRect screen(0, 0, 1920, 1040);
    // The mini window is 300×300 in the bottom-right corner of the area it is given: 1920−300 =
    // 1620 and 1040−300 = 740.
    QCOMPARE(playback::pictureModeGeometry(screen), QRect(1620, 740, 300, 300));
    // The normal window is 1280×720, centred: (1920−1280)/2 = 320 and (1040−720)/2 = 160.
    QCOMPARE(playback::normalWindowGeometry(screen), QRect(320, 160, 1280, 720));
    const QRect second(1920, 0, 1280, 1024);
    // On a second screen starting at x = 1920, the mini window still sits in that screen's corner.
    // The geometry is therefore taken relative to the given rectangle, not to the origin.
    QCOMPARE(playback::pictureModeGeometry(second).bottomRight(), second.bottomRight());
}

void TestPlayerViews::resumePoint_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("progress");
    QTest::addColumn<qint64>("point");
    QTest::addColumn<QString>("text");

    // The resume point is the length times the fraction in whole seconds, for example 3600 × 0.5 =
    // 1800 shown as "30:00". Hours appear only from one hour up: 5400 is "01:30:00".
    QTest::newRow("half of an hour") << 3600.0 << 0.5 << qint64(1800) << "30:00";
    QTest::newRow("12:30") << 1500.0 << 0.5 << qint64(750) << "12:30";
    QTest::newRow("hours shown from one hour") << 10800.0 << 0.5 << qint64(5400) << "01:30:00";
    // 3600.9 × 0.3333 would be 1200.18, yet the expected point is 1199, which is 3600 × 0.3333 =
    // 1199.88 cut down. The length's fraction is therefore dropped before multiplying.
    QTest::newRow("fractions of seconds cut") << 3600.9 << 0.3333 << qint64(1199) << "19:59";
    QTest::newRow("zero duration") << 0.0 << 0.4 << qint64(0) << "00:00";
}

void TestPlayerViews::resumePoint() {
    QFETCH(double, duration);
    QFETCH(double, progress);
    QFETCH(qint64, point);
    QFETCH(QString, text);
    QCOMPARE(playback::resumePoint(duration, progress), point);
    QCOMPARE(playback::resumePointText(point), text);
}

void TestPlayerViews::continueBounds_data() {
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("expected"); // -1: nothing recorded

    // Progress is recorded only strictly above 0.05 and below 0.99, so 5 of 100 and 99 of 100 both
    // record nothing.
    QTest::newRow("3 of 100") << 3.0 << 100.0 << -1.0;
    QTest::newRow("5 of 100 is not above 0.05") << 5.0 << 100.0 << -1.0;
    QTest::newRow("6 of 100") << 6.0 << 100.0 << 0.06;
    QTest::newRow("50 of 100") << 50.0 << 100.0 << 0.5;
    // Both values are cut to whole seconds first: 50.9 of 100.7 becomes 50 of 100, which is 0.5. A
    // length under one second becomes 0 and records nothing.
    QTest::newRow("whole seconds only") << 50.9 << 100.7 << 0.5;
    QTest::newRow("99 of 100") << 99.0 << 100.0 << -1.0;
    QTest::newRow("zero duration") << 50.0 << 0.0 << -1.0;
    QTest::newRow("under a second of duration") << 0.5 << 0.9 << -1.0;
}

void TestPlayerViews::continueBounds() {
    QFETCH(double, position);
    QFETCH(double, duration);
    QFETCH(double, expected);
    QCOMPARE(playback::continueFraction(position, duration).value_or(-1), expected);
    // With a list of three, index 2 has no next, index 0 has no previous, and index 3 lies outside
    // the list. All three give -1.
    QCOMPARE(playback::neighbourIndex(3, 2, true), -1);
    QCOMPARE(playback::neighbourIndex(3, 0, false), -1);
    QCOMPARE(playback::neighbourIndex(3, 3, false), -1); // not in the list
}

void TestPlayerViews::statusWatcher_data() {
    // Each character is one event; any character other than 'B' or 'b' counts as playing started.
    QTest::addColumn<QString>("events"); // B buffering on, b off, P playing
    QTest::addColumn<bool>("onScreen");
    QTest::addColumn<int>("status");

    const int none = int(PlayerStatus::none);
    const int buffering = int(PlayerStatus::buffering);
    const int playing = int(PlayerStatus::playing);
    QTest::newRow("buffering") << "B" << true << buffering;
    QTest::newRow("buffering ends") << "Bb" << true << playing;
    QTest::newRow("playing") << "BP" << true << playing;
    // Events that arrive while the player is off screen leave the status at none, even buffering.
    QTest::newRow("off screen: no change") << "B" << false << none;
}

void TestPlayerViews::statusWatcher() {
    QFETCH(QString, events);
    QFETCH(bool, onScreen);
    QFETCH(int, status);
    StatusWatcher watcher;
    for (QChar c : events) {
        using E = StatusWatcher::Event;
        // The nested conditional maps the row's characters to events in the order they were
        // written, so "Bb" is start then end of buffering, which leaves the status at playing.
        watcher.apply(c == 'B'   ? E::BufferingStarted
                      : c == 'b' ? E::BufferingEnded
                                 : E::PlayingStarted,
                      onScreen);
    }
    QCOMPARE(int(watcher.status), status);
}

void TestPlayerViews::streamProblems_data() {
    QTest::addColumn<int>("engineError");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("connectFailed");
    QTest::addColumn<bool>("endOfFile");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("permanent");

    const int loading = MPV_ERROR_LOADING_FAILED;
    // 404 and 410 read as not found, and 401 and 403 as refused. All four count as permanent,
    // which is what sends the recovery straight to its slow round.
    QTest::newRow("404") << loading << 404 << false << false << "Not found (HTTP 404)" << true;
    QTest::newRow("410") << loading << 410 << false << false << "Not found (HTTP 410)" << true;
    QTest::newRow("403") << loading << 403 << false << false << "Refused by the server (HTTP 403)"
                         << true;
    QTest::newRow("401") << loading << 401 << false << false << "Refused by the server (HTTP 401)"
                         << true;
    // 408 and 429 are worded as server errors and are not permanent, so they get the quick round
    // like any 5xx status.
    QTest::newRow("408 is worth another try")
        << loading << 408 << false << false << "Server error (HTTP 408)" << false;
    QTest::newRow("429 is worth another try")
        << loading << 429 << false << false << "Server error (HTTP 429)" << false;
    QTest::newRow("503") << loading << 503 << false << false << "Server error (HTTP 503)" << false;
    // With no status, a failed connection says it could not connect. With nothing known at all,
    // the generic "cannot be played" text is used.
    QTest::newRow("refused connection")
        << loading << 0 << true << false << "Cannot connect to the server" << false;
    QTest::newRow("nothing known")
        << loading << 0 << false << false << "The stream cannot be played" << false;
    QTest::newRow("not media") << int(MPV_ERROR_UNKNOWN_FORMAT) << 0 << false << false
                               << "The server sent no playable stream" << false;
    QTest::newRow("live end") << 0 << 0 << false << true << "The stream stopped" << false;
}

void TestPlayerViews::streamProblems() {
    QFETCH(int, engineError);
    QFETCH(int, httpStatus);
    QFETCH(bool, connectFailed);
    QFETCH(bool, endOfFile);
    QFETCH(QString, text);
    QFETCH(bool, permanent);
    const StreamProblem problem =
        streamProblemOf(engineError, httpStatus, connectFailed, endOfFile);
    QCOMPARE(streamProblemText(problem), text);
    QCOMPARE(isPermanent(problem), permanent);
    // A problem built directly with the no-data kind shows its third value as seconds. A default
    // problem has no text at all, which is what lets the text stand for "no problem" elsewhere.
    QCOMPARE(streamProblemText({StreamFault::noData, 0, 10}), QString("No data for 10 s"));
    QCOMPARE(streamProblemText({}), QString());
}

void TestPlayerViews::recoveryPolicy_data() {
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<int>("reopens");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QList<double>>("resumes");

    using L = QList<int>;
    using R = QList<double>;
    // kSlowRetryMs is the slow round's pause; the row names give it as 30 s.
    const int slow = StreamRecovery::kSlowRetryMs;
    // Live rows count reopens. Scripts end with "fire" when the pause should run and without it
    // when a pause is still pending, which the active column then shows.
    QTest::newRow("live end, reopen plays")
        << true << "eof fire play" << L{1000} << 1 << false << R{};
    QTest::newRow("live end waits before reopening")
        << true << "eof" << L{1000} << 0 << true << R{};
    QTest::newRow("stall counts as an end")
        << true << "stall fire play" << L{1000} << 1 << false << R{};
    // Pauses double through the quick round, 1, 2, 4 and 8 s, then repeat at the slow pause. A
    // stall counts like an end. The twelve words give seven pauses and six reopens, one for each
    // fire.
    QTest::newRow("growing pauses, then every 30 s")
        << true << "eof fire err fire err fire stall fire eof fire err fire err"
        << L{1000, 2000, 4000, 8000, slow, slow, slow} << 6 << true << R{};
    QTest::newRow("a failed open is retried too")
        << true << "err fire err" << L{1000, 2000} << 1 << true << R{};
    // A client error skips the doubling entirely: each 404 waits the slow pause.
    QTest::newRow("a client error skips the quick round")
        << true << "404 fire 404 fire" << L{slow, slow} << 2 << true << R{};
    QTest::newRow("408 and 429 take the quick round")
        << true << "408 fire 429" << L{1000, 2000} << 1 << true << R{};
    // The first error schedules 1 s. The late 404 replaces that pending pause with the slow one,
    // so the first fire runs the slow callback and reopens, and the second fire finds nothing
    // pending.
    QTest::newRow("a client error learnt late moves the next try to 30 s")
        << true << "err late404 fire fire" << L{1000, slow} << 1 << true << R{};
    QTest::newRow("a late server error keeps the quick round")
        << true << "err late503 fire" << L{1000} << 1 << true << R{};
    // A user action during a slow pause replaces it with a 1 s one. The next 404 then returns to
    // the slow pause.
    QTest::newRow("the user acts in the slow round: tried again soon")
        << true << "404 user fire 404" << L{slow, 1000, slow} << 1 << true << R{};
    QTest::newRow("the user acts in the quick round: nothing changes")
        << true << "err user fire" << L{1000} << 1 << true << R{};
    // After the first end, further reports of the same broken load (errors, a stall) schedule
    // nothing more: one pause and one reopen.
    QTest::newRow("late reports of the broken load count once")
        << true << "eof err err stall fire" << L{1000} << 1 << true << R{};
    QTest::newRow("a replaced file is no end") << true << "stop" << L{} << 0 << false << R{};
    // The stored callback still runs on fire, but it asks for no reopen. The recovery therefore
    // ignores a pause that playback or a reset has overtaken.
    QTest::newRow("recovered by itself while waiting")
        << true << "stall play fire" << L{1000} << 0 << false << R{};
    QTest::newRow("another address cancels the pause")
        << true << "eof reset fire" << L{1000} << 0 << false << R{};
    // Playing resets the doubling, so the end after it waits 1 s again instead of 4 s.
    QTest::newRow("success starts the pauses again")
        << true << "eof fire err fire play eof" << L{1000, 2000, 1000} << 2 << true << R{};
    // On demand, an early end resumes once at its position. A second early end is taken as the
    // end.
    QTest::newRow("on demand: early end reopens once at the position")
        << false << "end@40/100 end@41/100" << L{} << 0 << false << R{40};
    QTest::newRow("on demand: the end near the length is the end")
        << false << "end@95/100" << L{} << 0 << false << R{};
    // With an unknown length an ordinary end cannot be called early. A load that stopped short of
    // its announced size counts as early even with the length unknown or equal to the position.
    QTest::newRow("on demand: unknown length is no early end")
        << false << "end@40/0" << L{} << 0 << false << R{};
    QTest::newRow("on demand: short of its size, the length learnt at the end")
        << false << "short@40/40" << L{} << 0 << false << R{40};
    QTest::newRow("on demand: short of its size, length unknown")
        << false << "short@40/0 short@41/0" << L{} << 0 << false << R{40};
    // On-demand retries resume rather than reopen: at 0 when the load never started, and at the
    // break's position, 40, when it broke while playing.
    QTest::newRow("on demand: a failed open is retried from the start")
        << false << "err fire err fire" << L{1000, 2000} << 0 << true << R{0, 0};
    QTest::newRow("on demand: a break is retried where it stood")
        << false << "err@40 fire err fire" << L{1000, 2000} << 0 << true << R{40, 40};
    QTest::newRow("on demand: a client error, every 30 s")
        << false << "404 fire 404" << L{slow, slow} << 0 << true << R{0};
    // For a live stream, a short load is simply an end and follows the quick round.
    QTest::newRow("live: short of its size reopens as an end")
        << true << "short@40/0 fire" << L{1000} << 1 << true << R{};
    // On demand the recovery leaves stalls alone; the status watcher handles them.
    QTest::newRow("on demand: stalls are the watcher's")
        << false << "stall" << L{} << 0 << false << R{};
}

void TestPlayerViews::recoveryPolicy() {
    QFETCH(bool, live);
    QFETCH(QString, script);
    QFETCH(QList<int>, delays);
    QFETCH(int, reopens);
    QFETCH(bool, active);
    QFETCH(QList<double>, resumes);
    // A new rig for each row, so no pending callback or counter carries from one row to the next.
    // setLive must come before the script, because the rules differ between live and on demand.
    RecoveryRig rig;
    rig.recovery.setLive(live);
    rig.run(script);
    QCOMPARE(rig.delays, delays);
    QCOMPARE(rig.reopens, reopens);
    QCOMPARE(rig.recovery.isActive(), active);
    QCOMPARE(rig.resumes, resumes);
}

namespace {

// A live channel's recovery on a manual clock; a source change resets it as the player's new
// address does.
struct FailoverRig {
    // Manual time: schedule() records callbacks, now() reads the clock, and runNext advances the
    // clock to the next due callback up to a limit. The tests read that from the opening times
    // they expect, such as 2000.
    testsupport::ManualClock clock;
    StreamRecovery recovery;
    // The time on the manual clock and the source index of each open the recovery asked for.
    QList<QPair<qint64, int>> opened; // (time, source)
    // For each open, whether the recovery chose it itself (true) or it came from the user's pick
    // (false).
    QList<bool> automatic;

    explicit FailoverRig(const QStringList &sources) {
        recovery.setSchedule(clock.schedule());
        // The recovery measures the 2 s spacing between source moves on this clock, so the times
        // in opened are exact.
        recovery.setClock([this] { return clock.now(); });
        recovery.setLive(true);
        recovery.setSources(sources);
        QObject::connect(&recovery, &StreamRecovery::sourceRequested,
                         [this](int index, bool isAutomatic) {
                             opened << qMakePair(clock.now(), index);
                             automatic << isAutomatic;
                             // A player opening a new address resets its recovery. The rig does
                             // the same so that the next failure counts against the new source.
                             recovery.reset();
                         });
    }
    void fail(int status = 0) {
        // Status 0 marks a refused connection (the connect flag is set). Any other status is an
        // HTTP answer, for example 404.
        recovery.fileEnded(MpvPlayer::EndReason::Error, 0, 0, false,
                           streamProblemOf(MPV_ERROR_LOADING_FAILED, status, status == 0, false));
    }
    void runDue() {
        // Runs every callback due at the current time without moving the clock forward.
        while (clock.runNext(clock.now())) {
        }
    }
    void runUntil(qint64 limit) {
        // Runs callbacks in order up to the limit, moving the clock to each one's time.
        while (clock.runNext(limit)) {
        }
    }
};

} // namespace

void TestPlayerViews::sourceFailover() {
    // Failed sources are remembered for the whole session, so the memory is cleared here.
    // Otherwise an earlier test's failures would decide which source opens first.
    StreamRecovery::forgetFailedSources();
    using Opens = QList<QPair<qint64, int>>;
    FailoverRig rig({"http://a/1", "http://b/1", "http://c/1"});
    QCOMPARE(rig.recovery.source(), 0);

    // A refused first source gives way at once, without the no-signal picture.
    rig.fail();
    // The first failure moves straight to the next source, and the recovery does not become
    // active, so no no-signal picture is shown.
    QVERIFY(!rig.recovery.isActive());
    rig.runDue();
    QCOMPARE(rig.opened, (Opens{{0, 1}}));
    // The next move waits until 2 s have passed since the last one.
    rig.fail(404);
    rig.runDue();
    QCOMPARE(rig.opened.size(), 1);
    rig.runUntil(2000);
    QCOMPARE(rig.opened, (Opens{{0, 1}, {2000, 2}}));
    // Every source failed: the no-signal picture with the last reason, a round every 30 s.
    rig.recovery.stalled();
    QVERIFY(rig.recovery.isActive());
    QCOMPARE(rig.recovery.problem().fault, StreamFault::noData);
    QVERIFY(!rig.recovery.isReconnecting());
    rig.runUntil(2000 + StreamRecovery::kSlowRetryMs - 1);
    QCOMPARE(rig.opened.size(), 2);
    // The next round opens at 2000 + 30000 = 32000. It starts with source 0, whose failure at time
    // 0 is the oldest.
    rig.runUntil(2000 + StreamRecovery::kSlowRetryMs);
    // The new round starts with the source that failed longest ago; the picture stays while
    // it opens.
    QCOMPARE(rig.opened.last(), qMakePair(qint64(32000), 0));
    QVERIFY(rig.recovery.isActive());
    rig.fail();
    // A failure at 32000 makes the next move wait until 34000, which opens source 1.
    rig.runUntil(34000);
    QCOMPARE(rig.opened.last(), qMakePair(qint64(34000), 1));
    // The second source plays: the problem is gone, and it is good again for the session.
    rig.recovery.playingStarted();
    QVERIFY(!rig.recovery.isActive());
    QCOMPARE(rig.automatic, (QList<bool>{true, true, true, true}));
    // At most one move per 2 s, one stream at a time (every open follows a failure).
    for (qsizetype i = 1; i < rig.opened.size(); ++i)
        QVERIFY(rig.opened[i].first - rig.opened[i - 1].first >= StreamRecovery::kSourceSwitchMs);

    // The session remembers: another view of the same channel starts with the source that
    // played, and a failure there goes to the one that failed longest ago.
    FailoverRig again({"http://a/1", "http://b/1", "http://c/1"});
    QCOMPARE(again.recovery.source(), 1);
    again.fail();
    again.runDue();
    QCOMPARE(again.opened, (Opens{{0, 2}}));
    // The user's pick opens at once and clears the problem.
    again.recovery.chooseSource(0);
    QCOMPARE(again.opened.last(), qMakePair(qint64(0), 0));
    QCOMPARE(again.automatic.last(), false);
    QVERIFY(!again.recovery.isActive());
}

void TestPlayerViews::failoverStopsWhenTheChannelChanges() {
    StreamRecovery::forgetFailedSources();
    FailoverRig rig({"http://a/1", "http://b/1"});
    rig.fail();
    rig.runDue();
    // The second failure schedules a move 2 s later. The new source list and the reset that follow
    // must cancel it, so a minute later only the first move has happened.
    rig.fail(); // the next move waits 2 s
    rig.recovery.setSources({"http://other/1"});
    rig.recovery.reset();
    rig.runUntil(60000);
    QCOMPARE(rig.opened.size(), 1);
    QVERIFY(!rig.recovery.isActive());
    // A channel of one source keeps the quick round on the same address.
    RecoveryRig single;
    single.recovery.setLive(true);
    single.recovery.setSources({"http://other/1"});
    single.run("err fire err");
    QCOMPARE(single.delays, (QList<int>{1000, 2000}));
    QCOMPARE(single.reopens, 1);
}

void TestPlayerViews::droppedStreamReconnectsVisibly() {
    // A live stream that played and dropped keeps its last frame with a "Reconnecting" line
    // through the quick round; one that never played, or a client error, says why at once.
    RecoveryRig rig;
    rig.recovery.setLive(true);
    // A stream that had played and then ended stays active and reconnecting. No reopen has been
    // made yet, so attempts is 0.
    rig.run("play eof");
    QVERIFY(rig.recovery.isActive());
    QVERIFY(rig.recovery.isReconnecting());
    QCOMPARE(rig.recovery.attempts(), 0);
    rig.run("fire err fire err fire err");
    QVERIFY(rig.recovery.isReconnecting());
    QCOMPARE(rig.recovery.attempts(), 3);
    rig.run("fire err");
    // The quick round has four reopens, at 1, 2, 4 and 8 s. When the fourth also fails, the line
    // gives way to the no-signal picture.
    QVERIFY(!rig.recovery.isReconnecting()); // the quick round is used up
    rig.run("fire play");
    QVERIFY(!rig.recovery.isActive());

    RecoveryRig never;
    never.recovery.setLive(true);
    // A stream that never played, or one refused with a client error, is not shown as
    // reconnecting. The reason appears at once.
    never.run("err");
    QVERIFY(never.recovery.isActive());
    QVERIFY(!never.recovery.isReconnecting());
    RecoveryRig refused;
    refused.recovery.setLive(true);
    refused.run("play 403");
    QVERIFY(!refused.recovery.isReconnecting());

    // The control bar shows the line rather than the no-signal picture.
    PlayerControlBarState bar;
    bar.setKind(ContentsType::channel);
    bar.recovery().playingStarted();
    bar.recovery().fileEnded(MpvPlayer::EndReason::Eof, 10, 0);
    QVERIFY(!bar.showNoSignal());
    // The line numbers the reopen that is about to happen, so with no attempt made yet it reads
    // (1).
    QCOMPARE(bar.reconnectText(), QStringLiteral("Reconnecting\u2026 (1)"));
}

void TestPlayerViews::liveChannelFailsOverToAWorkingSource() {
    // Three sources: the first answers 404, the second sends three seconds of its stream and
    // then nothing; the third plays.
    StreamRecovery::forgetFailedSources();
    // size × 3 / 20 is the byte count of the first three of the file's twenty seconds, which is
    // how much the freezing source sends.
    const qint64 size = QFileInfo(m_dir.filePath("long.ts")).size(); // 20 s
    const QString missing = "/live/missing.ts";
    const QString freezing = QStringLiteral("/live/long.ts?freeze=%1").arg(size * 3 / 20);
    // The query only makes the third address differ from the second, so the request log can tell
    // the two apart.
    const QString working = "/live/long.ts?source=3";
    ChannelPtr first = channel(m_server->url(missing));
    first->otherSources = {channel(m_server->url(freezing)), channel(m_server->url(working))};
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    QSignalSpy toasts(ToastService::instance(), &ToastService::toastRequested);
    state.setChannel(first);
    // Only requests made after this point belong to this test; the log also holds earlier tests'
    // requests.
    const int before = int(m_server->requestLog().size());
    state.rebuild();
    MpvPlayer *player = state.player();
    QTRY_COMPARE_WITH_TIMEOUT(player->currentUrl(), m_server->url(working), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    QVERIFY(!state.controlBar()->showNoSignal());
    QCOMPARE(state.controlBar()->sourceText(), QStringLiteral("Source 3/3"));
    const QStringList log = m_server->requestLog().mid(before);
    QStringList order;
    // The engine may ask for the same target more than once in a row, so repeated entries are
    // collapsed before the order is compared.
    for (const QString &target : log)
        if (order.isEmpty() || order.last() != target)
            order << target;
    QCOMPARE(order, (QStringList{missing, freezing, working}));
    QStringList shown;
    for (const QList<QVariant> &toast : toasts)
        shown << toast[0].toString();
    // Each automatic move to another source raises a toast naming it, for example "Source 2 of 3".
    QCOMPARE(shown, (QStringList{"Source 2 of 3", "Source 3 of 3"}));
}

void TestPlayerViews::sourceDialogPicksASource() {
    StreamRecovery::forgetFailedSources();
    PlayerControlBarState bar;
    bar.setKind(ContentsType::channel);
    // One source: no button, and S is not the bar's.
    bar.setSources({"http://a/1"});
    // With one source the bar shows no source text, and S is not consumed, so it passes on to
    // whatever handles keys next.
    QVERIFY(bar.sourceText().isEmpty());
    QVERIFY(!bar.handleKeyboard(Qt::Key_S, false));

    bar.setSources({"http://a/1", "http://b/1", "http://c/1"});
    QCOMPARE(bar.sourceText(), QStringLiteral("Source 1/3"));
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);
    QSignalSpy requested(&bar, &PlayerControlBarState::sourceRequested);
    QVERIFY(bar.handleKeyboard(Qt::Key_S, false));
    QCOMPARE(alerts.count(), 1);
    // The alert's third argument is the property map the dialog QML receives. The lines below fill
    // a dialog state from it the way that QML would.
    const QVariantMap props = alerts[0][2].toMap();
    QCOMPARE(props["rows"].toStringList(), (QStringList{"Source 1", "Source 2", "Source 3"}));
    QCOMPARE(props["current"].toInt(), 0);
    // The dialog's OK goes to the bar's source, not to a track.
    SetSubtitleWidgetState dialog;
    dialog.setDialogId(props["dialogId"].toInt());
    dialog.setRows(props["rows"].toStringList());
    dialog.setProperty("source", props["source"]);
    dialog.setChooser(props["chooser"].value<QObject *>());
    dialog.setCurrent(props["current"].toInt());
    // Tapping the third row and accepting sends sourceRequested with index 2 and false. The
    // chooser is the bar, so the answer goes to its source and not to a track, and the bar's text
    // moves to "Source 3/3".
    dialog.tap(2);
    dialog.accept();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested[0][0].toInt(), 2);
    QCOMPARE(requested[0][1].toBool(), false);
    QCOMPARE(bar.sourceText(), QStringLiteral("Source 3/3"));
}

void TestPlayerViews::liveBadgeAcrossMidnight_data() {
    // When startYesterday is set, the start falls on the day before the 00:30 "now". That covers a
    // programme running across midnight.
    QTest::addColumn<QTime>("start"); // today, or yesterday when `startYesterday`
    QTest::addColumn<bool>("startYesterday");
    QTest::addColumn<QTime>("stop");
    QTest::addColumn<bool>("onAir");
    QTest::addColumn<bool>("badge");

    // Now is 00:30 local time.
    QTest::newRow("from yesterday 23:00: on air, no badge")
        << QTime(23, 0) << true << QTime(1, 0) << true << false;
    QTest::newRow("from 00:10 today: badge")
        << QTime(0, 10) << false << QTime(1, 0) << true << true;
    QTest::newRow("starts at 00:30 exactly: not yet")
        << QTime(0, 30) << false << QTime(1, 0) << false << false;
    QTest::newRow("ended at 00:30") << QTime(0, 0) << false << QTime(0, 30) << false << false;
}

void TestPlayerViews::liveBadgeAcrossMidnight() {
    QFETCH(QTime, start);
    QFETCH(bool, startYesterday);
    QFETCH(QTime, stop);
    QFETCH(bool, onAir);
    QFETCH(bool, badge);
    // A fixed local zone, so the midnight the badge depends on is local midnight whatever zone the
    // machine running the test uses.
    testsupport::useLocalZone("QRV+3");
    const QDate today(2024, 5, 2);
    const QDateTime now(today, QTime(0, 30), Qt::LocalTime);
    const QDateTime from(startYesterday ? today.addDays(-1) : today, start, Qt::LocalTime);
    const QDateTime to(today, stop, Qt::LocalTime);
    const ProgramPtr p = program(from.toSecsSinceEpoch(), to.toSecsSinceEpoch());
    QCOMPARE(p->isOnAirAt(now.toSecsSinceEpoch()), onAir);
    QCOMPARE(playback::hasLiveBadge(*p, now), badge);
}

void TestPlayerViews::programmePairs() {
    const std::vector<ProgramPtr> guide{program(100, 200), program(200, 300), program(300, 400)};
    // The current programme is the one whose span holds the time: 250 lies in 200..300, and the
    // one after it follows.
    auto pair = playback::liveProgramPair(guide, 250);
    QCOMPARE(pair.current, guide[1]);
    QCOMPARE(pair.following, guide[2]);
    pair = playback::liveProgramPair(guide, 350);
    QCOMPARE(pair.current, guide[2]);
    QVERIFY(!pair.following);
    // Before any programme has started, the first two are returned. An empty guide gives neither.
    pair = playback::liveProgramPair(guide, 50); // none on air: the first two
    QCOMPARE(pair.current, guide[0]);
    QCOMPARE(pair.following, guide[1]);
    pair = playback::liveProgramPair({}, 50);
    QVERIFY(!pair.current && !pair.following);
    // In catch-up, the pair is the selected index and, with the last programme selected, nothing
    // after it. An index of -1 gives no current and the first programme as the following one.
    pair = playback::catchupProgramPair(guide, 2);
    QCOMPARE(pair.current, guide[2]);
    QVERIFY(!pair.following);
    pair = playback::catchupProgramPair(guide, -1);
    QVERIFY(!pair.current);
    QCOMPARE(pair.following, guide[0]);
}

void TestPlayerViews::trackChoices_data() {
    QTest::addColumn<QList<MpvTrack>>("reported");
    QTest::addColumn<QString>("selected");
    // An empty row list means the bar shows a toast instead of opening a dialog.
    QTest::addColumn<QStringList>("rows"); // empty: the toast, no dialog
    QTest::addColumn<int>("current");

    const MpvTrack a = track("auto");
    const MpvTrack n = track("no");
    // The selected track "2" is German, the fourth row, so current is 3.
    QTest::newRow("auto, no, English, German")
        << QList<MpvTrack>{a, n, track("1", "eng"), track("2", "ger")} << "2"
        << QStringList{"AUTO", "OFF", "ENG", "GER"} << 3;
    // Several tracks in one language become one row, the first of them, and the selected second
    // English track therefore has no row (current -1).
    QTest::newRow("two English tracks: the first")
        << QList<MpvTrack>{a, n, track("1", "eng"), track("2", "eng")} << "1"
        << QStringList{"AUTO", "OFF", "ENG"} << 2;
    QTest::newRow("the selected second English track is not offered")
        << QList<MpvTrack>{a, n, track("1", "eng"), track("2", "eng")} << "2"
        << QStringList{"AUTO", "OFF", "ENG"} << -1;
    QTest::newRow("only auto and no: nothing")
        << QList<MpvTrack>{a, n} << "auto" << QStringList{} << -1;
    QTest::newRow("nothing reported: nothing")
        << QList<MpvTrack>{} << "auto" << QStringList{} << -1;
    // Repeated "auto" and "no" entries appear once each. The selected "no" becomes OFF at row 1.
    QTest::newRow("auto and no repeated: once each")
        << QList<MpvTrack>{a, n, a, track("1", "fre"), n} << "no"
        << QStringList{"AUTO", "OFF", "FRE"} << 1;
    // Tracks without a language share one row, labelled with the title when there is one or "TRACK
    // <id>" when there is not.
    QTest::newRow("tracks without language count as one")
        << QList<MpvTrack>{a, n, track("1", {}, "Commentary"), track("2")} << "auto"
        << QStringList{"AUTO", "OFF", "COMMENTARY"} << 0;
    QTest::newRow("untitled track without language")
        << QList<MpvTrack>{n, track("3")} << "3" << QStringList{"OFF", "TRACK 3"} << 1;
}

void TestPlayerViews::trackChoices() {
    QFETCH(QList<MpvTrack>, reported);
    QFETCH(QString, selected);
    QFETCH(QStringList, rows);
    QFETCH(int, current);
    const playback::TrackChoices choices = playback::buildTrackChoices(reported, selected);
    QStringList texts;
    // "Off" and "Auto" are passed in, but the rows come back in capitals, so the function
    // upper-cases its labels.
    for (const MpvTrack &t : choices.tracks)
        texts << playback::trackChoiceText(t, "Off", "Auto");
    QCOMPARE(texts, rows);
    QCOMPARE(choices.current, current);
}

void TestPlayerViews::trackDialogSizes() {
    // The height is 50 per row plus 200 (4 rows give 400). 11 rows would give 750, which is held
    // at 600.
    QCOMPARE(playback::trackDialogHeight(11), 600);
    QCOMPARE(playback::trackDialogHeight(4), 400);
    // The opening scroll puts the current row three below the top, but only from row 8: 9 gives 6
    // and 8 gives 5, while 7 is already in sight.
    QCOMPARE(playback::trackListScrollTarget(9), 6);
    QCOMPARE(playback::trackListScrollTarget(8), 5);
    QCOMPARE(playback::trackListScrollTarget(7), -1);
    // The episode strip scrolls back two places, from 6 when opening and from 3 on a move; below
    // that it does not scroll.
    QCOMPARE(playback::episodOpeningScrollTarget(6), 4);
    QCOMPARE(playback::episodOpeningScrollTarget(5), -1);
    QCOMPARE(playback::episodScrollTarget(3), 1);
    QCOMPARE(playback::episodScrollTarget(2), -1);
}

void TestPlayerViews::streamFactsText_data() {
    QTest::addColumn<StreamFacts>("facts");
    QTest::addColumn<QString>("text");
    // Shorthand that fills StreamFacts in field order: width, height, frame rate, video codec,
    // audio codec and bits per second.
    const auto facts = [](int w, int h, double fps, QString video, QString audio, double rate) {
        return StreamFacts{w, h, fps, std::move(video), std::move(audio), rate};
    };
    // Known parts are joined with " · " and unknown ones left out. The bit rate is in Mb/s with
    // one decimal: 4.2e6 gives "4.2 Mb/s" and 15.04e6 gives "15.0 Mb/s".
    QTest::newRow("all known") << facts(1920, 1080, 25, "h264", "aac", 4.2e6)
                               << QString::fromUtf8("1920×1080 · 25 fps · H.264 · AAC · 4.2 Mb/s");
    QTest::newRow("nothing known") << StreamFacts{} << QString();
    QTest::newRow("size only") << facts(720, 576, 0, {}, {}, 0) << QString::fromUtf8("720×576");
    // Only a complete size is shown; a width without a height drops the size part.
    QTest::newRow("half a size is unknown") << facts(720, 0, 0, {}, "mp2", 0) << "MP2";
    // Frame rates keep two decimals where needed: 29.97 stays as it is, 23.976 rounds to 23.98,
    // and 25 shows no decimals.
    QTest::newRow("ntsc rate keeps its decimals") << facts(0, 0, 29.97, {}, {}, 0) << "29.97 fps";
    QTest::newRow("film rate in two decimals") << facts(0, 0, 23.976, {}, {}, 0) << "23.98 fps";
    // Below a megabit the rate is in whole kb/s: 850400 gives 850.
    QTest::newRow("below a megabit in kilobits") << facts(0, 0, 0, {}, {}, 850400) << "850 kb/s";
    QTest::newRow("mpeg-2 transport") << facts(320, 240, 25, "mpeg2video", "mp2", 0)
                                      << QString::fromUtf8("320×240 · 25 fps · MPEG-2 · MP2");
    // Known codec names are mapped to their usual forms (mpeg2video to MPEG-2, eac3 to E-AC-3).
    // Unknown ones are trimmed and put in capitals.
    QTest::newRow("unknown codecs in capitals")
        << facts(0, 0, 0, "theora", "E-AC3 ", 0) << QString::fromUtf8("THEORA · E-AC3");
    QTest::newRow("hevc and dolby") << facts(3840, 2160, 50, "hevc", "eac3", 15.04e6)
                                    << QString::fromUtf8("3840×2160 · 50 fps · HEVC · E-AC-3 · "
                                                         "15.0 Mb/s");
}

void TestPlayerViews::streamFactsText() {
    QFETCH(StreamFacts, facts);
    QFETCH(QString, text);
    QCOMPARE(playback::streamFactsText(facts), text);
}

void TestPlayerViews::trackLanguagePreferences_data() {
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QStringList>("alang");
    QTest::addColumn<QStringList>("slang");
    QTest::addColumn<bool>("subtitlesOff");
    QTest::newRow("never set: the stream's own") << ""
                                                 << "" << QStringList{} << QStringList{} << false;
    // A two-letter setting expands to that code plus the three-letter codes for the same language,
    // so the engine matches any of them in a file.
    QTest::newRow("german and french")
        << "de"
        << "fr" << QStringList{"de", "deu", "ger"} << QStringList{"fr", "fra", "fre"} << false;
    // "off" for subtitles sets the off flag and gives no subtitle languages.
    QTest::newRow("english, subtitles off")
        << "en"
        << "off" << QStringList{"en", "eng"} << QStringList{} << true;
    // Codes are taken without regard to case and come back in lower case.
    QTest::newRow("spanish, codes in capitals")
        << "ES"
        << "Es" << QStringList{"es", "spa"} << QStringList{"es", "spa"} << false;
    // A code not in the table is kept as the only entry.
    QTest::newRow("a code the table does not know stands for itself")
        << "xx"
        << "" << QStringList{"xx"} << QStringList{} << false;
}

void TestPlayerViews::trackLanguagePreferences() {
    QFETCH(QString, audio);
    QFETCH(QString, subtitle);
    QFETCH(QStringList, alang);
    QFETCH(QStringList, slang);
    QFETCH(bool, subtitlesOff);
    const tracklang::Preferences preferences = tracklang::preferences(audio, subtitle);
    QCOMPARE(preferences.audio, alang);
    QCOMPARE(preferences.subtitles, slang);
    QCOMPARE(preferences.subtitlesOff, subtitlesOff);
}

void TestPlayerViews::filmChoiceLoadOptions_data() {
    QTest::addColumn<tracklang::FilmChoices>("choices");
    QTest::addColumn<QVariantMap>("options");
    using tracklang::Choice;
    QTest::newRow("none") << tracklang::FilmChoices{} << QVariantMap{};
    // A remembered language becomes alang or slang. A choice without a language falls back to the
    // track id, as aid.
    QTest::newRow("audio language")
        << tracklang::FilmChoices{Choice{"ger", {}}, {}} << QVariantMap{{"alang", "ger"}};
    QTest::newRow("audio track without language")
        << tracklang::FilmChoices{Choice{{}, "3"}, {}} << QVariantMap{{"aid", "3"}};
    // A subtitle language also sets sid to auto so subtitles come on. When a language is present
    // the id is not used at all: "2" does not appear.
    QTest::newRow("subtitle language turns subtitles on")
        << tracklang::FilmChoices{{}, Choice{"fre", "2"}}
        << QVariantMap{{"slang", "fre"}, {"sid", "auto"}};
    // Subtitles off becomes sid "no". The last row shows that an audio language again wins over
    // its id.
    QTest::newRow("subtitles off")
        << tracklang::FilmChoices{{}, Choice{{}, "no"}} << QVariantMap{{"sid", "no"}};
    QTest::newRow("both") << tracklang::FilmChoices{Choice{"eng", "1"}, Choice{{}, "no"}}
                          << QVariantMap{{"alang", "eng"}, {"sid", "no"}};
}

void TestPlayerViews::filmChoiceLoadOptions() {
    QFETCH(tracklang::FilmChoices, choices);
    QFETCH(QVariantMap, options);
    QCOMPARE(tracklang::loadOptions(choices), options);
}

void TestPlayerViews::filmChoicesStored() {
    using tracklang::Choice;
    // Each call returns the new stored bytes. The third argument picks the subtitle (true) or the
    // audio (false) choice, and the same key collects both kinds.
    QByteArray stored = tracklang::rememberChoice({}, "7", false, {"ger", "2"});
    stored = tracklang::rememberChoice(stored, "77:345", true, {{}, "no"});
    stored = tracklang::rememberChoice(stored, "7", true, {"fre", "2"});
    // A choice stored with a language reads back without its id: {"ger", "2"} comes back as
    // {"ger", {}}.
    QCOMPARE(tracklang::choicesOf(stored, "7"),
             (tracklang::FilmChoices{Choice{"ger", {}}, Choice{"fre", {}}}));
    QCOMPARE(tracklang::choicesOf(stored, "77:345"),
             (tracklang::FilmChoices{{}, Choice{{}, "no"}}));
    QCOMPARE(tracklang::choicesOf(stored, "8"), tracklang::FilmChoices{});
    // A later choice of the same kind replaces the earlier one, language or id.
    stored = tracklang::rememberChoice(stored, "7", false, {{}, "4"});
    QCOMPARE(tracklang::choicesOf(stored, "7").audio, (Choice{{}, "4"}));
    // The list keeps the films last chosen for; garbage counts as an empty list.
    stored = tracklang::rememberChoice(stored, "9", false, {"eng", "1"}, 2);
    QCOMPARE(tracklang::choicesOf(stored, "77:345"), tracklang::FilmChoices{});
    QCOMPARE(tracklang::choicesOf(stored, "7").audio, (Choice{{}, "4"}));
    // Text that does not parse counts as an empty list, both when reading and when adding a choice
    // to it.
    QCOMPARE(tracklang::choicesOf("{not json", "7"), tracklang::FilmChoices{});
    QCOMPARE(
        tracklang::choicesOf(tracklang::rememberChoice("{not json", "7", true, {{}, "no"}), "7")
            .subtitle,
        (Choice{{}, "no"}));
}

// --- control bar --------------------------------------------------------------------------

void TestPlayerViews::controlBarKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("used");

    // At a bound the key still counts as used even though the volume stays where it is.
    QTest::newRow("up at 200 does nothing") << int(Qt::Key_Up) << 200.0 << 200.0 << true;
    QTest::newRow("down at 0 does nothing") << int(Qt::Key_Down) << 0.0 << 0.0 << true;
    QTest::newRow("up at 100") << int(Qt::Key_Up) << 100.0 << 110.0 << true;
    QTest::newRow("down at 100") << int(Qt::Key_Down) << 100.0 << 90.0 << true;
    QTest::newRow("other keys are not used") << int(Qt::Key_A) << 100.0 << 100.0 << false;
}

void TestPlayerViews::controlBarKeys() {
    QFETCH(int, key);
    QFETCH(double, volume);
    QFETCH(double, expected);
    QFETCH(bool, used);
    // A real headless player, so the bar's changes can be read back from the engine's volume.
    MpvPlayer player(headless());
    QVERIFY(player.isValid());
    player.setVolume(volume);
    PlayerControlBarState bar;
    bar.setPlayer(&player);
    QSignalSpy bars(&bar, &PlayerControlBarState::barsChanged);
    QCOMPARE(bar.handleKeyboard(key, false), used);
    QCOMPARE(player.volume(), expected);
    // A held key (the auto-repeat flag) is swallowed without a second step, so the volume stays at
    // the value the single press left.
    QVERIFY(bar.handleKeyboard(Qt::Key_Up, true)); // held: swallowed, not repeated
    QCOMPARE(player.volume(), expected);
    QCOMPARE(bars.count(), 0); // keys never show the bars
}

void TestPlayerViews::factsKeysToggleTheRow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("I") << int(Qt::Key_I);
    QTest::newRow("the remote's info key") << int(Qt::Key_Info);
}

void TestPlayerViews::factsKeysToggleTheRow() {
    QFETCH(int, key);
    MpvPlayer player(headless());
    QVERIFY(player.isValid());
    PlayerControlBarState bar;
    bar.setKind(ContentsType::channel); // live and films alike
    bar.setPlayer(&player);
    // The row's visibility and its text both notify through streamFactsChanged. Two toggles give
    // two signals, and the held press adds none.
    QSignalSpy changed(&bar, &PlayerControlBarState::streamFactsChanged);
    QVERIFY(!bar.factsShown());
    QVERIFY(bar.handleKeyboard(key, false));
    QVERIFY(bar.factsShown());
    QVERIFY(bar.handleKeyboard(key, true)); // held: swallowed, no second toggle
    QVERIFY(bar.factsShown());
    QVERIFY(bar.handleKeyboard(key, false));
    QVERIFY(!bar.factsShown());
    QCOMPARE(changed.count(), 2);

    // The row says what the engine reads of the stream that plays.
    QVERIFY(bar.streamFacts().isEmpty());
    player.open(m_server->url("/long.ts"));
    // The first 19 characters are "320×240 · 25 fps · ": seven for the size, three for the
    // separator, six for "25 fps" and three more. The codecs and the bit rate are checked
    // separately because the engine reports them at different times.
    QTRY_COMPARE_WITH_TIMEOUT(bar.streamFacts().left(19), QString::fromUtf8("320×240 · 25 fps · "),
                              15000);
    QTRY_VERIFY_WITH_TIMEOUT(bar.streamFacts().contains(QString::fromUtf8("MPEG-2 · MP2")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        bar.streamFacts().endsWith("kb/s") || bar.streamFacts().endsWith("Mb/s"), 10000);
}

void TestPlayerViews::escapePerKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("asks");
    QTest::newRow("live channel leaves at once") << int(ContentsType::channel) << false;
    QTest::newRow("catch-up asks") << int(ContentsType::program) << true;
    QTest::newRow("movie asks") << int(ContentsType::movie) << true;
    QTest::newRow("episode asks") << int(ContentsType::episod) << true;
}

void TestPlayerViews::escapePerKind() {
    QFETCH(int, kind);
    QFETCH(bool, asks);
    PlayerControlBarState bar;
    bar.setKind(ContentsType(kind));
    QSignalSpy back(&bar, &PlayerControlBarState::backRequested);
    QSignalSpy question(DialogService::instance(), &DialogService::yesNoRequested);

    // In picture mode Escape neither leaves nor asks.
    bar.setPictureMode(true);
    bar.handleKeyboard(Qt::Key_Escape, false);
    QCOMPARE(back.count() + question.count(), 0); // picture mode: Escape does nothing
    bar.setPictureMode(false);

    bar.handleKeyboard(Qt::Key_Escape, false);
    QCOMPARE(back.count(), asks ? 0 : 1);
    QCOMPARE(question.count(), asks ? 1 : 0);
    // A live channel leaves at once. Every other kind asks first.
    if (!asks)
        return;
    // The yes/no request arguments are the dialog id, the title, the message and a width of 220.
    const QList<QVariant> args = question.takeFirst();
    QCOMPARE(args[1].toString(), QString("Stop Playback?"));
    QCOMPARE(args[2].toString(), QString("Click YES to exit the play. Click NO to cancel"));
    QCOMPARE(args[3].toReal(), 220.0);
    // Answering No keeps the player. goBack then asks again, and answering Yes to that second
    // question sends backRequested.
    DialogService::instance()->answerNo(args[0].toInt());
    QCOMPARE(back.count(), 0);
    bar.goBack();
    DialogService::instance()->answerYes(question.takeFirst()[0].toInt());
    QCOMPARE(back.count(), 1);
}

void TestPlayerViews::barsHideAndNarrow() {
    PlayerControlBarState bar;
    // The hide delay is 7000 ms by default. It is shortened here so the timing can be observed.
    QCOMPARE(bar.hideDelay(), 7000);
    bar.setHideDelay(300);
    bar.setLayoutWidth(1280, 1920);
    bar.onHover();
    QVERIFY(bar.barsVisible());
    QTest::qWait(200);
    // The hide is timed from the first hover; this movement 200 ms in does not restart it, so the
    // bars go within the remaining 100 ms, well inside the 250 ms wait.
    bar.onHover(); // movement while shown does not restart the hide
    QTRY_VERIFY_WITH_TIMEOUT(!bar.barsShown(), 250);

    bar.onHover();
    bar.onPointerExited();
    QVERIFY(!bar.barsShown()); // leaving hides at once

    // 900 is under half of 1920. The bars then count as shown, but they are not visible on a
    // narrow layout.
    bar.setLayoutWidth(900, 1920); // less than half the screen
    bar.onHover();
    QVERIFY(bar.barsShown());
    QVERIFY(!bar.barsVisible());
    bar.onPointerExited();

    bar.setLayoutWidth(1280, 1920);
    bar.onHover();
    // While the layer is off screen the hide timer does not act, so after 400 ms, longer than the
    // 300 ms delay, the bars still count as shown.
    bar.setOnScreen(false); // a layer gone from the screen does not rebuild
    QTest::qWait(400);
    QVERIFY(bar.barsShown());
    bar.setOnScreen(true);
    bar.onPointerExited();

    // In picture mode a hover does not show the bars.
    bar.setPictureMode(true);
    bar.onHover();
    QVERIFY(!bar.barsShown());
}

void TestPlayerViews::pictureMode() {
    QWindow window;
    // A fixed 1280×720 window, with minimum and maximum equal, so the test can see that picture
    // mode overrides the fixed size and that the size returns afterwards.
    window.setMinimumSize({1280, 720});
    window.setMaximumSize({1280, 720});
    window.resize(1280, 720);
    PlayerControlBarState bar;
    bar.setWindow(&window);
    const QRect area = window.screen()->availableGeometry();

    bar.setPictureMode(true);
    // Picture mode makes the window 300×300, places it at the mini window's corner of the
    // available area, frameless and on top, and with no title bar height.
    QCOMPARE(window.size(), QSize(300, 300));
    QCOMPARE(window.position(), playback::pictureModeGeometry(area).topLeft());
    QVERIFY(window.flags() & Qt::FramelessWindowHint);
    QVERIFY(window.flags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(bar.titleBarHeight(), 0);

    // Leaving picture mode restores the size, the centred position, the ordinary flags and the
    // fixed minimum size.
    bar.setPictureMode(false);
    QCOMPARE(window.size(), QSize(1280, 720));
    QCOMPARE(window.position(), playback::normalWindowGeometry(area).topLeft());
    QVERIFY(!(window.flags() & Qt::FramelessWindowHint));
    QVERIFY(!(window.flags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(window.minimumSize(), QSize(1280, 720));
}

void TestPlayerViews::trackDialogs() {
    MpvPlayer player(headless());
    PlayerControlBarState bar;
    bar.setPlayer(&player);
    QSignalSpy alerts(DialogService::instance(), &DialogService::alertRequested);

    // Before anything is loaded, the lists hold only "auto" and "no", which gives a toast and no
    // dialog. The method names are used exactly as they stand.
    bar.setSubtitle(); // nothing loaded: only "auto" and "no"
    QCOMPARE(ToastService::instance()->lastText(), QString("No Subtitles exists"));
    bar.setAutioTrack();
    QCOMPARE(ToastService::instance()->lastText(), QString("No Audio Track exists"));
    QCOMPARE(alerts.count(), 0);

    QSignalSpy tracks(&player, &MpvPlayer::tracksChanged);
    player.open(m_server->url("/tracks.mkv"));
    // Four subtitle entries means "auto", "no" and the file's two subtitle tracks have been
    // reported.
    QTRY_VERIFY_WITH_TIMEOUT(player.subtitleTracks().size() == 4, 15000);
    bar.setSubtitle();
    QCOMPARE(alerts.count(), 1);
    // The alert's arguments are the dialog id, the component name, its properties, the width, the
    // height and the title.
    const QList<QVariant> args = alerts.takeFirst();
    QCOMPARE(args[1].toString(), QString("SetSubtitleWidget"));
    const QVariantMap props = args[2].toMap();
    QCOMPARE(props["rows"].toStringList(), (QStringList{"AUTO", "OFF", "ENG", "FRE"}));
    QCOMPARE(args[3].toReal(), 400.0); // width
    QCOMPARE(args[4].toReal(), 400.0); // 4 × 50 + 200
    QCOMPARE(args[5].toString(), QString("Subtitle"));
    // Row 3 in the dialog is entry 3 of the player's list, so the engine selects that track's id.
    // A row beyond the list changes nothing.
    bar.chooseTrack(true, 3);
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[3].id);
    bar.chooseTrack(true, 9); // outside the list: nothing
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[3].id);
    DialogService::instance()->close(args[0].toInt());

    bar.setAutioTrack();
    const QList<QVariant> audio = alerts.takeFirst();
    QCOMPARE(audio[2].toMap()["rows"].toStringList(), (QStringList{"AUTO", "OFF", "ENG", "GER"}));
    QCOMPARE(audio[5].toString(), QString("Audio Track"));
    bar.chooseTrack(false, 3);
    QCOMPARE(player.audioTrack(), player.audioTracks()[3].id);
    DialogService::instance()->close(audio[0].toInt());
}

void TestPlayerViews::subtitleDialogChoice() {
    MpvPlayer player(headless());
    PlayerControlBarState bar;
    bar.setPlayer(&player);
    player.open(m_server->url("/tracks.mkv"));
    QTRY_VERIFY_WITH_TIMEOUT(player.subtitleTracks().size() == 4, 15000);
    player.setSubtitleTrack(player.subtitleTracks()[2].id); // English, the third choice
    DialogService *dialogs = DialogService::instance();
    QSignalSpy alerts(dialogs, &DialogService::alertRequested);
    QSignalSpy closes(dialogs, &DialogService::closeRequested);

    // The dialog's content made from what the control bar asked for; its dialog's id.
    const auto open = [&](SetSubtitleWidgetState &dialog) {
        bar.setSubtitle();
        if (alerts.count() != 1)
            return -1;
        const QList<QVariant> args = alerts.takeFirst();
        const QVariantMap props = args[2].toMap();
        dialog.setDialogId(props["dialogId"].toInt());
        dialog.setRows(props["rows"].toStringList());
        dialog.setSubtitle(props["subtitle"].toBool());
        dialog.setChooser(props["chooser"].value<QObject *>());
        dialog.setCurrent(props["current"].toInt());
        return args[0].toInt();
    };

    // The pending choice starts at the current one; a tap changes it, nothing is applied yet;
    // OK closes the dialog and then applies it.
    SetSubtitleWidgetState first;
    const int firstId = open(first);
    QVERIFY(firstId > 0);
    // The pending row starts at the current track, row 2 for English. A tap on a row that does not
    // exist leaves it unchanged.
    QCOMPARE(first.pending(), 2);
    first.tap(3);
    QCOMPARE(first.pending(), 3);
    first.tap(7); // no such row
    QCOMPARE(first.pending(), 3);
    // Tapping applies nothing; the engine still has the English track.
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[2].id);
    // Accept first closes the dialog with its own id and then applies the pending row through the
    // chooser.
    first.accept();
    QCOMPARE(closes.count(), 1);
    QCOMPARE(closes[0][0].toInt(), firstId);
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[3].id);
    QVERIFY(!dialogs->isOpen(firstId));

    // CANCEL closes and changes nothing.
    SetSubtitleWidgetState second;
    const int secondId = open(second);
    QVERIFY(secondId > 0);
    // Reopening starts from the choice just applied, row 3. Cancel closes without applying the
    // tapped row 1.
    QCOMPARE(second.pending(), 3);
    second.tap(1);
    second.cancel();
    QCOMPARE(closes.count(), 2);
    QCOMPARE(closes[1][0].toInt(), secondId);
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[3].id);

    // Keys: Up and Down move the pending choice within the list, Enter is OK.
    SetSubtitleWidgetState third;
    QVERIFY(open(third) > 0);
    QSignalSpy shown(&third, &SetSubtitleWidgetState::showRequested);
    // Down from the last row stays there. Up then moves to row 2, and a held Up does not repeat.
    // Each move asks the view to show the row once.
    QVERIFY(third.handleKeyboard(Qt::Key_Down, false)); // past the last row: stays
    QCOMPARE(third.pending(), 3);
    QVERIFY(third.handleKeyboard(Qt::Key_Up, false));
    QVERIFY(third.handleKeyboard(Qt::Key_Up, true)); // held: no repeat
    QCOMPARE(third.pending(), 2);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown[0][0].toInt(), 2);
    // Escape is left to the dialog itself, which closes it. Return counts as OK and applies row 2.
    QVERIFY(!third.handleKeyboard(Qt::Key_Escape, false)); // the dialog's own: closes it
    QVERIFY(third.handleKeyboard(Qt::Key_Return, false));
    QCOMPARE(closes.count(), 3);
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[2].id);

    // With no pending choice OK only closes.
    SetSubtitleWidgetState fourth;
    // Without a current row there is no pending choice, so accepting only closes and the English
    // track set earlier stays.
    fourth.setRows({"AUTO", "OFF"});
    fourth.setChooser(&bar);
    fourth.accept();
    QCOMPARE(player.subtitleTrack(), player.subtitleTracks()[2].id);
}

void TestPlayerViews::subtitleDialogOpeningScroll_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("target"); // -1: no scroll
    QTest::newRow("current at 9: three rows above it") << 9 << 6;
    QTest::newRow("current at 8") << 8 << 5;
    QTest::newRow("current at 7: in sight") << 7 << -1;
    QTest::newRow("no current choice") << -1 << -1;
}

void TestPlayerViews::subtitleDialogOpeningScroll() {
    QFETCH(int, current);
    QFETCH(int, target);
    SetSubtitleWidgetState dialog;
    // Eleven rows, so the opening scroll rules apply in full.
    QStringList rows;
    for (int i = 0; i < 11; ++i)
        rows << QString::number(i);
    dialog.setRows(rows);
    dialog.setCurrent(current);
    QSignalSpy scrolls(&dialog, &SetSubtitleWidgetState::scrollRequested);
    // The scroll is asked for after the first layout, with the target row and 300 as its second
    // argument. A dialog with no current row never scrolls.
    dialog.afterFirstLayout();
    QCOMPARE(scrolls.count(), target < 0 ? 0 : 1);
    if (target >= 0) {
        QCOMPARE(scrolls[0][0].toInt(), target);
        QCOMPARE(scrolls[0][1].toInt(), 300);
    }
}

void TestPlayerViews::titleBarFollowsEveryWindowStateChange() {
    QWindow window;
    window.resize(1280, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlayerControlBarState bar;
    // A window manager's title bar, 28 high, while the window has a frame.
    bar.setTitleBarProbe([](const QWindow &) { return 28; });
    bar.setWindow(&window);
    QCOMPARE(bar.titleBarHeight(), 28);
    QSignalSpy heights(&bar, &PlayerControlBarState::titleBarHeightChanged);

    // Full screen reached without the bar (a window manager's key): no title bar, so the
    // top-left control leaves full screen.
    window.showFullScreen();
    // Full screen entered by the window manager is still followed: the title bar height drops to 0
    // and the bar reports full screen.
    QTRY_COMPARE(bar.titleBarHeight(), 0);
    QVERIFY(bar.isFullScreen());
    window.showNormal();
    QTRY_COMPARE(bar.titleBarHeight(), 28);
    QVERIFY(!bar.isFullScreen());

    // The same through the bar's own toggle, there and back.
    bar.toggleFullScreen();
    QTRY_COMPARE(bar.titleBarHeight(), 0);
    bar.setFullScreen(false);
    QTRY_COMPARE(bar.titleBarHeight(), 28);
    // Four changes: into and out of full screen by the window manager, then into and out of it
    // through the bar.
    QCOMPARE(heights.count(), 4);
}

void TestPlayerViews::fullScreenLiftsTheFixedSize() {
    QWindow window;
    window.setMinimumSize({1280, 720});
    window.setMaximumSize({1280, 720});
    window.resize(1280, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlayerControlBarState bar;
    bar.setWindow(&window);
    // 16777215 in each direction is Qt's default maximum window size, which a window has when no
    // bound is set.
    const QSize unbounded((1 << 24) - 1, (1 << 24) - 1); // what a window has without bounds

    // Full screen lifts both fixed bounds so the window can grow to the screen.
    bar.setFullScreen(true);
    QVERIFY(window.windowStates().testFlag(Qt::WindowFullScreen));
    QCOMPARE(window.minimumSize(), QSize(0, 0));
    QCOMPARE(window.maximumSize(), unbounded);
    // Back: the fixed size returns once the window has its size back.
    bar.setFullScreen(false);
    QTRY_VERIFY(!window.windowStates().testFlag(Qt::WindowFullScreen));
    // The fixed size returns only once the window is back at its size, so the check waits for it
    // rather than expecting it right away.
    QTRY_COMPARE(window.minimumSize(), QSize(1280, 720));
    QCOMPARE(window.maximumSize(), QSize(1280, 720));

    // Full screen entered and left by the window manager: the bounds follow.
    window.showFullScreen();
    QTRY_VERIFY(bar.isFullScreen());
    QCOMPARE(window.maximumSize(), unbounded);
    window.showNormal();
    QTRY_VERIFY(!bar.isFullScreen());
    QTRY_COMPARE(window.minimumSize(), QSize(1280, 720));
    QCOMPARE(window.maximumSize(), QSize(1280, 720));

    // Picture mode from full screen: the mini window, its own fixed size.
    bar.setFullScreen(true);
    // Picture mode from full screen leaves full screen first and then fixes the window at 300×300.
    // Leaving picture mode restores the original fixed size.
    bar.setPictureMode(true);
    QVERIFY(!window.windowStates().testFlag(Qt::WindowFullScreen));
    QVERIFY(!bar.isFullScreen());
    QCOMPARE(window.minimumSize(), QSize(300, 300));
    QCOMPARE(window.maximumSize(), QSize(300, 300));
    bar.setPictureMode(false);
    QCOMPARE(window.maximumSize(), QSize(1280, 720));
}

void TestPlayerViews::watchedOnFirstAppearance_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("marks");
    QTest::newRow("movie") << int(ContentsType::movie) << 1;
    QTest::newRow("live channel") << int(ContentsType::channel) << 1;
    QTest::newRow("catch-up programme: nothing") << int(ContentsType::program) << 0;
}

void TestPlayerViews::watchedOnFirstAppearance() {
    QFETCH(int, kind);
    QFETCH(int, marks);
    MpvPlayer player(headless());
    PlayerControlBarState bar;
    bar.setPlayer(&player);
    bar.setKind(ContentsType(kind));
    // The identifier the watched mark carries; it comes back as the signal's second argument.
    bar.setWatchedEntry("42");
    QSignalSpy watched(&bar, &PlayerControlBarState::watchedContent);
    bar.appear();
    // The mark is made once per opening of a player, however many times appear is called. A
    // catch-up programme is never marked.
    bar.appear(); // once per opening of a player
    QCOMPARE(watched.count(), marks);
    if (marks)
        QCOMPARE(watched[0][1].toString(), QString("42"));
}

// --- channel player -----------------------------------------------------------------------

void TestPlayerViews::channelAddresses_data() {
    QTest::addColumn<bool>("m3u");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");

    const QString own = "http://list.test/one.ts";
    // In list mode a live channel plays its own list address.
    QTest::newRow("live, m3u: the channel's own") << true << int(ContentsType::channel) << own;
    // A list channel without catch-up has no archive to play.
    QTest::newRow("catch-up, m3u without catch-up: none")
        << true << int(ContentsType::program) << QString();
    // Provider live addresses are host/live/user/pass/<stream id>.<format>, which gives
    // ".../101.ts".
    QTest::newRow("live, provider")
        << false << int(ContentsType::channel) << "http://provider.test/live/user/pass/101.ts";
    // The provider's catch-up address carries the programme's start as yyyy-MM-dd:HH-mm in local
    // time and its length in minutes: 5400 s gives 90.
    QTest::newRow("catch-up, provider")
        << false << int(ContentsType::program)
        << "http://provider.test/streaming/timeshift.php?username=user&password=pass&stream=101"
           "&start=2024-05-01:19-30&duration=90";
}

void TestPlayerViews::channelAddresses() {
    QFETCH(bool, m3u);
    QFETCH(int, kind);
    QFETCH(QString, address);
    // UTC as the local zone and no server offset, so the 19:30 start appears unchanged in the
    // address.
    testsupport::useLocalZone("UTC0");
    AppConfig::instance().isM3u = m3u;
    AppConfig::instance().serverTimeOffset = 0;
    ChannelPlayerState state;
    state.setKind(ContentsType(kind));
    state.setChannel(channel("http://list.test/one.ts"));
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(19, 30), Qt::UTC).toSecsSinceEpoch();
    // Two programmes with index 1 selected, so catch-up plays the 19:30 one lasting 90 minutes.
    state.setPrograms({program(start - 3600, start), program(start, start + 5400)}, 1);
    QCOMPARE(state.address(), address);
}

// A list channel with catch-up plays a past programme from its own archive address.
void TestPlayerViews::m3uCatchupAddress() {
    AppConfig::instance().isM3u = true;
    const QByteArray list =
        "#EXTM3U catchup=\"default\" "
        "catchup-source=\"http://arch.test/{utc}-{duration:60}.ts?u=${start:Y-m-d}\"\n"
        "#EXTINF:-1 tvg-id=\"one\",One\nhttp://list.test/one.m3u8\n";
    // The list header's catch-up template is filled from the selected programme: {utc} with its
    // start in epoch seconds, {duration:60} with its length divided by 60 (5400 gives 90), and
    // ${start:Y-m-d} with its date.
    const M3uCatalogue c = parseM3uText(std::string_view(list.constData(), size_t(list.size())), {},
                                        {{"", "", ""}, {"", "", ""}, {"", "", ""}});
    QCOMPARE(c.channels.size(), 1u);
    // The catch-up attribute on the header gives the channel an archive, which is what allows a
    // catch-up address at all.
    QVERIFY(c.channels[0]->tvArchived);
    ChannelPlayerState state;
    state.setKind(ContentsType::program);
    state.setChannel(c.channels[0]);
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(19, 30), Qt::UTC).toSecsSinceEpoch();
    state.setPrograms({program(start - 3600, start), program(start, start + 5400)}, 1);
    QCOMPARE(state.address(), QString("http://arch.test/%1-90.ts?u=2024-05-01").arg(start));
    // Switched back to live, the same channel plays its own address again.
    state.setKind(ContentsType::channel);
    QCOMPARE(state.address(), QString("http://list.test/one.m3u8"));
}

// The user agent and referrer a list gives for a stream are sent with that stream only.
void TestPlayerViews::m3uStreamOptionsReachTheServer() {
    AppConfig::instance().isM3u = true;
    testsupport::LoopbackHttpServer server;
    QVERIFY(server.listen());
    const QByteArray media = testsupport::readFile(m_dir.filePath("long.ts"));
    // Every request gets the whole 20 s file as a transport stream, and the server keeps each
    // request with its headers for the checks below.
    server.setHandler([&](const testsupport::HttpRequest &) {
        testsupport::HttpReply reply = testsupport::HttpReply::text(media);
        reply.contentType = "video/mp2t";
        return reply;
    });
    // The first channel carries a referrer on its EXTINF line and a user agent in an EXTVLCOPT
    // line. The second carries neither. The third entry, with its own user agent, is parsed as a
    // film.
    const QByteArray list = QString("#EXTM3U\n"
                                    "#EXTINF:-1 referrer=\"https://site.test/page\",One\n"
                                    "#EXTVLCOPT:http-user-agent=QuorvelTest/1.0 (X11, Linux)\n"
                                    "%1/one.ts\n"
                                    "#EXTINF:-1,Two\n%1/two.ts\n"
                                    "#EXTINF:5400 user-agent=\"FilmAgent/2\",Film\n%1/film.mp4\n")
                                .arg(server.baseUrl())
                                .toUtf8();
    const M3uCatalogue c = parseM3uText(std::string_view(list.constData(), size_t(list.size())), {},
                                        {{"", "", ""}, {"", "", ""}, {"", "", ""}});
    QCOMPARE(c.channels.size(), 2u);
    QCOMPARE(c.movies.size(), 1u);
    // The first recorded request for a path, or null while none has arrived yet, which is what the
    // waits poll for.
    const auto requestFor = [&](const QString &path) -> const testsupport::HttpRequest * {
        for (const testsupport::HttpRequest &r : server.requests())
            if (r.path == path)
                return &r;
        return nullptr;
    };

    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    state.setChannel(c.channels[0]);
    state.rebuild();
    QTRY_VERIFY_WITH_TIMEOUT(requestFor("/one.ts"), 15000);
    QCOMPARE(requestFor("/one.ts")->header("user-agent"),
             QByteArray("QuorvelTest/1.0 (X11, Linux)"));
    QCOMPARE(requestFor("/one.ts")->header("referer"), QByteArray("https://site.test/page"));

    // The next channel on the same player goes with the player's own.
    state.setChannel(c.channels[1]);
    state.rebuild();
    QTRY_VERIFY_WITH_TIMEOUT(requestFor("/two.ts"), 15000);
    QVERIFY(!requestFor("/two.ts")->header("user-agent").startsWith("QuorvelTest"));
    QVERIFY(requestFor("/two.ts")->header("referer").isEmpty());

    // A film of the list, through the player screen.
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setMovie(c.movies[0]);
    screen.start();
    QTRY_VERIFY_WITH_TIMEOUT(requestFor("/film.mp4"), 15000);
    QCOMPARE(requestFor("/film.mp4")->header("user-agent"), QByteArray("FilmAgent/2"));
}

void TestPlayerViews::channelNoReopenWhilePlaying() {
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    state.setChannel(channel(m_server->url("/live/long.ts")));
    QSignalSpy watched(&state, &ChannelPlayerState::watchedContent);
    state.rebuild();
    MpvPlayer *player = state.player();
    QVERIFY(player);
    // Rebuilding marks the channel as watched on its first showing, as kind channel with id "101".
    QCOMPARE(watched.count(), 1); // the channel, marked on its first showing
    QCOMPARE(watched[0][0].value<ContentsType>(), ContentsType::channel);
    QCOMPARE(watched[0][1].toString(), QString("101"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    // Live playback starts with subtitles off ("no").
    QCOMPARE(player->subtitleTrack(), QString("no")); // live starts without subtitles
    // A reopen is a new load (the engine's own reconnects are not).
    QSignalSpy loaded(player, &MpvPlayer::fileLoaded);

    // Rebuilding while the stream plays must not load it again; a reopen would show up as
    // fileLoaded.
    state.rebuild(); // the preview becomes the full window: the stream goes on
    QTest::qWait(300);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(player->isPlaying());

    state.setPlay(false);
    // With the play flag cleared, a rebuild pauses without reopening.
    state.rebuild(); // play flag cleared: paused, not reopened
    QTRY_VERIFY(player->isPaused());
    QTest::qWait(300);
    QCOMPARE(loaded.count(), 0);

    // A rebuild while paused opens the stream again but keeps it paused.
    state.rebuild(); // paused: opened again, and paused again
    QVERIFY(loaded.wait(15000));
    QVERIFY(player->isPaused());

    state.setPlay(true);
    state.rebuild();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    // Across all the rebuilds the channel was marked as watched only once.
    QCOMPARE(watched.count(), 1);
}

void TestPlayerViews::channelPlayerOwnership() {
    MpvPlayer shared(headless());
    QPointer<MpvPlayer> own;
    {
        ChannelPlayerState borrowing;
        borrowing.setPlayer(&shared);
        // A state given a player uses it and does not own it. A state without one makes its own.
        borrowing.ensurePlayer();
        QCOMPARE(borrowing.player(), &shared);
        QVERIFY(!borrowing.ownsPlayer());

        ChannelPlayerState owning;
        owning.setPlayerOptions(headless());
        owning.ensurePlayer();
        own = owning.player();
        QVERIFY(own && owning.ownsPlayer());
    }
    // The QPointer goes null once the owning state's player is deleted with it. The borrowed
    // player outlives the state that borrowed it.
    QVERIFY(!own);             // its own player went with it
    QVERIFY(shared.isValid()); // the owner's survives
}

void TestPlayerViews::programmeSkip_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("toast");

    // The guide: archived, archived, not archived, archived.
    QTest::newRow("next") << 0 << true << 1 << false;
    QTest::newRow("previous") << 1 << false << 0 << false;
    QTest::newRow("next on the last: nothing") << 3 << true << 3 << false;
    QTest::newRow("previous on the first: nothing") << 0 << false << 0 << false;
    QTest::newRow("next onto no archive") << 1 << true << 1 << true;
    QTest::newRow("previous onto no archive") << 3 << false << 3 << true;
}

void TestPlayerViews::programmeSkip() {
    QFETCH(int, from);
    QFETCH(bool, next);
    QFETCH(int, to);
    QFETCH(bool, toast);
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    state.setKind(ContentsType::program);
    state.setChannel(channel(QString()));
    // Index 2 has no archive. Skipping onto it raises a toast and leaves the selection where it
    // was.
    state.setPrograms({program(0, 10), program(10, 20), program(20, 30, false), program(30, 40)},
                      from);
    QSignalSpy selected(&state, &ChannelPlayerState::selectProgramRequested);
    QSignalSpy toasts(ToastService::instance(), &ToastService::toastRequested);
    state.controlBar()->skip(next);
    QCOMPARE(state.selectedProgramIndex(), to);
    // A selection request goes out only when the index actually changed; the ends of the list and
    // a programme without archive leave it unchanged.
    QCOMPARE(selected.count(), to == from ? 0 : 1);
    QCOMPARE(toasts.count(), toast ? 1 : 0);
    if (toast)
        QCOMPARE(toasts[0][0].toString(), QString("Unavailable to play the program"));
}

void TestPlayerViews::liveStreamHealsThenGivesUp() {
    // The server stops mid-stream and then refuses every later request.
    ChannelPlayerState state;
    state.setPlayerOptions(headless());
    QList<int> delays;
    std::function<void()> slowRetry;
    // The quick pauses run after 10 ms instead of seconds. The slow pause is only captured, so the
    // test can see when the quick round has been used up.
    state.controlBar()->recovery().setSchedule([&](int ms, std::function<void()> run) {
        delays << ms;
        if (ms < StreamRecovery::kSlowRetryMs)
            QTimer::singleShot(10, &state, std::move(run)); // the quick pauses, shortened
        else
            slowRetry = std::move(run);
    });
    // The server stops after 400000 bytes, and the test's comment says it refuses every later
    // request.
    state.setChannel(channel(m_server->url("/live/long.ts?cut=400000")));
    state.rebuild();
    MpvPlayer *player = state.player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    QSignalSpy ended(player, &MpvPlayer::fileEnded);

    // From the break on, the last frame stays with a "Reconnecting" line while the four quick
    // reopens run; then the picture says why.
    QTRY_VERIFY_WITH_TIMEOUT(state.controlBar()->recovery().isActive(), 20000);
    QVERIFY(!state.controlBar()->showNoSignal());
    QVERIFY(state.controlBar()->reconnectText().startsWith("Reconnecting"));
    QVERIFY(!state.controlBar()->noSignalText().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(bool(slowRetry), 30000);
    // Four quick pauses of 1, 2, 4 and 8 s, then the slow one.
    QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, StreamRecovery::kSlowRetryMs}));
    QCOMPARE(ended.count(), 5); // the break, then each of the four reopens failing
    QCOMPARE(ended[0][0].value<MpvPlayer::EndReason>(), MpvPlayer::EndReason::Eof);
    QVERIFY(state.controlBar()->showNoSignal());
    QVERIFY(state.controlBar()->reconnectText().isEmpty());

    // The user acts: the slow pause is cut short, a new quick round starts.
    state.controlBar()->handleKeyboard(Qt::Key_A, false);
    QCOMPARE(delays.size(), 6);
    QCOMPARE(delays.last(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 9, 30000);
    QVERIFY(state.controlBar()->showNoSignal());
}

// --- player screen ------------------------------------------------------------------------

void TestPlayerViews::resumeQuestion() {
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    // Half of a saved 0.5, and the served file is 20 s long, so the resume point is 10 s, shown as
    // "00:10".
    ContentPtr item = movie("7", "1", 0.5);
    screen.setMovie(item);
    screen.setProperty("url", m_server->url("/long.ts"));
    QSignalSpy question(DialogService::instance(), &DialogService::yesNoRequested);
    screen.start();
    MpvPlayer *player = screen.player();
    QVERIFY(player);
    // Films start with subtitles on auto, unlike live channels.
    QCOMPARE(player->subtitleTrack(), QString("auto"));
    // The question comes only once playback has begun, since the point needs the length; by then
    // the position is past 1 s.
    QVERIFY(question.wait(15000));
    QVERIFY(player->position() > 1);
    const QList<QVariant> args = question.takeFirst();
    QCOMPARE(args[1].toString(), QString("Resume"));
    QCOMPARE(args[2].toString(), QString("Resume playback from last position?\n00:10"));
    // The question's width is 270. Yes seeks to the resume point.
    QCOMPARE(args[3].toReal(), 270.0);
    DialogService::instance()->answerYes(args[0].toInt());
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 10, 10000);
    // Waiting past a second shows that no second question comes for the same item.
    QTest::qWait(1200);
    QCOMPARE(question.count(), 0); // once per item

    PlayerScreenState fresh;
    fresh.setPlayerOptions(headless());
    fresh.setMovie(movie("8", "1", 0));
    fresh.setProperty("url", m_server->url("/long.ts"));
    fresh.start();
    QTRY_VERIFY_WITH_TIMEOUT(fresh.player()->position() > 2, 15000);
    // With no saved progress there is no question.
    QCOMPARE(question.count(), 0); // no saved progress: no question
}

void TestPlayerViews::leavingRecordsProgress() {
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setKindValue(int(ContentsType::episod));
    screen.setEpisod(episod("345", "1"));
    screen.setProperty("url", m_server->url("/long.ts"));
    QSignalSpy progress(&screen, &PlayerScreenState::continueProgress);
    QSignalSpy closed(&screen, &PlayerScreenState::closed);
    screen.start();
    MpvPlayer *player = screen.player();
    // The duration is waited for so that the fraction recorded later has a length to divide by.
    QTRY_VERIFY_WITH_TIMEOUT(player->duration() >= 19 && player->position() > 0, 15000);
    player->pause();

    // Near the start the fraction is below 0.05, so the screen closes without recording progress.
    screen.goBack(); // at the start: below 0.05, nothing
    QCOMPARE(closed.count(), 1);
    QCOMPARE(progress.count(), 0);

    player->seek(10);
    QTRY_VERIFY_WITH_TIMEOUT(qint64(player->position()) == 10, 10000);
    // Emitting the control bar's backRequested directly, as the bar does, takes the same leaving
    // path as goBack.
    screen.controlBar()->backRequested();
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress[0][0].value<ContentsType>(), ContentsType::episod);
    // Episode progress goes under the series id and the episode id, "77:345". The fraction is 10
    // divided by the length in whole seconds.
    QCOMPARE(progress[0][1].toString(), QString("77:345"));
    QCOMPARE(progress[0][2].toDouble(), 10.0 / qint64(player->duration()));
}

void TestPlayerViews::movieSkipWithinCategory_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("expected");

    // The list: 1 (cat a), 2 (cat b), 3 (cat a), 4 (cat a).
    QTest::newRow("next skips other categories") << "1" << true << "3";
    QTest::newRow("previous skips other categories") << "3" << false << "1";
    QTest::newRow("next on the last of the category stays") << "4" << true << "4";
    QTest::newRow("previous on the first of the category stays") << "1" << false << "1";
    QTest::newRow("alone in its category") << "2" << true << "2";
}

void TestPlayerViews::movieSkipWithinCategory() {
    QFETCH(QString, current);
    QFETCH(bool, next);
    QFETCH(QString, expected);
    // Provider mode, so the address built after a skip is the provider's film address, which can
    // be compared exactly.
    AppConfig::instance().isM3u = false;
    const std::vector<ContentPtr> movies{movie("1", "a"), movie("2", "b"), movie("3", "a", 0.2),
                                         movie("4", "a")};
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setMovies(movies);
    for (const ContentPtr &m : movies)
        if (QString::fromUtf8(m->id()) == current)
            screen.setMovie(m);
    // Port 1 on loopback is given so the start does not play any of the test's media while the
    // skip logic runs.
    screen.setProperty("url", "http://127.0.0.1:1/never.ts");
    screen.start();
    QSignalSpy watched(&screen, &PlayerScreenState::watchedContent);
    screen.controlBar()->skip(next);
    // Skipping moves only within the current film's category, in list order: from 1 the next film
    // of category a is 3, and a film alone in its category stays put.
    QCOMPARE(screen.item().id, expected);
    QCOMPARE(watched.count(), expected == current ? 0 : 1);
    if (expected == current)
        return;
    QCOMPARE(watched[0][1].toString(), expected);
    QCOMPARE(screen.controlBar()->title(), "Movie " + expected);
    QCOMPARE(screen.playAddress(), "http://provider.test/movie/user/pass/" + expected + ".mp4");
    // The new film brings its own saved fraction, 0.2 for film 3, and no resume question has been
    // asked for it yet.
    QCOMPARE(screen.progress(), expected == "3" ? 0.2 : 0.0);
    QVERIFY(!screen.resumeAsked());
}

void TestPlayerViews::episodSkipWithinSeason_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("stripChoice"); // -1: the skip buttons
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("position");

    // Season 1: e1, e2, e3; season 2: e4.
    QTest::newRow("next") << "e1" << true << -1 << "e2" << -1;
    QTest::newRow("previous") << "e3" << false << -1 << "e2" << -1;
    QTest::newRow("next on the last of the season stays") << "e3" << true << -1 << "e3" << -1;
    QTest::newRow("previous on the first stays") << "e1" << false << -1 << "e1" << -1;
    QTest::newRow("strip: last episode while another plays") << "e1" << true << 2 << "e3" << 2;
    QTest::newRow("strip: an episode while the last plays") << "e3" << true << 0 << "e1" << 0;
    QTest::newRow("strip: the playing episode again") << "e2" << true << 1 << "e2" << 1;
}

void TestPlayerViews::episodSkipWithinSeason() {
    QFETCH(QString, current);
    QFETCH(bool, next);
    QFETCH(int, stripChoice);
    QFETCH(QString, expected);
    QFETCH(int, position);
    // The list mixes seasons on purpose: season 1 is e1, e2 and e3 in list order, with e4 of
    // season 2 between them.
    const std::vector<EpisodPtr> episods{episod("e1", "1"), episod("e4", "2"), episod("e2", "1"),
                                         episod("e3", "1", 0.2)};
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setEpisods(episods);
    for (const EpisodPtr &e : episods)
        if (QString::fromUtf8(e->id()) == current)
            screen.setEpisod(e);
    screen.setProperty("url", "http://127.0.0.1:1/never.ts");
    screen.start();
    QSignalSpy selected(&screen, &PlayerScreenState::episodSelected);
    QSignalSpy watched(&screen, &PlayerScreenState::watchedContent);
    if (stripChoice < 0) {
        // Skipping stays within the season; at its ends nothing changes and nothing is marked as
        // watched.
        screen.onSkip(next);
        if (expected == current) {
            QCOMPARE(watched.count(), 0);
            QCOMPARE(screen.item().id, current);
            return;
        }
    } else {
        // The strip lists only the current season's three episodes. Picking one closes the strip
        // and reports its position within it.
        screen.controlBar()->showEpisods();
        QVERIFY(screen.episodListOpen());
        QCOMPARE(screen.episodList()->count(), 3);
        screen.episodList()->selectEpisod(stripChoice);
        QVERIFY(!screen.episodListOpen());
    }
    QCOMPARE(screen.item().id, expected);
    QCOMPARE(watched.count(), 1);
    // The watched mark joins the series id and the episode id with a dash, unlike the colon used
    // for progress.
    QCOMPARE(watched[0][1].toString(), "77-" + expected);
    if (position >= 0)
        QCOMPARE(selected[0][0].toInt(), position);
}

void TestPlayerViews::episodStripKeys_data() {
    QTest::addColumn<int>("playing");
    QTest::addColumn<int>("opensScrolledTo");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reported"); // -2: nothing reported

    using K = QList<int>;
    QTest::newRow("opening on the seventh scrolls to the fifth") << 6 << 4 << K{} << 6 << -2;
    QTest::newRow("opening near the start does not scroll") << 2 << -1 << K{} << 2 << -2;
    QTest::newRow("right on the last does nothing") << 9 << 7 << K{Qt::Key_Right} << 9 << -2;
    QTest::newRow("left on the first does nothing") << 0 << -1 << K{Qt::Key_Left} << 0 << -2;
    // Right moves the highlighted index. Return or Enter reports it, and Escape reports -1.
    QTest::newRow("right, right, enter")
        << 0 << -1 << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Return} << 2 << 2;
    QTest::newRow("enter at once reports the playing one") << 4 << -1 << K{Qt::Key_Enter} << 4 << 4;
    QTest::newRow("escape closes") << 4 << -1 << K{Qt::Key_Right, Qt::Key_Escape} << 5 << -1;
}

void TestPlayerViews::episodStripKeys() {
    QFETCH(int, playing);
    QFETCH(int, opensScrolledTo);
    QFETCH(QList<int>, keys);
    QFETCH(int, index);
    QFETCH(int, reported);
    std::vector<EpisodPtr> season;
    for (int i = 0; i < 10; ++i)
        season.push_back(episod(QByteArray::number(i).constData(), "1"));
    PlayerEpisodListState strip;
    strip.setEpisods(season);
    strip.setSelectedEpisodIndex(playing);
    QSignalSpy scrolls(&strip, &PlayerEpisodListState::scrollRequested);
    QSignalSpy reports(&strip, &PlayerEpisodListState::reported);
    // No index is set until the first layout, which also scrolls when the playing episode is far
    // in: 6 scrolls to 4 and 9 to 7.
    QCOMPARE(strip.index(), -1);
    strip.afterFirstLayout();
    QCOMPARE(scrolls.isEmpty() ? -1 : scrolls[0][0].toInt(), opensScrolledTo);
    for (int key : keys)
        QVERIFY(strip.handleKeyboard(key, false));
    QCOMPARE(strip.index(), index);
    QCOMPARE(reports.isEmpty() ? -2 : reports.last()[0].toInt(), reported);
    // Once a Right move lands past index 2, the strip scrolls to keep it two places from the left
    // edge.
    if (keys.contains(Qt::Key_Right) && index > 2)
        QCOMPARE(scrolls.last()[0].toInt(), index - 2);
}

void TestPlayerViews::m3uItemOpensItsOwnAddress() {
    AppConfig::instance().isM3u = true;
    // A list item with its own address plays it directly, without a provider address.
    auto item =
        record<ContentModel>("{\"id\":\"9\",\"category_id\":\"1\",\"title\":\"M\",\"m3u_url\":\"" +
                             m_server->url("/long.ts").toUtf8() + "\"}");
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setMovie(item);
    screen.start();
    QCOMPARE(screen.playAddress(), m_server->url("/long.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(screen.player()->isPlaying(), 15000);
    QCOMPARE(screen.player()->currentUrl(), m_server->url("/long.ts"));
}

void TestPlayerViews::failingMovieAsksItsServerSparingly_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("firstRequests"); // in the first 15 s
    // A permanent 404 gets one request in the first 15 s. A 500 gets the first request plus four
    // quick retries at 1, 2, 4 and 8 s, which end exactly at 15 s: five requests.
    QTest::newRow("not found") << 404 << "Not found (HTTP 404)" << 1;
    QTest::newRow("server error") << 500 << "Server error (HTTP 500)" << 5;
}

void TestPlayerViews::failingMovieAsksItsServerSparingly() {
    // A film whose server answers with an error status: the page shows why and asks again
    // after growing pauses (a test clock), never at once.
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(int, firstRequests);
    testsupport::LoopbackHttpServer server;
    QVERIFY(server.listen());
    // Every request gets this status, so every load ends with the same failure.
    server.answerEveryRequestWith(status);
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    testsupport::ManualClock clock;
    // Pauses go to a manual clock, so the retries happen only when the test runs them.
    screen.controlBar()->recovery().setSchedule(clock.schedule());
    screen.setMovie(record<ContentModel>(R"({"id":"9","category_id":"1","title":"M","m3u_url":")" +
                                         server.baseUrl().toUtf8() + R"(/movie/gone.mkv"})"));
    screen.start();
    MpvPlayer *player = screen.player();
    PlayerControlBarState *bar = screen.controlBar();
    const auto requests = [&] { return int(server.requests().size()); };
    // Waits until the page is parked on the clock after an error with the expected reason showing.
    // More than 10 requests also ends the wait, so the count can be reported instead of a timeout.
    const auto settled = [&] {
        return requests() > 10 ||
               (clock.hasPending() && player->endReason() == MpvPlayer::EndReason::Error &&
                bar->noSignalText() == reason);
    };
    do {
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(bar->noSignalText()), 15000);
        QVERIFY2(requests() <= 10, qPrintable(QString::number(requests())));
        QVERIFY(bar->showNoSignal());
    } while (clock.runNext(15000));
    QCOMPARE(requests(), firstRequests);

    // Then every 30 s while the page is open.
    while (clock.runNext(75000))
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
    QCOMPARE(requests(), firstRequests + 2);
    QCOMPARE(player->currentUrl(), server.baseUrl() + "/movie/gone.mkv");
}

void TestPlayerViews::movieEndingEarlyReopensOnce_data() {
    QTest::addColumn<QString>("path");
    // The end reason of the second load, as an integer so it fits a plain column.
    QTest::addColumn<int>("againEnds"); // how the reopened load ends
    // The server breaks off early in the file. A Matroska file states its length; an MPEG-TS
    // file's length is only what the engine has read, so only the size its server announced
    // tells that it broke off.
    QTest::newRow("matroska, then refused")
        << "/movie.mkv?cut=300000" << int(MpvPlayer::EndReason::Error);
    QTest::newRow("mpeg-ts, its size announced")
        << "/movie.ts?breakAt=600000" << int(MpvPlayer::EndReason::Eof);
}

void TestPlayerViews::movieEndingEarlyReopensOnce() {
    QFETCH(QString, path);
    QFETCH(int, againEnds);
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    // The retry pauses go to a manual clock, and none of them is ever run, which makes any
    // scheduled one visible in clock.delays.
    testsupport::ManualClock clock; // the retries' pauses
    screen.controlBar()->recovery().setSchedule(clock.schedule());
    screen.setMovie(movie("5", "1"));
    screen.setProperty("url", m_server->url(path));
    screen.start();
    MpvPlayer *player = screen.player();
    QSignalSpy ended(player, &MpvPlayer::fileEnded);
    QSignalSpy resumed(screen.controlBar(), &PlayerControlBarState::resumeRequested);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() >= 1, 30000);
    QCOMPARE(ended[0][0].value<MpvPlayer::EndReason>(), MpvPlayer::EndReason::Eof);
    // Opened once more at the last position; that load ends too and nothing follows it.
    QCOMPARE(resumed.count(), 1);
    // The reopen happens once, at the position reached, which is past the first second.
    QVERIFY(resumed[0][0].toDouble() > 1);
    // The engine tries to reconnect for a while before it gives up on the second load.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 120000);
    // The engine tries to reconnect for a while before it gives up on the second load, hence the
    // long wait.
    QCOMPARE(int(ended[1][0].value<MpvPlayer::EndReason>()), againEnds);
    QCOMPARE(player->currentUrl(), m_server->url(path));
    QTest::qWait(1500);
    // Another 1.5 s shows that nothing follows the second end.
    QCOMPARE(ended.count(), 2);
    QCOMPARE(resumed.count(), 1);
    // A reopen that fails waits for the retry's pause, with the picture saying why; a
    // second early end of the whole file is its end.
    const bool failed = againEnds == int(MpvPlayer::EndReason::Error);
    // If the reopen failed, one 1 s pause is pending and the no-signal picture shows. A second
    // early end of the whole file schedules nothing.
    QCOMPARE(clock.delays, failed ? QList<int>{1000} : QList<int>{});
    QCOMPARE(screen.controlBar()->showNoSignal(), failed);
}

void TestPlayerViews::movieEndingCompleteStays() {
    // A whole MPEG-TS file played to its end is an end: nothing is opened again.
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setMovie(movie("5", "1"));
    screen.setProperty("url", m_server->url("/long.ts"));
    screen.start();
    MpvPlayer *player = screen.player();
    QSignalSpy ended(player, &MpvPlayer::fileEnded);
    QSignalSpy resumed(screen.controlBar(), &PlayerControlBarState::resumeRequested);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    // Seeking to 16 of the 20 seconds lets the file play to its end quickly.
    player->seek(16);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() >= 1, 30000);
    QCOMPARE(ended[0][0].value<MpvPlayer::EndReason>(), MpvPlayer::EndReason::Eof);
    // The whole file arrived, so the end is not short and nothing is reopened.
    QVERIFY(!player->endedShort());
    QTest::qWait(500);
    QCOMPARE(resumed.count(), 0);
    QCOMPARE(ended.count(), 1);
}

namespace {

QString selectedTrack(const QList<MpvTrack> &tracks) {
    // The id of the first track the engine reports as selected, or an empty string when none is.
    for (const MpvTrack &t : tracks)
        if (t.selected)
            return t.id;
    return {};
}

QString engineText(MpvPlayer &player, const char *name) {
    // Reads an engine property as text through the player's mpv handle. A null result becomes an
    // empty string, and the string mpv returns is released with mpv_free.
    char *value = mpv_get_property_string(player.handle().get(), name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

// Settings as the settings page stores them; the playlist's box for the remembered choices.
void setTrackLanguages(const QString &audio, const QString &subtitle) {
    // Writes both settings under the keys the players read them from. Empty strings stand for
    // never set.
    StorageRepository &storage = service<StorageRepository>();
    storage.saveCoreData(tracklang::kAudioKey, audio);
    storage.saveCoreData(tracklang::kSubtitleKey, subtitle);
}

} // namespace

void TestPlayerViews::preferredLanguagesReachNewPlayers_data() {
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("alang");
    QTest::addColumn<QString>("audioId");    // the file: 1 eng, 2 ger
    QTest::addColumn<QString>("subtitleId"); // 1 eng, 2 fre; "" none; "*" the engine's own
    // "*" leaves the subtitle choice to the engine and skips that check. An empty subtitle id
    // expects subtitles off.
    QTest::newRow("never set") << ""
                               << ""
                               << ""
                               << "1"
                               << "*";
    QTest::newRow("german sound, french subtitles") << "de"
                                                    << "fr"
                                                    << "de,deu,ger"
                                                    << "2"
                                                    << "2";
    QTest::newRow("english sound, subtitles off") << "en"
                                                  << "off"
                                                  << "en,eng"
                                                  << "1"
                                                  << "";
    QTest::newRow("german sound, english subtitles") << "de"
                                                     << "en"
                                                     << "de,deu,ger"
                                                     << "2"
                                                     << "1";
    // Subtitles in a language the film lacks leave subtitles off, and an audio language it lacks
    // leaves the file's own first track.
    QTest::newRow("subtitles in a language the film lacks stay off") << ""
                                                                     << "de"
                                                                     << ""
                                                                     << "1"
                                                                     << "";
    QTest::newRow("a language the film lacks: its own choice") << "es"
                                                               << "off"
                                                               << "es,spa"
                                                               << "1"
                                                               << "";
}

void TestPlayerViews::preferredLanguagesReachNewPlayers() {
    QFETCH(QString, audio);
    QFETCH(QString, subtitle);
    QFETCH(QString, alang);
    QFETCH(QString, audioId);
    QFETCH(QString, subtitleId);
    setTrackLanguages(audio, subtitle);
    // The settings are cleared again when the test returns, including early returns from a failed
    // check, so later tests start without preferences.
    const auto reset = qScopeGuard([] { setTrackLanguages({}, {}); });
    PlayerScreenState screen;
    screen.setPlayerOptions(headless());
    screen.setMovie(movie("500", "1"));
    screen.setProperty("url", m_server->url("/tracks.mkv"));
    screen.start();
    MpvPlayer *player = screen.player();
    QTRY_COMPARE_WITH_TIMEOUT(player->audioTracks().size(), 4, 15000);
    // The engine's alang property holds the expanded codes joined with commas, for example
    // "de,deu,ger".
    QCOMPARE(engineText(*player, "alang"), alang);
    QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->audioTracks()), audioId, 5000);
    // A live player made now prefers the same sound.
    ChannelPlayerState live;
    live.setPlayerOptions(headless());
    live.ensurePlayer();
    QTRY_COMPARE(engineText(*live.player(), "alang"), alang);
    if (subtitleId == "*")
        return;
    QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->subtitleTracks()), subtitleId, 5000);
    if (subtitleId.isEmpty())
        QCOMPARE(player->subtitleTrack(), QString("no"));
}

void TestPlayerViews::filmTrackChoiceIsRemembered() {
    // Opens the data storage that the player repository keeps remembered track choices in. The
    // method's name is used as it stands.
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("tracks-test")));
    setTrackLanguages("en", "fr");
    const auto reset = qScopeGuard([] { setTrackLanguages({}, {}); });
    // Starts a film from the test file and waits for four audio entries: "auto", "no", English and
    // German.
    const auto open = [this](PlayerScreenState &screen, const char *id) {
        screen.setPlayerOptions(headless());
        screen.setMovie(movie(id, "1"));
        screen.setProperty("url", m_server->url("/tracks.mkv"));
        screen.start();
        return QTest::qWaitFor([&] { return screen.player()->audioTracks().size() == 4; }, 15000);
    };
    {
        PlayerScreenState screen;
        QVERIFY(open(screen, "41"));
        MpvPlayer *player = screen.player();
        QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->audioTracks()), QString("1"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->subtitleTracks()), QString("2"), 5000);
        // The dialogs offer AUTO, OFF, then the languages: German sound, no subtitles.
        screen.controlBar()->setAutioTrack();
        screen.controlBar()->chooseTrack(false, 3);
        screen.controlBar()->setSubtitle();
        screen.controlBar()->chooseTrack(true, 1);
        QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->audioTracks()), QString("2"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(player->subtitleTracks()), QString(), 5000);
    }
    // Leaving the screen stores the choice for film "41": German audio by language, and subtitles
    // off by the id "no".
    QCOMPARE(service<PlayerRepository>().trackChoices("41"),
             (tracklang::FilmChoices{{"ger", {}}, {{}, "no"}}));

    // The same film again: its own choice wins over the settings.
    PlayerScreenState again;
    // The film's own remembered choice wins over the settings: German audio and no subtitles.
    QVERIFY(open(again, "41"));
    QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(again.player()->audioTracks()), QString("2"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(again.player()->subtitleTrack(), QString("no"), 5000);
    QCOMPARE(selectedTrack(again.player()->subtitleTracks()), QString());
    // Another film follows the settings.
    PlayerScreenState other;
    // A different film still follows the settings: English audio and French subtitles.
    QVERIFY(open(other, "42"));
    QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(other.player()->audioTracks()), QString("1"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(selectedTrack(other.player()->subtitleTracks()), QString("2"), 5000);
}

int main(int argc, char **argv) {
    // A QGuiApplication is needed for the QWindow tests and the screens they ask for.
    QGuiApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlayerViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_views.moc"
