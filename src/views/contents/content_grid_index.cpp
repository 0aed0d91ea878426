/*
 * Indexes a catalogue once so that filtering and sorting compare numbers instead of reading
 * records. The constructor fills vectors that run parallel to the entries: the added time, the
 * rating, and a small number for each provider category. filter() picks positions by comparing
 * those category numbers, or by testing marks for the virtual categories, and narrows the
 * TitleIndex's search hits the same way. sort() then reorders the positions through a rank table
 * that each order builds the first time it is asked for. The title orders depend on
 * ensureTitleRanks() having run first; ranks() calls it before it reads the shared title ranks.
 */
#include "content_grid_index.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

// Only space, tab, CR and LF are stripped; any other leading character makes the number parsers
// below return 0.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// "all" and the categories made of marks, whose entries are not found by their category id.
bool isVirtual(std::string_view categoryId) {
    return categoryId == "all" || categoryId == "continue-watching" || categoryId == "favorites" ||
           categoryId == "recent";
}

// Each position's place when ordered by its key; equal keys keep the lower position first.
template <class Key, class Before>
std::vector<int> ranksByKey(const std::vector<Key> &keys, Before before) {
    std::vector<int> ordered(keys.size());
    std::iota(ordered.begin(), ordered.end(), 0);
    std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) {
        return before(keys[std::size_t(a)], keys[std::size_t(b)]);
    });
    std::vector<int> ranks(keys.size());
    for (std::size_t i = 0; i < ordered.size(); ++i)
        ranks[std::size_t(ordered[i])] = int(i);
    return ranks;
}

} // namespace

// Categories get numbers in the order they are first met: ids "7","9","7" become 0,1,0.
// try_emplace keeps the number an id already has, and `next` is the map's size before the insert.
ContentGridIndex::ContentGridIndex(std::vector<ContentPtr> entries)
    : m_entries(std::move(entries)), m_titles(TitleIndex::of(m_entries)) {
    m_added.reserve(m_entries.size());
    m_rating.reserve(m_entries.size());
    m_category.reserve(m_entries.size());
    for (const ContentPtr &entry : m_entries) {
        m_added.push_back(wholeNumber(entry->added()));
        m_rating.push_back(decimalNumber(entry->rating()));
        const int next = int(m_categoryNumbers.size());
        m_category.push_back(
            m_categoryNumbers.try_emplace(entry->categoryId(), next).first->second);
    }
}

