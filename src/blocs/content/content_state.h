#pragma once

#include "blocs/shared_list.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "repositories/content/load_report.h"

#include <QString>

#include <optional>

enum class ContentProcessStatus {
    INIT,
    LOADING,
    LOADED,
    FAILED,
    SEARCH,
    SEARCHED,
    LIKE,
    LIKED,
    WATCH,
    WATCHED,
    CLEAR,
    CLEARED,
    SELECTED_CATEGORY,
    SELECTED_CONTENT,
    SELECT_PROGRAM,
    SELECTED_PROGRAM,
    UPDATE_PROGRAMS,
    UPDATED_PROGRAMS
};

struct ContentState;

// The fields a new state takes over from the current one; a field left unset keeps its value.
struct ContentStateChanges {
    std::optional<SharedList<CategoryModel>> movieCategories = {}, seriesCategories = {},
                                             channelCategories = {};
    std::optional<SharedList<ContentModel>> movies = {}, series = {};
    std::optional<SharedList<ChannelModel>> channels = {};
    std::optional<QString> searchTitle = {}, secondSearchTitle = {};
    std::optional<int> selectedChannelCategoryIndex = {}, selectedChannelIndex = {};
    std::optional<SharedList<ProgramModel>> programs = {};
    std::optional<int> selectedProgramIndex = {};
    std::optional<LoadReport> loadReport = {};
};

// The catalogue of the selected playlist and the selections the screens share. Lists are never
// null. Records change in place (liked, watched, progress): a state with the status LIKED,
// WATCHED or CLEARED tells the screens to read them again.
struct ContentState {
    ContentProcessStatus status = ContentProcessStatus::INIT;
    SharedList<CategoryModel> movieCategories = makeSharedList<CategoryModel>(),
                              seriesCategories = makeSharedList<CategoryModel>(),
                              channelCategories = makeSharedList<CategoryModel>();
    SharedList<ContentModel> movies = makeSharedList<ContentModel>(),
                             series = makeSharedList<ContentModel>();
    SharedList<ChannelModel> channels = makeSharedList<ChannelModel>();
    QString searchTitle, secondSearchTitle;
    int selectedChannelCategoryIndex = -1, selectedChannelIndex = -1;
    std::optional<SharedList<ProgramModel>> programs;
    int selectedProgramIndex = -1;
    // How the last load went (what failed, whether a cached copy stands in for a refresh).
    LoadReport loadReport;

    // state.copyWith(ContentProcessStatus::SEARCHED, {.searchTitle = title})
    ContentState copyWith(ContentProcessStatus newStatus, ContentStateChanges changes = {}) const {
        ContentState next = *this;
        next.status = newStatus;
        const auto take = [](auto &field, auto &change) {
            if (change)
                field = std::move(*change);
        };
        take(next.movieCategories, changes.movieCategories);
        take(next.seriesCategories, changes.seriesCategories);
        take(next.channelCategories, changes.channelCategories);
        take(next.movies, changes.movies);
        take(next.series, changes.series);
        take(next.channels, changes.channels);
        take(next.searchTitle, changes.searchTitle);
        take(next.secondSearchTitle, changes.secondSearchTitle);
        take(next.selectedChannelCategoryIndex, changes.selectedChannelCategoryIndex);
        take(next.selectedChannelIndex, changes.selectedChannelIndex);
        if (changes.programs)
            next.programs = std::move(changes.programs);
        take(next.selectedProgramIndex, changes.selectedProgramIndex);
        take(next.loadReport, changes.loadReport);
        return next;
    }

    // The programmes, their selection and the load report take no part: each of their changes
    // comes with a status of its own. The second search text does: two searches in a row share one.
    bool operator==(const ContentState &other) const {
        return status == other.status && sameRecords(movieCategories, other.movieCategories) &&
               sameRecords(seriesCategories, other.seriesCategories) &&
               sameRecords(channelCategories, other.channelCategories) &&
               sameRecords(movies, other.movies) && sameRecords(series, other.series) &&
               sameRecords(channels, other.channels) && searchTitle == other.searchTitle &&
               secondSearchTitle == other.secondSearchTitle &&
               selectedChannelCategoryIndex == other.selectedChannelCategoryIndex &&
               selectedChannelIndex == other.selectedChannelIndex;
    }
};
