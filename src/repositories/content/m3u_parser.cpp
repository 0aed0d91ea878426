#include "m3u_parser.h"

#include "channel_sources.h"

#include "repositories/player/m3u_catchup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

constexpr string_view kMarker = "#EXTINF:";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// `word` stands in `text` at `at`. The word's length is fixed, so the comparison is inlined.
template <std::size_t N> bool wordAt(string_view text, std::size_t at, const char (&word)[N]) {
    return at + (N - 1) <= text.size() && std::memcmp(text.data() + at, word, N - 1) == 0;
}

// "#EXTINF:" followed by a duration (blanks, a sign and a digit) or directly by the comma.
bool isMarker(string_view text, std::size_t at) {
    if (!wordAt(text, at, "#EXTINF:"))
        return false;
    std::size_t i = at + kMarker.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == ',')
        return true;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    return i < text.size() && isDigit(text[i]);
}

// Where the next entry marker begins at or after `from`. "#" is rare in a playlist, so
// looking for it first is cheaper than looking for the whole marker.
std::size_t findMarker(string_view text, std::size_t from) {
    while (from < text.size()) {
        const void *hash = std::memchr(text.data() + from, '#', text.size() - from);
        if (!hash)
            return npos;
        const std::size_t at = std::size_t(static_cast<const char *>(hash) - text.data());
        if (isMarker(text, at))
            return at;
        from = at + 1;
    }
    return npos;
}

