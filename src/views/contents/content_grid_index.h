#pragma once

#include "models/content.h"
#include "repositories/content/title_index.h"
#include "shared/utils/catalogue_lookup.h"

#include <QStringView>
#include <QtGlobal>

#include <string_view>
#include <unordered_map>
#include <vector>

// The movies or series of the browser's grid, indexed once per catalogue (titles lower-cased,
// added times, ratings and categories read as numbers), so that a change of category, order or
// search text filters and sorts a hundred thousand entries within a frame.
class ContentGridIndex {
public:
    // The browser's orders, by their position in the order selector.
    enum Order { byNumber = 0, byAdded = 1, byRating = 2, byTitle = 3, byTitleDescending = 4 };
    static constexpr int kOrderCount = 5;

    ContentGridIndex() = default;
    explicit ContentGridIndex(std::vector<ContentPtr> entries);

    const std::vector<ContentPtr> &entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }

    // Whether `entry` belongs in the category `categoryId`: every entry in "all", those with
    // progress in "continue-watching", the liked ones in "favorites", the watched ones in
    // "recent", else those of that category.
    static bool inCategory(const ContentModel &entry, std::string_view categoryId);
    // Positions in entries() of the category's entries whose lower-cased title contains the
    // lower-cased `search`, in catalogue order; never those of a `hidden` category.
    std::vector<int> filter(std::string_view categoryId, QStringView search,
                            const catalogue::HiddenCategories *hidden = nullptr) const;
    // Orders distinct positions (as filter() gives them): catalogue order, oldest added first,
    // best rated first, titles A-Z or Z-A. Entries that compare equal keep their catalogue order.
    void sort(std::vector<int> &positions, int order) const;

    // The whole number in `text` (spaces around it allowed), 0 when it is not one.
    static qint64 wholeNumber(std::string_view text);
    // The decimal number in `text`, 0 when it is empty, not a number or not finite.
    static double decimalNumber(std::string_view text);

private:
    void ensureTitleRanks() const;
    // Each entry's place in `order`, ties broken by catalogue position so that no two share
    // one; made when the order is first asked for, so that a sort is one pass.
    const std::vector<int> &ranks(int order) const;

    std::vector<ContentPtr> m_entries;
    TitleIndex m_titles;
    std::vector<qint64> m_added;
    std::vector<double> m_rating;
    // Each entry's provider category as a number (ids seen in catalogue order).
    std::vector<int> m_category;
    std::unordered_map<std::string_view, int> m_categoryNumbers;
    // Each entry's place among the lower-cased titles (equal titles share it); made when a
    // title order is first asked for.
    mutable std::vector<int> m_titleRank;
    mutable std::vector<int> m_ranks[kOrderCount];
};