// from_chars must consume the whole trimmed text, so "12x", "", "+5" and values beyond qint64 all
// give 0, while "-5" gives -5.
qint64 ContentGridIndex::wholeNumber(std::string_view text) {
    text = trimmed(text);
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "inf" and "nan" parse without error but fail isfinite, so they give 0 like any text that is not
// a number.
double ContentGridIndex::decimalNumber(std::string_view text) {
    text = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0;
    return value;
}

// The four virtual ids are tested first, and any other id is compared with the record's own
// category id.
bool ContentGridIndex::inCategory(const ContentModel &entry, std::string_view categoryId) {
    if (categoryId == "all")
        return true;
    if (categoryId == "continue-watching")
        return entry.progress > 0;
    if (categoryId == "favorites")
        return entry.liked;
    if (categoryId == "recent")
        return entry.watched;
    return entry.categoryId() == categoryId;
}

std::vector<int> ContentGridIndex::filter(std::string_view categoryId, QStringView search,
                                          const catalogue::HiddenCategories *hidden) const {
    // A provider category's entries by its number, without reading the records.
    const bool byMarks = isVirtual(categoryId);
    // An id that no entry has gets -1, which no m_category value holds, so an unknown provider
    // category filters to nothing.
    const auto number = m_categoryNumbers.find(categoryId);
    const int wanted = number != m_categoryNumbers.end() ? number->second : -1;
    // The hidden categories by number as well.
    std::vector<char> hiddenNumber;
    // hiddenNumber stays empty when nothing is hidden; isHidden reads empty as "nothing hidden",
    // and the "all" path below relies on it to skip the per-entry test.
    if (hidden && !hidden->empty()) {
        hiddenNumber.assign(m_categoryNumbers.size(), 0);
        for (const auto &[id, n] : m_categoryNumbers)
            hiddenNumber[std::size_t(n)] = hidden->hides(id);
    }
    const auto isHidden = [&](std::size_t position) {
        return !hiddenNumber.empty() && hiddenNumber[std::size_t(m_category[position])];
    };
    const auto belongs = [&](std::size_t position) {
        if (isHidden(position))
            return false;
        return byMarks ? inCategory(*m_entries[position], categoryId)
                       : m_category[position] == wanted;
    };
    std::vector<int> positions;
    // With no search and no hidden category, "all" is simply every position from 0 to size()-1.
    if (search.isEmpty()) {
        if (categoryId == "all" && hiddenNumber.empty()) {
            positions.resize(m_entries.size());
            std::iota(positions.begin(), positions.end(), 0);
            return positions;
        }
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (belongs(i))
                positions.push_back(int(i));
        return positions;
    }
    // The title hits are narrowed to the category only when they can differ from "all".
    positions = m_titles.search(search);
    if (categoryId != "all" || !hiddenNumber.empty())
        std::erase_if(positions, [&](int position) { return !belongs(std::size_t(position)); });
    return positions;
}

// The cache counts as built once its size equals the entry count. Equal folded titles share a
// rank, e.g. folded "b","a","b" give 1,0,1, so it does not matter that std::sort is unstable.
void ContentGridIndex::ensureTitleRanks() const {
    if (m_titleRank.size() == m_entries.size())
        return;
    std::vector<int> byTitle(m_entries.size());
    std::iota(byTitle.begin(), byTitle.end(), 0);
    std::sort(byTitle.begin(), byTitle.end(), [this](int a, int b) {
        return m_titles.folded(std::size_t(a)) < m_titles.folded(std::size_t(b));
    });
    m_titleRank.assign(m_entries.size(), 0);
    int rank = 0;
    for (std::size_t i = 0; i < byTitle.size(); ++i) {
        if (i > 0 && m_titles.folded(std::size_t(byTitle[i])) !=
                         m_titles.folded(std::size_t(byTitle[i - 1])))
            ++rank;
        m_titleRank[std::size_t(byTitle[i])] = rank;
    }
}

// Each order's table is built once into m_ranks[order]. byNumber builds nothing, and sort() never
// asks for it.
const std::vector<int> &ContentGridIndex::ranks(int order) const {
    std::vector<int> &ranks = m_ranks[order];
    if (ranks.size() == m_entries.size())
        return ranks;
    switch (order) {
    case byAdded:
        ranks = ranksByKey(m_added, std::less<qint64>());
        break;
    case byRating:
        // std::greater puts the best rating first; equal ratings still keep the lower catalogue
        // position first because ranksByKey sorts stably.
        ranks = ranksByKey(m_rating, std::greater<double>());
        break;
    case byTitle:
        ensureTitleRanks();
        ranks = ranksByKey(m_titleRank, std::less<int>());
        break;
    case byTitleDescending:
        ensureTitleRanks();
        // Descending over the shared title ranks: titleRank {0,1,0} gives the ranks {1,0,2}, so
        // equal titles stay in catalogue order even in Z-A.
        ranks = ranksByKey(m_titleRank, std::greater<int>());
        break;
    default:
        break; // the provider's order needs none
    }
    return ranks;
}

// A bucket placement that takes one pass over the catalogue size: with positions {0,2} and ranks
// {1,0,2}, slot 1 gets 0 and slot 2 gets 2, which reads back as {0,2}. The positions must be
// distinct; two equal positions would land in a single slot.
void ContentGridIndex::sort(std::vector<int> &positions, int order) const {
    if (order <= byNumber || order >= kOrderCount)
        return; // the provider's order
    // No two entries share a rank: each position goes to its own slot, read back in order.
    const std::vector<int> &rank = ranks(order);
    std::vector<int> placed(m_entries.size(), -1);
    for (int position : positions)
        placed[std::size_t(rank[std::size_t(position)])] = position;
    std::size_t next = 0;
    for (int position : placed)
        if (position >= 0)
            positions[next++] = position;
}
