#pragma once

#include "models/channel.h"
#include "shared/utils/contents_type.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

// m3uUrl: the M3U playlist's address; "" for a player-API provider.
struct LoadContents {
    QString m3uUrl;
};

struct SearchContentTitle {
    bool isPrimary = true; // searchTitle, else secondSearchTitle
    QString title;
};

struct ClearContentSearch {
    bool isPrimary = true;
};

struct LikedContent {
    ContentsType contentType = ContentsType::none;
    QString id;
    bool liked = false; // the new favourite state
};

struct WatchedContent {
    ContentsType contentType = ContentsType::none;
    QString id;
};

struct AddToContinueMovies {
    QString id;
    double progress = 0.0;
};

struct ClearLocalContent {
    QPointer<QObject> context; // the sending screen; not used
    ContentsType contentType = ContentsType::none;
    QStringList ids;
};

struct SelectChannel {
    bool isCategory = true; // a category, else an item
    int index = -1;
};

struct UpdatePrograms {
    std::vector<ProgramPtr> programs;
};

struct SelectProgram {
    int index = -1;
};

struct ClearContents {};
