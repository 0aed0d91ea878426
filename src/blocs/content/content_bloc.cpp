/*
 * Handles the catalogue container's events: loading a playlist's categories, movies, series and
 * channels, searching, liking, watching, clearing local history, and channel and programme
 * selection. Most handlers publish a transitional status, then the result status, through
 * copyWith. The bloc runs concurrently, so a load records its number in m_loadGeneration and stops
 * without publishing once a newer load or the bloc's destruction makes that number stale. Likes,
 * watched marks and progress change records in place through the shared pointers in the lists,
 * while the player repository and the storage keys hold the persistent marks and history.
 */
#include "content_bloc.h"

#include "repositories/content/content_repository.h"
#include "repositories/content/history_marks.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <exception>

using namespace std::chrono_literals;
using S = ContentProcessStatus;

// Used only for the summary of a finished load.
Q_LOGGING_CATEGORY(lcContent, "quorvel.content")

namespace {

// Gives every list an empty value; used when a load starts, when it fails and when contents are
// cleared.
ContentStateChanges emptyLists() {
    return {.movieCategories = makeSharedList<CategoryModel>(),
            .seriesCategories = makeSharedList<CategoryModel>(),
            .channelCategories = makeSharedList<CategoryModel>(),
            .movies = makeSharedList<ContentModel>(),
            .series = makeSharedList<ContentModel>(),
            .channels = makeSharedList<ChannelModel>()};
}

// Ids become std::string so they compare with record ids and history keys.
IdSet idSet(const QStringList &ids) {
    IdSet set;
    for (const QString &id : ids)
        set.insert(id.toStdString());
    return set;
}

// The list without the entries whose key (the text before the first "-") is one of `ids`.
QStringList withoutKeys(const QStringList &entries, const IdSet &ids) {
    // For example, entries "12-0.5" and "34-0.2" with ids {"12"} keep only "34-0.2".
    QStringList kept;
    for (const QString &entry : entries)
        if (!ids.contains(history::entryKey(entry).toString().toStdString()))
            kept.append(entry);
    return kept;
}

// Changes the first record of the kind's list whose id is `id`; false for kinds the state keeps
// no list of.
template <class Change>
bool changeRecord(const ContentState &state, ContentsType type, const QString &id, Change change) {
    // Returns true even when no record has the id; only kinds with no list return false.
    const std::string key = id.toStdString();
    if (type == ContentsType::movie || type == ContentsType::series) {
        if (const ContentPtr content =
                findById(type == ContentsType::movie ? state.movies : state.series, key))
            change(*content);
        return true;
    }
    if (type == ContentsType::channel) {
        if (const ChannelPtr channel = findById(state.channels, key))
            change(*channel);
        return true;
    }
    return false;
}

} // namespace

ContentBloc::ContentBloc(ContentRepository &content, PlayerRepository &player,
                         StorageRepository &storage, QObject *parent)
    : ContentBlocBase(EventOrder::concurrent, {}, parent), m_content(content), m_player(player),
      m_storage(storage) {}

