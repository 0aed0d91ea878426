/*
 * Turns provider JSON replies into catalogue records: categories, channels, movies and series,
 * guides, details, seasons with episodes, and cast lists. Each reader takes a caller-owned
 * simdjson parser and the reply text. It reads fields through key tables into slot arrays and
 * hands them to the model's fromJson with a per-call RecordArena. An element that is not a map,
 * throws ModelError, or (outside categories and seasons) has an empty id is counted as skipped
 * instead of failing the reply. Large list replies are parsed in slices, and history read from
 * storage adds liked, watched and progress marks.
 */
#include "catalogue_parser.h"

#include "repositories/storage/storage_repository.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"
#include "shared/utils/local_time.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace catalogue {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// The last argument asks simdjson to copy the text into its own padded buffer when the caller's
// bytes lack SIMDJSON_PADDING spare room after them, as JsonText::of reports.
bool parseRoot(simdjson::dom::parser &parser, JsonText json, element &root) {
    return parser.parse(json.text.data(), json.text.size(), !json.padded).get(root) ==
           simdjson::SUCCESS;
}

bool parseList(simdjson::dom::parser &parser, JsonText json, array &list) {
    element root;
    return parseRoot(parser, json, root) && root.get(list) == simdjson::SUCCESS;
}

bool parseObject(simdjson::dom::parser &parser, JsonText json, object &map) {
    element root;
    return parseRoot(parser, json, root) && root.get(map) == simdjson::SUCCESS;
}

// The value of `key` in `map`; absent when the key is not there.
JsonValue field(object map, std::string_view key) {
    element value;
    return map.at_key(key).get(value) == simdjson::SUCCESS ? JsonValue::of(value) : JsonValue();
}

// Builds the record of one list element; an element that is not a map or breaks a rule is
// left out and counted.
template <class T, class Build> void buildInto(ListReply<T> &reply, element item, Build &build) {
    // Counted before any check, and each call then either adds a record or a skip. So received
    // always equals records plus skipped for a fresh reply.
    ++reply.received;
    object map;
    if (item.get(map) != simdjson::SUCCESS) {
        ++reply.skipped;
        return;
    }
    // A ModelError from the builder becomes a skip; any other exception leaves this function.
    try {
        std::shared_ptr<T> record = build(map);
        // A record with an empty id could not be found, played or marked again. Categories and
        // seasons may have one: records without a category belong to the category "".
        if constexpr (!std::is_same_v<T, CategoryModel> && !std::is_same_v<T, SeasonModel>) {
            if (record->id().empty()) {
                ++reply.skipped;
                return;
            }
        }
        reply.records.push_back(std::move(record));
    } catch (const ModelError &) {
        ++reply.skipped;
    }
}

template <class T, class Build> ListReply<T> buildList(array list, Build &&build) {
    ListReply<T> reply;
    reply.isList = true;
    // Reserves from the element count simdjson already knows for the parsed list.
    reply.records.reserve(list.size());
    for (element item : list)
        buildInto(reply, item, build);
    return reply;
}

// Large lists are parsed in slices of whole elements. The DOM of a whole 40 MB reply would take
// several times the text (tape, strings and index); a slice's DOM takes a few MB, reused from
// slice to slice, and is still in cache when its records are built.
constexpr std::size_t kSliceBytes = std::size_t(256) << 10;

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The comma of the first "}" "," "{" (blanks allowed between) at or after `from`: a candidate
// boundary between two elements. The end of `inner` when there is none.
std::size_t nextBoundary(std::string_view inner, std::size_t from) {
    // Example: in `{"a":1} , {"b":2}` from 0, memchr finds the brace at 6, blanks are skipped to
    // the comma at 8, then to the brace at 10, so 8 is returned.
    while (from < inner.size()) {
        const void *brace = std::memchr(inner.data() + from, '}', inner.size() - from);
        if (!brace)
            break;
        std::size_t at = std::size_t(static_cast<const char *>(brace) - inner.data()) + 1;
        while (at < inner.size() && isSpace(inner[at]))
            ++at;
        if (at < inner.size() && inner[at] == ',') {
            std::size_t next = at + 1;
            while (next < inner.size() && isSpace(inner[next]))
                ++next;
            if (next < inner.size() && inner[next] == '{')
                return at;
        }
        // Resumes just after this brace, so a "}" not followed by ",{", such as the end of a
        // nested object, is passed over.
        from = at;
    }
    return inner.size();
}

