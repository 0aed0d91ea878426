#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Lets maps keyed by std::string be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A set of UTF-8 texts.
class IdSet {
public:
    void insert(std::string id) { m_ids.insert(std::move(id)); }
    bool contains(std::string_view id) const { return !m_ids.empty() && m_ids.contains(id); }

private:
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_ids;
};

// The favourite, watched and continue-watching lists of one kind, by entry, for marking
// records while they are built: one lookup per record.
class History {
public:
    struct Marks {
        bool liked = false;
        bool watched = false;
        bool hasProgress = false;
        double progress = 0.0;
    };

    void addFavorite(std::string entry) { marks(std::move(entry)).liked = true; }
    void addWatched(std::string entry) { marks(std::move(entry)).watched = true; }
    // The first progress of a key counts.
    void addProgress(std::string key, double progress) {
        Marks &found = marks(std::move(key));
        if (!found.hasProgress) {
            found.hasProgress = true;
            found.progress = progress;
        }
    }

    Marks marksOf(std::string_view entry) const {
        // Most records are in no list: a bit of a small filter says so without a map lookup.
        if (m_marks.empty() || !(m_filter[bit(entry) / 64] >> (bit(entry) % 64) & 1))
            return {};
        const auto it = m_marks.find(entry);
        return it == m_marks.end() ? Marks() : it->second;
    }
    bool empty() const { return m_marks.empty(); }

private:
    static std::size_t bit(std::string_view entry) {
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (char c : entry)
            hash = (hash ^ std::uint8_t(c)) * 1099511628211ull;
        return std::size_t(hash >> 52); // 4096 bits
    }
    Marks &marks(std::string entry) {
        const std::size_t b = bit(entry);
        m_filter[b / 64] |= std::uint64_t(1) << (b % 64);
        return m_marks[std::move(entry)];
    }

    std::unordered_map<std::string, Marks, TextHash, std::equal_to<>> m_marks;
    std::array<std::uint64_t, 64> m_filter{};
};