QCoro::Task<> ContentBloc::on(LoadContents event) {
    // Counting up before any wait lets every earlier load see that it is stale.
    const quint64 generation = ++m_loadGeneration;
    QPointer<ContentBloc> self(this);
    // The loading state also clears the search title and the previous report.
    ContentStateChanges loading = emptyLists();
    loading.searchTitle = QString();
    loading.loadReport = LoadReport();
    // This copy holds the old lists; moving it into the worker's task makes their release happen
    // there.
    ContentState previous = state();
    publish(state().copyWith(S::LOADING, loading));
    // A large catalogue takes longer to free than a frame lasts: the last references to the
    // previous one go on a worker.
    QThreadPool::globalInstance()->start([previous = std::move(previous)] {});

    // A newer load (another playlist) ends this one: it neither publishes nor asks for more.
    const auto superseded = [self, generation] {
        // True also when the bloc is gone, so no stale load touches it.
        return !self || generation != self->m_loadGeneration;
    };
    // The repository lives for the whole run; this container may not.
    ContentRepository &content = m_content;
    // Every load that is not superseded closes this with endLoad, on success or failure, passing
    // whether nothing was loaded.
    const std::shared_ptr<ContentRepository::Load> load = content.beginLoad();
    ContentStateChanges loaded;
    try {
        // An M3U address is parsed in one call; otherwise the provider is asked for six lists in
        // turn, with a staleness check after each.
        if (!event.m3uUrl.isEmpty()) {
            QCoro::Task<M3uCatalogue> parse = content.parseM3U(event.m3uUrl);
            M3uCatalogue m3u = co_await parse;
            if (superseded())
                co_return;
            loaded = {.movieCategories = makeSharedList(std::move(m3u.movieCategories)),
                      .seriesCategories = makeSharedList(std::move(m3u.seriesCategories)),
                      .channelCategories = makeSharedList(std::move(m3u.channelCategories)),
                      .movies = makeSharedList(std::move(m3u.movies)),
                      .series = makeSharedList(std::move(m3u.series)),
                      .channels = makeSharedList(std::move(m3u.channels))};
        } else {
            // One after another, in this order, as the cache rules were written for.
            QCoro::Task<std::vector<CategoryPtr>> movieCategories =
                content.getCategories(ContentsType::movie);
            loaded.movieCategories = makeSharedList(co_await movieCategories);
            if (superseded())
                co_return;
            QCoro::Task<std::vector<CategoryPtr>> seriesCategories =
                content.getCategories(ContentsType::series);
            loaded.seriesCategories = makeSharedList(co_await seriesCategories);
            if (superseded())
                co_return;
            QCoro::Task<std::vector<CategoryPtr>> channelCategories =
                content.getCategories(ContentsType::channel);
            loaded.channelCategories = makeSharedList(co_await channelCategories);
            if (superseded())
                co_return;
            QCoro::Task<std::vector<ContentPtr>> movies = content.getContents(ContentsType::movie);
            loaded.movies = makeSharedList(co_await movies);
            if (superseded())
                co_return;
            QCoro::Task<std::vector<ContentPtr>> series = content.getContents(ContentsType::series);
            loaded.series = makeSharedList(co_await series);
            if (superseded())
                co_return;
            QCoro::Task<std::vector<ChannelPtr>> channels = content.getChannels();
            loaded.channels = makeSharedList(co_await channels);
            if (superseded())
                co_return;
        }
    } catch (const std::exception &) {
        // A superseded failing load publishes nothing; an empty failure is reported as not being a
        // playlist.
        if (superseded())
            co_return;
        LoadReport report = content.endLoad(load, true);
        if (report.failure == LoadReport::Failure::empty)
            report.failure = LoadReport::Failure::notAPlaylist;
        ContentStateChanges failed = emptyLists();
        failed.loadReport = report;
        publish(state().copyWith(S::FAILED, failed));
        co_return;
    }
    // Missing lists count as 0.
    const auto size = [](const auto &list) { return list ? (*list)->size() : 0; };
    // True only when all six lists are empty; endLoad receives it as a failure flag.
    const bool nothingLoaded = size(loaded.movieCategories) + size(loaded.seriesCategories) +
                                   size(loaded.channelCategories) + size(loaded.movies) +
                                   size(loaded.series) + size(loaded.channels) ==
                               0;
    loaded.loadReport = content.endLoad(load, nothingLoaded);
    qCInfo(lcContent).nospace() << "catalogue loaded: movies " << size(loaded.movies) << ", series "
                                << size(loaded.series) << ", channels " << size(loaded.channels);
    publish(state().copyWith(S::LOADED, loaded));
}

// SEARCH is published at once and the title only after 10 ms; pause returns false if the bloc went
// away. A primary search sets the main title, any other the second.
QCoro::Task<> ContentBloc::on(SearchContentTitle event) {
    publish(state().copyWith(S::SEARCH));
    QCoro::Task<bool> wait = pause(10ms);
    if (!co_await wait)
        co_return;
    if (event.isPrimary)
        publish(state().copyWith(S::SEARCHED, {.searchTitle = event.title}));
    else
        publish(state().copyWith(S::SEARCHED, {.secondSearchTitle = event.title}));
}

// Clearing the primary search also drops the channel category and channel selections.
QCoro::Task<> ContentBloc::on(ClearContentSearch event) {
    publish(state().copyWith(S::SEARCH));
    QCoro::Task<bool> wait = pause(10ms);
    if (!co_await wait)
        co_return;
    if (event.isPrimary)
        publish(state().copyWith(S::SEARCHED, {.searchTitle = QString(),
                                               .selectedChannelCategoryIndex = -1,
                                               .selectedChannelIndex = -1}));
    else
        publish(state().copyWith(S::SEARCHED, {.secondSearchTitle = QString()}));
}

// A channel with other sources gets the explicit value, and un-liking also clears each of its
// other sources; anything else calls liked with type and id only. The in-memory record then takes
// event.liked, and kinds with no list finish without LIKED.
QCoro::Task<> ContentBloc::on(LikedContent event) {
    publish(state().copyWith(S::LIKE));
    const ChannelPtr channel = event.contentType == ContentsType::channel
                                   ? findById(state().channels, event.id.toStdString())
                                   : ChannelPtr();
    if (channel && !channel->otherSources.empty()) {
        // A channel of several entries shows liked when any of them was stored so: set, not
        // toggled, and un-liking clears them all.
        m_player.setLiked(event.contentType, event.id, event.liked);
        if (!event.liked)
            for (const ChannelPtr &other : channel->otherSources)
                m_player.setLiked(event.contentType, QString::fromUtf8(other->id()), false);
    } else {
        m_player.liked(event.contentType, event.id);
    }
    if (!changeRecord(state(), event.contentType, event.id,
                      [&](auto &record) { record.liked = event.liked; }))
        co_return;
    publish(state().copyWith(S::LIKED));
}

