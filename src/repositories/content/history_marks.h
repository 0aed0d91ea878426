#pragma once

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

    void addFavorite(std::string entry) { m_marks[std::move(entry)].liked = true; }
    void addWatched(std::string entry) { m_marks[std::move(entry)].watched = true; }
    // The first progress of a key counts.
    void addProgress(std::string key, double progress) {
        Marks &marks = m_marks[std::move(key)];
        if (!marks.hasProgress) {
            marks.hasProgress = true;
            marks.progress = progress;
        }
    }

    Marks marksOf(std::string_view entry) const {
        if (m_marks.empty())
            return {};
        const auto it = m_marks.find(entry);
        return it == m_marks.end() ? Marks() : it->second;
    }
    bool empty() const { return m_marks.empty(); }

private:
    std::unordered_map<std::string, Marks, TextHash, std::equal_to<>> m_marks;
};
