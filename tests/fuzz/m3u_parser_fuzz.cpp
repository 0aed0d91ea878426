// libFuzzer target for the M3U playlist reader.
#include "fuzz_support.h"
#include "repositories/content/m3u_parser.h"
#include "repositories/player/m3u_catchup.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Entry ids are positions: decimal, rising through each list.
template <class List> void checkPositions(const List &records) {
    long long last = -1;
    for (const auto &r : records) {
        long long id = -1;
        const auto [ptr, ec] = std::from_chars(r->id().data(), r->id().data() + r->id().size(), id);
        check(ec == std::errc() && ptr == r->id().data() + r->id().size() && id > last);
        last = id;
    }
}

// Every stored address names a scheme, stays on its line and has no blanks around it.
void checkAddress(std::string_view address) {
    check(address.find("://") != std::string_view::npos);
    check(address.find_first_of("\r\n") == std::string_view::npos);
    check(address.front() != '#' && address.front() != ' ' && address.back() != ' ');
}

// Header values never carry a control character.
void checkHeaderValue(std::string_view value) {
    for (char c : value)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

// Virtual categories lead a non-empty list; every record's category is in it.
template <class List>
void checkCategories(const std::vector<CategoryPtr> &categories, const List &records,
                     std::string_view firstId) {
    if (categories.empty()) {
        check(records.empty());
        return;
    }
    check(categories.size() > 3 && categories[0]->id() == firstId && categories[1]->id() == "all" &&
          categories[2]->id() == "favorites");
    for (const auto &r : records) {
        bool found = false;
        for (std::size_t i = 3; i < categories.size() && !found; ++i)
            found = categories[i]->id() == r->categoryId();
        check(found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    M3uHistory history;
    history.movies.addFavorite("1");
    history.episods.addWatched("Show-2");
    const M3uTitles titles{{"C", "A", "F"}, {"R", "A", "F"}, {"R", "A", "F"}};
    std::size_t errors = 0;
    const M3uCatalogue c = parseM3uText(text, history, titles, [&](std::string_view line) {
        check(line.starts_with("parsing m3u error "));
        ++errors;
    });

    // Each entry gives at most one record, and only entries that begin with a marker count
    // (with any duration, or none).
    std::size_t markers = 0;
    for (std::size_t at = text.find("#EXTINF:"); at != std::string_view::npos;
         at = text.find("#EXTINF:", at + 1))
        ++markers;
    std::size_t episods = 0;
    for (const ContentPtr &s : c.series)
        episods += s->episods ? s->episods->size() : 0;
    std::size_t sources = 0;
    for (const ChannelPtr &ch : c.channels)
        sources += std::size_t(ch->sourceCount());
    fuzz::check(c.movies.size() + sources + episods + errors <= markers,
                "no more records and errors than entries");

    checkPositions(c.movies);
    checkPositions(c.channels);
    for (const ContentPtr &m : c.movies) {
        checkAddress(m->m3uUrl());
        checkHeaderValue(m->userAgent());
        checkHeaderValue(m->referrer());
    }
    for (const ChannelPtr &ch : c.channels) {
        // A channel's other sources are later entries, each a channel of its own kind.
        for (const ChannelPtr &other : ch->otherSources) {
            checkAddress(other->m3uUrl());
            check(other->otherSources.empty());
        }
        checkAddress(ch->m3uUrl());
        checkHeaderValue(ch->userAgent());
        checkHeaderValue(ch->referrer());
        check(ch->title().find('=') == std::string_view::npos);
        // Archived only when the catch-up can make an address.
        if (ch->tvArchived)
            check(!m3ucatchup::address(ch->catchupType(), ch->catchupSource(), ch->m3uUrl(),
                                       {1700000000, 1700003600, 1700007200})
                       .empty());
    }
    for (const std::string &url : c.guideUrls)
        check(!url.empty() && url.find_first_of("\r\n,") == std::string::npos);
    checkCategories(c.movieCategories, c.movies, "continue-watching");
    checkCategories(c.channelCategories, c.channels, "recent");
    checkCategories(c.seriesCategories, c.series, "recent");

    // Each series carries its seasons and episodes; episodes belong to it.
    long long lastEpisod = -1;
    for (const ContentPtr &s : c.series) {
        check(s->seasons && s->episods);
        check(!s->seasons->empty() && !s->episods->empty());
        check(s->id().find_first_of(" -") == std::string_view::npos);
        for (const EpisodPtr &e : *s->episods) {
            check(e->seriesId() == s->id());
            checkAddress(e->m3uUrl());
            long long id = -1;
            std::from_chars(e->id().data(), e->id().data() + e->id().size(), id);
            check(id > lastEpisod);
            lastEpisod = id;
        }
    }
    return 0;
}
