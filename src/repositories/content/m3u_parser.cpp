#include "m3u_parser.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

// An entry starts at "#EXTINF:-" and one digit; "#EXTINF:0" and the like do not separate one.
constexpr string_view kMarker = "#EXTINF:-";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// `word` stands in `text` at `at`. The word's length is fixed, so the comparison is inlined.
template <std::size_t N> bool wordAt(string_view text, std::size_t at, const char (&word)[N]) {
    return at + (N - 1) <= text.size() && std::memcmp(text.data() + at, word, N - 1) == 0;
}

// Where the next entry marker begins at or after `from`. "#" is rare in a playlist, so
// looking for it first is cheaper than looking for the whole marker.
std::size_t findMarker(string_view text, std::size_t from) {
    while (from < text.size()) {
        const void *hash = std::memchr(text.data() + from, '#', text.size() - from);
        if (!hash)
            return npos;
        const std::size_t at = std::size_t(static_cast<const char *>(hash) - text.data());
        const std::size_t digit = at + kMarker.size();
        if (digit < text.size() && wordAt(text, at, "#EXTINF:-") && isDigit(text[digit]))
            return at;
        from = at + 1;
    }
    return npos;
}

// Lines may end in CR LF: one CR is dropped, nothing else is trimmed.
string_view dropCr(string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The values of the first tvg-name="...", tvg-logo="..." and group-title="..." of an
// attribute line, each "" when absent. One pass over the line's "=" signs finds what searching
// for each `name="` and the next quote would.
struct Attributes {
    string_view name, logo, group;
};

Attributes readAttributes(string_view line) {
    Attributes found;
    bool haveName = false, haveLogo = false, haveGroup = false;
    const auto endsWith = [&](std::size_t end, const auto &key) {
        const std::size_t length = sizeof key - 1;
        return end >= length && wordAt(line, end - length, key);
    };
    for (std::size_t eq = line.find('='); eq != npos && !(haveName && haveLogo && haveGroup);
         eq = line.find('=', eq + 1)) {
        if (eq + 1 >= line.size() || line[eq + 1] != '"')
            continue;
        string_view *value = nullptr;
        if (!haveName && endsWith(eq, "tvg-name")) {
            value = &found.name;
            haveName = true;
        } else if (!haveLogo && endsWith(eq, "tvg-logo")) {
            value = &found.logo;
            haveLogo = true;
        } else if (!haveGroup && endsWith(eq, "group-title")) {
            value = &found.group;
            haveGroup = true;
        }
        if (!value)
            continue;
        const std::size_t end = line.find('"', eq + 2);
        // Without a closing quote no later attribute can have one either.
        if (end == npos)
            break;
        *value = line.substr(eq + 2, end - eq - 2);
    }
    return found;
}

// Where "S" and two digits first stand in `name`.
std::size_t seasonMark(string_view name) {
    for (std::size_t i = name.find('S'); i != npos; i = name.find('S', i + 1))
        if (i + 2 < name.size() && isDigit(name[i + 1]) && isDigit(name[i + 2]))
            return i;
    return npos;
}

// Live and series categories end at the first comma.
string_view cutAtComma(string_view group) {
    return group.substr(0, group.find(','));
}

// What an address says about its entry, in one pass over it.
struct AddressWords {
    bool http = false;
    bool movie = false;  // "/movie" (and "/movies"), "vod", "=movie" (and "==movie==")
    bool series = false; // "/series/"
};

AddressWords readAddress(string_view address) {
    AddressWords words;
    for (std::size_t i = 0; i < address.size(); ++i) {
        switch (address[i]) {
        case 'h':
            words.http = words.http || wordAt(address, i, "http");
            break;
        case '/':
            words.movie = words.movie || wordAt(address, i, "/movie");
            words.series = words.series || wordAt(address, i, "/series/");
            break;
        case 'v':
            words.movie = words.movie || wordAt(address, i, "vod");
            break;
        case '=':
            words.movie = words.movie || wordAt(address, i, "=movie");
            break;
        default:
            break;
        }
    }
    return words;
}

class M3uReader {
public:
    M3uReader(const M3uHistory &history, M3uCatalogue &out) : m_history(history), m_out(out) {}

    void readEntry(string_view piece, string_view id) {
        const std::size_t lineEnd = piece.find('\n');
        if (lineEnd == npos)
            throw ModelError("no address line");
        const string_view attributeLine = dropCr(piece.substr(0, lineEnd));
        const string_view rest = piece.substr(lineEnd + 1);
        const string_view address = dropCr(rest.substr(0, rest.find('\n')));
        const AddressWords words = readAddress(address);
        if (address.empty() || !words.http)
            return;

        const Attributes attributes = readAttributes(attributeLine);
        const string_view category =
            attributes.group.empty() ? string_view("Uncategorized") : attributes.group;

        if (words.movie)
            addMovie(id, attributes.name, attributes.logo, category, address);
        else if (words.series)
            addEpisod(id, attributes.name, attributes.logo, cutAtComma(category), address);
        else
            addChannel(id, attributes.name, attributes.logo, cutAtComma(category), address);
    }

    // The last series keeps what was gathered for it.
    void finish() {
        if (!m_out.series.empty())
            closeSeries();
    }

private:
    void addMovie(string_view id, string_view name, string_view logo, string_view category,
                  string_view address) {
        ContentModel::Map map;
        map[ContentModel::kId] = JsonValue::text(id);
        map[ContentModel::kCategoryId] = JsonValue::text(category);
        map[ContentModel::kTitle] = JsonValue::text(name);
        map[ContentModel::kIcon] = JsonValue::text(logo);
        map[ContentModel::kM3uUrl] = JsonValue::text(address);
        const History::Marks marks = m_history.movies.marksOf(id);
        map[ContentModel::kLiked] = JsonValue::boolean(marks.liked);
        map[ContentModel::kWatched] = JsonValue::boolean(marks.watched);
        ContentPtr movie = ContentModel::fromJson(map, &m_arena);
        addCategory(m_out.movieCategories, m_movieCategoryIds, category);
        m_out.movies.push_back(std::move(movie));
    }

    void addChannel(string_view id, string_view name, string_view logo, string_view category,
                    string_view address) {
        ChannelModel::Map map;
        map[ChannelModel::kId] = JsonValue::text(id);
        map[ChannelModel::kTitle] = JsonValue::text(name);
        map[ChannelModel::kIcon] = JsonValue::text(logo);
        map[ChannelModel::kCategoryId] = JsonValue::text(category);
        map[ChannelModel::kM3uUrl] = JsonValue::text(address);
        const History::Marks marks = m_history.channels.marksOf(id);
        map[ChannelModel::kLiked] = JsonValue::boolean(marks.liked);
        map[ChannelModel::kWatched] = JsonValue::boolean(marks.watched);
        ChannelPtr channel = ChannelModel::fromJson(map, &m_arena);
        addCategory(m_out.channelCategories, m_channelCategoryIds, category);
        m_out.channels.push_back(std::move(channel));
    }

    void addEpisod(string_view id, string_view name, string_view logo, string_view category,
                   string_view address) {
        const std::size_t mark = seasonMark(name);
        if (mark == npos)
            throw ModelError("no season mark (S and two digits) in the name");
        const string_view titlePart = name.substr(0, mark);
        // Leading zeros only: S01 is season 1, S10 season 10.
        string_view number = name.substr(mark + 1, 2);
        if (number[0] == '0')
            number.remove_prefix(1);
        // Scratch texts kept from entry to entry: no allocation per episode.
        m_seriesId.clear();
        for (char c : titlePart)
            if (c != ' ' && c != '-')
                m_seriesId += c;
        const string_view seriesId = m_seriesId;
        m_episodKey.assign(seriesId).append(1, '-').append(id);

        EpisodModel::Map episodMap;
        episodMap[EpisodModel::kId] = JsonValue::text(id);
        episodMap[EpisodModel::kSeriesId] = JsonValue::text(seriesId);
        episodMap[EpisodModel::kTitle] = JsonValue::text(name);
        episodMap[EpisodModel::kIcon] = JsonValue::text(logo);
        episodMap[EpisodModel::kSeason] = JsonValue::text(number);
        episodMap[EpisodModel::kM3uUrl] = JsonValue::text(address);
        const History::Marks episodMarks = m_history.episods.marksOf(m_episodKey);
        episodMap[EpisodModel::kLiked] = JsonValue::boolean(episodMarks.liked);
        episodMap[EpisodModel::kWatched] = JsonValue::boolean(episodMarks.watched);
        EpisodPtr episod = EpisodModel::fromJson(episodMap, &m_episodArena);

        // Entries of one series stand together; a new id starts the next series.
        ContentPtr series;
        if (m_out.series.empty() || m_out.series.back()->id() != seriesId) {
            ContentModel::Map map;
            map[ContentModel::kId] = JsonValue::text(seriesId);
            map[ContentModel::kCategoryId] = JsonValue::text(category);
            map[ContentModel::kTitle] = JsonValue::text(titlePart);
            const History::Marks marks = m_history.series.marksOf(seriesId);
            map[ContentModel::kLiked] = JsonValue::boolean(marks.liked);
            map[ContentModel::kWatched] = JsonValue::boolean(marks.watched);
            series = ContentModel::fromJson(map, &m_arena);
        }

        addCategory(m_out.seriesCategories, m_seriesCategoryIds, category);
        if (series) {
            if (!m_out.series.empty())
                closeSeries();
            m_out.series.push_back(std::move(series));
        }
        if (m_seasons.empty() || m_seasons.back()->seasonNumber() != number) {
            m_seasonTitle.assign("Season ").append(number);
            SeasonModel::Map seasonMap;
            seasonMap[SeasonModel::kTitle] = JsonValue::text(m_seasonTitle);
            seasonMap[SeasonModel::kSeasonNumber] = JsonValue::text(number);
            m_seasons.push_back(SeasonModel::fromJson(seasonMap, &m_episodArena));
        }
        m_episods.push_back(std::move(episod));
    }

    void closeSeries() {
        m_out.series.back()->seasons =
            std::make_unique<std::vector<SeasonPtr>>(std::exchange(m_seasons, {}));
        m_out.series.back()->episods =
            std::make_unique<std::vector<EpisodPtr>>(std::exchange(m_episods, {}));
    }

    void addCategory(std::vector<CategoryPtr> &list, IdSet &seen, string_view id) {
        // Playlists list a group's entries together: most entries repeat the last category.
        if ((!list.empty() && list.back()->id() == id) || seen.contains(id))
            return;
        seen.insert(std::string(id));
        CategoryModel::Map map;
        map[CategoryModel::kId] = JsonValue::text(id);
        map[CategoryModel::kTitle] = JsonValue::text(id);
        list.push_back(CategoryModel::fromJson(map, &m_arena));
    }

    const M3uHistory &m_history;
    M3uCatalogue &m_out;
    RecordArena m_arena; // the playlist's records
    // Seasons and episodes are held by series of the other arena: an arena whose records held
    // handles to its own records would never be freed.
    RecordArena m_episodArena;
    IdSet m_movieCategoryIds, m_seriesCategoryIds, m_channelCategoryIds;
    std::vector<SeasonPtr> m_seasons;
    std::vector<EpisodPtr> m_episods;
    std::string m_seriesId, m_episodKey, m_seasonTitle;
};

} // namespace

