/*
 * Answers catalogue questions over shared-pointer lists of categories, films, series and channels.
 * The lookups find categories, count items for a category and place a channel by its on-screen
 * indexes. They also map the special ids all, recent, continue-watching and favorites to a text
 * key and an English label. Null entries in any list are skipped. UTF-8 string views are turned
 * into QString only where Qt text is needed.
 */
#include "catalogue_lookup.h"

#include "shared/utils/text_utils.h"

#include <algorithm>
#include <charconv>

namespace catalogue {

QString text(std::string_view utf8) {
    // Uses the view's length, so views that are not NUL-terminated convert correctly.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

CategoryPtr findCategory(const std::vector<CategoryPtr> &categories, std::string_view id) {
    const auto it = std::find_if(categories.begin(), categories.end(),
                                 [id](const CategoryPtr &c) { return c && c->id() == id; });
    // Returns the first match, or nullptr when no non-null category has the id.
    return it == categories.end() ? nullptr : *it;
}

HiddenCategories::HiddenCategories(const QStringList &ids) {
    for (const QString &id : ids)
        if (!id.isEmpty())
            m_ids.insert(id.toStdString());
}

QString ratingBadge(const ContentModel &entry) {
    // An M3U list gives no ratings: its films keep the record's default.
    if (!entry.m3uUrl().empty() && entry.rating5() == "0.0")
        return {};
    return text(entry.rating5());
}

bool needsPin(const CategoryModel *category, std::string_view title) {
    // With a null category, only the entry's own title is checked.
    return (category && isAdult(text(category->title()))) || isAdult(text(title));
}

std::optional<ChannelPosition> channelPosition(const std::vector<CategoryPtr> &categories,
                                               const std::vector<ChannelPtr> &channels,
                                               const QStringList &lockedIds,
                                               const ChannelModel &channel) {
    int shown = 0;
    std::optional<int> categoryPos;
    for (const CategoryPtr &category : categories) {
        // Locked categories are skipped and do not count: for [A, locked, B], a channel in B gets
        // category position 1.
        if (!category || lockedIds.contains(text(category->id())))
            continue;
        if (category->id() == channel.categoryId()) {
            categoryPos = shown;
            break;
        }
        ++shown;
    }
    if (!categoryPos)
        return std::nullopt;
    int index = 0;
    for (const ChannelPtr &other : channels) {
        if (!other || other->categoryId() != channel.categoryId())
            continue;
        // The match is by object identity, so a copy of a channel from the list is not found.
        if (other.get() == &channel)
            return ChannelPosition{*categoryPos, index};
        ++index;
    }
    return std::nullopt;
}

namespace {

template <typename List, typename Pred> int countIf(const List &items, Pred pred) {
    return int(std::count_if(items.begin(), items.end(),
                             [&](const auto &item) { return item && pred(*item); }));
}

template <typename Record>
int countForCategory(const std::vector<std::shared_ptr<Record>> &items, std::string_view id,
                     auto keep) {
    if (id == "all")
        return countIf(items, keep);
    if (id == "recent")
        return countIf(items, [&](const Record &r) { return keep(r) && r.watched; });
    if (id == "favorites")
        return countIf(items, [&](const Record &r) { return keep(r) && r.liked; });
    if (id == "continue-watching") {
        // Only record types that have a progress member can be "continue watching"; for other
        // types the count is 0.
        if constexpr (requires(const Record &r) { r.progress; })
            return countIf(items, [&](const Record &r) { return keep(r) && r.progress > 0; });
        else
            return 0;
    }
    // Any id other than the four special ones counts records whose categoryId equals it.
    return countIf(items, [&](const Record &r) { return keep(r) && r.categoryId() == id; });
}

} // namespace

int countCategoryItems(const CategoryModel &category, ContentsType kind,
                       const std::vector<ContentPtr> &movies, const std::vector<ContentPtr> &series,
                       const std::vector<ChannelPtr> &channels, bool archiveOnly) {
    const auto any = [](const auto &) { return true; };
    switch (kind) {
    case ContentsType::movie:
        return countForCategory(movies, category.id(), any);
    case ContentsType::series:
        return countForCategory(series, category.id(), any);
    case ContentsType::channel:
        return countForCategory(channels, category.id(), [archiveOnly](const ChannelModel &c) {
            // archiveOnly applies to channels alone and keeps only those with tvArchived set.
            return !archiveOnly || c.tvArchived;
        });
    default:
        return 0;
    }
}

CategoryTitle categoryTitle(std::string_view id) {
    if (id == "all")
        return {QStringLiteral("all"), QStringLiteral("All")};
    if (id == "recent")
        return {QStringLiteral("recently_viewed"), QStringLiteral("Recently Viewed")};
    if (id == "continue-watching")
        return {QStringLiteral("resume_to_watch"), QStringLiteral("Resume to Watch")};
    if (id == "favorites")
        return {QStringLiteral("favorite"), QStringLiteral("Favorite")};
    // Ordinary category ids give an empty pair.
    return {};
}

CategoryTitle kindWord(ContentsType kind) {
    switch (kind) {
    case ContentsType::movie:
        return {QStringLiteral("movies"), QStringLiteral("Movies")};
    case ContentsType::series:
        return {QStringLiteral("series"), QStringLiteral("Series")};
    case ContentsType::channel:
        return {QStringLiteral("channels"), QStringLiteral("Channels")};
    default:
        return {};
    }
}

int channelNumber(const ChannelModel &channel, int position) {
    // tvg-chno of a list or `num` of a provider: a whole number above zero, else the position.
    std::string_view number = channel.number();
    // Only spaces are trimmed, so " 12 " gives 12.
    while (!number.empty() && number.front() == ' ')
        number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ')
        number.remove_suffix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole trimmed text must parse as a number above zero: "12a", "0" or "" at position 4 all
    // give 5.
    if (!number.empty() && error == std::errc() && end == number.data() + number.size() &&
        value > 0)
        return value;
    return position + 1;
}

} // namespace catalogue
