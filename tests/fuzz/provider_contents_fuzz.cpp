// libFuzzer target for the provider's movies (get_vod_streams) and series (get_series).
#include "catalogue_checks.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    simdjson::dom::parser oracle;
    // Reference elements come from a separate parser, so the reader's parse does not invalidate
    // them.
    const auto elements = fuzz::listElements(oracle, text);
    History history;
    history.addFavorite("1");
    history.addWatched("2");
    // Ids "1", "2" and "3" each carry one mark: favourite, watched and progress 0.25.
    history.addProgress("3", 0.25);
    simdjson::dom::parser parser;
    // The same text is read first as movies, then as series, reusing one parser.
    for (ContentsType kind : {ContentsType::movie, ContentsType::series}) {
        const auto reply =
            catalogue::readContents(parser, catalogue::JsonText::of(text), kind, history);
        const bool isMovie = kind == ContentsType::movie;
        // Ids come from "stream_id" for movies and from "series_id" for series. No leading records
        // are expected and empty ids are rejected.
        fuzz::checkListReply(reply, elements, isMovie ? "stream_id" : "series_id");
        for (const ContentPtr &content : reply.records) {
            check(!content->title().empty(), "every movie and series has a title");
            check(!content->added().empty(), "an added time is never empty");
            // Marks must come only from the history, so an element with id "1" is liked and no
            // other is.
            check(content->liked == (content->id() == "1"), "favourite exactly when listed");
            check(content->watched == (content->id() == "2"), "watched exactly when listed");
            // Only movies resume; series never carry a progress.
            check(content->progress == (isMovie && content->id() == "3" ? 0.25 : 0.0),
                  "progress from the continue list, for movies only");
        }
    }
    return 0;
}
