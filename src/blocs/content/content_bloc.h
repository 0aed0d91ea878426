#pragma once

#include "blocs/bloc.h"
#include "content_event.h"
#include "content_state.h"

class ContentRepository;
class PlayerRepository;
class StorageRepository;

class ContentBloc;
using ContentBlocBase =
    Bloc<ContentBloc, ContentState, LoadContents, SearchContentTitle, ClearContentSearch,
         LikedContent, WatchedContent, AddToContinueMovies, ClearLocalContent, SelectChannel,
         UpdatePrograms, SelectProgram, ClearContents>;

// The catalogue of the selected playlist and the browsing selections every screen shares.
// Handlers run concurrently: one that waits (the network, the 10 ms search pause) lets the
// others run, and each publishes from the state current when it publishes.
class ContentBloc : public ContentBlocBase {
    Q_OBJECT
public:
    ContentBloc(ContentRepository &content, PlayerRepository &player, StorageRepository &storage,
                QObject *parent = nullptr);

    void loadContents(QString m3uUrl = {}) { add(LoadContents{std::move(m3uUrl)}); }
    void searchTitle(bool isPrimary, QString title) {
        add(SearchContentTitle{isPrimary, std::move(title)});
    }
    void clearSearch(bool isPrimary) { add(ClearContentSearch{isPrimary}); }
    void liked(ContentsType type, QString id, bool liked) {
        add(LikedContent{type, std::move(id), liked});
    }
    void watched(ContentsType type, QString id) { add(WatchedContent{type, std::move(id)}); }
    void addToContinueMovies(QString id, double progress) {
        add(AddToContinueMovies{std::move(id), progress});
    }
    void clearLocalContent(QObject *context, ContentsType type, QStringList ids) {
        add(ClearLocalContent{context, type, std::move(ids)});
    }
    void selectChannel(bool isCategory, int index) { add(SelectChannel{isCategory, index}); }
    void updatePrograms(std::vector<ProgramPtr> programs) {
        add(UpdatePrograms{std::move(programs)});
    }
    void selectProgram(int index) { add(SelectProgram{index}); }
    void clearContents() { add(ClearContents{}); }

private:
    friend ContentBlocBase;
    QCoro::Task<> on(LoadContents event);
    QCoro::Task<> on(SearchContentTitle event);
    QCoro::Task<> on(ClearContentSearch event);
    QCoro::Task<> on(LikedContent event);
    QCoro::Task<> on(WatchedContent event);
    QCoro::Task<> on(AddToContinueMovies event);
    QCoro::Task<> on(ClearLocalContent event);
    QCoro::Task<> on(SelectChannel event);
    QCoro::Task<> on(UpdatePrograms event);
    QCoro::Task<> on(SelectProgram event);
    QCoro::Task<> on(ClearContents event);

    ContentRepository &m_content;
    PlayerRepository &m_player;
    StorageRepository &m_storage;
    // Only the newest load publishes its lists and goes on reading: an older one still running
    // (another playlist) stops at its next step.
    quint64 m_loadGeneration = 0;
};