// Calls `visit` with each element of the JSON list `json`, after telling `expect` about how
// many there are; false when `json` is not a list (the elements visited before that was found
// out must then be dropped).
template <class Expect, class Visit>
bool forEachListElement(simdjson::dom::parser &parser, JsonText json, Expect &&expect,
                        Visit &&visit) {
    // Replies up to twice the slice size are parsed whole with the caller's padding flag; only
    // larger ones are sliced.
    if (json.text.size() <= 2 * kSliceBytes) {
        array list;
        if (!parseList(parser, json, list))
            return false;
        expect(list.size());
        for (element item : list)
            visit(item);
        return true;
    }
    const std::size_t first = json.text.find_first_not_of(" \n\r\t");
    const std::size_t last = json.text.find_last_not_of(" \n\r\t");
    // Blank text, or text not wrapped in "[" and "]", is not a list. The check on first stops
    // before last is used.
    if (first == std::string_view::npos || json.text[first] != '[' || json.text[last] != ']')
        return false;
    const std::string_view inner = json.text.substr(first + 1, last - first - 1);

    std::string slice;
    // "[" + elements + "]" parses only when the cut fell between two elements: a cut inside a
    // string or a nested value leaves something open.
    const auto parseSlice = [&](std::string_view elements) {
        // The copy reserves simdjson's padding room, so the parse below is told no reallocation is
        // needed. The same string is reused for every slice.
        slice.reserve(elements.size() + 2 + simdjson::SIMDJSON_PADDING);
        slice.assign(1, '[').append(elements).push_back(']');
        array list;
        if (parser.parse(slice.data(), slice.size(), false).get(list) != simdjson::SUCCESS)
            return false;
        // The estimate scales the first slice's count by the list length over the slice length
        // plus its cut comma. Example: 1,000 elements in a 262,200-byte slice of a 2,622,000-byte
        // list give 1000 × 2622000 / 262201, truncated to 9,999.
        if (elements.data() == inner.data()) // the first slice tells the size of an element
            expect(std::size_t(double(list.size()) * double(inner.size()) /
                               double(elements.size() + 1)));
        for (element item : list)
            visit(item);
        return true;
    };
    std::size_t start = 0;
    while (start < inner.size()) {
        // Each slice is at least kSliceBytes long and ends at the next "},{" comma after that
        // point. The comma is left out and skipped by start = end + 1; when end is the inner size,
        // start passes it and the loop ends.
        std::size_t end = nextBoundary(inner, start + kSliceBytes);
        if (!parseSlice(inner.substr(start, end - start))) {
            // Not a boundary after all (a "},{" inside a text): the rest in one piece.
            if (end == inner.size() || !parseSlice(inner.substr(start)))
                return false;
            end = inner.size();
        }
        start = end + 1;
    }
    return true;
}

