// MpvPlayer without a window (vo=null, ao=null) on media that ffmpeg makes here and a loopback
// server plays out.

#include "player/mpv_node.h"
#include "player/mpv_player.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/media_server.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

#include <clocale>
#include <functional>

using testsupport::LoopbackMediaServer;
using Apply = std::function<void(MpvPlayer &)>;
// Registering the std::function type lets subtitleStyle_data store a call on the player in a table
// column and lets QFETCH take it back out.
Q_DECLARE_METATYPE(Apply)

namespace {

// Length in seconds of clip.ts, the HLS set and tracks.mkv. Durations and seek targets in the
// tests are measured against it.
constexpr int kClipSeconds = 6;
// Length of long.ts. serverStopsMidStream uses it to check that a cut stream ends well before its
// full length.
constexpr int kLongSeconds = 20;

// Headless, so no window or audio device is needed, and a 3 s network timeout keeps the failing
// loads short. An invalid player is still returned, with its init error logged, so the caller's
// own checks report the failure.
std::unique_ptr<MpvPlayer> makePlayer() {
    MpvPlayerOptions options;
    options.headless = true;
    options.networkTimeoutSeconds = 3;
    auto player = std::make_unique<MpvPlayer>(options);
    if (!player->isValid())
        qWarning("%s", qPrintable(player->initError()));
    return player;
}

// The engine's own value, read past the player's cache.
QString engineValue(MpvPlayer &player, const char *name) {
    // Asks the mpv handle directly, so a test sees what the engine holds rather than what
    // MpvPlayer last stored; a null answer becomes an empty QString.
    char *value = mpv_get_property_string(player.handle().get(), name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

// Builds one line of "name=value" pairs for the engine's pause, idle, cache and end flags. It
// serves as the failure message when a wait for playing runs out.
QString engineState(MpvPlayer &player) {
    QStringList state;
    for (const char *name :
         {"pause", "core-idle", "paused-for-cache", "eof-reached", "idle-active"})
        state << QString::fromLatin1(name) + '=' + engineValue(player, name);
    return state.join(' ');
}

// ids and languages keep the list's order, so a comparison also checks the order: the "auto" and
// "no" entries first, then the real tracks.
QStringList ids(const QList<MpvTrack> &tracks) {
    QStringList out;
    for (const MpvTrack &track : tracks)
        out << track.id;
    return out;
}

QStringList languages(const QList<MpvTrack> &tracks) {
    QStringList out;
    for (const MpvTrack &track : tracks)
        out << track.language;
    return out;
}

// Returns the id of the first track marked selected, or an empty string when none is. The "off"
// rows of selectTrack expect that empty string.
QString selectedId(const QList<MpvTrack> &tracks) {
    for (const MpvTrack &track : tracks)
        if (track.selected)
            return track.id;
    return {};
}

} // namespace

// Each test makes its own player. The media directory and the loopback server are built once in
// initTestCase and shared by every test.
class TestMpvPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nodeRoundTrip_data();
    void nodeRoundTrip();
    void engineCheck();
    void opens_data();
    void opens();
    void laterOpenReplacesEarlier();
    void playlistAddressExpands();
    void loadWaitsForVideoOutput();
    void tracksReported();
    void selectTrack_data();
    void selectTrack();
    void preferredLanguages_data();
    void preferredLanguages();
    void streamFactsReported();
    void seeking_data();
    void seeking();
    void seekingBackFromTheEndPlaysAgain();
    void pauseAndToggle();
    void pauseThenPlayAtOnce();
    void volume_data();
    void volume();
    void subtitleStyle_data();
    void subtitleStyle();
    void errors_data();
    void errors();
    void failedLoadSaysWhy_data();
    void failedLoadSaysWhy();
    void serverStopsMidStream_data();
    void serverStopsMidStream();
    void frozenServerStallsWithoutHanging();

private:
    // Opens `path` on the server and waits for the first frame.
    bool openAndWait(MpvPlayer &player, const QString &path);

    // Holds the generated media and serves as the server's root; QTemporaryDir removes it when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // Serves m_dir over HTTP for the whole run; the tests build addresses with
    // m_server->url(path).
    std::unique_ptr<LoopbackMediaServer> m_server;
};

void TestMpvPlayer::initTestCase() {
    // Registering EndReason lets QSignalSpy keep fileEnded's argument, so tests can read it back
    // with value<EndReason>().
    qRegisterMetaType<MpvPlayer::EndReason>();
    QVERIFY(m_dir.isValid());
    QString error;
    // Each fixture must be made before the server starts serving; a failure stops the whole test
    // case and prints the helper's error text.
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("clip.ts"), kClipSeconds, &error),
             qPrintable(error));
    QVERIFY2(testsupport::makeMpegTs(m_dir.filePath("long.ts"), kLongSeconds, &error),
             qPrintable(error));
    QVERIFY2(testsupport::makeHls(m_dir.filePath("hls"), kClipSeconds, &error), qPrintable(error));
    QVERIFY2(testsupport::makeMkvWithTracks(m_dir.filePath("tracks.mkv"), kClipSeconds, &error),
             qPrintable(error));
    // 64 KiB of a fixed byte pattern that is not a media file, served as garbage.bin for the "not
    // media" row of errors.
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    testsupport::writeFile(m_dir.filePath("garbage.bin"), garbage);

    // The server is started before list.m3u is written, because the play list's single entry is
    // the server's own URL for clip.ts.
    m_server = std::make_unique<LoopbackMediaServer>(m_dir.path());
    QVERIFY(m_server->start());
    testsupport::writeFile(m_dir.filePath("list.m3u"), "#EXTM3U\n#EXTINF:-1,clip\n" +
                                                           m_server->url("/clip.ts").toUtf8() +
                                                           "\n");
}

