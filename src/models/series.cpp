#include "series.h"

const std::array<KeySlot, SeasonModel::kKeyCount> SeasonModel::kKeys = {{
    {"name", kTitle},
    {"cover", kCover},
    {"season_number", kSeasonNumber},
}};

std::shared_ptr<SeasonModel> SeasonModel::fromJson(simdjson::dom::object object) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map);
}

std::shared_ptr<SeasonModel> SeasonModel::fromJson(const Map &map) {
    TextBuilder<kKeyCount> b;
    b.title(kTitle, map[kTitle]);
    b.text(kCover, map[kCover], "cover", "");
    b.textForm(kSeasonNumber, map[kSeasonNumber]);
    return std::make_shared<SeasonModel>(b.pack());
}

const std::array<KeySlot, EpisodModel::kKeyCount> EpisodModel::kKeys = {{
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
}};

std::shared_ptr<EpisodModel> EpisodModel::fromJson(simdjson::dom::object object) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map);
}

std::shared_ptr<EpisodModel> EpisodModel::fromJson(const Map &map) {
    TextBuilder<kTextCount> b;
    b.textForm(kId, map[kId]);
    b.textForm(kSeriesId, map[kSeriesId]);
    b.title(kTitle, map[kTitle]);
    b.text(kIcon, map[kIcon], "movie_image", "");
    b.textFormOr(kSeason, map[kSeason], "1");
    b.text(kExtension, map[kExtension], "container_extension", "mp4");
    b.text(kOverview, map[kOverview], "overview", "");
    b.text(kM3uUrl, map[kM3uUrl], "m3u_url", "");
    const bool liked = rules::flag(map[kLiked], "liked");
    const bool watched = rules::flag(map[kWatched], "watched");
    const double progress = rules::real(map[kProgress], "progress");
    auto episod = std::make_shared<EpisodModel>(b.pack());
    episod->liked = liked;
    episod->watched = watched;
    episod->progress = progress;
    return episod;
}