string_view trimmed(string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next line of `rest` (without its line feed, blanks and CR trimmed); `rest` moves past it.
string_view nextLine(string_view &rest) {
    const std::size_t end = rest.find('\n');
    const string_view line = rest.substr(0, end);
    rest = end == npos ? string_view() : rest.substr(end + 1);
    return trimmed(line);
}

// The attributes the reader uses, each the value of its first key="..." ("" when absent).
// Keys are matched by how the text before "=" ends, as the patterns `tvg-name="..."` read.
struct Attributes {
    enum Slot {
        kName,
        kLogo,
        kGroup,
        kId,
        kNumber,
        kUserAgent,
        kReferrer,
        kCatchup,
        kCatchupType,
        kCatchupSource,
        kCatchupDays,
        kGuideUrl,
        kGuideUrlX,
        kCount
    };
    std::array<string_view, kCount> values{};
    std::uint32_t found = 0; // bit per slot

    string_view operator[](Slot slot) const { return values[slot]; }
    // The catch-up mode: `catchup`, or `catchup-type` when that is absent.
    string_view catchupMode() const {
        return values[kCatchup].empty() ? values[kCatchupType] : values[kCatchup];
    }
};

struct AttributeKey {
    string_view key;
    Attributes::Slot slot;
};

// By the key's last letter: most attributes are told apart by it alone.
constexpr AttributeKey kKeysEndingE[] = {{"tvg-name", Attributes::kName},
                                         {"group-title", Attributes::kGroup},
                                         {"catchup-type", Attributes::kCatchupType},
                                         {"catchup-source", Attributes::kCatchupSource}};
constexpr AttributeKey kKeysEndingO[] = {{"tvg-logo", Attributes::kLogo},
                                         {"tvg-chno", Attributes::kNumber}};
constexpr AttributeKey kKeysEndingD[] = {{"tvg-id", Attributes::kId}};
constexpr AttributeKey kKeysEndingT[] = {{"user-agent", Attributes::kUserAgent}};
constexpr AttributeKey kKeysEndingR[] = {{"referrer", Attributes::kReferrer},
                                         {"referer", Attributes::kReferrer}};
constexpr AttributeKey kKeysEndingP[] = {{"catchup", Attributes::kCatchup}};
constexpr AttributeKey kKeysEndingS[] = {{"catchup-days", Attributes::kCatchupDays}};
constexpr AttributeKey kKeysEndingG[] = {{"url-tvg", Attributes::kGuideUrl}};
constexpr AttributeKey kKeysEndingL[] = {{"x-tvg-url", Attributes::kGuideUrlX}};

template <std::size_t N>
int slotIn(const AttributeKey (&keys)[N], string_view line, std::size_t end) {
    for (const AttributeKey &k : keys)
        if (end >= k.key.size() &&
            std::memcmp(line.data() + end - k.key.size(), k.key.data(), k.key.size()) == 0)
            return k.slot;
    return -1;
}

// The slot of the key whose text ends at `end` (the "=" sign); -1 for other keys.
int slotOf(string_view line, std::size_t end) {
    if (end == 0)
        return -1;
    switch (line[end - 1]) {
    case 'e':
        return slotIn(kKeysEndingE, line, end);
    case 'o':
        return slotIn(kKeysEndingO, line, end);
    case 'd':
        return slotIn(kKeysEndingD, line, end);
    case 't':
        return slotIn(kKeysEndingT, line, end);
    case 'r':
        return slotIn(kKeysEndingR, line, end);
    case 'p':
        return slotIn(kKeysEndingP, line, end);
    case 's':
        return slotIn(kKeysEndingS, line, end);
    case 'g':
        return slotIn(kKeysEndingG, line, end);
    case 'l':
        return slotIn(kKeysEndingL, line, end);
    default:
        return -1;
    }
}

// Reads the quoted attributes of an attribute line and finds its title: the text after the
// first comma outside quotes, trimmed ("" when there is none). Each quote and comma is found
// with memchr, so a line costs a few calls rather than a loop over its characters.
string_view readAttributes(string_view line, Attributes &found) {
    std::size_t at = 0;
    std::size_t comma = line.find(',');
    while (true) {
        const std::size_t open = line.find('"', at);
        if (comma != npos && comma < open)
            return trimmed(line.substr(comma + 1));
        if (open == npos)
            return {};
        const std::size_t close = line.find('"', open + 1);
        // Without a closing quote the rest of the line is inside the value: no title.
        if (close == npos)
            return {};
        if (open > 0 && line[open - 1] == '=') {
            const int slot = slotOf(line, open - 1);
            if (slot >= 0 && !(found.found >> slot & 1)) {
                found.found |= 1u << slot;
                found.values[std::size_t(slot)] = line.substr(open + 1, close - open - 1);
            }
        }
        at = close + 1;
        if (comma != npos && comma < at)
            comma = line.find(',', at);
    }
}

// Where the address's path begins: after "scheme://host:port".
std::size_t pathStart(string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == npos)
        return 0;
    const std::size_t end = address.find_first_of("/?#", scheme + 3);
    return end == npos ? address.size() : end;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The schemes of network streams the player opens. Anything else (a local file, the player's
// own pseudo-protocols) could make a list from outside read the user's files.
bool isStreamAddress(string_view address) {
    const std::size_t colon = address.find("://");
    if (colon == npos || colon == 0 || colon > 8)
        return false;
    // A control character (a stray carriage return) makes no address a player or server takes.
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    char scheme[9] = {};
    for (std::size_t i = 0; i < colon; ++i)
        scheme[i] = lowerAscii(address[i]);
    static constexpr string_view kSchemes[] = {"http",  "https",  "rtmp", "rtmps", "rtmpe",
                                               "rtmpt", "rtmpte", "rtsp", "rtsps", "udp",
                                               "rtp",   "srt",    "mms",  "mmsh",  "mmst"};
    const string_view given(scheme, colon);
    for (string_view known : kSchemes)
        if (given == known)
            return true;
    return false;
}

// A path that names a video file: a film of a list whose entries carry their running time.
bool isVideoFile(string_view address) {
    string_view path = address.substr(pathStart(address));
    path = path.substr(0, path.find_first_of("?#"));
    if (path.size() < 4 || path[path.size() - 4] != '.')
        return false;
    char ext[3];
    for (int i = 0; i < 3; ++i)
        ext[i] = lowerAscii(path[path.size() - 3 + std::size_t(i)]);
    const string_view e(ext, 3);
    return e == "mp4" || e == "mkv" || e == "avi";
}

// A header value (user agent, referrer) is sent as it stands: one with a control character
// could add lines of its own to the request.
string_view headerValue(string_view value) {
    value = trimmed(value);
    for (char c : value)
        if (std::uint8_t(c) < 0x20 || c == 0x7f)
            return {};
    return value;
}

// A positive running time ("#EXTINF:5753 ..."): -1 and 0 mean a stream without one.
bool hasPositiveDuration(string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i < line.size() && line[i] == '+')
        ++i;
    bool positive = false;
    for (; i < line.size() && (isDigit(line[i]) || line[i] == '.'); ++i)
        positive = positive || (line[i] >= '1' && line[i] <= '9');
    return positive;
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

// What an address's path and query say about its entry, in one pass over them.
struct AddressWords {
    bool movie = false;  // "/movie" (and "/movies"), "vod", "=movie" (and "==movie==")
    bool series = false; // "/series/"
};

AddressWords readAddress(string_view address) {
    AddressWords words;
    // The host's name says nothing: a live server may be called vod.example.com.
    address.remove_prefix(pathStart(address));
    for (std::size_t i = 0; i < address.size(); ++i) {
        switch (address[i]) {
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

// What one entry gives, its texts viewing the playlist text.
struct Entry {
    string_view id, name, logo, group, address, number, guideId, tvgName;
    string_view userAgent, referrer;
    string_view catchupMode, catchupSource, catchupDays;
};

// The catch-up values of the header apply to every entry that has none of its own.
struct HeaderDefaults {
    string_view catchupMode, catchupSource, catchupDays;
};

class M3uReader {
public:
    M3uReader(const M3uHistory &history, const HeaderDefaults &defaults, M3uCatalogue &out)
        : m_history(history), m_defaults(defaults), m_out(out) {}

    void readEntry(string_view piece, string_view id) {
        const std::size_t lineEnd = piece.find('\n');
        if (lineEnd == npos)
            throw ModelError("no address line");
        string_view attributeLine = piece.substr(0, lineEnd);
        if (!attributeLine.empty() && attributeLine.back() == '\r')
            attributeLine.remove_suffix(1);
        Attributes attributes;
        const string_view title = readAttributes(attributeLine, attributes);

        // Option and group lines may stand between the entry line and its address.
        Entry entry;
        string_view rest = piece.substr(lineEnd + 1);
        string_view groupLine;
        while (entry.address.empty()) {
            if (rest.empty())
                throw ModelError("no address line");
            const string_view line = nextLine(rest);
            if (line.empty())
                continue;
            if (line.front() != '#') {
                entry.address = line;
            } else if (wordAt(line, 0, "#EXTVLCOPT:")) {
                readOption(line.substr(11), entry);
            } else if (wordAt(line, 0, "#EXTGRP:") && groupLine.empty()) {
                groupLine = trimmed(line.substr(8));
            }
        }
        if (!isStreamAddress(entry.address))
            return;

        entry.id = id;
        entry.name = attributes[Attributes::kName].empty() ? title : attributes[Attributes::kName];
        entry.logo = attributes[Attributes::kLogo];
        entry.group = attributes[Attributes::kGroup];
        if (entry.group.empty())
            entry.group = groupLine;
        if (entry.group.empty())
            entry.group = "Uncategorized";
        entry.number = trimmed(attributes[Attributes::kNumber]);
        entry.guideId = attributes[Attributes::kId];
        entry.tvgName = attributes[Attributes::kName];
        // An option line wins over the attribute: players that read both do so.
        if (entry.userAgent.empty())
            entry.userAgent = headerValue(attributes[Attributes::kUserAgent]);
        if (entry.referrer.empty())
            entry.referrer = headerValue(attributes[Attributes::kReferrer]);
        entry.catchupMode = attributes.catchupMode();
        entry.catchupSource = attributes[Attributes::kCatchupSource];
        entry.catchupDays = attributes[Attributes::kCatchupDays];
        if (entry.catchupMode.empty() && entry.catchupSource.empty()) {
            entry.catchupMode = m_defaults.catchupMode;
            entry.catchupSource = m_defaults.catchupSource;
        }
        if (entry.catchupDays.empty())
            entry.catchupDays = m_defaults.catchupDays;

        const AddressWords words = readAddress(entry.address);
        if (words.movie) {
            addMovie(entry);
        } else if (words.series) {
            entry.group = cutAtComma(entry.group);
            addEpisod(entry);
        } else if (hasPositiveDuration(attributeLine) && isVideoFile(entry.address)) {
            addMovie(entry);
        } else {
            entry.group = cutAtComma(entry.group);
            addChannel(entry);
        }
    }

    // The last series keeps what was gathered for it.
    void finish() {
        if (!m_out.series.empty())
            closeSeries();
    }

private:
    // An option line: "http-user-agent=..." or "http-referrer=...".
    static void readOption(string_view option, Entry &entry) {
        const std::size_t eq = option.find('=');
        if (eq == npos)
            return;
        const string_view key = trimmed(option.substr(0, eq));
        const string_view value = headerValue(option.substr(eq + 1));
        if (key == "http-user-agent" && entry.userAgent.empty())
            entry.userAgent = value;
        else if ((key == "http-referrer" || key == "http-referer") && entry.referrer.empty())
            entry.referrer = value;
    }

    void addMovie(const Entry &entry) {
        const string_view id = entry.id, category = entry.group;
        ContentModel::Map map;
        map[ContentModel::kId] = JsonValue::text(id);
        map[ContentModel::kCategoryId] = JsonValue::text(category);
        map[ContentModel::kTitle] = JsonValue::text(entry.name);
        map[ContentModel::kIcon] = JsonValue::text(entry.logo);
        map[ContentModel::kM3uUrl] = JsonValue::text(entry.address);
        setHttpOptions<ContentModel>(map, entry);
        const History::Marks marks = m_history.movies.marksOf(id);
        map[ContentModel::kLiked] = JsonValue::boolean(marks.liked);
        map[ContentModel::kWatched] = JsonValue::boolean(marks.watched);
        ContentPtr movie = ContentModel::fromJson(map, &m_arena);
        addCategory(m_out.movieCategories, m_movieCategoryIds, category);
        m_out.movies.push_back(std::move(movie));
    }

    template <class Model>
    static void setHttpOptions(typename Model::Map &map, const Entry &entry) {
        if (!entry.userAgent.empty())
            map[Model::kUserAgent] = JsonValue::text(entry.userAgent);
        if (!entry.referrer.empty())
            map[Model::kReferrer] = JsonValue::text(entry.referrer);
    }

    void addChannel(const Entry &entry) {
        const string_view id = entry.id, category = entry.group;
        ChannelModel::Map map;
        map[ChannelModel::kId] = JsonValue::text(id);
        map[ChannelModel::kTitle] = JsonValue::text(entry.name);
        map[ChannelModel::kIcon] = JsonValue::text(entry.logo);
        map[ChannelModel::kCategoryId] = JsonValue::text(category);
        map[ChannelModel::kM3uUrl] = JsonValue::text(entry.address);
        map[ChannelModel::kNumber] = JsonValue::text(entry.number);
        map[ChannelModel::kEpgId] = JsonValue::text(entry.guideId);
        map[ChannelModel::kTvgName] = JsonValue::text(entry.tvgName);
        setHttpOptions<ChannelModel>(map, entry);
        if (!entry.catchupMode.empty() || !entry.catchupSource.empty()) {
            map[ChannelModel::kCatchupType] = JsonValue::text(entry.catchupMode);
            map[ChannelModel::kCatchupSource] = JsonValue::text(entry.catchupSource);
            map[ChannelModel::kCatchupDays] = JsonValue::text(entry.catchupDays);
            // Archived when the mode can make an address from this stream's at all.
            if (m3ucatchup::isArchived(entry.catchupMode, entry.catchupSource, entry.address) &&
                m3ucatchup::archiveDays(entry.catchupDays) > 0)
                map[ChannelModel::kTvArchive] = JsonValue::integer(1);
        }
        const History::Marks marks = m_history.channels.marksOf(id);
        map[ChannelModel::kLiked] = JsonValue::boolean(marks.liked);
        map[ChannelModel::kWatched] = JsonValue::boolean(marks.watched);
        ChannelPtr channel = ChannelModel::fromJson(map, &m_arena);
        addCategory(m_out.channelCategories, m_channelCategoryIds, category);
        m_out.channels.push_back(std::move(channel));
    }

    void addEpisod(const Entry &entry) {
        const string_view id = entry.id, name = entry.name, category = entry.group;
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
        episodMap[EpisodModel::kIcon] = JsonValue::text(entry.logo);
        episodMap[EpisodModel::kSeason] = JsonValue::text(number);
        episodMap[EpisodModel::kM3uUrl] = JsonValue::text(entry.address);
        setHttpOptions<EpisodModel>(episodMap, entry);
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
    const HeaderDefaults &m_defaults;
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

// The header's guide addresses and catch-up defaults, from the "#EXTM3U" line before the
// first entry.
HeaderDefaults readHeader(string_view head, std::vector<std::string> &guideUrls) {
    HeaderDefaults defaults;
    const std::size_t at = head.find("#EXTM3U");
    if (at == npos)
        return defaults;
    string_view rest = head.substr(at);
    const string_view line = nextLine(rest);
    Attributes attributes;
    readAttributes(line, attributes);
    for (const Attributes::Slot slot : {Attributes::kGuideUrl, Attributes::kGuideUrlX}) {
        string_view list = attributes[slot];
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const string_view url = trimmed(list.substr(0, comma));
            list = comma == npos ? string_view() : list.substr(comma + 1);
            // An address with a control character in it is no address.
            if (!url.empty() && headerValue(url).size() == url.size() &&
                std::find(guideUrls.begin(), guideUrls.end(), url) == guideUrls.end())
                guideUrls.emplace_back(url);
        }
    }
    defaults.catchupMode = attributes.catchupMode();
    defaults.catchupSource = attributes[Attributes::kCatchupSource];
    defaults.catchupDays = attributes[Attributes::kCatchupDays];
    return defaults;
}

} // namespace

void printM3uError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

M3uCatalogue parseM3uText(std::string_view text, const M3uHistory &history, const M3uTitles &titles,
                          const M3uErrorSink &onError) {
    M3uCatalogue out;
    std::size_t marker = findMarker(text, 0);
    const HeaderDefaults defaults =
        readHeader(text.substr(0, marker == npos ? text.size() : marker), out.guideUrls);

    M3uReader reader(history, defaults, out);
    for (std::uint64_t n = 0; marker != npos; ++n) {
        const std::size_t begin = marker + kMarker.size();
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
    channelsources::merge(out.channels, channelsources::Rule::list);
    channelsources::dropEmptyCategories(out.channelCategories, out.channels);

    prependVirtualCategories(out.movieCategories, ContentsType::movie, titles.movies);
    prependVirtualCategories(out.seriesCategories, ContentsType::series, titles.series);
    prependVirtualCategories(out.channelCategories, ContentsType::channel, titles.channels);
    return out;
}
