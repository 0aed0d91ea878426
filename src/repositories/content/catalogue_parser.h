#pragma once

#include "history_marks.h"
#include "m3u_parser.h"
#include "models/cast.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "models/series.h"
#include "shared/utils/contents_type.h"
#include "virtual_categories.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Box;
class StorageRepository;

// Provider replies and cached catalogue texts turned into records. The functions run on any
// thread; the parser they are given serves one thread and may be reused from call to call
// (a load of the six catalogues reuses one, so its buffers are allocated once).
namespace catalogue {

// A JSON text. Padded when SIMDJSON_PADDING readable bytes follow it, which spares simdjson a
// copy of the whole text.
struct JsonText {
    std::string_view text;
    bool padded = false;

    static JsonText of(std::string_view text) { return {text, false}; }
    // Padded when the array's spare capacity allows; the array must outlive the parse.
    static JsonText of(const QByteArray &bytes);
};

// A reply list and the records built from it, in its order.
template <class T> struct ListReply {
    bool isList = false;      // the text was a JSON list
    std::size_t received = 0; // its elements
    std::vector<std::shared_ptr<T>> records;
    std::size_t skipped = 0; // elements that could not be built and were left out
};

// The lists of `kind` in the current data box: movies read `continue-watch-movies`, episodes
// `continue-watch-episods`, the other kinds no progress. Reads the store: UI thread only.
History readHistory(const StorageRepository &storage, ContentsType kind);
// The same from a given data box.
History readHistory(const StorageRepository &storage, const Box *box, ContentsType kind);
M3uHistory readM3uHistory(const StorageRepository &storage, const Box *box);

// The localisation lookup: key and English fallback to the current word.
using TextLookup = std::function<QString(const QString &key, const QString &fallback)>;
VirtualTitles providerVirtualTitles(ContentsType kind, const TextLookup &getText);
M3uTitles m3uVirtualTitles(const TextLookup &getText);

// Category lists of the player API, virtual categories first when any category was built.
ListReply<CategoryModel> readCategories(simdjson::dom::parser &parser, JsonText json,
                                        ContentsType kind, const VirtualTitles &titles);
// Live streams, marked from the channel history.
ListReply<ChannelModel> readChannels(simdjson::dom::parser &parser, JsonText json,
                                     const History &history);
// Movies (`movie`) or series (`series`), marked from the kind's history.
ListReply<ContentModel> readContents(simdjson::dom::parser &parser, JsonText json,
                                     ContentsType kind, const History &history);

// A channel's guide with true Unix times: the provider's wall-clock start and end read as
// device-local time plus `serverTimeOffset`.
struct ProgramGuide {
    bool hasListings = false; // the reply held `epg_listings`
    std::vector<ProgramPtr> programs;
    ProgramPtr currentProgram; // on air at `nowSeconds`; may be one left out of `programs`
    std::size_t skipped = 0;
};
ProgramGuide readPrograms(simdjson::dom::parser &parser, JsonText json,
                          std::int64_t serverTimeOffset, std::int64_t nowSeconds, bool isOnlyReply);

// What the detail page shows of the provider's information about a movie or series.
struct ContentDetails {
    bool valid = false;   // the reply was a JSON object
    bool hasInfo = false; // and it held an `info` object
    std::string description;
    std::string youtubeTrailer;
    std::string cover; // `cover_big` of a movie, `cover` of a series
    std::string releaseDate;
};
ContentDetails readDetails(simdjson::dom::parser &parser, JsonText json, ContentsType kind);

// The seasons and episodes of a series from its information reply (`seasons`, and `episodes`
// as an object keyed by season or as a list of lists). `history` holds the episode lists,
// progress keyed by series id + ":" + episode id.
struct SeriesEpisodes {
    bool valid = false;
    std::vector<SeasonPtr> seasons;
    std::vector<EpisodPtr> episods;
    std::size_t skipped = 0;
};
SeriesEpisodes readSeriesEpisodes(simdjson::dom::parser &parser, JsonText json,
                                  const ContentModel &series, const History &history,
                                  std::string_view seasonWord);

// Cast lists of the movie database; `imageBase` prefixes picture paths.
ListReply<CastModel> readCasts(simdjson::dom::parser &parser, JsonText json,
                               std::string_view imageBase);
ListReply<CastMovieModel> readMoviesOfCast(simdjson::dom::parser &parser, JsonText json,
                                           std::string_view imageBase);

} // namespace catalogue
