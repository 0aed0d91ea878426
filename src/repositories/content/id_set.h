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

// Ids (UTF-8) of a favourite or history list, for membership tests while records are built.
class IdSet {
public:
    IdSet() = default;
    template <class Range> explicit IdSet(const Range &ids) {
        for (const auto &id : ids)
            insert(std::string(id));
    }

    void insert(std::string id) { m_ids.insert(std::move(id)); }
    bool contains(std::string_view id) const { return !m_ids.empty() && m_ids.contains(id); }
    bool empty() const { return m_ids.empty(); }
    std::size_t size() const { return m_ids.size(); }

private:
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_ids;
};

// Progress by continue-watching key; the first entry of a key counts.
class ProgressMap {
public:
    void add(std::string key, double progress) { m_progress.try_emplace(std::move(key), progress); }
    double at(std::string_view key) const {
        if (m_progress.empty())
            return 0.0;
        const auto it = m_progress.find(key);
        return it == m_progress.end() ? 0.0 : it->second;
    }
    bool empty() const { return m_progress.empty(); }

private:
    std::unordered_map<std::string, double, TextHash, std::equal_to<>> m_progress;
};
