#pragma once

#include "blocs/bloc.h"
#include "playlist_event.h"
#include "playlist_state.h"

class StorageRepository;

class PlayListBloc;
using PlayListBlocBase = Bloc<PlayListBloc, PlayListState, UpdatePlayList, SelectPlayList>;

// The device's playlists and which one is selected. Events run one at a time.
class PlayListBloc : public PlayListBlocBase {
    Q_OBJECT
public:
    explicit PlayListBloc(StorageRepository &storage, QObject *parent = nullptr);

    void updatePlayList(QList<PlayListModel> urls) { add(UpdatePlayList{std::move(urls)}); }
    void selectPlayList(QString id, bool noRestart) {
        add(SelectPlayList{std::move(id), noRestart});
    }

signals:
    // The user chose another playlist (stored as the recent one): the whole navigation goes
    // back to a new splash screen, which runs the start-up flow again.
    void restartRequested();
    // The start-up flow has connected to the chosen playlist and given its catalogue time to
    // load: the home screen replaces the whole navigation.
    void homeRequested();
    // The chosen playlist cannot be opened: the playlist screen is offered over the splash
    // screen, so the user can choose another.
    void playlistsRequested();

private:
    friend PlayListBlocBase;
    QCoro::Task<> on(UpdatePlayList event);
    QCoro::Task<> on(SelectPlayList event);

    StorageRepository &m_storage;
};
