#pragma once

#include "models/channel.h"

#include <QString>

class ContentBloc;

// The recordings as the screens use them: the record key on a live channel, its status line,
// and the list following the playlist.
namespace recordingui {

// Loads the playlist's recordings each time its catalogue has loaded.
void follow(ContentBloc *bloc);

// The record key on a live channel playing `url`: records it until the programme on air ends
// (an hour without a guide), or, while it records, asks whether to stop.
void toggle(const ChannelModel &channel, const ProgramModel *onAir, const QString &url);

// "REC 1:02:03" while the channel is recorded, else empty.
QString statusText(const QString &channelId);

} // namespace recordingui
