#pragma once

#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Titles lower-cased once, when a catalogue loads, so that a "contains" search per keystroke
// is one scan of one buffer instead of lower-casing every title again. Built on any thread;
// immutable afterwards.
class TitleIndex {
public:
    TitleIndex() = default;
    explicit TitleIndex(const std::vector<std::string_view> &titles);
    // Any list of records with title().
    template <class Records> static TitleIndex of(const Records &records) {
        std::vector<std::string_view> titles;
        titles.reserve(records.size());
        for (const auto &record : records)
            titles.push_back(record->title());
        return TitleIndex(titles);
    }

    // Positions of the titles that contain `query` regardless of case, in order; all of them
    // for an empty query.
    std::vector<int> search(QStringView query) const;
    std::size_t size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    // The lower-cased title at `position`.
    std::string_view folded(std::size_t position) const {
        return std::string_view(m_folded).substr(m_starts[position],
                                                 m_starts[position + 1] - m_starts[position] - 1);
    }

    // Lower case of UTF-8 text, code point by code point (ASCII directly).
    static std::string fold(std::string_view utf8);

private:
    std::string m_folded;                // every title folded, each followed by a NUL
    std::vector<std::uint32_t> m_starts; // where each title starts, and the end
};
