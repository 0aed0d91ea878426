/*
 * Applies playlist events. An update publishes the new list as UPDATED. A selection publishes
 * SELECTED with the id and, unless noRestart is set, stores the id as the recent playlist and asks
 * for a restart.
 */
#include "playlist_bloc.h"

#include "repositories/storage/storage_repository.h"

PlayListBloc::PlayListBloc(StorageRepository &storage, QObject *parent)
    : PlayListBlocBase(EventOrder::sequential, {}, parent), m_storage(storage) {}

QCoro::Task<> PlayListBloc::on(UpdatePlayList event) {
    publish(state().copyWith(PlayListProcessStatus::UPDATED, std::move(event.urls)));
    co_return;
}

QCoro::Task<> PlayListBloc::on(SelectPlayList event) {
    publish(state().copyWith(PlayListProcessStatus::SELECTED, std::nullopt, event.id));
    if (!event.noRestart) {
        m_storage.saveCoreData(QStringLiteral("recent-playlist-id"), event.id);
        emit restartRequested();
    }
    co_return;
}
