/*
 * Free helpers behind the live screens. They filter categories by locked ids and channels by
 * category, search, archive and hidden flags, count channels per category, and cut a channel's
 * guide into a window around a programme. They also group programmes by formatted day and turn
 * arrow keys into moves through a flat grid. `PlaylistNumbers` is the only piece with state: two
 * maps built from one shared channel vector and rebuilt only when a different vector is passed.
 */
#include "live_lists.h"

#include "shared/utils/catalogue_lookup.h"

#include <QHash>

#include <algorithm>

namespace live {

// Keeps the input order and drops null entries and every category whose id appears in `lockedIds`.
std::vector<CategoryPtr> unlockedCategories(const std::vector<CategoryPtr> &categories,
                                            const QStringList &lockedIds) {
    std::vector<CategoryPtr> shown;
    shown.reserve(categories.size());
    for (const CategoryPtr &category : categories)
        if (category && !lockedIds.contains(catalogue::text(category->id())))
            shown.push_back(category);
    return shown;
}

// A negative position picks the second entry when there are at least two, and the first otherwise;
// a position past the end falls back to the first. For example, with three entries, -1 gives entry
// 1 and 5 gives entry 0.
CategoryPtr listedCategory(const std::vector<CategoryPtr> &shown, int position) {
    if (shown.empty())
        return nullptr;
    if (position < 0)
        return shown.size() >= 2 ? shown[1] : shown[0];
    if (std::size_t(position) >= shown.size())
        return shown[0];
    return shown[std::size_t(position)];
}

// Both sides go through `TitleIndex::fold` and are then matched as a substring; an empty search
// matches every title.
bool titleMatches(std::string_view title, const QString &search) {
    if (search.isEmpty())
        return true;
    const std::string folded = TitleIndex::fold(title);
    const std::string needle = TitleIndex::fold(search.toStdString());
    return folded.find(needle) != std::string::npos;
}

std::vector<ChannelPtr> channelsOf(const std::vector<ChannelPtr> &channels,
                                   const ChannelQuery &query) {
    const std::string_view id = query.categoryId;
    // The ids "all", "recent" and "favorites" select by a channel flag; any other id is matched
    // against the channel's own category id.
    enum class Kind { all, recent, favorites, category } kind = Kind::category;
    if (id == "all")
        kind = Kind::all;
    else if (id == "recent")
        kind = Kind::recent;
    else if (id == "favorites")
        kind = Kind::favorites;

    // A search marks its matches once, from the index when there is one.
    std::vector<char> matched;
    const bool searching = !query.search.isEmpty();
    if (searching) {
        matched.assign(channels.size(), 0);
        // The title index is used only when its size equals the channel count, so the positions it
        // returns line up with `channels`; otherwise every title is scanned.
        if (query.titles && query.titles->size() == channels.size()) {
            for (int position : query.titles->search(query.search))
                matched[std::size_t(position)] = 1;
        } else {
            for (std::size_t i = 0; i < channels.size(); ++i)
                matched[i] = channels[i] && titleMatches(channels[i]->title(), query.search);
        }
    }

    std::vector<ChannelPtr> listed;
    // The full size is reserved only for "all", where every channel that passes the filters is
    // kept.
    listed.reserve(kind == Kind::all ? channels.size() : 64);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelPtr &channel = channels[i];
        // Null, non-matching, non-archived (under `archiveOnly`) and hidden channels are dropped
        // before the category kind is checked.
        if (!channel || (searching && !matched[i]) || (query.archiveOnly && !channel->tvArchived) ||
            (query.hidden && query.hidden->hides(channel.get())))
            continue;
        bool keep = false;
        switch (kind) {
        case Kind::all:
            keep = true;
            break;
        case Kind::recent:
            // Without a set of watched ids, "recent" lists nothing.
            keep = query.watchedIds && query.watchedIds->contains(channel->id());
            break;
        case Kind::favorites:
            keep = channel->liked;
            break;
        case Kind::category:
            keep = channel->categoryId() == id;
            break;
        }
        if (keep)
            listed.push_back(channel);
    }
    return listed;
}

std::vector<int> categoryCounts(const std::vector<CategoryPtr> &categories,
                                const std::vector<ChannelPtr> &channels, bool archiveOnly,
                                const catalogue::HiddenCategories *hidden) {
    // The same archive and hidden filters as `channelsOf` apply here, but search does not. The
    // keys view the channels' own id strings, which stay alive for this call.
    QHash<QByteArrayView, int> perCategory;
    int all = 0, watched = 0, liked = 0;
    for (const ChannelPtr &channel : channels) {
        if (!channel || (archiveOnly && !channel->tvArchived) ||
            (hidden && hidden->hides(channel.get())))
            continue;
        ++all;
        watched += channel->watched;
        liked += channel->liked;
        const std::string_view id = channel->categoryId();
        ++perCategory[QByteArrayView(id.data(), qsizetype(id.size()))];
    }
    std::vector<int> counts;
    counts.reserve(categories.size());
    for (const CategoryPtr &category : categories) {
        // The pseudo-categories take the totals gathered above; every other category takes its
        // tally from `perCategory`, and a category with no channels counts 0.
        const std::string_view id = category ? category->id() : std::string_view();
        if (id == "all")
            counts.push_back(all);
        else if (id == "recent")
            counts.push_back(watched);
        else if (id == "favorites")
            counts.push_back(liked);
        else
            counts.push_back(perCategory.value(QByteArrayView(id.data(), qsizetype(id.size()))));
    }
    return counts;
}