QCoro::Task<> ContentBloc::on(WatchedContent event) {
    publish(state().copyWith(S::WATCH));
    // Marks the player repository, then the in-memory record, and publishes WATCHED even when no
    // record was found.
    m_player.watched(event.contentType, event.id);
    changeRecord(state(), event.contentType, event.id, [](auto &record) { record.watched = true; });
    publish(state().copyWith(S::WATCHED));
    co_return;
}

QCoro::Task<> ContentBloc::on(AddToContinueMovies event) {
    publish(state().copyWith(S::WATCH));
    // The resume point is saved, then copied onto the loaded movie if it is present.
    m_player.saveToContinueWatching(ContentsType::movie, event.id, event.progress);
    if (const ContentPtr movie = findById(state().movies, event.id.toStdString()))
        movie->progress = event.progress;
    publish(state().copyWith(S::WATCHED));
    co_return;
}

// For movies and series the keyed entries list (resume points or watched episodes) is filtered
// first, and a failed save stops before the watched list is touched. Other kinds publish only
// CLEAR.
QCoro::Task<> ContentBloc::on(ClearLocalContent event) {
    publish(state().copyWith(S::CLEAR));
    const IdSet ids = idSet(event.ids);
    const ContentState &current = state();
    QString listKey;
    switch (event.contentType) {
    case ContentsType::channel:
        listKey = QStringLiteral("watched-channels");
        for (const ChannelPtr &channel : *current.channels)
            if (ids.contains(channel->id()))
                channel->watched = false;
        break;
    case ContentsType::movie:
    case ContentsType::series: {
        const bool isMovie = event.contentType == ContentsType::movie;
        // Resume points of movies, and every watched episode of a series.
        const QString entriesKey =
            isMovie ? QStringLiteral("continue-watch-movies") : QStringLiteral("watched-episods");
        const QStringList entries = idlist::split(m_storage.getStringData(entriesKey));
        if (!m_storage.saveStringData(entriesKey, idlist::join(withoutKeys(entries, ids))))
            co_return;
        listKey = isMovie ? QStringLiteral("watched-movies") : QStringLiteral("watched-series");
        for (const ContentPtr &content : isMovie ? *current.movies : *current.series) {
            if (ids.contains(content->id())) {
                content->watched = false;
                content->progress = 0.0;
            }
        }
        break;
    }
    default:
        co_return;
    }
    QStringList watched = idlist::split(m_storage.getStringData(listKey));
    // Here whole entries are compared to the ids, whereas the entries list above is matched by
    // key.
    watched.removeIf([&](const QString &entry) { return event.ids.contains(entry); });
    if (!m_storage.saveStringData(listKey, idlist::join(watched)))
        co_return;
    publish(state().copyWith(S::CLEARED));
}

// Publishes only on a real change; a new category resets the channel index to -1.
QCoro::Task<> ContentBloc::on(SelectChannel event) {
    if (event.isCategory) {
        if (event.index != state().selectedChannelCategoryIndex)
            publish(
                state().copyWith(S::SELECTED_CATEGORY, {.selectedChannelCategoryIndex = event.index,
                                                        .selectedChannelIndex = -1}));
    } else if (event.index != state().selectedChannelIndex) {
        publish(state().copyWith(S::SELECTED_CONTENT, {.selectedChannelIndex = event.index}));
    }
    co_return;
}

QCoro::Task<> ContentBloc::on(UpdatePrograms event) {
    publish(state().copyWith(S::UPDATE_PROGRAMS));
    // New programmes reset the selected programme to -1.
    publish(state().copyWith(
        S::UPDATED_PROGRAMS,
        {.programs = makeSharedList(std::move(event.programs)), .selectedProgramIndex = -1}));
    co_return;
}

QCoro::Task<> ContentBloc::on(SelectProgram event) {
    publish(state().copyWith(S::SELECT_PROGRAM));
    publish(state().copyWith(S::SELECTED_PROGRAM, {.selectedProgramIndex = event.index}));
    co_return;
}

QCoro::Task<> ContentBloc::on(ClearContents) {
    // Returns to INIT with empty lists.
    publish(state().copyWith(S::INIT, emptyLists()));
    co_return;
}