// The records of a reply list, built by `build` from each element's map.
template <class T, class Build>
ListReply<T> readList(simdjson::dom::parser &parser, JsonText json, Build &&build) {
    ListReply<T> reply;
    // Adds a sixteenth to the estimate to absorb a low guess from the first slice. Example: 9,999
    // reserves 9,999 + 624 = 10,623.
    const auto expect = [&](std::size_t count) { reply.records.reserve(count + count / 16); };
    const auto visit = [&](element item) { buildInto(reply, item, build); };
    if (!forEachListElement(parser, json, expect, visit))
        return {};
    reply.isList = true;
    return reply;
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// Each table pairs a provider key with the slot of the model's field map that its value goes into.
const KeyTable kCategoryKeys = {
    {"category_id", CategoryModel::kId},
    {"category_name", CategoryModel::kTitle},
};

const KeyTable kMovieKeys = {
    {"stream_id", ContentModel::kId},
    {"category_id", ContentModel::kCategoryId},
    {"name", ContentModel::kTitle},
    {"stream_icon", ContentModel::kIcon},
    {"rating", ContentModel::kRating},
    {"rating_5based", ContentModel::kRating5},
    {"container_extension", ContentModel::kExtension},
    {"added", ContentModel::kAdded},
    {"trailer", ContentModel::kTrailer},
    {"tmdb", ContentModel::kTmdb},
};

const KeyTable kSeriesKeys = {
    {"series_id", ContentModel::kId},
    {"category_id", ContentModel::kCategoryId},
    {"name", ContentModel::kTitle},
    {"cover", ContentModel::kIcon},
    {"rating", ContentModel::kRating},
    {"rating_5based", ContentModel::kRating5},
    {"container_extension", ContentModel::kExtension},
    {"last_modified", ContentModel::kAdded},
    {"youtube_trailer", ContentModel::kTrailer},
    {"tmdb", ContentModel::kTmdb},
};

// A guide entry: the programme's own keys and the provider's wall-clock times.
enum GuideSlot : std::uint8_t { kGuideStart = ProgramModel::kKeyCount, kGuideEnd, kGuideSlots };
// start and end go to two extra slots past the model's own keys. They are turned into timestamps,
// and only the model's slots are copied out.
const KeyTable kGuideKeys = {
    {"id", ProgramModel::kId},
    {"title", ProgramModel::kTitle},
    {"description", ProgramModel::kDescription},
    {"has_archive", ProgramModel::kHasArchive},
    {"start", kGuideStart},
    {"end", kGuideEnd},
};

// An episode object: the episode's own keys and what its title and picture come from.
enum EpisodSlot : std::uint8_t { kEpisodNum = EpisodModel::kKeyCount, kEpisodInfo, kEpisodSlots };
// episode_num and info go to extra slots that only feed the generated title and the picture; they
// are never copied into the model.
const KeyTable kEpisodKeys = {
    {"id", EpisodModel::kId},
    {"title", EpisodModel::kTitle},
    {"season", EpisodModel::kSeason},
    {"container_extension", EpisodModel::kExtension},
    {"m3u_url", EpisodModel::kM3uUrl},
    {"episode_num", kEpisodNum},
    {"info", kEpisodInfo},
};

// A leading "+" is stripped because std::from_chars rejects it, and the whole text must be an
// int64. "+3" gives 3 and "-2" gives -2, while "3a", "" and a bare "+" give nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

EpisodPtr buildEpisod(object map, const ContentModel &series, std::string_view seriesId,
                      const std::vector<SeasonPtr> &providerSeasons, const History &history,
                      RecordArena &arena) {
    std::array<JsonValue, kEpisodSlots> fields;
    readObject(map, kEpisodKeys, fields.data());
    EpisodModel::Map episod;
    // Only the first kKeyCount slots belong to the model; the extra slots stay behind in fields.
    std::copy_n(fields.begin(), EpisodModel::kKeyCount, episod.begin());
    episod[EpisodModel::kSeriesId] = JsonValue::text(seriesId);

    // Untitled episodes are named after the series and their number.
    std::string titleScratch;
    const JsonValue &title = fields[EpisodModel::kTitle];
    // A title that is present but not text breaks a rule. An empty text title falls through to the
    // generated name below.
    if (!title.isAbsent() && title.kind() != JsonValue::Kind::Text)
        rules::fail("title", "a text", title);
    if (title.isAbsent() || title.textValue().empty()) {
        std::string number;
        const JsonValue &num = fields[kEpisodNum];
        const std::string_view numText = num.isAbsent() ? "" : num.textForm(number);
        // Example: series "Show" with episode_num 4 gives "Show-4"; with no number it gives
        // "Show-".
        titleScratch.append(series.title()).append("-").append(numText);
        episod[EpisodModel::kTitle] = JsonValue::text(titleScratch);
    }

    const JsonValue &info = fields[kEpisodInfo];
    if (info.isObject()) {
        // isObject has just been checked, so the object is taken without an error check.
        const object infoMap = info.element().get_object().value_unsafe();
        episod[EpisodModel::kIcon] = field(infoMap, "movie_image");
        // Picture and overview come from the info map, and either one missing becomes "".
        episod[EpisodModel::kIcon].fillAbsent("");
        episod[EpisodModel::kOverview] = field(infoMap, "overview");
        episod[EpisodModel::kOverview].fillAbsent("");
    } else if (info.isAbsent()) {
        // The season's cover, found by the season as sent: a number never matches.
        std::string_view cover = series.icon();
        const JsonValue &season = fields[EpisodModel::kSeason];
        if (season.kind() == JsonValue::Kind::Text) {
            for (const SeasonPtr &s : providerSeasons) {
                if (s->seasonNumber() == season.textValue()) {
                    cover = s->cover();
                    break;
                }
            }
        }
        episod[EpisodModel::kIcon] = JsonValue::text(cover);
        episod[EpisodModel::kOverview] = JsonValue::text("");
    } else {
        // Any other info value, neither a map nor absent, breaks the rule and skips the episode.
        rules::fail("info", "a map", info);
    }

    std::string idScratch;
    const std::string_view id = fields[EpisodModel::kId].textForm(idScratch);
    // Watched and liked marks are keyed with a dash and progress with a colon. Example: series 12,
    // episode 345 looks up "12-345" and "12:345".
    const std::string entry = std::string(seriesId) + '-' + std::string(id);
    const std::string continueKey = std::string(seriesId) + ':' + std::string(id);
    const History::Marks marks = history.marksOf(entry);
    episod[EpisodModel::kLiked] = JsonValue::boolean(marks.liked);
    episod[EpisodModel::kWatched] = JsonValue::boolean(marks.watched);
    episod[EpisodModel::kProgress] = JsonValue::real(history.marksOf(continueKey).progress);
    return EpisodModel::fromJson(episod, &arena);
}

// The text of a details field; numbers as their text form, anything else as "".
std::string detailText(object info, std::string_view key) {
    const JsonValue value = field(info, key);
    if (value.kind() != JsonValue::Kind::Text && !value.isNumber())
        return {};
    std::string scratch;
    return std::string(value.textForm(scratch));
}

template <class T>
ListReply<T> readCastList(simdjson::dom::parser &parser, JsonText json,
                          std::string_view imageBase) {
    object root;
    if (!parseObject(parser, json, root))
        return {};
    element cast;
    array list;
    // An empty root object, a missing or null cast, or a cast that is not a list gives an empty
    // reply with isList false.
    if (root.size() == 0 || root.at_key("cast").get(cast) != simdjson::SUCCESS || cast.is_null() ||
        cast.get(list) != simdjson::SUCCESS)
        return {};
    RecordArena arena;
    return buildList<T>(list, [&](object map) { return T::fromJson(map, imageBase, &arena); });
}

} // namespace

