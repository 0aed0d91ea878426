#pragma once

#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "shared/utils/contents_type.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Look-ups over the content state's lists that several screens share: the category of an
// entry, whether opening it needs the PIN, where a channel stands in the channels screen's
// columns, and what a category entry counts.
namespace catalogue {

QString text(std::string_view utf8);

// The first category whose id is `id`; null when there is none.
CategoryPtr findCategory(const std::vector<CategoryPtr> &categories, std::string_view id);

// The categories the user hid in the settings: their entries are left out of every list the
// screens show, not only their entries in the category column.
class HiddenCategories {
public:
    HiddenCategories() = default;
    explicit HiddenCategories(const QStringList &ids);
    bool hides(std::string_view categoryId) const {
        return !m_ids.empty() && m_ids.contains(categoryId);
    }
    template <class Record> bool hides(const Record *record) const {
        return record && hides(record->categoryId());
    }
    bool empty() const { return m_ids.empty(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> m_ids;
};

// The rating a poster tile shows (its 0-5 value as text); empty for an entry that carries
// none of its own (a list's film, whose record holds only the default), which gets no badge.
QString ratingBadge(const ContentModel &entry);

// Opening an entry asks for the PIN when its category's title or its own title is adult.
bool needsPin(const CategoryModel *category, std::string_view title);

struct ChannelPosition {
    int category = -1; // among the categories that are not locked
    int channel = -1;  // among that category's channels, in catalogue order
    bool operator==(const ChannelPosition &) const = default;
};

// Where `channel` stands in the channels screen: its category's position in the category
// column without the locked ids, its own position among that category's channels. Nothing
// when its category is missing or locked (the column does not show it).
std::optional<ChannelPosition> channelPosition(const std::vector<CategoryPtr> &categories,
                                               const std::vector<ChannelPtr> &channels,
                                               const QStringList &lockedIds,
                                               const ChannelModel &channel);

// What a category entry counts for its kind: all items for "all", the watched ones for
// "recent", those with progress for "continue-watching", the liked ones for "favorites", the
// items of that category otherwise. Channels only with an archive when `archiveOnly`.
int countCategoryItems(const CategoryModel &category, ContentsType kind,
                       const std::vector<ContentPtr> &movies, const std::vector<ContentPtr> &series,
                       const std::vector<ChannelPtr> &channels, bool archiveOnly);

// The number a channel row shows and channel-number zapping dials: the playlist's own number
// for the channel when it has one, else its 1-based position in the list shown.
int channelNumber(const ChannelModel &channel, int position);

// An interface text: its key and English fallback.
struct CategoryTitle {
    QString key;
    QString fallback;
};
// The title of a virtual category's entry; an empty key for any other category, which shows
// its own title.
CategoryTitle categoryTitle(std::string_view id);

// The kind word under a large category entry: key and fallback (shown in lower case).
CategoryTitle kindWord(ContentsType kind);

} // namespace catalogue
