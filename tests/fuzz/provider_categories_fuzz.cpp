// libFuzzer target for the provider's category lists (get_vod_categories,
// get_series_categories, get_live_categories), read for each kind.
#include "catalogue_checks.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    simdjson::dom::parser oracle;
    // The oracle gets a parser of its own because reusing the reader's parser would invalidate
    // these reference elements when the reader parses again.
    const auto elements = fuzz::listElements(oracle, text);
    const VirtualTitles titles{"First", "All", "Favorites"};
    simdjson::dom::parser parser;
    // The same text is read once as each kind. One reader parser serves all three reads.
    for (ContentsType kind : {ContentsType::movie, ContentsType::series, ContentsType::channel}) {
        const auto reply =
            catalogue::readCategories(parser, catalogue::JsonText::of(text), kind, titles);
        // Up to three leading virtual records are not matched against elements, and empty ids are
        // allowed because records without a category belong to "".
        fuzz::checkListReply(reply, elements, "category_id", 3, true);
        if (reply.records.empty())
            continue;
        // The three virtual categories lead a list that has categories of its own.
        check(reply.records.size() > 3, "virtual categories only before categories of our own");
        // Movies lead with "continue-watching", while series and channels lead with "recent".
        const char *first = kind == ContentsType::movie ? "continue-watching" : "recent";
        check(reply.records[0]->id() == first && reply.records[1]->id() == "all" &&
                  reply.records[2]->id() == "favorites",
              "the virtual categories in their order");
        // Only the first and third titles are compared with the given ones.
        check(reply.records[0]->title() == "First" && reply.records[2]->title() == "Favorites",
              "the virtual categories carry the titles given");
        // The virtual categories are checked here too, since the loop covers every record.
        for (const CategoryPtr &category : reply.records)
            check(!category->title().empty(), "every category has a title");
    }
    return 0;
}
