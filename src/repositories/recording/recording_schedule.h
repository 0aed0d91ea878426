#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// Recordings as they are kept in the playlist's box, and the rules of their schedule: plain
// functions of the list and a time, so they are tested with any clock.
namespace recordings {

// What a source asks its clients to send (an M3U entry's user agent and referrer).
struct Headers {
    QString userAgent;
    QString referrer;
    bool operator==(const Headers &) const = default;
};

struct Recording {
    enum class State { scheduled, recording, done, failed, missed };
    enum class Source { live, archive, download };

    QString id;
    QString channelId;
    QString channelTitle;
    QString title;
    QString url;
    Headers headers;
    qint64 from = 0;  // when recording starts (Unix seconds), the early margin in
    qint64 until = 0; // when it stops, the late margin in
    Source source = Source::live;
    QString path;
    State state = State::scheduled;
    QString reason; // why it failed or was cut, in the user's words
    qint64 bytes = 0;
    qint64 total = 0; // what a download comes to, when its server says
    double seconds = 0;
    double resume = 0; // where playing it stopped, a fraction of its length
    int gaps = 0;      // times the source dropped and came back
    double gapSeconds = 0;
    bool operator==(const Recording &) const = default;
};

// The box's form: a JSON list. Entries without an id or a window are left out.
QByteArray encode(const std::vector<Recording> &list);
std::vector<Recording> decode(const QByteArray &json);

// "Channel - Programme - yyyy-MM-dd HHmm.ts" at `start` in local time, made safe for any file
// system: no separators, reserved or control characters, no leading dot, at most 180 bytes.
QString fileName(const QString &channelTitle, const QString &title, const QDateTime &start);

// "Series - Episode.mkv" ("Series S01E02.mkv" when the episode's title names the series) or
// "Film.mp4" for a download, made safe the same way; an extension
// that is not a plain short word becomes "mp4".
QString downloadName(const QString &series, const QString &title, const QString &extension);

// A length as a clock shows it: "1:02:03", or "2:03" under an hour.
QString lengthText(double seconds);

// $XDG_VIDEOS_DIR/Quorvel, else ~/Videos/Quorvel.
QString defaultFolder();

// What the schedule asks for at `now`.
struct Due {
    std::vector<QString> start;  // scheduled and inside their window (late when past `from`)
    std::vector<QString> missed; // scheduled, and their window has gone by
    qint64 nextWake = 0;         // the next `from` of a scheduled one still ahead; 0 none
};
Due due(const std::vector<Recording> &list, qint64 now);

} // namespace recordings
