#pragma once

#include "blocs/shared_list.h"
#include "models/series.h"

#include <QString>

#include <optional>

enum class EpisodsProcessStatus {
    INIT,
    LOADING,
    LOADED,
    FAILED,
    SEARCH,
    LIKE,
    LIKED,
    WATCH,
    WATCHED,
    SELECTED_SEASON,
    SELECTED_EPISOD
};

// The fields a new state takes over from the current one; a field left unset keeps its value.
struct EpisodsStateChanges {
    std::optional<SharedList<SeasonModel>> seasons = {};
    std::optional<SharedList<EpisodModel>> episods = {};
    std::optional<QString> searchTitle = {};
    std::optional<int> selectedSeasonIndex = {}, selectedEpisodIndex = {};
};

// The open series: its seasons, all its episodes season after season, the selections and the
// episode search text. Lists are never null; episodes change in place (liked, watched,
// progress) and the status LIKED or WATCHED tells the screens to read them again.
struct EpisodsState {
    EpisodsProcessStatus status = EpisodsProcessStatus::INIT;
    SharedList<SeasonModel> seasons = makeSharedList<SeasonModel>();
    SharedList<EpisodModel> episods = makeSharedList<EpisodModel>();
    QString searchTitle;
    int selectedSeasonIndex = 0;
    int selectedEpisodIndex = -1;

    EpisodsState copyWith(EpisodsProcessStatus newStatus, EpisodsStateChanges changes = {}) const {
        EpisodsState next = *this;
        next.status = newStatus;
        if (changes.seasons)
            next.seasons = std::move(*changes.seasons);
        if (changes.episods)
            next.episods = std::move(*changes.episods);
        if (changes.searchTitle)
            next.searchTitle = std::move(*changes.searchTitle);
        if (changes.selectedSeasonIndex)
            next.selectedSeasonIndex = *changes.selectedSeasonIndex;
        if (changes.selectedEpisodIndex)
            next.selectedEpisodIndex = *changes.selectedEpisodIndex;
        return next;
    }

    // The selections count too: two quick moves share a status, and the second must not be lost.
    bool operator==(const EpisodsState &other) const {
        return status == other.status && sameRecords(seasons, other.seasons) &&
               sameRecords(episods, other.episods) && searchTitle == other.searchTitle &&
               selectedSeasonIndex == other.selectedSeasonIndex &&
               selectedEpisodIndex == other.selectedEpisodIndex;
    }
};
