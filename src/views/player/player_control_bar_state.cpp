/*
 * Ties one MpvPlayer, one StreamRecovery and one QWindow to what the overlay shows. Once appear()
 * has run, the player's reports flow into the StatusWatcher and the StreamRecovery. The recovery's
 * requests are passed on to the owner, and status() combines both into the spinner or no-signal
 * state. Full screen lifts the window's fixed bounds and restoreFixedSize puts them back once the
 * window manager has restored the window; picture mode sets geometry and flags directly, and every
 * window change re-reads the title bar's height. setPlayer() must come before appear(), which
 * wires the player once per opening.
 */
#include "player_control_bar_state.h"

#include "player/mpv_player.h"
#include "player_rules.h"
#include "player_support.h"
#include "repositories/util/util_repository.h"
#include "shared/utils/text_utils.h"
#include "views/app/dialog_service.h"
#include "views/app/toast_service.h"

#include <QDateTime>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

PlayerControlBarState::PlayerControlBarState(QObject *parent) : QObject(parent) {
    // Single-shot, so the bars hide once per onHover() that showed them; the timeout lambda also
    // checks m_onScreen, so an off-screen layer keeps its bars.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(playback::kHideBarsMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        // Only a layer still on screen hides its bars.
        if (m_barsShown && m_onScreen)
            setBarsShown(false);
    });
    // status() reads the recovery's isActive() and isReconnecting(), so any recovery state change
    // may change the status.
    connect(&m_recovery, &StreamRecovery::stateChanged, this,
            &PlayerControlBarState::statusChanged);
    connect(&m_recovery, &StreamRecovery::reopenRequested, this,
            &PlayerControlBarState::reopenRequested);
    connect(&m_recovery, &StreamRecovery::resumeRequested, this,
            &PlayerControlBarState::resumeRequested);
    // sourcesChanged goes out before the request so sourceText, which reads the recovery's
    // source(), is re-read alongside the owner's reaction.
    connect(&m_recovery, &StreamRecovery::sourceRequested, this, [this](int index, bool automatic) {
        emit sourcesChanged();
        emit sourceRequested(index, automatic);
    });
}

PlayerControlBarState::~PlayerControlBarState() {
    // Returns at once when there is no window or the window is not full screen; otherwise it shows
    // the window normally before this object goes.
    setFullScreen(false);
}

void PlayerControlBarState::setPlayer(MpvPlayer *player) {
    if (m_player == player)
        return;
    // Drops every connection from the old player to this object, including those appear() made, so
    // the next appear() does not stack a second set.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (player)
        connect(player, &MpvPlayer::streamFactsChanged, this,
                &PlayerControlBarState::streamFactsChanged);
    // A new player needs its own appear(); the recovery's counts and problem belong to the old
    // stream.
    m_appeared = false;
    m_recovery.reset();
    emit playerChanged();
}

void PlayerControlBarState::setKind(ContentsType kind) {
    if (m_kind == kind)
        return;
    m_kind = kind;
    // Only channels are live; catch-up programmes reopen like on-demand streams.
    m_recovery.setLive(kind == ContentsType::channel);
    // Before appear() the timeout is left alone, since appear() sets it itself; on-demand kinds
    // get 0.
    if (m_player && m_appeared)
        m_player->setStallTimeout(m_recovery.isLive() ? StreamRecovery::kStallMs : 0);
    emit kindChanged();
}

