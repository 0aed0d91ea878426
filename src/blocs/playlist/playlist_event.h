#pragma once

#include "models/playlist_model.h"

#include <QList>
#include <QString>

struct UpdatePlayList {
    QList<PlayListModel> urls;
    bool operator==(const UpdatePlayList &) const = default;
};

// noRestart: the start-up flow marks its own choice; clear, the user switches playlists.
struct SelectPlayList {
    QString id;
    bool noRestart = false;
    bool operator==(const SelectPlayList &) const = default;
};
