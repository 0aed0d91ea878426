#include "channel_sources.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace channelsources {
namespace {

constexpr std::array kQualityWords = {
    std::string_view("hd"),   std::string_view("fhd"),  std::string_view("uhd"),
    std::string_view("sd"),   std::string_view("4k"),   std::string_view("8k"),
    std::string_view("hevc"), std::string_view("h264"), std::string_view("h265"),
    std::string_view("hq"),   std::string_view("lq"),   std::string_view("backup"),
};

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "720p", "1080i", "50fps" and the quality words.
bool isQualityWord(std::string_view word) {
    for (std::string_view quality : kQualityWords)
        if (word == quality)
            return true;
    std::size_t digits = 0;
    while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits])))
        ++digits;
    if (digits == 0)
        return false;
    const std::string_view rest = word.substr(digits);
    return rest == "p" || rest == "i" || rest == "fps";
}

// A bracketed part that only says how or where it is sent: "(720p)", "(HD)", "[Geo-blocked]",
// "[Not 24/7]". Square brackets always are; round ones when every word is a quality word.
bool isMarkGroup(char open, std::string_view inside) {
    if (open == '[')
        return true;
    bool any = false;
    std::size_t i = 0;
    while (i < inside.size()) {
        while (i < inside.size() && (isAsciiSpace(inside[i]) || inside[i] == ','))
            ++i;
        std::size_t end = i;
        while (end < inside.size() && !isAsciiSpace(inside[end]) && inside[end] != ',')
            ++end;
        if (end == i)
            break;
        std::string word(inside.substr(i, end - i));
        for (char &c : word)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!isQualityWord(word))
            return false;
        any = true;
        i = end;
    }
    return any;
}

// Length of a UTF-8 mark to drop at `at`: circled letters (U+24B6–U+24E9, "Ⓢ") and the
// superscript letters lists use for "ᴴᴰ" (U+1D2C–U+1D6A); 0 when there is none.
std::size_t markLength(std::string_view text, std::size_t at) {
    if (at + 3 > text.size())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[at]);
    const auto b1 = static_cast<unsigned char>(text[at + 1]);
    const auto b2 = static_cast<unsigned char>(text[at + 2]);
    const unsigned code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if ((b0 & 0xF0u) != 0xE0u || (b1 & 0xC0u) != 0x80u || (b2 & 0xC0u) != 0x80u)
        return 0;
    if ((code >= 0x24B6 && code <= 0x24E9) || (code >= 0x1D2C && code <= 0x1D6A))
        return 3;
    return 0;
}

} // namespace

std::string sameChannelTitle(std::string_view title) {
    // Brackets and marks out, ASCII lowered; other letters (CJK, Cyrillic …) stay as sent.
    std::string plain;
    plain.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const char c = title[i];
        if (c == '(' || c == '[') {
            const char close = c == '(' ? ')' : ']';
            const std::size_t end = title.find(close, i + 1);
            if (end != std::string_view::npos && isMarkGroup(c, title.substr(i + 1, end - i - 1))) {
                plain.push_back(' ');
                i = end + 1;
                continue;
            }
        }
        if (const std::size_t mark = markLength(title, i)) {
            plain.push_back(' ');
            i += mark;
            continue;
        }
        plain.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        ++i;
    }
    // Words joined by single spaces, the quality words left out.
    std::string out;
    out.reserve(plain.size());
    std::size_t i = 0;
    while (i < plain.size()) {
        while (i < plain.size() && isAsciiSpace(plain[i]))
            ++i;
        std::size_t end = i;
        while (end < plain.size() && !isAsciiSpace(plain[end]))
            ++end;
        if (end == i)
            break;
        const std::string_view word(plain.data() + i, end - i);
        if (!isQualityWord(word)) {
            if (!out.empty())
                out.push_back(' ');
            out.append(word);
        }
        i = end;
    }
    return out;
}

namespace {

// What makes entries one channel: a guide id, or a group and a normalised title. The views
// point into the records (or the titles kept beside the map), which outlive the map.
struct SameKey {
    std::string_view group;
    std::string_view name;
    bool byTitle = false;

    bool operator==(const SameKey &) const = default;
};

struct SameKeyHash {
    std::size_t operator()(const SameKey &key) const noexcept {
        const std::size_t h = std::hash<std::string_view>()(key.name);
        return key.group.empty() && !key.byTitle
                   ? h
                   : h ^ (std::hash<std::string_view>()(key.group) * 31 + key.byTitle);
    }
};

} // namespace

void merge(std::vector<ChannelPtr> &channels, Rule rule) {
    // Open addressing over the first entries' positions: one allocation for the whole list.
    std::size_t capacity = 16;
    while (capacity < channels.size() * 2)
        capacity *= 2;
    constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<std::uint32_t> table(capacity, kEmpty);
    std::vector<SameKey> keys; // of the kept entries
    keys.reserve(channels.size());
    std::deque<std::string> titles; // stable: keys view them
    std::vector<ChannelPtr> kept;
    kept.reserve(channels.size());
    const SameKeyHash hash;
    for (ChannelPtr &channel : channels) {
        if (!channel)
            continue;
        SameKey key;
        const std::string_view guideId = channel->epgId();
        if (rule == Rule::provider) {
            if (!guideId.empty())
                key = {channel->categoryId(), guideId};
        } else if (!guideId.empty()) {
            key = {{}, guideId};
        } else if (std::string title = sameChannelTitle(channel->title()); !title.empty()) {
            titles.push_back(std::move(title));
            key = {channel->categoryId(), titles.back(), true};
        }
        std::uint32_t *slot = nullptr;
        if (!key.name.empty()) {
            std::size_t at = hash(key) & (capacity - 1);
            while (table[at] != kEmpty && !(keys[table[at]] == key))
                at = (at + 1) & (capacity - 1);
            slot = &table[at];
        }
        if (!slot || *slot == kEmpty) {
            if (slot)
                *slot = std::uint32_t(kept.size());
            keys.push_back(key);
            kept.push_back(std::move(channel));
            continue;
        }
        const ChannelPtr &first = kept[*slot];
        first->liked = first->liked || channel->liked;
        first->watched = first->watched || channel->watched;
        // Records of one arena share its ownership: an owning pointer from one to another
        // would keep the arena alive for ever. The first source keeps the arena, so a plain
        // pointer to its other sources stays good as long as it does.
        const bool sameArena = !first.owner_before(channel) && !channel.owner_before(first);
        first->otherSources.push_back(sameArena ? ChannelPtr(ChannelPtr(), channel.get())
                                                : std::move(channel));
    }
    channels = std::move(kept);
}

void dropEmptyCategories(std::vector<CategoryPtr> &categories,
                         const std::vector<ChannelPtr> &channels) {
    std::unordered_set<std::string_view> used;
    used.reserve(categories.size());
    for (const ChannelPtr &channel : channels)
        used.insert(channel->categoryId());
    std::erase_if(categories, [&](const CategoryPtr &category) {
        return category && !used.contains(category->id());
    });
}

} // namespace channelsources