namespace {

// The caller guarantees that `position` is in range. `shown` takes at most four programmes from
// `position`; for example, with ten programmes and position 8, it gets entries 8 and 9.
GuideWindow windowAtPosition(const std::vector<ProgramPtr> &programs, std::size_t position) {
    GuideWindow window;
    window.current = programs[position];
    window.fromCurrent.assign(programs.begin() + std::ptrdiff_t(position), programs.end());
    const std::size_t end = std::min(position + 4, programs.size());
    window.shown.assign(programs.begin() + std::ptrdiff_t(position),
                        programs.begin() + std::ptrdiff_t(end));
    return window;
}

} // namespace

std::optional<GuideWindow> windowFrom(const std::vector<ProgramPtr> &programs,
                                      const ProgramPtr &current) {
    // A null programme, or one that is not in the list, yields no window.
    if (!current)
        return std::nullopt;
    const int position = positionOf(programs, current.get());
    if (position < 0)
        return std::nullopt;
    return windowAtPosition(programs, std::size_t(position));
}

std::optional<GuideWindow> windowAt(const std::vector<ProgramPtr> &programs, qint64 nowSeconds) {
    // The first programme in list order that is on air at `nowSeconds` wins.
    for (std::size_t i = 0; i < programs.size(); ++i)
        if (programs[i] && programs[i]->isOnAirAt(nowSeconds))
            return windowAtPosition(programs, i);
    return std::nullopt;
}

QString dayOf(const ProgramModel &program, const QString &pattern, const QLocale &locale) {
    const auto start = program.startSeconds();
    // A programme without a start time has no day and gives an empty string.
    if (!start)
        return {};
    return locale.toString(QDateTime::fromSecsSinceEpoch(*start), pattern);
}

QStringList guideDays(const std::vector<ProgramPtr> &programs, const QString &pattern,
                      const QLocale &locale) {
    QStringList days;
    for (const ProgramPtr &program : programs) {
        const QString day = program ? dayOf(*program, pattern, locale) : QString();
        // Days are collected distinct, in first-seen order.
        if (day.isEmpty())
            break; // what was read so far stands
        if (!days.contains(day))
            days << day;
    }
    return days;
}

int todayPosition(const QStringList &days, const QDateTime &now, const QString &pattern,
                  const QLocale &locale) {
    // When today is not among the days, `indexOf` returns -1 and the result is clamped to the
    // first day.
    return std::max(0, int(days.indexOf(locale.toString(now, pattern))));
}

std::vector<ProgramPtr> programmesOfDay(const std::vector<ProgramPtr> &programs, const QString &day,
                                        const QString &pattern, const QLocale &locale,
                                        std::optional<qint64> onAirAt) {
    std::vector<ProgramPtr> shown;
    for (const ProgramPtr &program : programs) {
        if (!program)
            continue;
        // A programme on air at `onAirAt` is kept even when it began on another day, so one
        // running across midnight also shows on the current day.
        if (dayOf(*program, pattern, locale) == day || (onAirAt && program->isOnAirAt(*onAirAt)))
            shown.push_back(program);
    }
    return shown;
}

std::optional<int> gridMove(int key, int position, int count, int columns) {
    const bool move = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left ||
                      key == Qt::Key_Right || key == Qt::Key_Tab;
    // Keys other than the arrows and Tab, or an empty grid, give no move. With nothing selected,
    // any of these keys selects entry 0.
    if (!move || count <= 0)
        return std::nullopt;
    if (position < 0)
        return 0;
    int target = -1;
    switch (key) {
    case Qt::Key_Down:
        // Moves stay on the flat index without wrapping past either end. For example, with 4
        // columns, Down from 5 gives 9, and Down from 9 in a list of 10 gives no move. Left and
        // Right cross row ends, so Left from 4 lands on 3.
        target = position + columns;
        break;
    case Qt::Key_Up:
        target = position - columns;
        break;
    case Qt::Key_Right:
        target = position + 1;
        break;
    case Qt::Key_Left:
        target = position - 1;
        break;
    default:
        return std::nullopt; // Tab with an entry selected
    }
    if (target < 0 || target >= count)
        return std::nullopt;
    return target;
}

void PlaylistNumbers::build(const std::shared_ptr<const std::vector<ChannelPtr>> &channels) {
    // When the same shared vector comes back, the maps stay as they are; a different vector, or
    // null, clears and rebuilds them.
    if (channels == m_built)
        return;
    m_built = channels;
    m_numbers.clear();
    m_channels.clear();
    if (!channels)
        return;
    m_numbers.reserve(channels->size());
    for (std::size_t i = 0; i < channels->size(); ++i) {
        const ChannelPtr &channel = (*channels)[i];
        if (!channel)
            continue;
        const int number = catalogue::channelNumber(*channel, int(i));
        // `m_numbers` is keyed by the record's address, so lookups by the same record find its
        // number.
        m_numbers.emplace(channel.get(), number);
        m_channels.emplace(number, channel); // the first one keeps a shared number
    }
}

int PlaylistNumbers::numberOf(const ChannelModel &channel, int row) const {
    const auto found = m_numbers.find(&channel);
    // A channel not found among the built records falls back to `catalogue::channelNumber` with
    // the caller's row.
    return found != m_numbers.end() ? found->second : catalogue::channelNumber(channel, row);
}

ChannelPtr PlaylistNumbers::channel(int number) const {
    const auto found = m_channels.find(number);
    // A number that no built channel carries gives null.
    return found != m_channels.end() ? found->second : nullptr;
}

} // namespace live