// The spy is made before open, so a restart signalled early is not missed; returns false if no
// playbackRestarted comes within 15 s.
bool TestMpvPlayer::openAndWait(MpvPlayer &player, const QString &path) {
    QSignalSpy restarted(&player, &MpvPlayer::playbackRestarted);
    player.open(m_server->url(path));
    return restarted.wait(15000);
}

// Each value goes into an mpv node and back. expected differs from value only where mpv's node
// types are narrower: an int comes back as qlonglong, also inside a list.
void TestMpvPlayer::nodeRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("text") << QVariant(QStringLiteral("héllo")) << QVariant(QStringLiteral("héllo"));
    QTest::newRow("flag") << QVariant(true) << QVariant(true);
    QTest::newRow("int becomes int64") << QVariant(42) << QVariant(qlonglong(42));
    QTest::newRow("large int64") << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40);
    QTest::newRow("double") << QVariant(2.5) << QVariant(2.5);
    QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3)) << QVariant(QByteArray("a\0b", 3));
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x"), false})
                          << QVariant(QVariantList{qlonglong(1), QStringLiteral("x"), false});
    QTest::newRow("empty list") << QVariant(QVariantList{}) << QVariant(QVariantList{});
    const QVariantMap nested{{"inner", QVariantList{QVariantMap{{"k", 1.5}}}}, {"a", QString()}};
    QTest::newRow("nested map") << QVariant(nested) << QVariant(nested);
    QTest::newRow("invalid is none") << QVariant() << QVariant();
}

void TestMpvPlayer::nodeRoundTrip() {
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    // The builder turns the QVariant into an mpv node, which is converted straight back for the
    // comparison.
    MpvNodeBuilder builder(value);
    QCOMPARE(mpvNodeToVariant(*builder.node()), expected);
}

void TestMpvPlayer::engineCheck() {
    // engineError must be empty before any player exists, so the engine itself is usable in this
    // process.
    QCOMPARE(MpvPlayer::engineError(), QString());

    // mpv refuses any numeric locale but "C", and the GUI application object sets the user's.
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8"))
        QSKIP("the C.UTF-8 locale is missing here");
    auto player = makePlayer();
    QVERIFY2(player->isValid(), qPrintable(player->initError()));
    QCOMPARE(player->initError(), QString());
    QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
}

// The /live/ and /hls-live/ rows are served as live streams, so their duration is 0 and is not
// compared.
void TestMpvPlayer::opens_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("duration"); // 0: a live stream, not checked

    QTest::newRow("mpeg-ts file") << "/clip.ts" << double(kClipSeconds);
    QTest::newRow("hls") << "/hls/index.m3u8" << double(kClipSeconds);
    QTest::newRow("matroska") << "/tracks.mkv" << double(kClipSeconds);
    QTest::newRow("live mpeg-ts stream") << "/live/clip.ts" << 0.0;
    QTest::newRow("live hls") << "/hls-live/hls/index.m3u8" << 0.0;
}