void PlayerControlBarState::setTitle(const QString &title) {
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void PlayerControlBarState::setChannel(ChannelPtr channel) {
    // No equality check: the programme entries are recomputed on every call.
    m_channel = std::move(channel);
    updateChannelInfo();
}

void PlayerControlBarState::setCatchup(std::vector<ProgramPtr> programs, int selectedIndex) {
    m_catchupPrograms = std::move(programs);
    m_catchupIndex = selectedIndex;
    updateChannelInfo();
}

void PlayerControlBarState::setWindow(QWindow *window) {
    // The old window's changes must stop reaching windowStateChanged() before the new one is
    // wired.
    for (const QMetaObject::Connection &connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    m_window = window;
    if (window) {
        // The title bar comes and goes with full screen and the window manager's framing,
        // which arrive as state, visibility and size changes.
        const auto changed = [this] { windowStateChanged(); };
        m_windowConnections << connect(window, &QWindow::windowStateChanged, this, changed)
                            << connect(window, &QWindow::visibilityChanged, this, changed)
                            << connect(window, &QWindow::widthChanged, this, changed)
                            << connect(window, &QWindow::heightChanged, this, changed);
    }
    // Brings m_fullScreen and the title-bar height in line with the new window at once; with a
    // null window only the stored height stays.
    windowStateChanged();
}

void PlayerControlBarState::setTitleBarProbe(std::function<int(const QWindow &)> probe) {
    m_titleBarProbe = std::move(probe);
    // Re-reads the height at once with the new probe.
    checkTitleBarHeight();
}

void PlayerControlBarState::setOnScreen(bool onScreen) {
    if (m_onScreen == onScreen)
        return;
    m_onScreen = onScreen;
    if (!onScreen)
        m_hideTimer.stop();
    emit onScreenChanged();
}

PlayerStatus PlayerControlBarState::status() const {
    // While a problem stands the picture says why, also while a reopen runs; a stream that
    // played keeps its last frame while it reconnects.
    if (m_recovery.isActive() && !m_recovery.isReconnecting())
        return PlayerStatus::error;
    return m_watcher.status;
}

StreamProblem PlayerControlBarState::problemOfLoad(MpvPlayer::EndReason reason) const {
    // No player yields the default problem, fault none; endOfFile is true only for an Eof end.
    if (!m_player)
        return {};
    return streamProblemOf(m_player->endError(), m_player->httpStatus(), m_player->connectFailed(),
                           reason == MpvPlayer::EndReason::Eof);
}

void PlayerControlBarState::appear() {
    // Guarded so the player's signals are connected and the watched entry sent only once per
    // player.
    if (m_appeared || !m_player)
        return;
    m_appeared = true;
    // Catch-up programmes are never marked watched.
    if (m_kind != ContentsType::program && !m_watchedEntry.isEmpty())
        emit watchedContent(m_kind, m_watchedEntry);

    MpvPlayer *player = m_player;
    connect(player, &MpvPlayer::bufferingChanged, this, [this](bool buffering) {
        watch(buffering ? StatusWatcher::Event::BufferingStarted
                        : StatusWatcher::Event::BufferingEnded);
    });
    connect(player, &MpvPlayer::playingChanged, this, [this](bool playing) {
        // Only the start of playing matters; a pause reports nothing here.
        if (!playing)
            return;
        m_recovery.playingStarted();
        watch(StatusWatcher::Event::PlayingStarted);
    });
    connect(player, &MpvPlayer::durationChanged, this, [this](double duration) {
        // An opening sets the length back to zero.
        m_loadDuration = duration > 0 ? std::max(m_loadDuration, duration) : 0;
    });
    connect(player, &MpvPlayer::fileEnded, this, [this](MpvPlayer::EndReason reason) {
        // The position is read at the moment of the end; without a player both position and
        // endedShort fall back to 0 and false.
        m_recovery.fileEnded(reason, m_player ? m_player->position() : 0, m_loadDuration,
                             m_player && m_player->endedShort(), problemOfLoad(reason));
    });
    connect(player, &MpvPlayer::loadDiagnosed, this,
            [this] { m_recovery.diagnosed(problemOfLoad(MpvPlayer::EndReason::Error)); });
    connect(player, &MpvPlayer::stalled, this, [this] { m_recovery.stalled(); });
    connect(player, &MpvPlayer::reconnectsChanged, this, &PlayerControlBarState::statusChanged);
    // Any new address, including one the recovery asked for, resets the recovery's round.
    connect(player, &MpvPlayer::currentUrlChanged, this, [this] { m_recovery.reset(); });
    // Set here because the stall signal is only listened to from now on.
    player->setStallTimeout(m_recovery.isLive() ? StreamRecovery::kStallMs : 0);
}

void PlayerControlBarState::watch(StatusWatcher::Event event) {
    // Comparing the combined status before and after emits statusChanged only for a real change of
    // what is shown.
    const PlayerStatus before = status();
    m_watcher.apply(event, m_onScreen);
    if (status() != before)
        emit statusChanged();
}

bool PlayerControlBarState::handleKeyboard(int key, bool isAutoRepeat) {
    // A held key is swallowed without acting and does not count as user activity.
    if (isAutoRepeat)
        return true; // held keys do not repeat
    // Every key down counts, even one this layer does not use, so a stream in the slow round is
    // tried again soon.
    m_recovery.userActed();
    switch (key) {
    case Qt::Key_Escape:
        // In picture mode Escape is consumed but does nothing.
        if (!m_pictureMode)
            goBack();
        return true;
    case Qt::Key_Space:
        if (m_player)
            m_player->togglePause();
        return true;
    case Qt::Key_S: // a live channel of several sources: pick one
        // Returning false lets the key travel on to other handlers.
        if (m_kind != ContentsType::channel || m_recovery.sourceCount() < 2)
            return false;
        showSources();
        return true;
    case Qt::Key_Right:
        seekForward();
        return true;
    case Qt::Key_Left:
        seekPreview();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A live channel's Up and Down zap (the channels screen's); elsewhere they are the
        // volume's.
        if (m_kind == ContentsType::channel)
            return false;
        // The conditional is used only for its side effect.
        key == Qt::Key_Up ? volumUp() : volumDown();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // the + key without Shift
    case Qt::Key_VolumeUp:
        volumUp();
        return true;
    case Qt::Key_Minus:
    case Qt::Key_VolumeDown:
        volumDown();
        return true;
    case Qt::Key_I:
    case Qt::Key_Info:
        toggleFacts();
        return true;
    default:
        return false;
    }
}

void PlayerControlBarState::setBarsShown(bool shown) {
    if (m_barsShown == shown)
        return;
    m_barsShown = shown;
    emit barsChanged();
}

void PlayerControlBarState::onHover() {
    // Picture mode never shows the bars; since movement does not restart the timer, the bars hide
    // kHideBarsMs after they appeared unless the pointer leaves first.
    if (m_pictureMode || m_barsShown)
        return; // movement while shown does not restart the hide
    setBarsShown(true);
    m_hideTimer.start();
}

void PlayerControlBarState::onPointerExited() {
    m_hideTimer.stop();
    setBarsShown(false);
}

void PlayerControlBarState::setLayoutWidth(double availableWidth, double screenWidth) {
    // Narrowness shares barsChanged because barsVisible depends on it.
    const bool narrow = playback::isNarrow(availableWidth, screenWidth);
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    emit barsChanged();
}

void PlayerControlBarState::goBack() {
    // A live channel leaves at once; everything else asks first.
    if (m_kind == ContentsType::channel) {
        emit backRequested();
        return;
    }
    // The dialog may answer after this object is gone; the guarded pointer makes that answer do
    // nothing.
    QPointer<PlayerControlBarState> self(this);
    DialogService::instance()->showYesNoAlertDialog(
        220,
        [self] {
            if (self)
                emit self->backRequested();
        },
        QStringLiteral("Click YES to exit the play. Click NO to cancel"),
        QStringLiteral("Stop Playback?"));
}

void PlayerControlBarState::setPictureMode(bool on) {
    if (m_pictureMode == on)
        return;
    m_pictureMode = on;
    // Bars are cleared directly rather than through setBarsShown(), so barsChanged is emitted
    // once, at the end.
    if (on) {
        m_hideTimer.stop();
        m_barsShown = false;
    }
    applyWindowMode();
    emit barsChanged();
}

namespace {

// The program's window has a fixed size: its bounds are that size.
void fixSize(QWindow &window, QSize size) {
    // Widen the bounds first, so that neither ever crosses the other.
    window.setMaximumSize(window.maximumSize().expandedTo(size));
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.resize(size);
}

// Qt's own bound when none is set.
constexpr int kNoLimit = (1 << 24) - 1;

void liftSizeBounds(QWindow &window) {
    // Zero minimum and Qt's default maximum: the window may take any size, as full screen needs.
    window.setMinimumSize(QSize(0, 0));
    window.setMaximumSize(QSize(kNoLimit, kNoLimit));
}

QRect availableArea(const QWindow &window) {
    // Without a screen an empty rectangle goes to the geometry helpers.
    return window.screen() ? window.screen()->availableGeometry() : QRect();
}

// Back from full screen the window manager gives the window its size and place back a moment
// later; the bounds follow then. Set at once they would make Qt resize the window where it
// stood in full screen, the screen's corner, with its title bar off the screen. Without a
// window manager nothing comes back, so they are set after a while in any case. Setting
// `*cancelled` drops the restore (another mode has set the window's size meanwhile).
void restoreFixedSize(QWindow &window, QSize size, std::shared_ptr<bool> cancelled) {
    // Shared by the three signal handlers and the timer: whichever applies first disconnects all
    // of them, and the rest find `done` and return.
    struct Pending {
        QList<QMetaObject::Connection> connections;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    const QPointer<QWindow> target(&window);
    const auto apply = [target, size, pending, cancelled](bool anyway) {
        if (pending->done || !target)
            return;
        // A cancelled restore still runs to the end, but only to drop its connections; fixSize is
        // skipped below.
        if (*cancelled)
            anyway = true; // only to let go of the window's signals
        const bool full = target->windowStates().testFlag(Qt::WindowFullScreen);
        // `back` is true once the window fits the fixed size again, e.g. 1280x720 after the window
        // manager shrank it from 1920x1080.
        const bool back = target->width() <= size.width() && target->height() <= size.height();
        // Still large and not full screen: wait for the next change or the timer.
        if (!full && !back && !anyway)
            return;
        pending->done = true;
        for (const QMetaObject::Connection &connection : std::as_const(pending->connections))
            QObject::disconnect(connection);
        if (!full && !*cancelled) // full screen again: its bounds stay lifted
            fixSize(*target, size);
    };
    // The connections and timer use the window as context, so they end with it; `target` guards
    // the remaining case.
    pending->connections << QObject::connect(&window, &QWindow::widthChanged, &window,
                                             [apply] { apply(false); })
                         << QObject::connect(&window, &QWindow::heightChanged, &window,
                                             [apply] { apply(false); })
                         << QObject::connect(&window, &QWindow::windowStateChanged, &window,
                                             [apply] { apply(false); });
    QTimer::singleShot(2000, &window, [apply] { apply(true); });
    // The window manager may already have restored the window before this call.
    apply(false);
}

} // namespace

void PlayerControlBarState::setFullScreen(bool on) {
    QWindow *window = m_window;
    // m_fullScreen is not set here: windowStateChanged() reads the window's real state, so a
    // window manager that refuses leaves it false.
    if (!window || on == m_fullScreen)
        return;
    if (on) {
        if (m_pictureMode)
            setPictureMode(false);
        // A window manager keeps a fixed-size window at its size, even when asked to fill the
        // screen.
        liftSizeBounds(*window);
        window->showFullScreen();
    } else {
        window->showNormal();
    }
    windowStateChanged();
}

void PlayerControlBarState::windowStateChanged() {
    QWindow *window = m_window;
    if (window) {
        // Reacts to any change of full screen, whether asked for here or made by the window
        // manager.
        const bool full = window->windowStates().testFlag(Qt::WindowFullScreen);
        if (full != m_fullScreen) {
            m_fullScreen = full;
            if (full)
                liftSizeBounds(*window); // also when the window manager made it so
            else if (!m_pictureMode)
                restoreFixedSize(*window,
                                 playback::normalWindowGeometry(availableArea(*window)).size(),
                                 m_restoreCancelled = std::make_shared<bool>(false));
            emit fullScreenChanged();
        }
    }
    checkTitleBarHeight();
}

void PlayerControlBarState::applyWindowMode() {
    QWindow *window = m_window;
    if (!window)
        return;
    // This call sets the size itself, so a late restore must not overwrite it.
    if (m_restoreCancelled)
        *m_restoreCancelled = true; // the size is set here
    if (m_fullScreen) {
        // Left here directly, with m_fullScreen updated at once, because the fixed size is applied
        // right after.
        window->showNormal();
        m_fullScreen = false;
        emit fullScreenChanged();
    }
    const QRect area = availableArea(*window);
    const QRect target =
        m_pictureMode ? playback::pictureModeGeometry(area) : playback::normalWindowGeometry(area);
    fixSize(*window, target.size());
    window->setPosition(target.topLeft());
    // Picture mode is frameless and above other windows; both flags are cleared again for the
    // normal mode.
    if (m_pictureMode) {
        window->setFlag(Qt::FramelessWindowHint, true);
        window->setFlag(Qt::WindowStaysOnTopHint, true);
    } else {
        window->setFlag(Qt::WindowStaysOnTopHint, false);
        window->setFlag(Qt::FramelessWindowHint, false);
    }
    // Framelessness changes the title-bar height, which is re-read here.
    checkTitleBarHeight();
}

void PlayerControlBarState::checkTitleBarHeight() {
    if (!m_window)
        return; // unreadable: the stored height stays
    // Frameless or full screen has no title bar, 0; otherwise the test probe if set, else the
    // window's top frame margin.
    const int height = (m_window->flags() & Qt::FramelessWindowHint) ||
                               m_window->windowStates().testFlag(Qt::WindowFullScreen)
                           ? 0
                       : m_titleBarProbe ? m_titleBarProbe(*m_window)
                                         : m_window->frameMargins().top();
    if (height == m_titleBarHeight)
        return;
    m_titleBarHeight = height;
    emit titleBarHeightChanged();
}

void PlayerControlBarState::seekForward() {
    if (!m_player)
        return;
    // No target, e.g. no room left before the end, means no seek.
    if (const auto target = playback::seekForwardTarget(m_player->position(), m_player->duration()))
        m_player->seek(*target);
}

void PlayerControlBarState::seekPreview() {
    if (m_player)
        m_player->seek(playback::seekPreviewTarget(m_player->position()));
}

void PlayerControlBarState::volumUp() {
    if (!m_player)
        return;
    // No target means the volume stays as it is, e.g. already at its limit.
    if (const auto target = playback::volumeUpTarget(m_player->volume()))
        m_player->setVolume(*target);
}

void PlayerControlBarState::volumDown() {
    if (!m_player)
        return;
    if (const auto target = playback::volumeDownTarget(m_player->volume()))
        m_player->setVolume(*target);
}

void PlayerControlBarState::setSliderVolume(double fraction) {
    // The slider's fraction is mapped to a volume by the playback rules.
    if (m_player)
        m_player->setVolume(playback::sliderVolume(fraction));
}

void PlayerControlBarState::setSubtitle() {
    showTrackDialog(true);
}

void PlayerControlBarState::setAutioTrack() {
    showTrackDialog(false);
}

void PlayerControlBarState::showTrackDialog(bool subtitle) {
    // Without a player no dialog is shown and the stored choices stay.
    if (!m_player)
        return;
    const playback::TrackChoices choices =
        subtitle
            ? playback::buildTrackChoices(m_player->subtitleTracks(), m_player->subtitleTrack())
            : playback::buildTrackChoices(m_player->audioTracks(), m_player->audioTrack());
    // With no tracks a toast replaces the dialog, and the ids of an earlier dialog stay stored.
    if (choices.tracks.isEmpty()) {
        ToastService::instance()->showToast(
            subtitle ? playerText("no_subtitles_exists", "No Subtitles exists")
                     : playerText("no_audio_track_exists", "No Audio Track exists"));
        return;
    }
    QStringList ids;
    QStringList rows;
    const QString off = playerText("off", "Off");
    const QString automatic = playerText("auto", "Auto");
    for (const MpvTrack &track : choices.tracks) {
        ids << track.id;
        rows << playback::trackChoiceText(track, off, automatic);
    }
    // Slot 1 holds subtitle ids and slot 0 audio ids, in dialog row order, so chooseTrack() maps a
    // row back to its id.
    m_pendingTrackIds[subtitle ? 1 : 0] = ids;
    DialogService::instance()->showAlertDialog(
        QStringLiteral("SetSubtitleWidget"),
        {{"rows", rows},
         {"current", choices.current},
         {"subtitle", subtitle},
         {"chooser", QVariant::fromValue<QObject *>(this)}},
        playback::trackDialogHeight(int(choices.tracks.size())),
        subtitle ? playerText("subtitle", "Subtitle") : playerText("audio_track", "Audio Track"),
        400);
}

void PlayerControlBarState::chooseTrack(bool subtitle, int position) {
    const QStringList &ids = m_pendingTrackIds[subtitle ? 1 : 0];
    // A row out of range, or a kind whose dialog never stored ids, is ignored.
    if (!m_player || position < 0 || position >= ids.size())
        return;
    const QString id = ids[position];
    subtitle ? m_player->setSubtitleTrack(id) : m_player->setAudioTrack(id);
    QString language;
    // The language is taken from the track list after the choice; an id not found leaves it empty.
    for (const MpvTrack &track : subtitle ? m_player->subtitleTracks() : m_player->audioTracks())
        if (track.id == id)
            language = track.language;
    emit trackChosen(subtitle, language, id);
}

QString PlayerControlBarState::reconnectText() const {
    int attempt = 0;
    // The player's own reconnect count wins; otherwise during the recovery's quick round the shown
    // attempt is one ahead, e.g. attempts() 1 gives "(2)".
    if (m_player && m_player->reconnects() > 0)
        attempt = m_player->reconnects();
    else if (m_recovery.isReconnecting())
        attempt = m_recovery.attempts() + 1;
    if (attempt == 0)
        return {};
    return playerText("reconnecting", "Reconnecting… (%1)").arg(attempt);
}

QString PlayerControlBarState::sourceText() const {
    // Only a channel with two or more sources shows the button.
    if (m_kind != ContentsType::channel || m_recovery.sourceCount() < 2)
        return {};
    // One-based for display: source 1 of 3 reads "Source 2/3".
    return playerText("source", "Source") +
           QStringLiteral(" %1/%2").arg(m_recovery.source() + 1).arg(m_recovery.sourceCount());
}

void PlayerControlBarState::setSources(const QStringList &addresses) {
    m_recovery.setSources(addresses);
    emit sourcesChanged();
}

void PlayerControlBarState::showSources() {
    const int count = m_recovery.sourceCount();
    // The same guard as the S key and sourceText, so the dialog only lists a real choice.
    if (m_kind != ContentsType::channel || count < 2)
        return;
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << playerText("source_row", "Source %1").arg(i + 1);
    DialogService::instance()->showAlertDialog(QStringLiteral("SetSubtitleWidget"),
                                               {{"rows", rows},
                                                {"current", m_recovery.source()},
                                                {"source", true},
                                                {"chooser", QVariant::fromValue<QObject *>(this)}},
                                               playback::trackDialogHeight(count),
                                               playerText("source", "Source"), 400);
}

void PlayerControlBarState::chooseSource(int position) {
    // The recovery decides the change and emits sourceRequested, which the constructor forwards.
    m_recovery.chooseSource(position);
}

QString PlayerControlBarState::channelTitle() const {
    return m_channel ? QString::fromUtf8(m_channel->title()) : QString();
}

QString PlayerControlBarState::channelIcon() const {
    return m_channel ? QString::fromUtf8(m_channel->icon()) : QString();
}

QVariantMap PlayerControlBarState::programInfo(const ProgramPtr &program, bool isLeft) const {
    // A missing programme yields an empty map.
    if (!program)
        return {};
    const QString start = QString::fromUtf8(program->startTimestamp());
    // The start time is formatted through UtilRepository only when services are ready; otherwise
    // the raw timestamp is shown.
    const QString time = serviceReady() ? service<UtilRepository>().getProgramTime(start) : start;
    return {
        {"text", time + QStringLiteral("   ") + decodeBase64(QString::fromUtf8(program->title()))},
        {"live", playback::hasLiveBadge(*program, QDateTime::currentDateTime())},
        {"isLeft", isLeft}};
}

void PlayerControlBarState::updateChannelInfo() {
    playback::ProgramPair pair;
    // Catch-up uses its own guide and selection; other kinds use the channel's guide against the
    // current time. With neither, both entries become empty maps.
    if (m_kind == ContentsType::program)
        pair = playback::catchupProgramPair(m_catchupPrograms, m_catchupIndex);
    else if (m_channel && m_channel->programs)
        pair = playback::liveProgramPair(*m_channel->programs, QDateTime::currentSecsSinceEpoch());
    m_left = programInfo(pair.current, true);
    m_right = programInfo(pair.following, false);
    // Emitted on every call, changed or not.
    emit channelInfoChanged();
}

QString PlayerControlBarState::streamFacts() const {
    // Without a player the row is empty.
    return m_player ? playback::streamFactsText(m_player->streamFacts()) : QString();
}

void PlayerControlBarState::toggleFacts() {
    // Only flips the row; streamFactsChanged makes the view re-read both factsShown and
    // streamFacts.
    m_factsShown = !m_factsShown;
    emit streamFactsChanged();
}