JsonText JsonText::of(const QByteArray &bytes) {
    // Spare capacity after the data of at least SIMDJSON_PADDING lets simdjson read in place;
    // otherwise padded is false and the parse copies the text.
    const bool padded = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    return {std::string_view(bytes.constData(), std::size_t(bytes.size())), padded};
}

History readHistory(const StorageRepository &storage, ContentsType kind) {
    return readHistory(storage, storage.dataBox(), kind);
}

History readHistory(const StorageRepository &storage, const Box *box, ContentsType kind) {
    History history;
    const auto list = [&](const QString &key) {
        // An empty key means this kind keeps no such list, and it reads as empty.
        return key.isEmpty() ? QStringList() : idlist::split(storage.getStringData(box, key));
    };
    for (const QString &id : list(StorageRepository::favoriteListKey(kind)))
        history.addFavorite(utf8(id));
    for (const QString &id : list(StorageRepository::watchedListKey(kind)))
        history.addWatched(utf8(id));
    QString continueKey;
    // Only movies and episodes keep resume progress. For other kinds the key stays empty and no
    // progress is read.
    if (kind == ContentsType::movie)
        continueKey = QStringLiteral("continue-watch-movies");
    else if (kind == ContentsType::episod)
        continueKey = QStringLiteral("continue-watch-episods");
    for (const QString &entry : list(continueKey)) {
        // A damaged entry counts as no progress rather than hiding its item.
        history.addProgress(history::entryKey(entry).toString().toStdString(),
                            history::entryProgress(entry).value_or(0.0));
    }
    return history;
}

