#pragma once

#include "models/category.h"
#include "models/channel.h"
#include "repositories/content/title_index.h"
#include "shared/utils/catalogue_lookup.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The lists of the live screens, computed from the content state: the category column, the
// channels of a category, their counts, and the days and programmes of a channel's guide.
namespace live {

// The categories a column shows: every one whose id is not locked.
std::vector<CategoryPtr> unlockedCategories(const std::vector<CategoryPtr> &categories,
                                            const QStringList &lockedIds);

// The category whose channels the channels screen lists for a selected position: with
// nothing selected the second entry ("all") when there are two, else the first; the first
// for a position past the end. Null for an empty column.
CategoryPtr listedCategory(const std::vector<CategoryPtr> &shown, int position);

using IdSet = std::unordered_set<std::string_view>;

// The channels of a category, in catalogue order: all of them for "all", the watched ids for
// "recent", the liked ones for "favorites", those of that category otherwise. With a search
// text only the titles that contain it, regardless of case (`titles` indexes `channels`).
// Channels of hidden categories are never listed.
struct ChannelQuery {
    std::string_view categoryId;
    const IdSet *watchedIds = nullptr;
    QString search;
    const TitleIndex *titles = nullptr;
    bool archiveOnly = false;
    const catalogue::HiddenCategories *hidden = nullptr;
};
std::vector<ChannelPtr> channelsOf(const std::vector<ChannelPtr> &channels,
                                   const ChannelQuery &query);

// What each category entry counts, in one pass over the channels (see CategoryItem); the
// channels of hidden categories count nowhere.
std::vector<int> categoryCounts(const std::vector<CategoryPtr> &categories,
                                const std::vector<ChannelPtr> &channels, bool archiveOnly,
                                const catalogue::HiddenCategories *hidden = nullptr);

// Whether a title contains `search` regardless of case; every title matches an empty search.
bool titleMatches(std::string_view title, const QString &search);

// The channel numbers of the whole playlist, whatever category shows: the list's or the
// provider's own number, else the position in "all" (the catalogue order) + 1.
class PlaylistNumbers {
public:
    // Built again only for another catalogue list.
    void build(const std::shared_ptr<const std::vector<ChannelPtr>> &channels);
    // A channel's number; `row` + 1 for a channel that is not in the catalogue.
    int numberOf(const ChannelModel &channel, int row) const;
    // The first channel in catalogue order with that number; null when none has it.
    ChannelPtr channel(int number) const;

private:
    std::shared_ptr<const std::vector<ChannelPtr>> m_built;
    std::unordered_map<const ChannelModel *, int> m_numbers;
    std::unordered_map<int, ChannelPtr> m_channels;
};

// Position of a record in a list by identity; -1 when absent.
template <class T> int positionOf(const std::vector<std::shared_ptr<T>> &list, const T *record) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == record)
            return int(i);
    return -1;
}

// The guide from the programme on air on, and the at most four rows shown of it.
struct GuideWindow {
    std::vector<ProgramPtr> fromCurrent;
    std::vector<ProgramPtr> shown;
    ProgramPtr current;
};
// From the reply's programme on air; nothing when the reply has none or it is not listed.
std::optional<GuideWindow> windowFrom(const std::vector<ProgramPtr> &programs,
                                      const ProgramPtr &current);
// From the first entry on air at `nowSeconds`; nothing when none is.
std::optional<GuideWindow> windowAt(const std::vector<ProgramPtr> &programs, qint64 nowSeconds);

// The local day of a programme's start in `pattern` ("yyyy-MM-dd"); empty when unreadable.
QString dayOf(const ProgramModel &program, const QString &pattern, const QLocale &locale);
// The distinct days of the guide in order of first appearance; the scan stops at the first
// programme whose start cannot be read.
QStringList guideDays(const std::vector<ProgramPtr> &programs, const QString &pattern,
                      const QLocale &locale);
// The position of today's day in `days`, else 0.
int todayPosition(const QStringList &days, const QDateTime &now, const QString &pattern,
                  const QLocale &locale);
// The programmes that start on `day`, in guide order; with `onAirAt`, also one on air at that
// moment that started on another day.
std::vector<ProgramPtr> programmesOfDay(const std::vector<ProgramPtr> &programs, const QString &day,
                                        const QString &pattern, const QLocale &locale,
                                        std::optional<qint64> onAirAt = std::nullopt);

// A move in a grid of `count` entries laid out `columns` to a row, by key (arrows and Tab);
// with nothing selected each of them selects the first entry. Nothing when the key does not
// move or the target does not exist.
std::optional<int> gridMove(int key, int position, int count, int columns);

} // namespace live
