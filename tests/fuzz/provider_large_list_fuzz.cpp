// libFuzzer target for reading large provider lists, which are parsed in slices cut between
// elements: a small input grown past the slicing size must read exactly like the input itself
// (its elements repeated, or the same verdict when it is no list).
#include "catalogue_checks.h"

using fuzz::check;

namespace {

// Past twice the slice size of the reader, so at least two slices are cut.
constexpr std::size_t kLarge = std::size_t(520) << 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    const History history;
    simdjson::dom::parser parser;
    const auto small = catalogue::readChannels(parser, catalogue::JsonText::of(text), history);

    const std::size_t first = text.find_first_not_of(" \n\r\t");
    const std::size_t last = text.find_last_not_of(" \n\r\t");
    std::string large;
    std::size_t copies = 0;
    if (small.isList && small.received > 0) {
        const std::string_view inner = text.substr(first + 1, last - first - 1);
        large.reserve(kLarge + inner.size() + 2);
        large.push_back('[');
        while (large.size() < kLarge) {
            if (copies++ > 0)
                large.push_back(',');
            large.append(inner);
        }
        large.push_back(']');
    } else {
        // Blanks after the text change nothing about what it is.
        large.assign(text);
        large.append(kLarge, ' ');
    }
    const auto grown = catalogue::readChannels(parser, catalogue::JsonText::of(large), history);
    check(grown.isList == small.isList, "a large text is a list exactly when the small one is");
    if (!small.isList || small.received == 0)
        return 0;
    check(grown.received == small.received * copies, "every element of a large list is read");
    check(grown.skipped == small.skipped * copies, "the same elements are skipped");
    check(grown.records.size() == small.records.size() * copies, "the same records are built");
    for (std::size_t i = 0; i < grown.records.size(); ++i) {
        const ChannelModel &a = *grown.records[i];
        const ChannelModel &b = *small.records[i % small.records.size()];
        check(a.id() == b.id() && a.title() == b.title() && a.categoryId() == b.categoryId(),
              "a record of a large list equals the one of the small list");
    }
    return 0;
}