M3uHistory readM3uHistory(const StorageRepository &storage, const Box *box) {
    M3uHistory history;
    // All four kinds are read from the same box.
    history.movies = readHistory(storage, box, ContentsType::movie);
    history.series = readHistory(storage, box, ContentsType::series);
    history.episods = readHistory(storage, box, ContentsType::episod);
    history.channels = readHistory(storage, box, ContentsType::channel);
    return history;
}

VirtualTitles providerVirtualTitles(ContentsType kind, const TextLookup &getText) {
    VirtualTitles titles;
    // Movies lead with the resume text and every other kind with the recently-viewed text. Each
    // text falls back to the given default through getText.
    titles.first =
        kind == ContentsType::movie
            ? utf8(getText(QStringLiteral("continue_watching"), QStringLiteral("Resume to Watch")))
            : utf8(getText(QStringLiteral("recently_viewed"), QStringLiteral("Recently Viewed")));
    titles.all = utf8(getText(QStringLiteral("all"), QStringLiteral("ALL")));
    titles.favorites = utf8(getText(QStringLiteral("favorites"), QStringLiteral("Favorites")));
    return titles;
}

M3uTitles m3uVirtualTitles(const TextLookup &getText) {
    M3uTitles titles;
    titles.movies = providerVirtualTitles(ContentsType::movie, getText);
    titles.series = providerVirtualTitles(ContentsType::series, getText);
    titles.channels = providerVirtualTitles(ContentsType::channel, getText);
    // An M3U playlist names the kind after the word.
    titles.movies.first += ' ' + utf8(getText(QStringLiteral("movies"), QStringLiteral("Movies")));
    titles.series.first += ' ' + utf8(getText(QStringLiteral("series"), QStringLiteral("Series")));
    titles.channels.first +=
        ' ' + utf8(getText(QStringLiteral("channels"), QStringLiteral("Channels")));
    return titles;
}

ListReply<CategoryModel> readCategories(simdjson::dom::parser &parser, JsonText json,
                                        ContentsType kind, const VirtualTitles &titles) {
    RecordArena arena;
    ListReply<CategoryModel> reply = readList<CategoryModel>(parser, json, [&](object map) {
        CategoryModel::Map fields;
        readObject(map, kCategoryKeys, fields.data());
        fields[CategoryModel::kId].makeTextForm();
        return CategoryModel::fromJson(fields, &arena);
    });
    // Runs even when the reply was not a list. The virtual categories are then the only records,
    // with isList still false.
    prependVirtualCategories(reply.records, kind, titles);
    return reply;
}

ListReply<ChannelModel> readChannels(simdjson::dom::parser &parser, JsonText json,
                                     const History &history) {
    RecordArena arena;
    return readList<ChannelModel>(parser, json, [&](object map) {
        ChannelModel::Map fields;
        readObject(map, ChannelModel::kKeys, fields.data());
        // The two flags are ours, whatever the provider sent under their keys.
        fields[ChannelModel::kLiked] = JsonValue::boolean(false);
        fields[ChannelModel::kWatched] = JsonValue::boolean(false);
        ChannelPtr channel = ChannelModel::fromJson(fields, &arena);
        // History is matched on the id as fromJson built it, and it overrides the cleared flags
        // above.
        const History::Marks marks = history.marksOf(channel->id());
        channel->liked = marks.liked;
        channel->watched = marks.watched;
        return channel;
    });
}

ListReply<ContentModel> readContents(simdjson::dom::parser &parser, JsonText json,
                                     ContentsType kind, const History &history) {
    // Only movie and series lists are read here; any other kind gives an empty reply with isList
    // false.
    if (kind != ContentsType::movie && kind != ContentsType::series)
        return {};
    const KeyTable &keys = kind == ContentsType::movie ? kMovieKeys : kSeriesKeys;
    const bool isMovie = kind == ContentsType::movie;
    RecordArena arena;
    return readList<ContentModel>(parser, json, [&](object map) {
        ContentModel::Map f;
        readObject(map, keys, f.data());
        using C = ContentModel;
        f[C::kId].makeTextForm();
        f[C::kCategoryId].makeTextForm("");
        f[C::kRating].makeTextForm("0");
        f[C::kRating5].makeTextForm("0");
        // An absent container extension becomes "mp4".
        f[C::kExtension].fillAbsent("mp4");
        f[C::kAdded].makeTextForm("0");
        f[C::kTmdb].makeTextForm("");
        ContentPtr content = ContentModel::fromJson(f, &arena);
        const History::Marks marks = history.marksOf(content->id());
        content->liked = marks.liked;
        content->watched = marks.watched;
        // Only movies take resume progress; a series keeps the progress fromJson gave it.
        if (isMovie)
            content->progress = marks.progress;
        return content;
    });
}

