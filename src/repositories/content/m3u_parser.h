#pragma once

#include "history_marks.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "virtual_categories.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The favourite and watched lists an M3U playlist's records are marked from. Movies and
// channels are listed by entry position, series by series id, episodes by
// series id + "-" + position.
struct M3uHistory {
    History movies, series, episods, channels;
};

struct M3uTitles {
    VirtualTitles movies;
    VirtualTitles series;
    VirtualTitles channels;
};

// The six lists of a playlist, in playlist order, virtual categories first.
struct M3uCatalogue {
    std::vector<CategoryPtr> movieCategories;
    std::vector<CategoryPtr> seriesCategories;
    std::vector<CategoryPtr> channelCategories;
    std::vector<ContentPtr> movies;
    std::vector<ContentPtr> series; // each with its seasons and episods
    std::vector<ChannelPtr> channels;
    // The guide addresses of the header (`url-tvg`, `x-tvg-url`; several may be given, joined
    // by commas), in order, each once.
    std::vector<std::string> guideUrls;
};

// Receives one line per entry that could not be read.
using M3uErrorSink = std::function<void(std::string_view line)>;
// Writes the line to standard output.
void printM3uError(std::string_view line);

// Reads an M3U playlist text. Runs on any thread. An entry starts at each "#EXTINF:" with a
// duration (or none, then a comma); its address is the next line that is neither empty nor
// starts with "#". An entry that cannot be read is skipped and reported as
// "parsing m3u error <position>, <reason>"; the rest is kept.
M3uCatalogue parseM3uText(std::string_view text, const M3uHistory &history, const M3uTitles &titles,
                          const M3uErrorSink &onError = printM3uError);
