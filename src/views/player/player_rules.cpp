/*
 * Pure functions that turn player readings (position, length, volume, tracks, programme lists,
 * stream facts) into seek and volume targets, texts, sizes and scroll positions for the player
 * screens. None of them keeps state. An empty optional means the action is not taken, and -1 means
 * no index or no scroll. Tests are written as !(x > 0) or !(x < max), so a NaN input falls into
 * the "nothing" branch.
 */
#include "player_rules.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace playback {

std::optional<double> seekForwardTarget(double position, double duration) {
    if (!(duration > 0))
        return std::nullopt;
    // Testing duration minus the step sends any position within the last 30 s to the end. At 100 s
    // of 120 the target is 120, and at 80 s it is 110.
    if (duration - kSeekStep >= position)
        return position + kSeekStep;
    return duration;
}

double seekPreviewTarget(double position) {
    // At 20 s the target is 0, and at 45 s it is 15.
    return position >= kSeekStep ? position - kSeekStep : 0.0;
}

std::optional<double> volumeUpTarget(double volume) {
    // At or above the maximum, or for NaN, no step is taken. Otherwise the result is cut at the
    // maximum, so a volume less than one step short lands exactly on it.
    if (!(volume < kMaxVolume))
        return std::nullopt;
    return std::min(kMaxVolume, volume + kVolumeStep);
}

std::optional<double> volumeDownTarget(double volume) {
    // The mirror of the step up: 4 goes to 0, and 0 itself gives nothing.
    if (!(volume > 0))
        return std::nullopt;
    return std::max(0.0, volume - kVolumeStep);
}

double sliderVolume(double fraction) {
    // NaN is caught first because std::clamp would pass it through unchanged.
    if (std::isnan(fraction))
        return 0;
    // A fraction of 0.5 gives half the maximum. Values below 0 or above 1 stick at the ends.
    return std::clamp(fraction, 0.0, 1.0) * kMaxVolume;
}

bool isNarrow(double availableWidth, double screenWidth) {
    return availableWidth < screenWidth / 2;
}

QRect pictureModeGeometry(const QRect &availableScreen) {
    // Only the size matters here. moveBottomRight keeps the size and puts the rectangle's corner
    // on the area's corner.
    QRect rect(0, 0, 300, 300);
    rect.moveBottomRight(availableScreen.bottomRight());
    return rect;
}

QRect normalWindowGeometry(const QRect &availableScreen) {
    QRect rect(0, 0, 1280, 720);
    rect.moveCenter(availableScreen.center());
    return rect;
}

qint64 resumePoint(double durationSeconds, double progress) {
    if (!(durationSeconds > 0) || !(progress > 0))
        return 0;
    // The duration is cut to whole seconds before multiplying, and the product is cut again: 125.9
    // s at 0.5 gives 125 × 0.5 = 62.5, so 62.
    return qint64(double(qint64(durationSeconds)) * progress);
}

QString resumePointText(qint64 seconds) {
    // Negative values show as 00:00. 125 s gives 02:05, and 3725 s gives 01:02:05. The minutes are
    // taken modulo 60 because the hours part carries the rest.
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString minutes = two(seconds / 60 % 60) + u':' + two(seconds % 60);
    return seconds < 3600 ? minutes : two(seconds / 3600) + u':' + minutes;
}

std::optional<double> continueFraction(double position, double duration) {
    // Infinite or NaN durations count as none. Both values are cut to whole seconds, so 30.9 of
    // 600.5 gives 30 / 600 = 0.05, which is not strictly above 0.05 and is dropped.
    const qint64 whole = std::isfinite(duration) ? qint64(duration) : 0;
    if (whole <= 0 || !std::isfinite(position))
        return std::nullopt;
    const double fraction = double(qint64(position)) / double(whole);
    if (fraction > 0.05 && fraction < 0.99)
        return fraction;
    return std::nullopt;
}

int neighbourIndex(int count, int current, bool next) {
    // Checked first so that an index not in the list (for example count itself, from a failed
    // search) never becomes a neighbour.
    if (current < 0 || current >= count)
        return -1;
    const int target = next ? current + 1 : current - 1;
    return target >= 0 && target < count ? target : -1;
}

ProgramPair liveProgramPair(const std::vector<ProgramPtr> &programs, qint64 nowSeconds) {
    // Indexes past the end give an empty pointer, so the following entry may be missing. Null
    // entries in the loop are skipped.
    const auto at = [&](size_t i) { return i < programs.size() ? programs[i] : ProgramPtr(); };
    for (size_t i = 0; i < programs.size(); ++i)
        if (programs[i] && programs[i]->isOnAirAt(nowSeconds))
            return {programs[i], at(i + 1)};
    // When nothing is on air, the first two entries are used, and either may be empty.
    return {at(0), at(1)};
}

ProgramPair catchupProgramPair(const std::vector<ProgramPtr> &programs, int selectedIndex) {
    const auto at = [&](int i) {
        // A negative or too large selection gives empty entries instead of reading out of range.
        return i >= 0 && size_t(i) < programs.size() ? programs[size_t(i)] : ProgramPtr();
    };
    return {at(selectedIndex), at(selectedIndex + 1)};
}

