#pragma once

#include "models/content.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

// content: the series; data: the provider's series information as received (empty for an M3U
// playlist, whose series carry their own seasons and episodes).
struct LoadEpisods {
    ContentPtr content;
    QByteArray data;
};

struct SearchEpisodsTitle {
    QString title;
};

struct ClearEpisodsSearch {};

struct ClearEpisods {};

// id: series id + "-" + episode id.
struct LikedEpisod {
    QPointer<QObject> context; // the sending screen
    QString id;
    bool liked = false;
};

struct WatchedEpisod {
    QPointer<QObject> context;
    QString id;
};

// id: series id + ":" + episode id.
struct AddToContinueEpisods {
    QString id;
    double progress = 0.0;
};

struct SelectEpisod {
    bool isSeason = true; // a season, else an episode
    int index = -1;
};
