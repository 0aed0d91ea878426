#pragma once

#include "models/channel.h"
#include "playback_status.h"
#include "shared/utils/contents_type.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "player/mpv_player.h"
#include <QWindow>

// The layer over the video of both players: keys, the bars and their 7-second hide, picture
// mode, the track dialogs, the channel information and the playback status with its overlay.
// The owner wires its actions to the signals below.
class PlayerControlBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player screen or the channel player")
    Q_PROPERTY(MpvPlayer *player READ player NOTIFY playerChanged)
    Q_PROPERTY(int kind READ kindValue NOTIFY kindChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool barsShown READ barsShown NOTIFY barsChanged)
    Q_PROPERTY(bool narrow READ isNarrow NOTIFY barsChanged)
    Q_PROPERTY(bool pictureMode READ pictureMode NOTIFY barsChanged)
    Q_PROPERTY(bool barsVisible READ barsVisible NOTIFY barsChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    Q_PROPERTY(bool showBuffering READ showBuffering NOTIFY statusChanged)
    Q_PROPERTY(bool showNoSignal READ showNoSignal NOTIFY statusChanged)
    Q_PROPERTY(QString noSignalText READ noSignalText NOTIFY statusChanged)
    // "Reconnecting… (2)" over the last frame while a dropped live stream is opened again.
    Q_PROPERTY(QString reconnectText READ reconnectText NOTIFY statusChanged)
    // A channel of several sources: the button that picks one, "Source 2/3".
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY sourcesChanged)
    Q_PROPERTY(int titleBarHeight READ titleBarHeight NOTIFY titleBarHeightChanged)
    Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool hasEpisods READ hasEpisods NOTIFY kindChanged)
    Q_PROPERTY(bool showsChannelInfo READ showsChannelInfo NOTIFY kindChanged)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY channelInfoChanged)
    Q_PROPERTY(QString channelIcon READ channelIcon NOTIFY channelInfoChanged)
    Q_PROPERTY(QVariantMap leftProgram READ leftProgram NOTIFY channelInfoChanged)
    Q_PROPERTY(QVariantMap rightProgram READ rightProgram NOTIFY channelInfoChanged)
    // The stream facts row (I or the remote's info key).
    Q_PROPERTY(bool factsShown READ factsShown NOTIFY streamFactsChanged)
    Q_PROPERTY(QString streamFacts READ streamFacts NOTIFY streamFactsChanged)

