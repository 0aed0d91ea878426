#pragma once

#include "blocs/bloc.h"
#include "episods_event.h"
#include "episods_state.h"

class ContentBloc;
class PlayerRepository;
class StorageRepository;
class UtilRepository;

class EpisodsBloc;
using EpisodsBlocBase =
    Bloc<EpisodsBloc, EpisodsState, LoadEpisods, SearchEpisodsTitle, ClearEpisodsSearch,
         ClearEpisods, LikedEpisod, WatchedEpisod, AddToContinueEpisods, SelectEpisod>;

// The series that is open: its seasons and episodes, the selections and the episode search.
// Watching or liking the first episode of a series marks the series too, through the content
// state. Handlers run concurrently.
class EpisodsBloc : public EpisodsBlocBase {
    Q_OBJECT
public:
    EpisodsBloc(UtilRepository &util, PlayerRepository &player, StorageRepository &storage,
                ContentBloc *content, QObject *parent = nullptr);

    void loadEpisods(ContentPtr series, QByteArray details) {
        add(LoadEpisods{std::move(series), std::move(details)});
    }
    void searchTitle(QString title) { add(SearchEpisodsTitle{std::move(title)}); }
    void clear() { add(ClearEpisods{}); }
    void liked(QObject *context, QString entry, bool liked) {
        add(LikedEpisod{context, std::move(entry), liked});
    }
    void watched(QObject *context, QString entry) { add(WatchedEpisod{context, std::move(entry)}); }
    void addToContinueEpisods(QString key, double progress) {
        add(AddToContinueEpisods{std::move(key), progress});
    }
    void selectEpisod(bool isSeason, int index) { add(SelectEpisod{isSeason, index}); }

private:
    friend EpisodsBlocBase;
    QCoro::Task<> on(LoadEpisods event);
    QCoro::Task<> on(SearchEpisodsTitle event);
    QCoro::Task<> on(ClearEpisodsSearch event);
    QCoro::Task<> on(ClearEpisods event);
    QCoro::Task<> on(LikedEpisod event);
    QCoro::Task<> on(WatchedEpisod event);
    QCoro::Task<> on(AddToContinueEpisods event);
    QCoro::Task<> on(SelectEpisod event);

    // True when no entry of the list under `key` has `seriesId` before its first "-".
    bool noEntryOfSeries(const QString &key, QStringView seriesId) const;

    UtilRepository &m_util;
    PlayerRepository &m_player;
    StorageRepository &m_storage;
    QPointer<ContentBloc> m_content;
};
