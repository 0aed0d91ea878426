/*
 * Playlist state as a value. copyWith always sets the status and keeps the previous list or
 * selected id for any argument left empty, so a selection never clears the list and an update
 * never clears the selection.
 */
#pragma once

#include "models/playlist_model.h"

#include <QList>
#include <QString>

#include <optional>

enum class PlayListProcessStatus { INIT, UPDATED, SELECTED };

// The device's playlists and the one in use.
struct PlayListState {
    PlayListProcessStatus status = PlayListProcessStatus::INIT;
    // Empty until the first update; an empty optional differs from an empty list.
    std::optional<QList<PlayListModel>> playlists;
    std::optional<QString> selectedPlaylistId;

    PlayListState copyWith(PlayListProcessStatus newStatus,
                           std::optional<QList<PlayListModel>> newPlaylists = std::nullopt,
                           std::optional<QString> newSelectedPlaylistId = std::nullopt) const {
        PlayListState next = *this;
        next.status = newStatus;
        if (newPlaylists)
            next.playlists = std::move(newPlaylists);
        if (newSelectedPlaylistId)
            next.selectedPlaylistId = std::move(newSelectedPlaylistId);
        return next;
    }

    bool operator==(const PlayListState &) const = default;
};