void TestMpvPlayer::opens() {
    QFETCH(QString, path);
    QFETCH(double, duration);
    auto player = makePlayer();
    QSignalSpy buffering(player.get(), &MpvPlayer::bufferingChanged);
    QSignalSpy playing(player.get(), &MpvPlayer::playingChanged);
    QSignalSpy loaded(player.get(), &MpvPlayer::fileLoaded);
    QSignalSpy errors(player.get(), &MpvPlayer::errorOccurred);
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QSignalSpy positions(player.get(), &MpvPlayer::positionChanged);
    const QString url = m_server->url(path);

    // The spy is made before open, so the first frame's restart is caught even if it comes early.
    QSignalSpy restarted(player.get(), &MpvPlayer::playbackRestarted);
    player->open(url);
    // Opening shows as buffering at once, and the address is the new one.
    QVERIFY(player->isBuffering());
    QCOMPARE(player->currentUrl(), url);
    QVERIFY(restarted.wait(15000));

    // Once the first frame is shown, playing must follow and buffering must be cleared. The first
    // and last bufferingChanged values show that buffering went from true to false.
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QVERIFY(!player->isBuffering());
    QCOMPARE(buffering.first().first().toBool(), true);
    QCOMPARE(buffering.last().first().toBool(), false);
    QCOMPARE(playing.last().first().toBool(), true);
    // One open gives exactly one fileLoaded.
    QCOMPARE(loaded.count(), 1);
    // Durations get 0.5 s of slack, so the 6 s clip passes anywhere between 5.5 and 6.5 s.
    if (duration > 0)
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(player->duration() - duration) < 0.5,
                                  qPrintable(QString::number(player->duration())), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 1.0, 5000);
    // Position only moves forward while playing.
    double last = -1;
    // Zero positions are skipped, so a reset to 0 around loading does not count as going back.
    // Each later position must be at least the previous non-zero one.
    for (const QList<QVariant> &change : positions) {
        const double seconds = change.first().toDouble();
        if (seconds > 0) {
            QVERIFY2(seconds >= last, qPrintable(QString("%1 after %2").arg(seconds).arg(last)));
            last = seconds;
        }
    }
    // A play list of one entry, at index 0, holding the address.
    QCOMPARE(engineValue(*player, "playlist-count"), QStringLiteral("1"));
    QCOMPARE(engineValue(*player, "playlist-pos"), QStringLiteral("0"));
    QCOMPARE(engineValue(*player, "playlist/0/filename"), url);
    QCOMPARE(player->currentUrl(), url);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(ended.count(), 0);
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::None);
}

