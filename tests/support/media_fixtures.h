#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// Test media made with ffmpeg at run time. Each returns false and fills `error` on failure.
// The picture is a 320×240 test pattern at 25 frames per second with a key frame every
// second; the sound is a sine tone.

// MPEG-TS with mpeg2video and mp2.
bool makeMpegTs(const QString &path, int seconds, QString *error);
// HLS (MPEG-TS segments of one second) as <dir>/index.m3u8 and <dir>/segNNN.ts, ended with
// #EXT-X-ENDLIST.
bool makeHls(const QString &dir, int seconds, QString *error);
// Matroska with two audio tracks (eng "English", ger "Deutsch") and two SubRip subtitle
// tracks (eng, fre) whose lines run for the whole length.
bool makeMkvWithTracks(const QString &path, int seconds, QString *error);
// MPEG-TS whose upper half is pure red and lower half pure blue, 320×240 (4:3).
bool makeSplitColourTs(const QString &path, int seconds, QString *error);

// Runs ffmpeg with these arguments (after -hide_banner -loglevel error -y).
bool runFfmpeg(const QStringList &arguments, QString *error);

} // namespace testsupport
