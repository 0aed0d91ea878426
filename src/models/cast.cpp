/*
 * Builds cast and cast-movie records from JSON. Each object is first read into a fixed slot map
 * through its key table, then each slot is turned into text by a TextBuilder. The text is packed
 * and placed in the caller's arena or in one of the record's own. Picture paths get the image base
 * put in front of them.
 */
#include "cast.h"

namespace {

// The image base followed by the picture path ("" when absent).
template <std::size_t N>
void imageField(TextBuilder<N> &b, std::size_t i, const JsonValue &path, std::string_view key,
                std::string_view imageBase) {
    b.text(i, path, key, "");
    b.concat(i, imageBase, b.get(i));
}

} // namespace

// Maps each JSON key name to its slot in Map.
const KeyTable CastModel::kKeys = {
    {"id", kId},
    {"name", kName},
    {"profile_path", kImage},
};

std::shared_ptr<CastModel> CastModel::fromJson(simdjson::dom::object object,
                                               std::string_view imageBase, RecordArena *arena) {
    // The object overload only fills the slot map and hands it on, so both overloads share the
    // same field rules.
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, imageBase, arena);
}

std::shared_ptr<CastModel> CastModel::fromJson(const Map &map, std::string_view imageBase,
                                               RecordArena *arena) {
    TextBuilder<kKeyCount> b;
    b.textForm(kId, map[kId]);
    b.text(kName, map[kName], "name", "");
    imageField(b, kImage, map[kImage], "profile_path", imageBase);
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    return place.make<CastModel>(b.pack(place));
}

// poster_path fills kImage, the slot that CastModel fills from profile_path.
const KeyTable CastMovieModel::kKeys = {
    {"id", kId},
    {"title", kTitle},
    {"poster_path", kImage},
    {"overview", kOverview},
    {"release_date", kReleaseDate},
    {"key", kKey},
    {"vote_average", kVoteAverage},
};

std::shared_ptr<CastMovieModel> CastMovieModel::fromJson(simdjson::dom::object object,
                                                         std::string_view imageBase,
                                                         RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, imageBase, arena);
}

std::shared_ptr<CastMovieModel> CastMovieModel::fromJson(const Map &map, std::string_view imageBase,
                                                         RecordArena *arena) {
    TextBuilder<kKeyCount> b;
    b.textForm(kId, map[kId]);
    b.text(kTitle, map[kTitle], "title", "");
    imageField(b, kImage, map[kImage], "poster_path", imageBase);
    b.text(kOverview, map[kOverview], "overview", "");
    b.text(kReleaseDate, map[kReleaseDate], "release_date", "");
    b.text(kKey, map[kKey], "key", "");
    // A missing vote average reads as "0.0", unlike the text fields here, which fall back to "".
    b.textFormOr(kVoteAverage, map[kVoteAverage], "0.0");
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    return place.make<CastMovieModel>(b.pack(place));
}