void printM3uError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

M3uCatalogue parseM3uText(std::string_view text, const M3uHistory &history, const M3uTitles &titles,
                          const M3uErrorSink &onError) {
    M3uCatalogue out;
    // Without any "tvg-" attribute nothing is read at all.
    if (!memmem(text.data(), text.size(), "tvg-", 4))
        return out;

    M3uReader reader(history, out);
    std::size_t marker = findMarker(text, 0);
    for (std::uint64_t n = 0; marker != npos; ++n) {
        const std::size_t begin = marker + kMarker.size() + 1;
        const std::size_t next = findMarker(text, begin);
        const string_view piece = text.substr(begin, (next == npos ? text.size() : next) - begin);
        // Entry ids are positions among the entries.
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, n);
        const string_view id(digits, std::size_t(written.ptr - digits));
        try {
            reader.readEntry(piece, id);
        } catch (const std::exception &error) {
            if (onError) {
                std::string line = "parsing m3u error ";
                line.append(id).append(", ").append(error.what());
                onError(line);
            }
        }
        marker = next;
    }
    reader.finish();

    prependVirtualCategories(out.movieCategories, ContentsType::movie, titles.movies);
    prependVirtualCategories(out.seriesCategories, ContentsType::series, titles.series);
    prependVirtualCategories(out.channelCategories, ContentsType::channel, titles.channels);
    return out;
}