public:
    explicit PlayerControlBarState(QObject *parent = nullptr);
    // A player that goes away while full screen gives the window back at its own size.
    ~PlayerControlBarState() override;

    MpvPlayer *player() const { return m_player; }
    void setPlayer(MpvPlayer *player);
    ContentsType kind() const { return m_kind; }
    int kindValue() const { return int(m_kind); }
    void setKind(ContentsType kind);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // The watched entry of the first appearance: the item's id, or series id + "-" + id.
    void setWatchedEntry(const QString &entry) { m_watchedEntry = entry; }
    // Live and catch-up: the channel, and for catch-up the guide and its selected entry.
    void setChannel(ChannelPtr channel);
    void setCatchup(std::vector<ProgramPtr> programs, int selectedIndex);
    // For the picture mode, full screen and the title-bar check, which re-reads the height on
    // every change of the window's state.
    Q_INVOKABLE void setWindow(QWindow *window);
    // For tests: how the height of the window's title bar is read (its top frame margin).
    void setTitleBarProbe(std::function<int(const QWindow &)> probe);
    void setHideDelay(int milliseconds) { m_hideTimer.setInterval(milliseconds); }
    int hideDelay() const { return m_hideTimer.interval(); }

    bool barsShown() const { return m_barsShown; }
    bool isNarrow() const { return m_narrow; }
    bool pictureMode() const { return m_pictureMode; }
    bool barsVisible() const { return m_barsShown && !m_pictureMode && !m_narrow; }
    bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool onScreen);
    PlayerStatus status() const;
    bool showBuffering() const { return status() == PlayerStatus::buffering; }
    bool showNoSignal() const { return status() == PlayerStatus::error; }
    // Why the stream does not play, one line under the no-signal picture.
    QString noSignalText() const { return streamProblemText(m_recovery.problem()); }
    QString reconnectText() const;
    QString sourceText() const;
    int titleBarHeight() const { return m_titleBarHeight; }
    bool isFullScreen() const { return m_fullScreen; }
    bool hasEpisods() const { return m_kind == ContentsType::episod; }
    bool showsChannelInfo() const {
        return m_kind == ContentsType::channel || m_kind == ContentsType::program;
    }
    QString channelTitle() const;
    QString channelIcon() const;
    QVariantMap leftProgram() const { return m_left; }
    QVariantMap rightProgram() const { return m_right; }
    StreamRecovery &recovery() { return m_recovery; }
    const StreamRecovery &recovery() const { return m_recovery; }

    // The stream facts row.
    bool factsShown() const { return m_factsShown; }
    QString streamFacts() const;
    Q_INVOKABLE void toggleFacts();

    // Once per opening of a player: marks the item watched and starts watching the status.
    Q_INVOKABLE void appear();
    // Key down; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void onHover();
    Q_INVOKABLE void onPointerExited();
    Q_INVOKABLE void setLayoutWidth(double availableWidth, double screenWidth);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void setPictureMode(bool on);
    // The window fills the screen: its fixed size is lifted while it does, and comes back
    // when it leaves.
    Q_INVOKABLE void setFullScreen(bool on);
    Q_INVOKABLE void toggleFullScreen() { setFullScreen(!m_fullScreen); }
    Q_INVOKABLE void checkTitleBarHeight();
    Q_INVOKABLE void seekForward();
    Q_INVOKABLE void seekPreview();
    Q_INVOKABLE void volumUp();
    Q_INVOKABLE void volumDown();
    Q_INVOKABLE void setSliderVolume(double fraction);
    Q_INVOKABLE void skip(bool next) { emit skipRequested(next); }
    Q_INVOKABLE void showEpisods() { emit showEpisodsRequested(); }
    Q_INVOKABLE void setSubtitle();
    Q_INVOKABLE void setAutioTrack();
    // The track dialog's OK: the choice at `position` of the list it was shown.
    Q_INVOKABLE void chooseTrack(bool subtitle, int position);
    // Recomputes the programme entries against the clock.
    Q_INVOKABLE void updateChannelInfo();
    // The live channel's sources, by address in list order.
    void setSources(const QStringList &addresses);
    // The source dialog, and its OK: the source at `position` in list order.
    Q_INVOKABLE void showSources();
    Q_INVOKABLE void chooseSource(int position);

signals:
    void playerChanged();
    void kindChanged();
    void titleChanged();
    void barsChanged();
    void onScreenChanged();
    void statusChanged();
    void titleBarHeightChanged();
    void fullScreenChanged();
    void channelInfoChanged();
    void sourcesChanged();
    void streamFactsChanged();

    void backRequested();
    void skipRequested(bool next);
    void showEpisodsRequested();
    // Live: the stream failed; open the same address again at the live edge.
    void reopenRequested();
    // On demand: the stream broke off early; open it again at `position`.
    void resumeRequested(double position);
    // Live: open source `index` of the channel; `automatic` when the last one failed.
    void sourceRequested(int index, bool automatic);
    void watchedContent(ContentsType kind, const QString &entry);
    // The track dialog's choice was applied: the track's language, or its id when it has none.
    void trackChosen(bool subtitle, const QString &language, const QString &id);

private:
    void watch(StatusWatcher::Event event);
    StreamProblem problemOfLoad(MpvPlayer::EndReason reason) const;
    void setBarsShown(bool shown);
    void applyWindowMode();
    void windowStateChanged();
    QVariantMap programInfo(const ProgramPtr &program, bool isLeft) const;
    void showTrackDialog(bool subtitle);

    QPointer<MpvPlayer> m_player;
    ContentsType m_kind = ContentsType::movie;
    QString m_title;
    QString m_watchedEntry;
    ChannelPtr m_channel;
    std::vector<ProgramPtr> m_catchupPrograms;
    int m_catchupIndex = -1;
    QVariantMap m_left;
    QVariantMap m_right;
    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_windowConnections;
    std::function<int(const QWindow &)> m_titleBarProbe;
    // Set to true to drop a pending return of the fixed size after full screen.
    std::shared_ptr<bool> m_restoreCancelled;

    bool m_barsShown = false;
    bool m_narrow = false;
    bool m_pictureMode = false;
    bool m_fullScreen = false;
    bool m_onScreen = true;
    bool m_appeared = false;
    int m_titleBarHeight = 0;
    // The longest length the current load reported: at an early end some streams report the
    // point where they broke off as their length.
    double m_loadDuration = 0;
    QTimer m_hideTimer;
    StatusWatcher m_watcher;
    StreamRecovery m_recovery;
    QStringList m_pendingTrackIds[2];

    bool m_factsShown = false;
};
