/*
 * Holds the open series for the screens. LoadEpisods fills its seasons and episodes either from
 * what an M3U series already carries or by parsing the provider's series data against the stored
 * episode history. The other handlers change the search text, the selections and the liked,
 * watched and progress marks of episodes in place. A liked or watched episode goes to the player
 * repository, and the ContentBloc is asked to mark the series too when it has no such entry yet.
 * Handlers run concurrently, so each reads state() afresh whenever it publishes.
 */
#include "episods_bloc.h"

#include "blocs/content/content_bloc.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"

using namespace std::chrono_literals;
using S = EpisodsProcessStatus;

namespace {

// The same key that noEntryOfSeries compares each stored entry against.
QStringView seriesIdOf(const QString &entry) {
    return history::entryKey(entry);
}

// The episode id of an entry: the text after its last `separator`.
std::string episodIdOf(const QString &entry, QChar separator) {
    // lastIndexOf gives -1 when the separator is absent, so the whole entry is taken; "77-1203"
    // with '-' gives "1203".
    return entry.mid(entry.lastIndexOf(separator) + 1).toStdString();
}

} // namespace

// m_content is held through a QPointer, so it turns null if the ContentBloc is destroyed; the
// handlers test it before calling it.
EpisodsBloc::EpisodsBloc(UtilRepository &util, PlayerRepository &player, StorageRepository &storage,
                         ContentBloc *content, QObject *parent)
    : EpisodsBlocBase(EventOrder::concurrent, {}, parent), m_util(util), m_player(player),
      m_storage(storage), m_content(content) {}

bool EpisodsBloc::noEntryOfSeries(const QString &key, QStringView seriesId) const {
    // A list that is unset or empty has no entries, so the result is true.
    for (const QString &entry : idlist::split(m_storage.getStringData(key)))
        if (history::entryKey(entry) == seriesId)
            return false;
    return true;
}

QCoro::Task<> EpisodsBloc::on(LoadEpisods event) {
    // Empty lists go out first, so a screen never shows the previous series while this one loads.
    publish(state().copyWith(S::LOADING, {.seasons = makeSharedList<SeasonModel>(),
                                          .episods = makeSharedList<EpisodModel>()}));
    if (!event.content) {
        publish(state().copyWith(S::FAILED));
        co_return;
    }
    const ContentModel &series = *event.content;
    if (AppConfig::instance().isM3u) {
        // An M3U series carries what its playlist listed.
        publish(state().copyWith(
            S::LOADED,
            {.seasons = makeSharedList(series.seasons ? *series.seasons : std::vector<SeasonPtr>()),
             .episods =
                 makeSharedList(series.episods ? *series.episods : std::vector<EpisodPtr>())}));
        co_return;
    }
    // The episode history and the translated word for season, with "Season" as its default, are
    // handed to the parser along with the series.
    const History history = catalogue::readHistory(m_storage, ContentsType::episod);
    const std::string seasonWord =
        m_util.getText(QStringLiteral("season"), QStringLiteral("Season")).toStdString();
    simdjson::dom::parser parser;
    catalogue::SeriesEpisodes read = catalogue::readSeriesEpisodes(
        parser, catalogue::JsonText::of(event.data), series, history, seasonWord);
    // Data that cannot be read leaves the empty lists of the LOADING state in place and ends in
    // FAILED.
    if (!read.valid) {
        publish(state().copyWith(S::FAILED));
        co_return;
    }
    publish(state().copyWith(S::LOADED, {.seasons = makeSharedList(std::move(read.seasons)),
                                         .episods = makeSharedList(std::move(read.episods))}));
}

QCoro::Task<> EpisodsBloc::on(SearchEpisodsTitle event) {
    publish(state().copyWith(S::SEARCH, {.searchTitle = event.title}));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(ClearEpisodsSearch) {
    publish(state().copyWith(S::SEARCH, {.searchTitle = QString()}));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(ClearEpisods) {
    // Back to the starting values, the same as a freshly made EpisodsState.
    publish(state().copyWith(S::INIT, {.seasons = makeSharedList<SeasonModel>(),
                                       .episods = makeSharedList<EpisodModel>(),
                                       .searchTitle = QString(),
                                       .selectedSeasonIndex = 0,
                                       .selectedEpisodIndex = -1}));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(LikedEpisod event) {
    publish(state().copyWith(S::LIKE));
    const QStringView seriesId = seriesIdOf(event.id);
    // Only liking marks the series, and unliking an episode never removes it. The series is liked
    // once: not when it is already a favourite, and not when another of its episodes is already in
    // the episode favourites.
    if (event.liked &&
        !m_storage.getFavoriteContents(ContentsType::series).contains(seriesId.toString()) &&
        noEntryOfSeries(StorageRepository::favoriteListKey(ContentsType::episod), seriesId) &&
        m_content)
        m_content->liked(ContentsType::series, seriesId.toString(), true);
    m_player.liked(ContentsType::episod, event.id);
    // For "77-1203" the episode "1203" of the loaded list gets the new flag. An episode that is
    // not loaded is only passed to the player repository.
    if (const EpisodPtr episod = findById(state().episods, episodIdOf(event.id, u'-')))
        episod->liked = event.liked;
    publish(state().copyWith(S::LIKED));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(WatchedEpisod event) {
    publish(state().copyWith(S::WATCH));
    const QStringView seriesId = seriesIdOf(event.id);
    // The series is marked watched only when it is not already watched and no other episode of it
    // is in the watched episode list.
    if (!m_storage.getWatchedContents(ContentsType::series).contains(seriesId.toString()) &&
        noEntryOfSeries(StorageRepository::watchedListKey(ContentsType::episod), seriesId) &&
        m_content)
        m_content->watched(ContentsType::series, seriesId.toString());
    m_player.watched(ContentsType::episod, event.id);
    if (const EpisodPtr episod = findById(state().episods, episodIdOf(event.id, u'-')))
        episod->watched = true;
    publish(state().copyWith(S::WATCHED));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(AddToContinueEpisods event) {
    publish(state().copyWith(S::WATCH));
    m_player.saveToContinueWatching(ContentsType::episod, event.id, event.progress);
    // Continue entries join their ids with ':', so "77:1203" finds "1203".
    if (const EpisodPtr episod = findById(state().episods, episodIdOf(event.id, u':')))
        episod->progress = event.progress;
    publish(state().copyWith(S::WATCHED));
    co_return;
}

QCoro::Task<> EpisodsBloc::on(SelectEpisod event) {
    // Choosing what is already selected publishes nothing.
    const int current = event.isSeason ? state().selectedSeasonIndex : state().selectedEpisodIndex;
    if (event.index == current)
        co_return;
    publish(state().copyWith(S::SELECTED_EPISOD));
    QCoro::Task<bool> wait = pause(10ms);
    // A pause that reports false ends the handler without changing the selection.
    if (!co_await wait)
        co_return;
    // A new season clears the episode selection. Both branches finish with SELECTED_SEASON.
    if (event.isSeason)
        publish(state().copyWith(S::SELECTED_SEASON,
                                 {.selectedSeasonIndex = event.index, .selectedEpisodIndex = -1}));
    else
        publish(state().copyWith(S::SELECTED_SEASON, {.selectedEpisodIndex = event.index}));
}