// Two opens follow each other, the second before the first has loaded. Only the last address may
// play. Neither the superseded load nor the first file's stop may raise fileEnded or
// errorOccurred.
void TestMpvPlayer::laterOpenReplacesEarlier() {
    auto player = makePlayer();
    QSignalSpy errors(player.get(), &MpvPlayer::errorOccurred);
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QVERIFY(openAndWait(*player, "/clip.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0.5, 5000);

    // The first file ends with reason "stop"; that end is not ours to report.
    QSignalSpy restarted(player.get(), &MpvPlayer::playbackRestarted);
    player->open(m_server->url("/live/clip.ts"));
    player->open(m_server->url("/tracks.mkv"));
    QVERIFY(restarted.wait(15000));
    // Four audio entries show that tracks.mkv, not the live clip, is what got loaded.
    QTRY_COMPARE_WITH_TIMEOUT(ids(player->audioTracks()), QStringList({"auto", "no", "1", "2"}),
                              5000);
    QCOMPARE(player->currentUrl(), m_server->url("/tracks.mkv"));
    // The engine's play list still holds one entry, so each open replaced the last one rather than
    // adding to it.
    QCOMPARE(engineValue(*player, "playlist-count"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(ended.count(), 0);
}

void TestMpvPlayer::playlistAddressExpands() {
    // An address that is itself a play list ends with reason "redirect": its first entry
    // becomes the load that is followed.
    auto player = makePlayer();
    QSignalSpy errors(player.get(), &MpvPlayer::errorOccurred);
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QVERIFY(openAndWait(*player, "/list.m3u"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    // currentUrl follows the redirect to the list's entry and no longer shows the .m3u address.
    QCOMPARE(player->currentUrl(), m_server->url("/clip.ts"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(ended.count(), 0);
}

void TestMpvPlayer::loadWaitsForVideoOutput() {
    // With a real video output, loading before the video item has its render context would
    // leave the file without picture: the player holds the address until then.
    MpvPlayerOptions options;
    // With headless off the player waits for a video output, which never comes in this test.
    options.headless = false;
    MpvPlayer player(options);
    QVERIFY(player.isValid());
    // No render context has been given yet, so the output is not ready.
    QVERIFY(!player.isVideoOutputReady());
    QSignalSpy started(&player, &MpvPlayer::fileLoaded);
    const QString url = m_server->url("/clip.ts");
    player.open(url);
    QCOMPARE(player.currentUrl(), url);
    QVERIFY(player.isBuffering());
    // No fileLoaded within half a second and an empty engine play list show that the address was
    // held back and not passed to mpv. currentUrl and buffering already report the new load.
    QVERIFY(!started.wait(500));
    QCOMPARE(engineValue(player, "playlist-count"), QStringLiteral("0"));
}

void TestMpvPlayer::tracksReported() {
    auto player = makePlayer();
    QSignalSpy changed(player.get(), &MpvPlayer::tracksChanged);
    // Before any file is loaded, each list holds only the "auto" and "no" entries.
    QCOMPARE(ids(player->audioTracks()), QStringList({"auto", "no"}));
    QVERIFY(openAndWait(*player, "/tracks.mkv"));
    QTRY_COMPARE_WITH_TIMEOUT(ids(player->audioTracks()), QStringList({"auto", "no", "1", "2"}),
                              5000);
    QVERIFY(changed.count() >= 1);
    // The two leading entries have no language. Index 3 is audio track 2, whose title comes from
    // the file.
    QCOMPARE(languages(player->audioTracks()), QStringList({"", "", "eng", "ger"}));
    QCOMPARE(player->audioTracks().at(3).title, QStringLiteral("Deutsch"));
    QCOMPARE(ids(player->subtitleTracks()), QStringList({"auto", "no", "1", "2"}));
    QCOMPARE(languages(player->subtitleTracks()), QStringList({"", "", "eng", "fre"}));
}

// Setting "no" reads back as "no" but leaves no track marked selected. "auto" lets the engine
// pick, so only the validity of its pick is checked.
void TestMpvPlayer::selectTrack_data() {
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("readBack"); // "*": "auto" or a track id
    QTest::addColumn<QString>("selected"); // track id marked selected; "" none; "*" any

    QTest::newRow("audio 2") << true << "2"
                             << "2"
                             << "2";
    QTest::newRow("audio 1") << true << "1"
                             << "1"
                             << "1";
    QTest::newRow("audio off") << true << "no"
                               << "no"
                               << "";
    QTest::newRow("subtitle 2") << false << "2"
                                << "2"
                                << "2";
    QTest::newRow("subtitle 1") << false << "1"
                                << "1"
                                << "1";
    QTest::newRow("subtitle off") << false << "no"
                                  << "no"
                                  << "";
    QTest::newRow("subtitle auto") << false << "auto"
                                   << "*"
                                   << "*";
}

void TestMpvPlayer::selectTrack() {
    QFETCH(bool, audio);
    QFETCH(QString, id);
    QFETCH(QString, readBack);
    QFETCH(QString, selected);
    auto player = makePlayer();
    QVERIFY(openAndWait(*player, "/tracks.mkv"));
    QTRY_COMPARE_WITH_TIMEOUT(player->subtitleTracks().size(), 4, 5000);
    // Start from the opposite choice, so every row makes the engine change.
    const QString other = id == QLatin1String("2") ? "1" : "2";
    audio ? player->setAudioTrack(other) : player->setSubtitleTrack(other);
    // Picked per row, so the same steps check audio through aid or subtitles through sid.
    auto current = [&] { return audio ? player->audioTrack() : player->subtitleTrack(); };
    auto tracks = [&] { return audio ? player->audioTracks() : player->subtitleTracks(); };
    // Wait until the engine has taken the opposite choice, so the change below is a real change.
    QTRY_COMPARE_WITH_TIMEOUT(selectedId(tracks()), other, 5000);

    audio ? player->setAudioTrack(id) : player->setSubtitleTrack(id);
    const char *property = audio ? "aid" : "sid";
    if (readBack == QLatin1String("*")) {
        // For "auto" the engine only has to leave other. The player's value must then be "auto" or
        // one of the real track ids, which start at index 2 after the two leading entries.
        QTRY_VERIFY_WITH_TIMEOUT(engineValue(*player, property) != other, 5000);
        const QString now = current();
        QVERIFY2(now == QLatin1String("auto") || ids(tracks()).mid(2).contains(now),
                 qPrintable(now));
    } else {
        // Both the player's value and the engine's aid or sid must reach readBack.
        QTRY_COMPARE_WITH_TIMEOUT(current(), readBack, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(engineValue(*player, property), readBack, 5000);
    }
    if (selected != QLatin1String("*"))
        QTRY_COMPARE_WITH_TIMEOUT(selectedId(tracks()), selected, 5000);

    // Anything but "auto", "no" or a track number is ignored.
    const QString before = current();
    // Compared at once, without waiting: the setter itself must turn down "x7" and "-1", so the
    // stored value never changes.
    audio ? player->setAudioTrack("x7") : player->setSubtitleTrack("-1");
    QCOMPARE(current(), before);
}

// Each list names a language in its two- and three-letter forms. Track ids: audio 1 is English and
// 2 German; subtitle 1 is English and 2 French.
void TestMpvPlayer::preferredLanguages_data() {
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<QVariantMap>("loadOptions");
    QTest::addColumn<QString>("audioId");    // 1 eng, 2 ger
    QTest::addColumn<QString>("subtitleId"); // 1 eng, 2 fre
    QTest::newRow("german sound, french subtitles")
        << QStringList{"de", "deu", "ger"} << QStringList{"fr", "fra", "fre"} << QVariantMap{}
        << "2"
        << "2";
    // The first list entry found among the file's tracks wins, so Italian is passed over and
    // English is chosen.
    QTest::newRow("the first that matches")
        << QStringList{"it", "ita", "en", "eng"} << QStringList{"en", "eng"} << QVariantMap{} << "1"
        << "1";
    // Per-load alang and slang override the player's lists for that file.
    QTest::newRow("the file's own options win")
        << QStringList{"en", "eng"} << QStringList{"en", "eng"}
        << QVariantMap{{"alang", "ger"}, {"slang", "fre"}} << "2"
        << "2";
}

void TestMpvPlayer::preferredLanguages() {
    QFETCH(QStringList, audio);
    QFETCH(QStringList, subtitles);
    QFETCH(QVariantMap, loadOptions);
    QFETCH(QString, audioId);
    QFETCH(QString, subtitleId);
    auto player = makePlayer();
    // The languages are set before open, so they apply to the first load.
    player->setAudioLanguages(audio);
    player->setSubtitleLanguages(subtitles);
    QSignalSpy restarted(player.get(), &MpvPlayer::playbackRestarted);
    player->open(m_server->url("/tracks.mkv"), loadOptions);
    QVERIFY(restarted.wait(15000));
    QTRY_COMPARE_WITH_TIMEOUT(selectedId(player->audioTracks()), audioId, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(selectedId(player->subtitleTracks()), subtitleId, 5000);
    // While the file plays its own options stand in for the player's.
    QCOMPARE(engineValue(*player, "alang"), loadOptions.value("alang", audio.join(',')).toString());
}

void TestMpvPlayer::streamFactsReported() {
    auto player = makePlayer();
    // A new player reports default-built StreamFacts.
    QCOMPARE(player->streamFacts(), StreamFacts{});
    QSignalSpy changed(player.get(), &MpvPlayer::streamFactsChanged);
    QVERIFY(openAndWait(*player, "/long.ts"));
    // The test pattern: 320×240 at 25 frames, MPEG-2 video and MP2 sound.
    QTRY_COMPARE_WITH_TIMEOUT(player->streamFacts().width, 320, 5000);
    QCOMPARE(player->streamFacts().height, 240);
    QCOMPARE(player->streamFacts().fps, 25.0);
    QCOMPARE(player->streamFacts().videoCodec, QString("mpeg2video"));
    QTRY_COMPARE_WITH_TIMEOUT(player->streamFacts().audioCodec, QString("mp2"), 5000);
    // Bitrate is given a longer wait than the other facts.
    QTRY_VERIFY_WITH_TIMEOUT(player->streamFacts().bitrate > 0, 10000);
    QVERIFY(changed.count() >= 5);
}

void TestMpvPlayer::seeking_data() {
    QTest::addColumn<QString>("path");
    // One container per row. clip.ts is the row read with HTTP range requests.
    QTest::newRow("mpeg-ts over ranges") << "/clip.ts";
    QTest::newRow("matroska") << "/tracks.mkv";
    QTest::newRow("hls") << "/hls/index.m3u8";
}

void TestMpvPlayer::seeking() {
    QFETCH(QString, path);
    auto player = makePlayer();
    QVERIFY(openAndWait(*player, path));
    // The spy is made after the first frame, so each wait below sees only the seek's own restart.
    QSignalSpy restarted(player.get(), &MpvPlayer::playbackRestarted);

    player->seek(4.0);
    QVERIFY(restarted.wait(10000));
    // A seek to 4 s passes anywhere from 3.8 to just under 5.5 s, which leaves room for where the
    // seek lands and for playback moving on before the check.
    QTRY_VERIFY2_WITH_TIMEOUT(player->position() >= 3.8 && player->position() < 5.5,
                              qPrintable(QString::number(player->position())), 5000);

    // Before the start means the start.
    player->seek(-10);
    QVERIFY(restarted.wait(10000));
    QTRY_VERIFY2_WITH_TIMEOUT(player->position() < 1.0,
                              qPrintable(QString::number(player->position())), 5000);
    // Once the seek has settled, the player must not be left buffering.
    QVERIFY(!player->isBuffering());
}

void TestMpvPlayer::seekingBackFromTheEndPlaysAgain() {
    auto player = makePlayer();
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QVERIFY(openAndWait(*player, "/clip.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    // Seeking to 5.5 s of the 6 s clip reaches the end quickly. That end must be a normal Eof and
    // not one marked short.
    player->seek(kClipSeconds - 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::Eof);
    QVERIFY(!player->endedShort());

    // The file stays open at its end; a seek back plays it again and a later end counts anew.
    player->seek(1);
    // engineState is printed if playing does not resume.
    QTRY_VERIFY2_WITH_TIMEOUT(player->isPlaying(), qPrintable(engineState(*player)), 5000);
    // The seek back clears the end reason at once.
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::None);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 15000);
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::Eof);
}

void TestMpvPlayer::pauseAndToggle() {
    auto player = makePlayer();
    QVERIFY(openAndWait(*player, "/clip.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);

    player->pause();
    // pause sets isPaused and clears isPlaying at once; the engine's own pause flag is waited for
    // afterwards.
    QVERIFY(player->isPaused());
    QVERIFY(!player->isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(engineValue(*player, "pause"), QStringLiteral("yes"), 5000);
    const double stoppedAt = player->position();
    QTest::qWait(400);
    // While paused, the position may move less than 50 ms over 400 ms.
    QVERIFY(qAbs(player->position() - stoppedAt) < 0.05);

    player->togglePause();
    QVERIFY(!player->isPaused());
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > stoppedAt + 0.2, 5000);

    player->togglePause();
    QTRY_COMPARE_WITH_TIMEOUT(engineValue(*player, "pause"), QStringLiteral("yes"), 5000);
    // play after a paused toggle must unpause the engine.
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(engineValue(*player, "pause"), QStringLiteral("no"), 5000);
}

void TestMpvPlayer::pauseThenPlayAtOnce() {
    // A pause and a play that the engine takes before it reports the pause: its values end
    // where they were, so it reports nothing, and the player must still know it plays.
    auto player = makePlayer();
    QVERIFY(openAndWait(*player, "/long.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QSignalSpy playing(player.get(), &MpvPlayer::playingChanged);
    player->pause();
    QVERIFY(!player->isPlaying());
    player->play();
    // isPlaying is set by play itself and does not wait for an engine report.
    QVERIFY(player->isPlaying());
    const double before = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > before + 0.5, 5000); // and it does
    QVERIFY2(player->isPlaying(), qPrintable(engineState(*player)));
    // Exactly two playingChanged signals, false then true, both from the calls themselves. The
    // engine adds none.
    QCOMPARE(playing.count(), 2);
}

void TestMpvPlayer::volume_data() {
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("expected");
    // Volume is clamped to 0..200, so 250 gives 200 and −10 gives 0.
    QTest::newRow("above the top") << 250.0 << 200.0;
    QTest::newRow("top") << 200.0 << 200.0;
    QTest::newRow("between") << 120.0 << 120.0;
    QTest::newRow("bottom") << 0.0 << 0.0;
    QTest::newRow("below the bottom") << -10.0 << 0.0;
}

void TestMpvPlayer::volume() {
    QFETCH(double, asked);
    QFETCH(double, expected);
    auto player = makePlayer();
    QSignalSpy changed(player.get(), &MpvPlayer::volumeChanged);
    player->setVolume(50); // a start unlike every row
    player->setVolume(asked);
    // The clamp happens in setVolume, so volume() and the last signal hold the clamped value
    // before the engine does.
    QCOMPARE(player->volume(), expected);
    QCOMPARE(changed.last().first().toDouble(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(engineValue(*player, "volume").toDouble(), expected, 5000);
    // The engine's report does not move the value afterwards.
    QTest::qWait(100);
    QCOMPARE(player->volume(), expected);
}

void TestMpvPlayer::subtitleStyle_data() {
    QTest::addColumn<Apply>("apply");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Each row holds a call on the player, the mpv property it should set and the value expected
    // there.
    QTest::newRow("hidden") << Apply([](MpvPlayer &p) { p.setSubtitleVisible(false); })
                            << QByteArray("sub-visibility") << QVariant("no");
    // This row hides and then shows, so the second call makes a real change.
    QTest::newRow("shown") << Apply([](MpvPlayer &p) {
        p.setSubtitleVisible(false);
        p.setSubtitleVisible(true);
    }) << QByteArray("sub-visibility")
                           << QVariant("yes");
    QTest::newRow("size") << Apply([](MpvPlayer &p) { p.setSubtitleFontSize(30.5); })
                          << QByteArray("sub-font-size") << QVariant(30.5);
    QTest::newRow("colour") << Apply([](MpvPlayer &p) { p.setSubtitleColor(QColor(255, 200, 0)); })
                            << QByteArray("sub-color") << QVariant(QColor(255, 200, 0));
    // Alpha 97 out of 255 is about 38 %.
    QTest::newRow("background 38 %")
        << Apply([](MpvPlayer &p) { p.setSubtitleBackgroundColor(QColor(0, 0, 0, 97)); })
        << QByteArray("sub-back-color") << QVariant(QColor(0, 0, 0, 97));
    // setSubtitleMargins(16, 24) sets sub-margin-x to 16 and sub-margin-y to 24; each row checks
    // one of them.
    QTest::newRow("side margins") << Apply([](MpvPlayer &p) { p.setSubtitleMargins(16, 24); })
                                  << QByteArray("sub-margin-x") << QVariant(16.0);
    QTest::newRow("bottom margin") << Apply([](MpvPlayer &p) { p.setSubtitleMargins(16, 24); })
                                   << QByteArray("sub-margin-y") << QVariant(24.0);
}

void TestMpvPlayer::subtitleStyle() {
    QFETCH(Apply, apply);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);
    auto player = makePlayer();
    apply(*player);
    auto value = [&]() -> QVariant {
        const QString text = engineValue(*player, property.constData());
        if (expected.typeId() == QMetaType::QColor)
            return QColor(text); // mpv writes "#AARRGGBB"
        if (expected.typeId() == QMetaType::Double)
            return text.toDouble();
        return text;
    };
    QTRY_COMPARE_WITH_TIMEOUT(value(), expected, 5000);
}

void TestMpvPlayer::errors_data() {
    QTest::addColumn<QString>("url");
    // A port nothing listens on, a missing file and the garbage file make the load fail at
    // different stages.
    QTest::newRow("connection refused")
        << QStringLiteral("http://127.0.0.1:%1/none.ts").arg(testsupport::closedLoopbackPort());
    QTest::newRow("not found") << QStringLiteral("/missing.ts");
    QTest::newRow("not media") << QStringLiteral("/garbage.bin");
}

void TestMpvPlayer::errors() {
    QFETCH(QString, url);
    // Rows that start with '/' are paths on the shared server.
    if (url.startsWith('/'))
        url = m_server->url(url);
    auto player = makePlayer();
    QSignalSpy errors(player.get(), &MpvPlayer::errorOccurred);
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QSignalSpy playing(player.get(), &MpvPlayer::playingChanged);
    player->open(url);
    QVERIFY(errors.wait(15000));
    // One failed open gives exactly one errorOccurred, with a non-empty message.
    QCOMPARE(errors.count(), 1);
    const QString message = errors.first().first().toString();
    QVERIFY(!message.isEmpty());
    // The address may hold a provider's password: it never goes into the message.
    QVERIFY2(!message.contains(QLatin1String("127.0.0.1")), qPrintable(message));
    // fileEnded follows within a second with reason Error. playingChanged never fires, because
    // playback never started.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 1000);
    QCOMPARE(ended.first().first().value<MpvPlayer::EndReason>(), MpvPlayer::EndReason::Error);
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::Error);
    QVERIFY(!player->isBuffering());
    QVERIFY(!player->isPlaying());
    QCOMPARE(playing.count(), 0);
}

void TestMpvPlayer::failedLoadSaysWhy_data() {
    // The server answers every request with status; 0 uses a closed loopback port instead.
    QTest::addColumn<int>("status"); // the server's answer; 0: nothing listens
    QTest::addColumn<bool>("otherPlayerFirst");
    QTest::newRow("404") << 404 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("503") << 503 << false;
    QTest::newRow("refused") << 0 << false;
    // The network layer logs through the process's first engine, not the failing one's.
    QTest::newRow("404 beside an older player") << 404 << true;
}

void TestMpvPlayer::failedLoadSaysWhy() {
    QFETCH(int, status);
    QFETCH(bool, otherPlayerFirst);
    // A server of this test's own, so its requests can be counted.
    testsupport::LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.answerEveryRequestWith(status);
    const QString url =
        status ? server.baseUrl() + "/live/x.ts"
               : QStringLiteral("http://127.0.0.1:%1/x.ts").arg(testsupport::closedLoopbackPort());
    // When older is made, it is created first and so is the process's first engine.
    std::unique_ptr<MpvPlayer> older = otherPlayerFirst ? makePlayer() : nullptr;
    auto player = makePlayer();
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    QSignalSpy diagnosed(player.get(), &MpvPlayer::loadDiagnosed);
    player->open(url);
    QVERIFY(ended.wait(15000));
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::Error);
    // Every row ends as MPV_ERROR_LOADING_FAILED, whatever the cause.
    QCOMPARE(player->endError(), int(MPV_ERROR_LOADING_FAILED));
    // The reason may come a little after the end; then it is announced.
    QTRY_COMPARE_WITH_TIMEOUT(player->httpStatus(), status, 5000);
    // A refused connection gives status 0 with connectFailed set; an HTTP error gives its status
    // with connectFailed clear.
    QCOMPARE(player->connectFailed(), status == 0);
    // loadDiagnosed fires at most once for a load.
    QVERIFY(diagnosed.count() <= 1);
    // The older player must not pick up the failing player's diagnosis.
    if (older) {
        QCOMPARE(older->httpStatus(), 0); // idle: the line is not its
        QCOMPARE(older->connectFailed(), false);
    }

    // The engine's own reconnect does not ask again after an error status: one request per
    // load. Its first reconnect would come at once, the next after a second.
    QTest::qWait(1500);
    // A refused connection makes no request; an error status makes exactly one, even after 1.5 s.
    QCOMPARE(server.requests().size(), status ? 1 : 0);
    QCOMPARE(ended.count(), 1);

    // A new load starts without the old reason.
    player->open(m_server->url("/clip.ts"));
    // Opening again clears httpStatus and connectFailed at once, before anything loads.
    QCOMPARE(player->httpStatus(), 0);
    QCOMPARE(player->connectFailed(), false);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    QCOMPARE(player->httpStatus(), 0);
}

void TestMpvPlayer::serverStopsMidStream_data() {
    QTest::addColumn<QString>("path");
    // Known to have ended short of its announced size: 1 yes, 0 no, -1 either (a server that
    // refuses the engine's look at the file's end leaves its size unknown).
    QTest::addColumn<int>("endsShort");
    // The network layer reconnects the dropped stream, and the player counts it.
    QTest::addColumn<bool>("reconnects");
    // Past the bytes the demuxer reads while opening (about 5 s of the stream), so playback
    // is well under way when the server goes.
    QTest::newRow("file with a length, then refused") << "/long.ts?cut=350000" << -1 << false;
    QTest::newRow("file whose size is announced") << "/long.ts?breakAt=350000" << 1 << false;
    QTest::newRow("live stream: no size announced") << "/live/long.ts?cut=350000" << 0 << true;
}

void TestMpvPlayer::serverStopsMidStream() {
    QFETCH(QString, path);
    QFETCH(int, endsShort);
    QFETCH(bool, reconnects);
    auto player = makePlayer();
    QSignalSpy ended(player.get(), &MpvPlayer::fileEnded);
    // Keeps the highest reconnect count seen, because the count is back to 0 by the time the end
    // is checked.
    int mostReconnects = 0;
    connect(player.get(), &MpvPlayer::reconnectsChanged, this,
            [&] { mostReconnects = std::max(mostReconnects, player->reconnects()); });
    QVERIFY(openAndWait(*player, path));
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0.5, 5000);

    // What arrived plays out, then the end is reported, with nothing left hanging.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    const auto reason = ended.first().first().value<MpvPlayer::EndReason>();
    // A cut stream may end as Eof or Error; either way endReason must match the signal's reason.
    QVERIFY(reason == MpvPlayer::EndReason::Eof || reason == MpvPlayer::EndReason::Error);
    QCOMPARE(player->endReason(), reason);
    // Ending before 15 s of a 20 s file shows that the stream stopped at the cut rather than
    // playing to its end.
    QVERIFY2(player->position() < kLongSeconds - 5,
             qPrintable(QString::number(player->position())));
    // endedShort can be true only for an Eof end, and with endsShort −1 it is not checked.
    if (endsShort >= 0)
        QCOMPARE(player->endedShort(), endsShort == 1 && reason == MpvPlayer::EndReason::Eof);
    QVERIFY(!player->isPlaying());
    QVERIFY(!player->isBuffering());
    if (reconnects)
        QVERIFY2(mostReconnects >= 1, "no reconnect was counted");
    QCOMPARE(player->reconnects(), 0); // the end clears the count

    // The same player opens the next address at once.
    QVERIFY(openAndWait(*player, "/clip.ts"));
    QTRY_VERIFY2_WITH_TIMEOUT(player->isPlaying(), qPrintable(engineState(*player)), 5000);
    QCOMPARE(player->endReason(), MpvPlayer::EndReason::None);
}

void TestMpvPlayer::frozenServerStallsWithoutHanging() {
    auto player = makePlayer();
    // A 1 s stall timeout, so the watchdog fires soon after the frozen server stops sending.
    player->setStallTimeout(1000);
    QSignalSpy stalled(player.get(), &MpvPlayer::stalled);
    QVERIFY(openAndWait(*player, "/live/long.ts?freeze=350000"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);

    // The data stops: the player waits for its cache, reports it, and the watchdog fires.
    QTRY_VERIFY_WITH_TIMEOUT(player->isBuffering(), 10000);
    QVERIFY(!player->isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(stalled.count(), 1, 5000);
    // bufferingDuration is compared in the same milliseconds as the stall timeout, so it is at
    // least 1000 once the watchdog has fired.
    QVERIFY2(player->bufferingDuration() >= 1000,
             qPrintable(QString::number(player->bufferingDuration())));

    // Nothing is stuck: another address opens and plays.
    QVERIFY(openAndWait(*player, "/clip.ts"));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    // A new load resets bufferingDuration to 0.
    QCOMPARE(player->bufferingDuration(), 0);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestMpvPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpv_player.moc"
