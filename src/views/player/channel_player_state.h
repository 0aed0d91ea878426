#pragma once

#include "models/channel.h"
#include "player/mpv_engine.h"
#include "player_control_bar_state.h"
#include "shared/utils/contents_type.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "player/mpv_player.h"

// Plays a live channel or a past programme of it. It borrows its owner's player (the channels
// screen keeps one stream through its layout changes) or makes its own. The owner hands in the
// channel and, for catch-up, the guide with its selected programme, and answers the signals.
class ChannelPlayerState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(MpvPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool ownsPlayer READ ownsPlayer NOTIFY playerChanged)
    Q_PROPERTY(int kind READ kindValue WRITE setKindValue NOTIFY kindChanged)
    Q_PROPERTY(bool play READ play WRITE setPlay NOTIFY playChanged)
    // True when the owner answers refreshRequested by rebuilding this player (a failed live
    // stream is reopened through it).
    Q_PROPERTY(bool ownerRefresh MEMBER m_ownerRefresh NOTIFY ownerRefreshChanged)
    Q_PROPERTY(PlayerControlBarState *controlBar READ controlBar CONSTANT)

public:
    explicit ChannelPlayerState(QObject *parent = nullptr);
    ~ChannelPlayerState() override;

    // Runs for every instance made by QML, before it opens anything: where the program connects
    // the state containers (lists, selections, history) to it.
    static void setCreatedHook(std::function<void(ChannelPlayerState *)> hook);

    void classBegin() override {}
    void componentComplete() override;

    MpvPlayer *player() const { return m_player; }
    // The owner's player; it outlives this one. Without one, ensurePlayer() makes our own.
    void setPlayer(MpvPlayer *player);
    bool ownsPlayer() const { return m_ownsPlayer; }
    // For tests: the options of a player made here.
    void setPlayerOptions(const MpvPlayerOptions &options) { m_options = options; }
    void ensurePlayer();

    ContentsType kind() const { return m_kind; }
    int kindValue() const { return int(m_kind); }
    void setKind(ContentsType kind);
    void setKindValue(int kind) { setKind(ContentsType(kind)); }
    bool play() const { return m_play; }
    void setPlay(bool play);
    void setChannel(ChannelPtr channel);
    ChannelPtr channel() const { return m_channel; }
    // Catch-up: the content state's guide and its selected programme.
    void setPrograms(std::vector<ProgramPtr> programs, int selectedIndex);
    int selectedProgramIndex() const { return m_selectedProgram; }
    PlayerControlBarState *controlBar() { return &m_controlBar; }

    // The address of the channel or programme now; empty when there is none.
    QString address() const;
    // The address of a live source of a channel.
    static QString sourceAddress(const ChannelModel &source);
    // Opens the address unless that same stream is going on, or failed and waits for the
    // recovery's next attempt.
    Q_INVOKABLE void init();
    // What the owner does on every rebuild: init, then play or pause.
    Q_INVOKABLE void rebuild();
    Q_INVOKABLE void onProgramSkip(bool next);

signals:
    void playerChanged();
    void kindChanged();
    void playChanged();
    void ownerRefreshChanged();
    void backRequested();
    void channelSkipRequested(bool next);
    void refreshRequested();
    // Catch-up: the content state's selected programme becomes `index`.
    void selectProgramRequested(int index);
    // The channel was first shown: the content state marks it watched.
    void watchedContent(ContentsType kind, const QString &entry);

private:
    void reopen();
    void updateSources();
    void resumeAt(double position);

    QPointer<MpvPlayer> m_player;
    bool m_ownsPlayer = false;
    MpvPlayerOptions m_options;
    ContentsType m_kind = ContentsType::channel;
    bool m_play = true;
    bool m_ownerRefresh = false;
    bool m_reopenDue = false; // the recovery's attempt: the next init() opens again
    ChannelPtr m_channel;
    std::vector<ProgramPtr> m_programs;
    int m_selectedProgram = -1;
    PlayerControlBarState m_controlBar;
};
