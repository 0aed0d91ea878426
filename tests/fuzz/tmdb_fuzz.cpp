// libFuzzer target for the movie database's replies: a movie's credits and a person's movies.
#include "catalogue_checks.h"

using fuzz::check;

namespace {

// Both readers get this prefix, and every picture or poster address they build must begin with it.
constexpr std::string_view kImageBase = "https://img.test/t/p/w220_and_h330_face";

// The elements of `cast` when the reply is a non-empty object holding a list there.
std::optional<std::vector<simdjson::dom::element>> castElements(simdjson::dom::parser &parser,
                                                                std::string_view text) {
    simdjson::dom::object root;
    simdjson::dom::array cast;
    // This returns nothing when the text does not parse, when the root is not an object, when the
    // object is empty, or when "cast" is not an array. Otherwise it returns the array's elements.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS || root.size() == 0 ||
        root.at_key("cast").get(cast) != simdjson::SUCCESS)
        return std::nullopt;
    return std::vector<simdjson::dom::element>(cast.begin(), cast.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    simdjson::dom::parser oracle;
    const auto elements = castElements(oracle, text);
    simdjson::dom::parser parser;

    // The same text is read both as a movie's credits and as a person's movies, reusing one
    // parser. Each reading is passed to fuzz::checkListReply against the same oracle elements and
    // the key "id".
    const auto casts = catalogue::readCasts(parser, catalogue::JsonText::of(text), kImageBase);
    fuzz::checkListReply(casts, elements, "id");
    for (const CastPtr &cast : casts.records)
        check(cast->image().starts_with(kImageBase), "a picture address starts at the image host");

    const auto movies =
        catalogue::readMoviesOfCast(parser, catalogue::JsonText::of(text), kImageBase);
    fuzz::checkListReply(movies, elements, "id");
    for (const CastMoviePtr &movie : movies.records)
        check(movie->image().starts_with(kImageBase), "a poster address starts at the image host");
    return 0;
}
