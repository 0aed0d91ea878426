// libFuzzer target for a series' information reply (get_series_info): its seasons and episodes.
#include "catalogue_checks.h"

using fuzz::check;

namespace {

// Builds the series fixture from a fixed object. Its id "77" is the series id every episode must
// carry.
ContentPtr makeSeries() {
    static const std::string json =
        R"({"id":"77","category_id":"1","title":"Show","icon":"http://img.test/cover.jpg"})";
    simdjson::dom::parser parser;
    return ContentModel::fromJson(parser.parse(json).get_object().value());
}

// The episodes the reply holds: the lists under `episodes`, an object of lists or a list of
// lists.
std::size_t episodeCount(std::string_view text) {
    // An independent count used as an upper bound for the episodes the reader builds.
    simdjson::dom::parser parser;
    simdjson::dom::object root;
    simdjson::dom::element episodes;
    // Text that is not an object or lacks "episodes" counts 0, so a valid read of it may hold no
    // episodes.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS ||
        root.at_key("episodes").get(episodes) != simdjson::SUCCESS)
        return 0;
    std::size_t count = 0;
    simdjson::dom::object byKey;
    simdjson::dom::array lists;
    // Object form: each member whose value is an array adds its length, so {"1":[a,b],"2":[c]}
    // counts 3. Members of other kinds add nothing.
    if (episodes.get(byKey) == simdjson::SUCCESS) {
        for (const simdjson::dom::key_value_pair group : byKey) {
            simdjson::dom::array list;
            if (group.value.get(list) == simdjson::SUCCESS)
                count += list.size();
        }
    } else if (episodes.get(lists) == simdjson::SUCCESS) {
        // List form: each inner array adds its length, so [[a],[b,c]] counts 3. Elements that are
        // not arrays are ignored.
        for (simdjson::dom::element group : lists) {
            simdjson::dom::array list;
            if (group.get(list) == simdjson::SUCCESS)
                count += list.size();
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Static, so the fixture is built once and shared by every run.
    static const ContentPtr series = makeSeries();
    const std::string_view text = fuzz::view(data, size);
    History history;
    // History entries whose marks the episode checks below compare against.
    history.addFavorite("77-1");
    history.addWatched("77-2");
    history.addProgress("77:2", 0.5);
    simdjson::dom::parser parser;
    const auto read = catalogue::readSeriesEpisodes(parser, catalogue::JsonText::of(text), *series,
                                                    history, "Season");
    // When the reply is unusable, both the season list and the episode list must be empty.
    if (!read.valid) {
        check(read.seasons.empty() && read.episods.empty(), "an unusable reply gives nothing");
        return 0;
    }
    // The reader may drop elements but never invent episodes.
    check(read.episods.size() <= episodeCount(text), "no more episodes than the reply lists");
    for (const SeasonPtr &season : read.seasons)
        check(!season->title().empty(), "every season has a title");
    for (const EpisodPtr &episod : read.episods) {
        // Each episode's series id must equal the fixture's id "77".
        check(episod->seriesId() == "77", "an episode belongs to its series");
        check(!episod->id().empty(), "no episode with an empty id");
        check(!episod->title().empty(), "every episode has a title");
        check(episod->liked == (episod->id() == "1"), "favourite exactly when listed");
        check(episod->watched == (episod->id() == "2"), "watched exactly when listed");
        // Only id "2" may carry progress 0.5; every other episode must report 0.0.
        check(episod->progress == (episod->id() == "2" ? 0.5 : 0.0), "progress when listed");
    }
    return 0;
}
