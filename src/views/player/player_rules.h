#pragma once

#include "models/channel.h"
#include "player/mpv_player.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

// The playback rules that the control bar, the player screens and the track dialogs share,
// kept free of widgets so they can be checked case by case.
namespace playback {

constexpr double kSeekStep = 30;
constexpr double kVolumeStep = 10;
constexpr double kMaxVolume = MpvPlayer::kMaxVolume;
constexpr int kHideBarsMs = 7000;

// Where Arrow right seeks: 30 s on, or the end when less than 30 s are left. Nothing when the
// length is unknown (a live stream reports none), since "the end" would then be the start.
std::optional<double> seekForwardTarget(double position, double duration);
// Where Arrow left seeks: 30 s back, never before the start.
double seekPreviewTarget(double position);
// The volume after one step up or down; nothing when the step is not taken at the limit.
std::optional<double> volumeUpTarget(double volume);
std::optional<double> volumeDownTarget(double volume);
// The vertical slider maps its whole travel onto 0 to 200.
double sliderVolume(double fraction);

// The layer is narrow (no bars) below half of the screen's width.
bool isNarrow(double availableWidth, double screenWidth);
// The mini window: 300 × 300 in the bottom-right corner of the screen's free area.
QRect pictureModeGeometry(const QRect &availableScreen);
// Back from the mini window: 1280 × 720 centred on the screen's free area.
QRect normalWindowGeometry(const QRect &availableScreen);

// Resume point: whole seconds of the duration times the saved progress, cut to whole seconds.
qint64 resumePoint(double durationSeconds, double progress);
// "mm:ss", or "hh:mm:ss" from one hour on.
QString resumePointText(qint64 seconds);
// The played fraction worth keeping: whole seconds of position over whole seconds of
// duration, strictly between 0.05 and 0.99; nothing otherwise (a zero duration included).
std::optional<double> continueFraction(double position, double duration);
// The neighbour of `current` in a list of `count`: -1 at either end or when not in the list.
int neighbourIndex(int count, int current, bool next);

// The two programme entries of the channel information view (either may be missing).
struct ProgramPair {
    ProgramPtr current;
    ProgramPtr following;
};
// Live: the first programme on air now and the one after it; the first two when none is.
ProgramPair liveProgramPair(const std::vector<ProgramPtr> &programs, qint64 nowSeconds);
// Catch-up: the selected programme and the one after it.
ProgramPair catchupProgramPair(const std::vector<ProgramPtr> &programs, int selectedIndex);
// The "Live" badge: on air now and started today (local calendar date).
bool hasLiveBadge(const ProgramModel &program, const QDateTime &now);

// The audio or subtitle choices offered: "auto" and "no" once each, then one track per
// language (its first), in the player's order. Empty when nothing but "auto" and "no" exists.
struct TrackChoices {
    QList<MpvTrack> tracks;
    int current = -1;
};
TrackChoices buildTrackChoices(const QList<MpvTrack> &reported, const QString &selectedId);
// The row text of a choice, in capitals.
QString trackChoiceText(const MpvTrack &track, const QString &offText, const QString &autoText);
// 50 per choice plus 200, at most 600.
int trackDialogHeight(int choiceCount);
// Where a choice list opens scrolled: three rows above a current choice past the eighth row.
int trackListScrollTarget(int current);

// The facts row: "1920×1080 · 25 fps · H.264 · AAC · 4.2 Mb/s", unknown parts left out;
// empty when nothing is known.
QString streamFactsText(const StreamFacts &facts);
// A codec's short name as people know it: "h264" is "H.264", "mp2" is "MP2".
QString codecDisplayName(const QString &codec);

// The episode strip keeps the highlighted item third from the left.
int episodScrollTarget(int index);
// On opening it only scrolls for a playing episode past the sixth.
int episodOpeningScrollTarget(int index);

} // namespace playback
