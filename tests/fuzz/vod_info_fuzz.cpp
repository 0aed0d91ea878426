// libFuzzer target for the information replies of a movie (get_vod_info) and a series
// (get_series_info) as the detail page reads them.
#include "catalogue_checks.h"

using fuzz::check;

namespace {

// What a details field shows: a text as it is; a number as its text form; otherwise nothing.
void checkField(simdjson::dom::object info, std::string_view key, const std::string &shown) {
    simdjson::dom::element value;
    if (info.at_key(key).get(value) != simdjson::SUCCESS) {
        check(shown.empty(), "a missing field shows nothing");
        return;
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS)
        check(shown == text, "a text field shows as sent");
    else if (value.is_number())
        check(!shown.empty(), "a number field shows its text form");
    else
        check(shown.empty(), "a field of another kind shows nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    simdjson::dom::parser oracle;
    simdjson::dom::object root;
    const bool isObject = oracle.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS;
    simdjson::dom::object info;
    const bool hasInfo = isObject && root.at_key("info").get(info) == simdjson::SUCCESS;
    simdjson::dom::parser parser;
    for (ContentsType kind : {ContentsType::movie, ContentsType::series}) {
        const auto details = catalogue::readDetails(parser, catalogue::JsonText::of(text), kind);
        check(details.valid == isObject, "details are read exactly from an object");
        if (!hasInfo) {
            check(details.description.empty() && details.cover.empty() &&
                      details.youtubeTrailer.empty() && details.releaseDate.empty(),
                  "no info, nothing to show");
            continue;
        }
        checkField(info, "description", details.description);
        checkField(info, "youtube_trailer", details.youtubeTrailer);
        checkField(info, "releasedate", details.releaseDate);
        checkField(info, kind == ContentsType::movie ? "cover_big" : "cover", details.cover);
    }
    return 0;
}
