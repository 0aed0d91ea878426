/*
 * Builds small media files for tests by running the ffmpeg command-line tool as a child process.
 * Each maker puts together one argument list from synthetic inputs (a picture generator and a sine
 * tone), the shared codec settings and its own output options. It then hands that list to
 * runFfmpeg, which turns a failed start, a timeout or a non-zero exit into false and a message.
 * The Matroska maker first writes two SubRip files beside its output and feeds them in as extra
 * inputs.
 */
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

namespace {

// Inputs 0 and 1 of the commands that use it: both generators stop after `seconds`, so the output
// lasts that long without a -t option.
QStringList patternInputs(int seconds) {
    const QString length = QString::number(seconds);
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + length,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length};
}

// A group of pictures of 25 frames at 25 frames per second puts a key frame at every second.
const QStringList kVideoCodec = {"-c:v", "mpeg2video", "-g", "25", "-b:v", "600k"};
const QStringList kAudioCodec = {"-c:a", "mp2", "-b:a", "96k"};

bool writeSubtitles(const QString &path, const QString &text, int seconds, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + path;
        return false;
    }
    file.write(QStringLiteral("1\n00:00:00,000 --> 00:00:%1,000\n%2\n\n")
                   .arg(seconds, 2, 10, QChar('0'))
                   .arg(text)
                   .toUtf8());
    return true;
}

} // namespace

// `error` must point somewhere, because each failure path writes it. Merged channels let readAll
// return ffmpeg's error text, and -loglevel error keeps that text to real errors. -nostdin stops
// ffmpeg waiting on input, and -y overwrites an existing output. Starting may take 10 s and the
// run 60 s.
bool runFfmpeg(const QStringList &arguments, QString *error) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    if (!ffmpeg.waitForStarted(10000)) {
        *error = "ffmpeg did not start: " + ffmpeg.errorString();
        return false;
    }
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        *error = "ffmpeg failed: " + QString::fromLocal8Bit(ffmpeg.readAll());
        return false;
    }
    return true;
}

bool makeMpegTs(const QString &path, int seconds, QString *error) {
    return runFfmpeg(patternInputs(seconds) + kVideoCodec + kAudioCodec +
                         QStringList{"-f", "mpegts", path},
                     error);
}

// -hls_list_size 0 keeps every segment in the playlist, and the vod type makes ffmpeg end it with
// #EXT-X-ENDLIST. Segments are numbered seg000.ts, seg001.ts and on.
bool makeHls(const QString &dir, int seconds, QString *error) {
    if (!QDir().mkpath(dir)) {
        *error = "cannot make " + dir;
        return false;
    }
    return runFfmpeg(patternInputs(seconds) + kVideoCodec + kAudioCodec +
                         QStringList{"-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                                     "-hls_playlist_type", "vod", "-hls_segment_filename",
                                     dir + "/seg%03d.ts", dir + "/index.m3u8"},
                     error);
}

bool makeMkvWithTracks(const QString &path, int seconds, QString *error) {
    // baseName stops at the first dot, so /tmp/a/clip.x.mkv gives /tmp/a/clip, and the cues go to
    // /tmp/a/clip-en.srt and /tmp/a/clip-fr.srt.
    const QString base = QFileInfo(path).absolutePath() + '/' + QFileInfo(path).baseName();
    const QString english = base + "-en.srt";
    const QString french = base + "-fr.srt";
    if (!writeSubtitles(english, QStringLiteral("English line"), seconds, error) ||
        !writeSubtitles(french, QStringLiteral("Ligne française"), seconds, error))
        return false;
    const QString length = QString::number(seconds);
    QStringList arguments = patternInputs(seconds);
    arguments << "-f"
              << "lavfi"
              << "-i"
              << "sine=frequency=880:sample_rate=48000:duration=" + length << "-i" << english
              << "-i" << french;
    // Without explicit maps ffmpeg would pick one stream of each kind; these keep the video of
    // input 0, both tones and both subtitle files.
    arguments << "-map"
              << "0:v"
              << "-map"
              << "1:a"
              << "-map"
              << "2:a"
              << "-map"
              << "3:s"
              << "-map"
              << "4:s";
    arguments << kVideoCodec << kAudioCodec << "-c:s"
              << "srt";
    arguments << "-metadata:s:a:0"
              << "language=eng"
              << "-metadata:s:a:0"
              << "title=English"
              << "-metadata:s:a:1"
              << "language=ger"
              << "-metadata:s:a:1"
              << "title=Deutsch"
              << "-metadata:s:s:0"
              << "language=eng"
              << "-metadata:s:s:1"
              << "language=fre";
    arguments << "-f"
              << "matroska" << path;
    return runFfmpeg(arguments, error);
}

// The drawbox filter, chained to the colour source by the comma, fills rows 120 to 239 with blue
// over a red frame, splitting the picture at half height.
bool makeSplitColourTs(const QString &path, int seconds, QString *error) {
    const QString length = QString::number(seconds);
    return runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                 "color=c=red:size=320x240:rate=25:duration=" + length +
                                     ",drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill",
                                 "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + length} +
                         kVideoCodec + kAudioCodec + QStringList{"-f", "mpegts", path},
                     error);
}

} // namespace testsupport
