/*
 * Builds seasons and episodes from the service's JSON objects. An object is read through kKeys
 * into a fixed map of values indexed by Key. Each text is then passed to a TextBuilder with the
 * fallback given here and packed into the caller's arena, or into a small arena of the record's
 * own. Episodes also get their liked, watched and progress values set after construction.
 */
#include "series.h"

const KeyTable SeasonModel::kKeys = {
    {"name", kTitle},
    {"cover", kCover},
    {"season_number", kSeasonNumber},
};

std::shared_ptr<SeasonModel> SeasonModel::fromJson(simdjson::dom::object object,
                                                   RecordArena *arena) {
    Map map;
    // Both overloads end in the Map overload, so a map filled elsewhere takes the same path; kKeys
    // does not list kUserAgent or kReferrer.
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<SeasonModel> SeasonModel::fromJson(const Map &map, RecordArena *arena) {
    TextBuilder<kKeyCount> b;
    b.title(kTitle, map[kTitle]);
    b.text(kCover, map[kCover], "cover", "");
    b.textForm(kSeasonNumber, map[kSeasonNumber]);
    // When no arena is given, own holds a 512-byte arena that goes out of scope on return, but the
    // returned handle shares its storage, so the season stays valid.
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    return place.make<SeasonModel>(b.pack(place));
}

const KeyTable EpisodModel::kKeys = {
    {"id", kId},
    {"series_id", kSeriesId},
    {"title", kTitle},
    {"movie_image", kIcon},
    {"season", kSeason},
    {"container_extension", kExtension},
    {"overview", kOverview},
    {"m3u_url", kM3uUrl},
    {"liked", kLiked},
    {"watched", kWatched},
    {"progress", kProgress},
};

std::shared_ptr<EpisodModel> EpisodModel::fromJson(simdjson::dom::object object,
                                                   RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<EpisodModel> EpisodModel::fromJson(const Map &map, RecordArena *arena) {
    // Only keys below kTextCount go to the builder; liked, watched and progress are read as values
    // instead.
    TextBuilder<kTextCount> b;
    b.textForm(kId, map[kId]);
    b.textForm(kSeriesId, map[kSeriesId]);
    b.title(kTitle, map[kTitle]);
    b.text(kIcon, map[kIcon], "movie_image", "");
    // A season the map does not give falls back to "1".
    b.textFormOr(kSeason, map[kSeason], "1");
    b.text(kExtension, map[kExtension], "container_extension", "mp4");
    b.text(kOverview, map[kOverview], "overview", "");
    b.text(kM3uUrl, map[kM3uUrl], "m3u_url", "");
    // Set by the M3U reader only.
    for (Key key : {kUserAgent, kReferrer})
        if (map[key].isText())
            b.textForm(key, map[key]);
    // These are read before the record is made and assigned afterwards, since the constructor
    // takes only the packed text.
    const bool liked = rules::flag(map[kLiked], "liked");
    const bool watched = rules::flag(map[kWatched], "watched");
    const double progress = rules::real(map[kProgress], "progress");
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    auto episod = place.make<EpisodModel>(b.pack(place));
    episod->liked = liked;
    episod->watched = watched;
    episod->progress = progress;
    return episod;
}
