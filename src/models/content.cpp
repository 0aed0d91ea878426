/*
 * Builds a movie or series record from a provider JSON object or a producer-filled map. The object
 * is first routed into slots by kKeys, then each slot is converted by its rule, the texts are
 * packed into one arena block, and the flags and progress are set on the made record.
 */
#include "content.h"

const KeyTable ContentModel::kKeys = {
    {"id", kId},
    {"category_id", kCategoryId},
    {"title", kTitle},
    {"icon", kIcon},
    {"rating", kRating},
    {"rating5", kRating5},
    {"extension", kExtension},
    {"added", kAdded},
    {"m3u_url", kM3uUrl},
    {"trailer", kTrailer},
    {"tmdb", kTmdb},
    {"liked", kLiked},
    {"watched", kWatched},
    {"progress", kProgress},
};

std::shared_ptr<ContentModel> ContentModel::fromJson(simdjson::dom::object object,
                                                     RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<ContentModel> ContentModel::fromJson(const Map &map, RecordArena *arena) {
    TextBuilder<kTextCount> b;
    // Both must be present texts; a numeric id throws rather than being written as digits.
    b.requiredText(kId, map[kId], "id");
    b.requiredText(kCategoryId, map[kCategoryId], "category_id");
    b.title(kTitle, map[kTitle]);
    b.text(kIcon, map[kIcon], "icon", "");
    b.text(kRating, map[kRating], "rating", "0.0");
    b.text(kRating5, map[kRating5], "rating5", "0.0");
    b.text(kExtension, map[kExtension], "extension", "");
    // Accepts any kind; absent gives "0", and an empty text is replaced by "0" just below.
    b.textFormOr(kAdded, map[kAdded], "0");
    if (b.get(kAdded).empty())
        b.set(kAdded, "0");
    b.text(kM3uUrl, map[kM3uUrl], "m3u_url", "");
    b.text(kTrailer, map[kTrailer], "trailer", "");
    // Any kind is written as text; absent leaves it empty.
    b.textFormOr(kTmdb, map[kTmdb], "");
    // Set by the M3U reader only.
    for (Key key : {kUserAgent, kReferrer})
        if (map[key].isText())
            b.textForm(key, map[key]);
    // Checked before the arena allocation, so a wrong kind throws before any record is made;
    // progress must be a JSON real, so an integer such as 0 throws.
    const bool liked = rules::flag(map[kLiked], "liked");
    const bool watched = rules::flag(map[kWatched], "watched");
    const double progress = rules::real(map[kProgress], "progress");
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    auto content = place.make<ContentModel>(b.pack(place));
    content->liked = liked;
    content->watched = watched;
    content->progress = progress;
    return content;
}