ProgramGuide readPrograms(simdjson::dom::parser &parser, JsonText json,
                          std::int64_t serverTimeOffset, std::int64_t nowSeconds,
                          bool isOnlyReply) {
    ProgramGuide guide;
    object root;
    element listings;
    array entries;
    // No epg_listings, a null one, or one that is not a list leaves hasListings false and the
    // guide empty.
    if (!parseObject(parser, json, root) ||
        root.at_key("epg_listings").get(listings) != simdjson::SUCCESS || listings.is_null() ||
        listings.get(entries) != simdjson::SUCCESS)
        return guide;
    guide.hasListings = true;
    // The reservation is capped at 100,000 entries; a longer listing still grows past it.
    guide.programs.reserve(std::min<std::size_t>(entries.size(), 100000));
    RecordArena arena;
    for (element item : entries) {
        object map;
        if (item.get(map) != simdjson::SUCCESS) {
            ++guide.skipped;
            continue;
        }
        std::array<JsonValue, kGuideSlots> fields;
        readObject(map, kGuideKeys, fields.data());
        // The provider's wall clock, read as local time, plus the offset is the true time.
        const auto trueTime = [&](const JsonValue &value) -> std::optional<std::int64_t> {
            if (value.kind() != JsonValue::Kind::Text)
                return std::nullopt;
            const std::string_view text = value.textValue();
            const auto local =
                localDateTimeToSecs(QString::fromUtf8(text.data(), qsizetype(text.size())));
            std::int64_t seconds = 0;
            // An offset that carries the time past 64 bits makes no time at all.
            if (!local || __builtin_add_overflow(*local, serverTimeOffset, &seconds))
                return std::nullopt;
            return seconds;
        };
        const auto start = trueTime(fields[kGuideStart]);
        const auto stop = trueTime(fields[kGuideEnd]);
        // An entry without both times cannot be placed, so it is skipped.
        if (!start || !stop) {
            ++guide.skipped;
            continue;
        }
        ProgramModel::Map program;
        std::copy_n(fields.begin(), ProgramModel::kKeyCount, program.begin());
        program[ProgramModel::kStartTimestamp] = JsonValue::integer(*start);
        program[ProgramModel::kStopTimestamp] = JsonValue::integer(*stop);
        ProgramPtr record;
        try {
            record = ProgramModel::fromJson(program, &arena);
        } catch (const ModelError &) {
            ++guide.skipped;
            continue;
        }
        // The first entry on air at nowSeconds becomes current, even when the filter below does
        // not keep it.
        if (!guide.currentProgram && record->isOnAirAt(nowSeconds))
            guide.currentProgram = record;
        // When isOnlyReply is set, only programmes with an archive are kept.
        if (!isOnlyReply || record->hasArchive)
            guide.programs.push_back(std::move(record));
    }
    return guide;
}

ContentDetails readDetails(simdjson::dom::parser &parser, JsonText json, ContentsType kind) {
    ContentDetails details;
    object root;
    if (!parseObject(parser, json, root))
        return details;
    // valid means the root parsed as an object; hasInfo means it also held an info object.
    details.valid = true;
    object info;
    if (root.at_key("info").get(info) != simdjson::SUCCESS)
        return details;
    details.hasInfo = true;
    details.description = detailText(info, "description");
    details.youtubeTrailer = detailText(info, "youtube_trailer");
    // Movies take the cover from cover_big and series from cover.
    details.cover = detailText(info, kind == ContentsType::movie ? "cover_big" : "cover");
    details.releaseDate = detailText(info, "releasedate");
    return details;
}

