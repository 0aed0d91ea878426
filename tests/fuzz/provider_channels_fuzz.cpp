// libFuzzer target for the provider's live streams (get_live_streams).
#include "catalogue_checks.h"
#include "repositories/content/channel_sources.h"

#include <set>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    simdjson::dom::parser oracle;
    const auto elements = fuzz::listElements(oracle, text);
    History history;
    history.addFavorite("1");
    history.addFavorite("null");
    history.addWatched("2");
    simdjson::dom::parser parser;
    const auto reply = catalogue::readChannels(parser, catalogue::JsonText::of(text), history);
    fuzz::checkListReply(reply, elements, "stream_id");

    // A title is the name ("Unknown" when it is missing or empty) without its "=" signs; a
    // name of other kinds is not pinned down here.
    std::set<std::string> titles;
    bool anyTitle = false;
    for (const simdjson::dom::element &item :
         elements.value_or(std::vector<simdjson::dom::element>{})) {
        const auto name = fuzz::lastField(item, "name");
        std::string_view text;
        std::string title;
        if (!name || name->is_null())
            title = "Unknown";
        else if (name->get_string().get(text) == simdjson::SUCCESS)
            title = text.empty() ? "Unknown" : std::string(text);
        else
            anyTitle = true;
        std::erase(title, '=');
        titles.insert(title);
    }
    for (const ChannelPtr &channel : reply.records) {
        check(anyTitle || titles.contains(std::string(channel->title())),
              "a channel's title is its name without '='");
        check(channel->title().find('=') == std::string_view::npos, "no '=' in a channel title");
        // Marks come from the playlist's lists only, whatever the provider sent.
        check(channel->liked == (channel->id() == "1" || channel->id() == "null"),
              "a channel is a favourite exactly when its id is listed");
        check(channel->watched == (channel->id() == "2"),
              "a channel is watched exactly when its id is listed");
    }

    // Streams of one guide id in one category join the first of them; nothing is lost and
    // the first ones keep their order.
    std::vector<ChannelPtr> merged = reply.records;
    channelsources::merge(merged, channelsources::Rule::provider);
    std::size_t sources = 0, at = 0;
    for (const ChannelPtr &channel : merged) {
        sources += std::size_t(channel->sourceCount());
        while (at < reply.records.size() && reply.records[at] != channel)
            ++at;
        check(at < reply.records.size(), "merged channels keep the order of their first stream");
        for (const ChannelPtr &other : channel->otherSources) {
            check(!channel->epgId().empty() && other->epgId() == channel->epgId() &&
                      other->categoryId() == channel->categoryId(),
                  "only streams of one guide id in one category join");
            check(channel->liked || !other->liked, "a liked stream marks its channel");
        }
    }
    check(sources == reply.records.size(), "every stream is a source of one channel");
    return 0;
}