bool hasLiveBadge(const ProgramModel &program, const QDateTime &now) {
    const auto start = program.startSeconds();
    // A programme without a start time never gets the badge.
    if (!start || !program.isOnAirAt(now.toSecsSinceEpoch()))
        return false;
    // Compares local calendar dates, so a programme that began before local midnight and is still
    // running loses the badge after midnight.
    return QDateTime::fromSecsSinceEpoch(*start, Qt::LocalTime).date() == now.toLocalTime().date();
}

TrackChoices buildTrackChoices(const QList<MpvTrack> &reported, const QString &selectedId) {
    const auto special = [](const QString &id) {
        return id == QLatin1String("auto") || id == QLatin1String("no");
    };
    TrackChoices choices;
    // This also holds for an empty list, so no reported tracks gives no choices.
    if (std::all_of(reported.begin(), reported.end(),
                    [&](const MpvTrack &track) { return special(track.id); }))
        return choices;
    for (const MpvTrack &track : reported) {
        // "auto" and "no" are matched only by id, so each is kept once. Other tracks are matched
        // by language, so the first track of each language wins, and untagged tracks all share the
        // empty language.
        const bool taken =
            std::any_of(choices.tracks.begin(), choices.tracks.end(), [&](const MpvTrack &offered) {
                if (special(track.id) || special(offered.id))
                    return offered.id == track.id;
                return offered.language == track.language;
            });
        if (!taken)
            choices.tracks << track;
    }
    // current stays -1 when the selected id is not among the kept tracks.
    for (int i = 0; i < choices.tracks.size(); ++i)
        if (choices.tracks[i].id == selectedId)
            choices.current = i;
    return choices;
}

QString trackChoiceText(const MpvTrack &track, const QString &offText, const QString &autoText) {
    if (track.id == QLatin1String("no"))
        return offText.toUpper();
    if (track.id == QLatin1String("auto"))
        return autoText.toUpper();
    if (!track.language.isEmpty())
        return track.language.toUpper();
    // No language: the track's own title, else its number.
    return (track.title.isEmpty() ? QStringLiteral("Track ") + track.id : track.title).toUpper();
}

int trackDialogHeight(int choiceCount) {
    // Three choices give 350, and eight or more reach the cap of 600.
    return std::min(50 * choiceCount + 200, 600);
}

int trackListScrollTarget(int current) {
    // Current 8 scrolls to 5. Up to 7, no scroll is asked.
    return current > 7 ? current - 3 : -1;
}

int episodScrollTarget(int index) {
    // Index 3 scrolls to 1, and the first three items need no scroll.
    return index > 2 ? index - 2 : -1;
}

int episodOpeningScrollTarget(int index) {
    return index > 5 ? index - 2 : -1;
}

QString codecDisplayName(const QString &codec) {
    static const QHash<QString, QString> names{
        {"h264", "H.264"},        {"hevc", "HEVC"},    {"mpeg2video", "MPEG-2"},
        {"mpeg1video", "MPEG-1"}, {"mpeg4", "MPEG-4"}, {"vp8", "VP8"},
        {"vp9", "VP9"},           {"av1", "AV1"},      {"aac", "AAC"},
        {"aac_latm", "AAC"},      {"mp2", "MP2"},      {"mp3", "MP3"},
        {"ac3", "AC-3"},          {"eac3", "E-AC-3"},  {"opus", "Opus"},
        {"vorbis", "Vorbis"},     {"flac", "FLAC"},    {"dts", "DTS"},
    };
    // Trimmed and lowered first, so case and surrounding spaces do not matter. A codec missing
    // from the table shows in capitals.
    const QString name = codec.trimmed().toLower();
    return names.value(name, name.toUpper());
}

QString streamFactsText(const StreamFacts &facts) {
    QStringList parts;
    if (facts.width > 0 && facts.height > 0)
        parts << QString::number(facts.width) + QChar(0x00D7) + QString::number(facts.height);
    if (facts.fps > 0) {
        // 25 stays "25", 29.97 keeps its decimals, 23.976 shows as 23.98.
        const double rounded = std::round(facts.fps * 100) / 100;
        // 50.5 prints as "50.50" and loses one zero. 25 prints as "25.00" and loses both zeros and
        // then the point.
        QString fps = QString::number(rounded, 'f', 2);
        while (fps.endsWith(u'0'))
            fps.chop(1);
        if (fps.endsWith(u'.'))
            fps.chop(1);
        parts << fps + QStringLiteral(" fps");
    }
    if (!facts.videoCodec.isEmpty())
        parts << codecDisplayName(facts.videoCodec);
    if (!facts.audioCodec.isEmpty())
        parts << codecDisplayName(facts.audioCodec);
    // From 1e6 upward the rate shows as megabits with one decimal, so 4,200,000 gives 4.2 Mb/s.
    // Below that it shows as rounded kilobits, never under 1, so 300 gives 1 kb/s.
    if (facts.bitrate >= 1e6)
        parts << QString::number(facts.bitrate / 1e6, 'f', 1) + QStringLiteral(" Mb/s");
    else if (facts.bitrate > 0)
        parts << QString::number(std::max(1.0, std::round(facts.bitrate / 1e3))) +
                     QStringLiteral(" kb/s");
    // Unknown facts add no part, so a StreamFacts with nothing known yields an empty string.
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace playback
