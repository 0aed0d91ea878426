#pragma once

#include "models/channel.h"
#include "repositories/recording/recording_schedule.h"

#include <QString>

class ContentBloc;

// The recordings as the screens use them: the record key on a live channel, its status line,
// and the list following the playlist.
namespace recordingui {

// The user agent and referrer the channel's entry asks for.
recordings::Headers headersOf(const ChannelModel &channel);

// Loads the playlist's recordings each time its catalogue has loaded.
void follow(ContentBloc *bloc);

// The record key on a live channel playing `url`: records it until the programme on air
// (`title`) ends at `until` (an hour from now when 0), or, while it records, asks whether to
// stop.
void toggle(const ChannelModel &channel, const QString &title, qint64 until, const QString &url);

// When the provider allows one stream at a time and the player plays another channel than the
// one now recorded: says so, and offers to switch the player to the recorded channel.
void offerOneStream(const QString &channelId, const QString &channelTitle);

// The title and end of the programme on air at `now`; empty and 0 when it is not.
std::pair<QString, qint64> onAirWindow(const ProgramModel *programme, qint64 now);

// "REC 1:02:03" while the channel is recorded, else empty.
QString statusText(const QString &channelId);

} // namespace recordingui