SeriesEpisodes readSeriesEpisodes(simdjson::dom::parser &parser, JsonText json,
                                  const ContentModel &series, const History &history,
                                  std::string_view seasonWord) {
    SeriesEpisodes out;
    object root;
    if (!parseObject(parser, json, root))
        return out;

    RecordArena arena;
    std::vector<SeasonPtr> providerSeasons;
    element seasons;
    if (root.at_key("seasons").get(seasons) == simdjson::SUCCESS && !seasons.is_null()) {
        array list;
        // A seasons value that is present and not null must be a list, or the whole reply stays
        // invalid.
        if (seasons.get(list) != simdjson::SUCCESS)
            return out;
        ListReply<SeasonModel> built = buildList<SeasonModel>(
            list, [&](object map) { return SeasonModel::fromJson(map, &arena); });
        providerSeasons = std::move(built.records);
    }

    // Episode groups keyed by season: an object as sent, or a list of lists keyed by the
    // season of each list's first episode.
    std::vector<std::pair<std::string, element>> groups;
    element episodes;
    if (root.at_key("episodes").get(episodes) != simdjson::SUCCESS)
        return out;
    object byKey;
    array lists;
    if (episodes.get(byKey) == simdjson::SUCCESS) {
        for (const simdjson::dom::key_value_pair group : byKey)
            groups.emplace_back(std::string(group.key), group.value);
    } else if (episodes.get(lists) == simdjson::SUCCESS) {
        for (element group : lists) {
            array list;
            element first;
            object firstMap;
            // An empty group, or one whose first element is not a map, counts as a single skip.
            // Other groups are keyed by their first episode's season in text form.
            if (group.get(list) != simdjson::SUCCESS || list.at(0).get(first) ||
                first.get(firstMap)) {
                ++out.skipped;
                continue;
            }
            std::string key;
            groups.emplace_back(std::string(field(firstMap, "season").textForm(key)), group);
        }
    } else {
        return out;
    }
    // The reply is valid once episodes had one of the two shapes, even if every group is skipped
    // afterwards.
    out.valid = true;

    const std::string seriesId(series.id());
    for (const auto &[key, value] : groups) {
        array list;
        // A group that is not a list counts as a single skip.
        if (value.get(list) != simdjson::SUCCESS) {
            ++out.skipped;
            continue;
        }
        SeasonPtr season;
        for (const SeasonPtr &s : providerSeasons) {
            // A provider season matches when its number equals the group's key as text.
            if (s->seasonNumber() == key) {
                season = s;
                break;
            }
        }
        if (!season) {
            // A season missing from the provider's list is named after its key.
            const auto number = wholeNumber(key);
            if (!number) {
                // A key that is not a whole number drops the group and counts every element in it
                // as skipped.
                out.skipped += list.size();
                continue;
            }
            // Example: key "2" with season word "Season" gives "Season 2", with the series' icon
            // as the cover.
            const std::string name = std::string(seasonWord) + ' ' + key;
            SeasonModel::Map map;
            map[SeasonModel::kTitle] = JsonValue::text(name);
            map[SeasonModel::kSeasonNumber] = JsonValue::integer(*number);
            map[SeasonModel::kCover] = JsonValue::text(series.icon());
            season = SeasonModel::fromJson(map, &arena);
        }
        // Seasons and episodes are appended group by group, so out.seasons follows the group
        // order.
        out.seasons.push_back(std::move(season));
        ListReply<EpisodModel> built = buildList<EpisodModel>(list, [&](object map) {
            return buildEpisod(map, series, seriesId, providerSeasons, history, arena);
        });
        out.skipped += built.skipped;
        out.episods.insert(out.episods.end(), built.records.begin(), built.records.end());
    }
    return out;
}

ListReply<CastModel> readCasts(simdjson::dom::parser &parser, JsonText json,
                               std::string_view imageBase) {
    // Casts and the movies of a cast share one reader and differ only in the model built.
    return readCastList<CastModel>(parser, json, imageBase);
}

ListReply<CastMovieModel> readMoviesOfCast(simdjson::dom::parser &parser, JsonText json,
                                           std::string_view imageBase) {
    return readCastList<CastMovieModel>(parser, json, imageBase);
}

} // namespace catalogue
