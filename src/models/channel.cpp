/*
 * Builds programme-guide entries and live channels from provider JSON objects or from maps a
 * producer fills. The overload taking a JSON object first routes the named fields into a fixed
 * slot map through the type's key table. It then hands the map to the overload that converts each
 * slot by its rule into a TextBuilder. That overload packs all texts into one arena block and
 * makes the record in the arena arenaOr returns. Guide entries also turn their timestamp texts
 * into whole seconds to tell whether they are on air.
 */
#include "channel.h"

#include <charconv>

namespace {

// Accepts only a text that is wholly a decimal integer within int64: "1700000000" gives
// 1700000000, while "", " 12", "+12", "12a" and a number beyond int64 give nullopt.
std::optional<std::int64_t> wholeSeconds(std::string_view text) {
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end rejects text that from_chars stops short of, such as the trailing "s" of "5s".
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

// has_archive lands in the slot after the text slots, so it is read but never packed as text.
const KeyTable ProgramModel::kKeys = {
    {"id", kId},
    {"title", kTitle},
    {"start_timestamp", kStartTimestamp},
    {"stop_timestamp", kStopTimestamp},
    {"description", kDescription},
    {"has_archive", kHasArchive},
};

std::shared_ptr<ProgramModel> ProgramModel::fromJson(simdjson::dom::object object,
                                                     RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<ProgramModel> ProgramModel::fromJson(const Map &map, RecordArena *arena) {
    // Id and the timestamps accept any kind, a number becoming its digits and an absent value
    // "null"; the title falls back to "Unknown"; a missing or non-text description throws
    // ModelError.
    TextBuilder<kTextCount> b;
    b.textForm(kId, map[kId]);
    b.title(kTitle, map[kTitle]);
    b.textForm(kStartTimestamp, map[kStartTimestamp]);
    b.textForm(kStopTimestamp, map[kStopTimestamp]);
    b.requiredText(kDescription, map[kDescription], "description");
    // 1 and "1" both mean the archive keeps it.
    std::string scratch;
    const JsonValue &archive = map[kHasArchive];
    // The real 1.0 gives "1.0" and true gives "true", so neither counts.
    const bool hasArchive = !archive.isAbsent() && archive.textForm(scratch) == "1";
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    // pack copies every view into the arena, so the JSON document and the builder's buffers need
    // not outlive this call.
    return place.make<ProgramModel>(b.pack(place), hasArchive);
}

std::optional<std::int64_t> ProgramModel::startSeconds() const {
    return wholeSeconds(startTimestamp());
}

std::optional<std::int64_t> ProgramModel::stopSeconds() const {
    return wholeSeconds(stopTimestamp());
}

bool ProgramModel::isOnAirAt(std::int64_t nowSeconds) const {
    const auto start = startSeconds();
    const auto stop = stopSeconds();
    // Both bounds are exclusive and both must parse: a programme from 100 to 200 is on air at 150
    // but not at 100 or 200, and never when either timestamp is not an integer.
    return start && stop && *start < nowSeconds && nowSeconds < *stop;
}

// kTvgName through kCatchupDays have no entry here, so only a producer's map ever fills them.
const KeyTable ChannelModel::kKeys = {
    {"stream_id", kId},
    {"name", kTitle},
    {"stream_icon", kIcon},
    {"container_extension", kExtension},
    {"category_id", kCategoryId},
    {"m3u_url", kM3uUrl},
    {"num", kNumber},
    {"epg_channel_id", kEpgId},
    {"tv_archive", kTvArchive},
    {"liked", kLiked},
    {"watched", kWatched},
    {"stream_type", kStreamType},
    {"added", kAdded},
};

std::shared_ptr<ChannelModel> ChannelModel::fromJson(simdjson::dom::object object,
                                                     RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<ChannelModel> ChannelModel::fromJson(const Map &map, RecordArena *arena) {
    TextBuilder<kTextCount> b;
    b.textForm(kId, map[kId]);
    b.title(kTitle, map[kTitle]);
    // Runs after the "Unknown" fallback, so a title made only of '=' ends up empty.
    b.removeAll(kTitle, '=');
    b.text(kIcon, map[kIcon], "stream_icon", "");
    // An absent or null container_extension becomes "ts"; a non-text value throws.
    b.text(kExtension, map[kExtension], "container_extension", "ts");
    b.text(kCategoryId, map[kCategoryId], "category_id", "");
    b.text(kM3uUrl, map[kM3uUrl], "m3u_url", "");
    // Providers send the number as a number, a text or null; anything else means none.
    if (map[kNumber].isText() || map[kNumber].isNumber())
        b.textForm(kNumber, map[kNumber]);
    // Set by the M3U reader only; a producer gives them as texts.
    for (Key key :
         {kEpgId, kTvgName, kUserAgent, kReferrer, kCatchupType, kCatchupSource, kCatchupDays})
        if (map[key].isText())
            b.textForm(key, map[key]);
    // Read only for their kind.
    for (auto [slot, key] : {std::pair{kStreamType, "stream_type"}, std::pair{kAdded, "added"}})
        if (!map[slot].isAbsent() && !map[slot].isText())
            rules::fail(key, "a text", map[slot]);
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    // Only the number 1 or 1.0 marks the channel archived; the text "1", true or an absent value
    // all give false.
    auto channel = place.make<ChannelModel>(b.pack(place), map[kTvArchive].isNumberOne());
    // Each flag must be a boolean when present; any other kind throws ModelError.
    channel->liked = rules::flag(map[kLiked], "liked");
    channel->watched = rules::flag(map[kWatched], "watched");
    return channel;
}
