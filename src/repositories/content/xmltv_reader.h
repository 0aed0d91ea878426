#pragma once

#include "m3u_guide.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

// Reading XMLTV guides for M3U playlists. A guide can be hundreds of megabytes: it is read as a
// stream (gzip or plain XML, told by its first bytes) and only what the playlist's channels
// need is kept. Runs on any thread.
namespace xmltv {

// How far a guide is kept around `now`.
constexpr std::int64_t kDaysBack = 7;
constexpr std::int64_t kDaysAhead = 3;

// An XMLTV time, "20261216183000 +0100": its own offset applied; none means UTC. Seconds may be
// missing (and minutes with them); the offset may be written +01:00, or Z / UTC / GMT.
std::optional<std::int64_t> parseTime(QStringView text);

struct SourceResult {
    bool ok = false;
    QString error;                  // why not, when not ok
    std::size_t bytes = 0;          // of the section written
    std::size_t channels = 0;       // guide channels kept
    std::size_t programmes = 0;     // programmes kept
    std::size_t guideChannels = 0;  // channels the document declares
    std::size_t readProgrammes = 0; // programme elements it holds
};

// Reads the XMLTV document of guide address `url` from `device` and keeps the programmes from
// kDaysBack before `now` to kDaysAhead after of the guide channels that `channels` resolve to
// (M3uGuide::resolve), appending the address's section of the stored guide to `out` (which
// stays as it was when the result is not ok). A document that is damaged or ends early is not
// ok. Written into `out` directly, the kept programmes are held once, not twice.
SourceResult readSource(QIODevice &device, const QString &url,
                        const std::vector<GuideKeys> &channels, std::int64_t now, QByteArray &out);

// Tokens of the same document read and dropped with the same parser, for comparisons.
std::size_t countTokens(QIODevice &device);

} // namespace xmltv
