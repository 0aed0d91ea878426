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

bool has(string_view text, string_view needle) {
    return text.find(needle) != npos;
}

// Where the next entry marker begins at or after `from`.
std::size_t findMarker(string_view text, std::size_t from) {
    while (from < text.size()) {
        const void *hit =
            memmem(text.data() + from, text.size() - from, kMarker.data(), kMarker.size());
        if (!hit)
            return npos;
        const std::size_t at = std::size_t(static_cast<const char *>(hit) - text.data());
        const std::size_t digit = at + kMarker.size();
        if (digit < text.size() && isDigit(text[digit]))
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

// The value of `prefix`..." (prefix being `name="`), the first such attribute closed by a
// quote; "" when there is none.
string_view attribute(string_view line, string_view prefix) {
    std::size_t start = line.find(prefix);
    if (start == npos)
        return {};
    start += prefix.size();
    const std::size_t end = line.find('"', start);
    return end == npos ? string_view() : line.substr(start, end - start);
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

bool isMovieAddress(string_view address) {
    // "/movie" covers "/movies", "=movie" covers "==movie==".
    return has(address, "/movie") || has(address, "vod") || has(address, "=movie");
}

class M3uReader {
public:
    M3uReader(const M3uHistory &history, M3uCatalogue &out) : m_history(history), m_out(out) {}

    void readEntry(string_view piece, string_view id) {
        const std::size_t lineEnd = piece.find('\n');
        if (lineEnd == npos)
            throw ModelError("no address line");
        const string_view attributes = dropCr(piece.substr(0, lineEnd));
        const string_view rest = piece.substr(lineEnd + 1);
        const string_view address = dropCr(rest.substr(0, rest.find('\n')));
        if (address.empty() || !has(address, "http"))
            return;

        const string_view name = attribute(attributes, "tvg-name=\"");
        const string_view logo = attribute(attributes, "tvg-logo=\"");
        const string_view group = attribute(attributes, "group-title=\"");
        const string_view category = group.empty() ? string_view("Uncategorized") : group;

        if (isMovieAddress(address))
            addMovie(id, name, logo, category, address);
        else if (has(address, "/series/"))
            addEpisod(id, name, logo, cutAtComma(category), address);
        else
            addChannel(id, name, logo, cutAtComma(category), address);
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
        map[ContentModel::kLiked] = JsonValue::boolean(m_history.favoriteMovies.contains(id));
        map[ContentModel::kWatched] = JsonValue::boolean(m_history.watchedMovies.contains(id));
        ContentPtr movie = ContentModel::fromJson(map);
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
        map[ChannelModel::kLiked] = JsonValue::boolean(m_history.favoriteChannels.contains(id));
        map[ChannelModel::kWatched] = JsonValue::boolean(m_history.watchedChannels.contains(id));
        ChannelPtr channel = ChannelModel::fromJson(map);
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
        const std::string seasonText = "Season " + std::string(number);

        std::string seriesId;
        for (char c : titlePart)
            if (c != ' ' && c != '-')
                seriesId += c;
        const std::string episodKey = seriesId + '-' + std::string(id);

        SeasonModel::Map seasonMap;
        seasonMap[SeasonModel::kTitle] = JsonValue::text(seasonText);
        seasonMap[SeasonModel::kSeasonNumber] = JsonValue::text(number);
        SeasonPtr season = SeasonModel::fromJson(seasonMap);

        EpisodModel::Map episodMap;
        episodMap[EpisodModel::kId] = JsonValue::text(id);
        episodMap[EpisodModel::kSeriesId] = JsonValue::text(seriesId);
        episodMap[EpisodModel::kTitle] = JsonValue::text(name);
        episodMap[EpisodModel::kIcon] = JsonValue::text(logo);
        episodMap[EpisodModel::kSeason] = JsonValue::text(number);
        episodMap[EpisodModel::kM3uUrl] = JsonValue::text(address);
        episodMap[EpisodModel::kLiked] =
            JsonValue::boolean(m_history.favoriteEpisods.contains(episodKey));
        episodMap[EpisodModel::kWatched] =
            JsonValue::boolean(m_history.watchedEpisods.contains(episodKey));
        EpisodPtr episod = EpisodModel::fromJson(episodMap);

        // Entries of one series stand together; a new id starts the next series.
        ContentPtr series;
        if (m_out.series.empty() || m_out.series.back()->id() != seriesId) {
            ContentModel::Map map;
            map[ContentModel::kId] = JsonValue::text(seriesId);
            map[ContentModel::kCategoryId] = JsonValue::text(category);
            map[ContentModel::kTitle] = JsonValue::text(titlePart);
            map[ContentModel::kLiked] =
                JsonValue::boolean(m_history.favoriteSeries.contains(seriesId));
            map[ContentModel::kWatched] =
                JsonValue::boolean(m_history.watchedSeries.contains(seriesId));
            series = ContentModel::fromJson(map);
        }

        addCategory(m_out.seriesCategories, m_seriesCategoryIds, category);
        if (series) {
            if (!m_out.series.empty())
                closeSeries();
            m_out.series.push_back(std::move(series));
        }
        if (m_seasons.empty() || m_seasons.back()->seasonNumber() != season->seasonNumber())
            m_seasons.push_back(std::move(season));
        m_episods.push_back(std::move(episod));
    }

    void closeSeries() {
        m_out.series.back()->seasons = std::exchange(m_seasons, {});
        m_out.series.back()->episods = std::exchange(m_episods, {});
    }

    static void addCategory(std::vector<CategoryPtr> &list, IdSet &seen, string_view id) {
        if (seen.contains(id))
            return;
        seen.insert(std::string(id));
        CategoryModel::Map map;
        map[CategoryModel::kId] = JsonValue::text(id);
        map[CategoryModel::kTitle] = JsonValue::text(id);
        list.push_back(CategoryModel::fromJson(map));
    }

    const M3uHistory &m_history;
    M3uCatalogue &m_out;
    IdSet m_movieCategoryIds, m_seriesCategoryIds, m_channelCategoryIds;
    std::vector<SeasonPtr> m_seasons;
    std::vector<EpisodPtr> m_episods;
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
