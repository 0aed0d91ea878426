/*
 * Runs the live channels screen: a category column, a channel column, the selected channel's
 * programme guide, and one mpv player shared with the full-screen player page. The content state
 * (m_bloc) owns the selections, and its changes reach rebuild. rebuild recomputes the categories,
 * refilters the channel column only when its inputs changed, and picks what plays on the first
 * build. Channel changes pass through setSelectedChannel, which updates the player and the watched
 * timer, followed by clearGuide and getPrograms. Keys go first to the full-screen control bar,
 * then to typed numbers and shortcuts, and finally to handleTable; adult channels and categories
 * go through live::withPin.
 */
#include "channels_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "player/mpv_player.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/player/channel_player_state.h"
#include "views/recordings/recording_actions.h"

#include <QDateTime>

namespace {

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Adult detection runs on the text form of a catalogue title, for channels and categories alike.
bool titleIsAdult(std::string_view title) {
    return isAdult(catalogue::text(title));
}

// The storage's lists, when a playlist's box is open.
QStringList storedList(QStringList (StorageRepository::*read)(ContentsType) const) {
    // Without a registered storage or an open data box the list is empty, so nothing counts as
    // locked or watched.
    if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
        return {};
    const StorageRepository &storage = service<StorageRepository>();
    return storage.dataBox() ? (storage.*read)(ContentsType::channel) : QStringList();
}

// A function-local static, so the hook exists before any screen is built and every screen built
// later sees the one set last.
std::function<void(ChannelsScreenState *)> &createdHook() {
    static std::function<void(ChannelsScreenState *)> hook;
    return hook;
}

} // namespace

void ChannelsScreenState::setCreatedHook(std::function<void(ChannelsScreenState *)> hook) {
    createdHook() = std::move(hook);
}

// m_guide is fixed at construction; getPrograms takes its own copy for each request.
ChannelsScreenState::ChannelsScreenState(QObject *parent)
    : LiveScreenState(parent), m_guide(live::repositoryGuide()) {
    // Each digit restarts this timer, so a typed number is committed after kNumberWaitMs without a
    // new digit.
    m_numberTimer.setSingleShot(true);
    m_numberTimer.setInterval(kNumberWaitMs);
    connect(&m_numberTimer, &QTimer::timeout, this, &ChannelsScreenState::commitTypedNumber);
    // The channel counts as watched only after kWatchedAfterMs of uninterrupted playing;
    // followPlaying starts and stops this timer.
    m_watchTimer.setSingleShot(true);
    m_watchTimer.setInterval(kWatchedAfterMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &ChannelsScreenState::recordWatched);
    // A number being typed is dropped when a screen or a dialog comes over this one.
    connect(Navigator::instance(), &Navigator::depthChanged, this,
            &ChannelsScreenState::cancelTypedNumber);
    connect(DialogService::instance(), &DialogService::alertRequested, this,
            &ChannelsScreenState::cancelTypedNumber);
    connect(DialogService::instance(), &DialogService::yesNoRequested, this,
            &ChannelsScreenState::cancelTypedNumber);
    // Channel rows show numbers from m_numbers, which rebuild fills from the whole playlist, not
    // from the shown column.
    m_channelModel.setNumberOf(
        [this](const ChannelModel &channel, int row) { return m_numbers.numberOf(channel, row); });
    // Requests to play a channel by id, from anywhere in the program, land in playChannel.
    connect(live::ChannelRequests::instance(), &live::ChannelRequests::playRequested, this,
            &ChannelsScreenState::playChannel);
    // The recording text depends on the recordings and on the selected channel, so recording
    // changes, recording progress and channel changes all re-announce it.
    connect(RecordingBook::instance(), &RecordingBook::changed, this,
            &ChannelsScreenState::recordingChanged);
    connect(RecordingBook::instance(), &RecordingBook::progressed, this,
            &ChannelsScreenState::recordingChanged);
    connect(this, &ChannelsScreenState::channelChanged, this,
            &ChannelsScreenState::recordingChanged);
    // The hook runs last, once every connection is in place.
    if (createdHook())
        createdHook()(this);
}

ChannelsScreenState::~ChannelsScreenState() {
    // Clears the playing id that updatePlayer published, so the shared requests object no longer
    // names a channel once this screen is gone.
    live::ChannelRequests::instance()->setPlaying(QString());
}

MpvPlayer *ChannelsScreenState::player() {
    // Created on first use and kept for the screen's life. fileLoaded marks the stream as really
    // loaded, which followPlaying needs before it counts watch time.
    if (!m_player) {
        m_player = std::make_unique<MpvPlayer>(m_playerOptions);
        connect(m_player.get(), &MpvPlayer::playingChanged, this,
                &ChannelsScreenState::followPlaying);
        connect(m_player.get(), &MpvPlayer::fileLoaded, this, [this] {
            m_streamLoaded = true;
            followPlaying();
        });
    }
    return m_player.get();
}

QString ChannelsScreenState::channelTitle() const {
    return m_selectedChannel ? catalogue::text(m_selectedChannel->title()) : QString();
}

QVariantList ChannelsScreenState::shownProgramRows() const {
    QVariantList rows;
    // Without a utility repository, times stay as raw second counts.
    const bool ready = ServiceRegistry::instance().isRegistered<UtilRepository>();
    for (std::size_t i = 0; i < m_shownPrograms.size(); ++i) {
        const ProgramModel &program = *m_shownPrograms[i];
        const QString start = catalogue::text(program.startTimestamp());
        const QString stop = catalogue::text(program.stopTimestamp());
        const auto time = [&](const QString &seconds) {
            return ready ? service<UtilRepository>().getProgramTime(seconds) : seconds;
        };
        rows << QVariantMap{{"time", time(start) + QStringLiteral(" - ") + time(stop)},
                            {"title", decodeBase64(catalogue::text(program.title()))},
                            {"first", i == 0}};
    }
    return rows;
}

void ChannelsScreenState::attachPlayer(ChannelPlayerState *playerState) {
    // Attaching the same page twice would duplicate every connection, so a repeat is ignored.
    if (!playerState || m_playerState == playerState)
        return;
    m_playerState = playerState;
    playerState->setPlayer(player());
    playerState->setKind(ContentsType::channel);
    playerState->setProperty("ownerRefresh", true);
    connect(playerState, &ChannelPlayerState::backRequested, this,
            &ChannelsScreenState::leaveFullScreen);
    connect(playerState, &ChannelPlayerState::channelSkipRequested, this,
            &ChannelsScreenState::onSkip);
    // The status watcher's refresh rebuilds the screen, which reopens a stream that stopped.
    connect(playerState, &ChannelPlayerState::refreshRequested, this, [this] {
        rebuild();
        updatePlayer();
    });
    // The page receives the current channel and play state right away.
    updatePlayer();
}

void ChannelsScreenState::contentChanged() {
    if (!m_bloc)
        return;
    // These statuses are skipped only after the first build; any other status, and any status
    // before the first build, rebuilds.
    switch (m_bloc->state().status) {
    case ContentProcessStatus::SEARCH:
    case ContentProcessStatus::LIKE:
    case ContentProcessStatus::WATCH:
    case ContentProcessStatus::CLEAR:
    case ContentProcessStatus::SELECT_PROGRAM:
    case ContentProcessStatus::SELECTED_PROGRAM:
    case ContentProcessStatus::UPDATE_PROGRAMS:
    case ContentProcessStatus::UPDATED_PROGRAMS:
        // Steps that change nothing this screen shows (once it has built its lists).
        if (!m_isFirstBuild)
            return;
        break;
    default:
        break;
    }
    rebuild();
}

void ChannelsScreenState::rebuild() {
    if (!m_bloc)
        return;
    const ContentState &state = m_bloc->state();
    // While loading, only the loading flag changes, announced once per change; everything else
    // waits for a later status.
    const bool loading = state.status == ContentProcessStatus::LOADING;
    if (loading != m_loading) {
        m_loading = loading;
        emit listsChanged();
    }
    if (loading)
        return; // the screen keeps its state under the loading indicator

    // Locked categories are read from storage on every rebuild, so a lock changed elsewhere shows
    // on the next status.
    const QStringList locked = storedList(&StorageRepository::getLockedCategories);
    m_hidden = catalogue::HiddenCategories(locked);
    m_categoryList = live::unlockedCategories(*state.channelCategories, locked);
    m_categoryModel.setCategories(
        m_categoryList, live::categoryCounts(m_categoryList, *state.channels, false, &m_hidden));
    // Computed before the positions are overwritten, so selectionChanged fires only when the
    // content state really moved them.
    const bool selectionMoved = m_categoryPosition != state.selectedChannelCategoryIndex ||
                                m_channelPosition != state.selectedChannelIndex;
    m_categoryPosition = state.selectedChannelCategoryIndex;
    m_channelPosition = state.selectedChannelIndex;
    m_selectedCategory = live::listedCategory(m_categoryList, m_categoryPosition);

    // The channel column depends on the lists, the category and the search only; a new
    // channel selection (zapping) leaves it as it is.
    const bool marksChanged = state.status == ContentProcessStatus::LIKED ||
                              state.status == ContentProcessStatus::WATCHED ||
                              state.status == ContentProcessStatus::CLEARED;
    // Compared with the previous build's inputs: any difference, a LOADED status or a changed mark
    // refilters the column.
    const ColumnInputs inputs{state.channels, state.channelCategories, m_selectedCategory,
                              state.searchTitle};
    const bool refilter =
        marksChanged || !(inputs == m_columnInputs) || state.status == ContentProcessStatus::LOADED;
    // Same channel list and same category: only the search or the marks can have moved rows.
    const bool sameColumn =
        inputs.channels == m_columnInputs.channels && inputs.category == m_columnInputs.category;
    const bool searchMoved = inputs.search != m_columnInputs.search && sameColumn;
    // A changed mark can take the highlighted row out of "Favorite" or "Recently Viewed".
    const bool marksMoved = marksChanged && sameColumn && m_channelPosition >= 0;
    m_columnInputs = inputs;
    m_numbers.build(state.channels);
    // Without a refilter, a mark change still repaints the marks on the existing rows.
    if (refilter)
        refilterChannels(state);
    else if (marksChanged)
        m_channelModel.refreshMarks();
    if (marksChanged)
        emit channelChanged(); // the favourite button's text

    // The first build picks what plays. It plays a channel asked for while loading, deferred until
    // this build is done. Otherwise it plays the content state's channel when in range, or else
    // the first row; a stored index 12 with 10 rows starts row 0.
    if (m_isFirstBuild) {
        m_isFirstBuild = false;
        const int count = m_channelModel.count();
        if (!m_startChannelId.isEmpty()) {
            // Asked for a channel: it plays instead of the first one, once this build is done.
            QTimer::singleShot(
                0, this, [this, id = std::exchange(m_startChannelId, {})] { playChannel(id); });
        } else if (count > 0) {
            const int position =
                m_channelPosition >= 0 && m_channelPosition < count ? m_channelPosition : 0;
            const ChannelPtr first = m_channelModel.at(position);
            // An adult channel outside an adult category waits for the user's own choice.
            if (!needsPin(*first)) {
                setSelectedChannel(first);
                // Not awaited: the guide arrives later and is announced through programsChanged.
                getPrograms();
            }
        }
    }
    if (selectionMoved)
        emit selectionChanged();
    emit listsChanged();
    // A new search text or a changed mark moves the rows: the highlight follows the channel
    // that plays (none when it is no longer listed), so it never marks a channel that is not
    // playing.
    if ((searchMoved || marksMoved) && m_selectedChannel) {
        // A channel the search or a mark removed gives -1, passed on as the content state's
        // selection while the channel keeps playing.
        const int position = live::positionOf(m_channelModel.channels(), m_selectedChannel.get());
        if (position != m_channelPosition)
            m_bloc->selectChannel(false, position);
    }
}

void ChannelsScreenState::refilterChannels(const ContentState &state) {
    // Without a selected category the column is empty; search and hidden categories narrow it
    // otherwise.
    live::ChannelQuery query;
    query.search = state.searchTitle;
    query.hidden = &m_hidden;
    std::vector<std::string> watched;
    live::IdSet watchedIds;
    if (m_selectedCategory) {
        query.categoryId = m_selectedCategory->id();
        // The "recent" category lists only ids stored as watched; `watched` holds them as
        // std::string for the id set, and both live until channelsOf returns.
        if (query.categoryId == "recent") {
            for (const QString &id : storedList(&StorageRepository::getWatchedContents))
                watched.push_back(id.toStdString());
            for (const std::string &id : watched)
                watchedIds.insert(id);
            query.watchedIds = &watchedIds;
        }
        if (!query.search.isEmpty()) {
            // The title index is rebuilt only when the channel list object itself changes, so
            // typing into the search reuses it.
            if (m_indexedChannels != state.channels) {
                m_titles = TitleIndex::of(*state.channels);
                m_indexedChannels = state.channels;
            }
            query.titles = &m_titles;
        }
    }
    std::vector<ChannelPtr> listed =
        m_selectedCategory ? live::channelsOf(*state.channels, query) : std::vector<ChannelPtr>();
    // The same rows again: their marks may have changed in place.
    if (!m_channelModel.setChannels(std::move(listed)))
        m_channelModel.refreshMarks();
}

void ChannelsScreenState::updatePlayer() {
    // Does nothing until a player page and a channel both exist; attachPlayer and
    // setSelectedChannel call it again then.
    if (!m_playerState || !m_selectedChannel)
        return;
    // The channel is set only when it differs, so rebuilding the page does not set the same
    // channel again.
    if (m_playerState->channel() != m_selectedChannel)
        m_playerState->setChannel(m_selectedChannel);
    m_playerState->setPlay(m_isPlaying);
    m_playerState->rebuild();
    // A paused screen publishes no playing channel.
    live::ChannelRequests::instance()->setPlaying(
        m_isPlaying ? catalogue::text(m_selectedChannel->id()) : QString());
}

void ChannelsScreenState::setSelectedChannel(const ChannelPtr &channel) {
    // Selecting the channel already selected changes nothing, so m_previousChannel stays what
    // Backspace zaps to.
    if (channel == m_selectedChannel)
        return;
    // Only a real channel becomes the previous one, so leaving "no channel" keeps the older
    // previous channel.
    if (m_selectedChannel)
        m_previousChannel = m_selectedChannel;
    m_selectedChannel = channel;
    emit channelChanged();
    m_watchTimer.stop();
    m_streamLoaded = false; // the previous channel's stream may still be playing
    updatePlayer();
    // With the stream flag just cleared this keeps the timer stopped; fileLoaded for the new
    // stream restarts it.
    followPlaying();
}

void ChannelsScreenState::followPlaying() {
    // Only time spent playing counts: a pause (the catch-up screen on top) stops the clock.
    const bool playing = m_player && m_streamLoaded && m_player->isPlaying() && m_isPlaying;
    // The timer does not run again for the channel last recorded as watched.
    if (!playing || !m_selectedChannel || m_recordedChannel == m_selectedChannel)
        m_watchTimer.stop();
    else if (!m_watchTimer.isActive())
        m_watchTimer.start();
}

void ChannelsScreenState::recordWatched() {
    m_watchTimer.stop();
    // Each channel is recorded at most once in a row: zapping A, B and back to A before B is
    // recorded does not record A again.
    if (!m_selectedChannel || !m_bloc || m_recordedChannel == m_selectedChannel)
        return;
    m_recordedChannel = m_selectedChannel;
    m_bloc->watched(ContentsType::channel, catalogue::text(m_selectedChannel->id()));
}

void ChannelsScreenState::clearGuide() {
    m_shownPrograms.clear();
    m_currentProgram.reset();
    m_isProgramsLoaded = false;
    emit programsChanged();
}

QCoro::Task<> ChannelsScreenState::getPrograms() {
    // clearGuide resets the loaded flag before each new channel, so each channel asks once.
    if (m_isProgramsLoaded || !m_selectedChannel)
        co_return;
    const ChannelPtr asked = m_selectedChannel;
    // Everything the code after co_await needs is captured first, because the screen may be
    // destroyed or the channel changed while the request runs.
    const QPointer<ChannelsScreenState> self(this);
    const live::GuideSource source = m_guide;
    QCoro::Task<catalogue::ProgramGuide> request = source(catalogue::text(asked->id()), false);
    const catalogue::ProgramGuide guide = co_await request;
    // A reply for a channel the user has moved on from changes nothing.
    if (!self || m_selectedChannel != asked)
        co_return;
    if (!guide.hasListings)
        co_return; // the request failed: the next selection asks again
    // The programmes from the one on air onwards are kept on the channel for leaveFullScreen.
    // Without a window the guide is still marked loaded, with empty rows.
    if (const auto window = live::windowFrom(guide.programs, guide.currentProgram)) {
        asked->programs = std::make_unique<std::vector<ProgramPtr>>(window->fromCurrent);
        m_shownPrograms = window->shown;
        m_currentProgram = window->current;
    }
    m_isProgramsLoaded = true;
    emit programsChanged();
    // The full-screen control bar shows the new programme too.
    if (m_playerState)
        m_playerState->controlBar()->updateChannelInfo();
}

bool ChannelsScreenState::needsPin(const ChannelModel &channel) const {
    // An adult channel needs a PIN unless the selected category's title is adult as well.
    return titleIsAdult(channel.title()) &&
           !(m_selectedCategory && titleIsAdult(m_selectedCategory->title()));
}

void ChannelsScreenState::focusLater(int column, int index) {
    // The delay lets the view rebuild its rows first; the request is dropped when mayTakeFocus()
    // refuses at that moment.
    QTimer::singleShot(50, this, [this, column, index] {
        if (mayTakeFocus())
            emit focusRequested(column, index);
    });
}

void ChannelsScreenState::selectCategory(int position, bool willScroll) {
    if (!m_bloc)
        return;
    m_bloc->selectChannel(true, position);
    // The channel keeps playing; only its guide is cleared, and it stays empty until a channel is
    // chosen.
    m_shownPrograms.clear();
    m_currentProgram.reset();
    m_isProgramsLoaded = false;
    emit programsChanged();
    // The content state's new selection has rebuilt the lists already.
    m_isCategoryFocused = true;
    emit selectionChanged();
    if (willScroll)
        emit scrollRequested(CategoryColumn, position, 300);
    emit scrollRequested(ChannelColumn, 0, 300);
    focusLater(CategoryColumn, position);
}

void ChannelsScreenState::selectChannel(int position) {
    // A tap on the row already playing enlarges it; any other row is moved to without enlarging.
    const ChannelPtr channel = m_channelModel.at(position);
    if (!channel || !m_bloc)
        return;
    const bool focusMoved = m_isCategoryFocused;
    m_isCategoryFocused = false;
    if (position == m_channelPosition && channel == m_selectedChannel) {
        if (focusMoved)
            emit selectionChanged();
        enlarge();
    } else {
        moveToChannel(position, false);
        if (focusMoved)
            emit selectionChanged();
        return;
    }
    // Reached only after enlarging; moveToChannel asks for focus on its own path.
    focusLater(ChannelColumn, position);
}

void ChannelsScreenState::moveToChannel(int position, bool reveal) {
    // The content state's selection comes first, then the played channel, then a fresh guide for
    // it.
    const ChannelPtr channel = m_channelModel.at(position);
    if (!channel)
        return;
    if (m_isCategoryFocused) {
        m_isCategoryFocused = false;
        emit selectionChanged();
    }
    m_bloc->selectChannel(false, position);
    setSelectedChannel(channel);
    clearGuide();
    getPrograms();
    if (reveal)
        emit revealRequested(ChannelColumn, position);
    focusLater(ChannelColumn, position);
}

void ChannelsScreenState::selectCategoryByKey(int position, bool willScroll) {
    const CategoryPtr category = m_categoryModel.at(position);
    if (!category)
        return;
    // The PIN is asked for entering an adult category, not again while it stays open.
    const bool alreadyOpen = position == m_categoryPosition && category == m_selectedCategory;
    // withPin is asked for a PIN only when its first argument is true. The action checks the row
    // again because it may run after the column changed.
    live::withPin(!alreadyOpen && titleIsAdult(category->title()), this,
                  [this, position, willScroll, category] {
                      if (m_categoryModel.at(position) != category)
                          return; // the column changed while the PIN was asked
                      selectCategory(position, willScroll);
                      emit revealRequested(CategoryColumn, position);
                  });
}

void ChannelsScreenState::selectChannelChecked(int position, bool reveal) {
    const ChannelPtr channel = m_channelModel.at(position);
    if (!channel)
        return;
    // Enlarging the channel that plays asks nothing.
    const bool enlargeOnly = position == m_channelPosition && channel == m_selectedChannel;
    // As with categories, the row is checked again inside the action, in case the PIN prompt
    // outlived the column.
    live::withPin(!enlargeOnly && needsPin(*channel), this, [this, position, channel, reveal] {
        if (m_channelModel.at(position) != channel)
            return;
        selectChannel(position);
        if (reveal)
            emit revealRequested(ChannelColumn, position);
    });
}

void ChannelsScreenState::categoryClicked(int position) {
    selectCategory(position);
}

void ChannelsScreenState::channelClicked(int position) {
    selectChannelChecked(position, false);
}

void ChannelsScreenState::enlarge() {
    // Already full screen, or nothing selected: nothing to enlarge.
    if (m_isPlayerFullScreen || !m_selectedChannel)
        return;
    // While full screen, goBack refuses to leave the screen.
    m_canGoBack = false;
    m_isPlayerFullScreen = true;
    emit modeChanged();
    updatePlayer();  // the same player and stream, now filling the screen
    recordWatched(); // the player shows it as its own item
}

void ChannelsScreenState::leaveFullScreen() {
    if (!m_isPlayerFullScreen)
        return;
    m_canGoBack = true;
    m_isPlayerFullScreen = false;
    emit modeChanged();
    rebuild();
    // Once laid out, a highlight from the tenth row on is scrolled to be the fourth row: channel
    // 12 makes row 9 the first.
    QTimer::singleShot(20, this, [this] {
        if (m_categoryPosition > 8)
            emit scrollRequested(CategoryColumn, m_categoryPosition - 3, 50);
        if (m_channelPosition > 8)
            emit scrollRequested(ChannelColumn, m_channelPosition - 3, 50);
    });
    // The guide starts again at the programme on air now.
    if (m_selectedChannel && m_selectedChannel->programs) {
        // Recomputed for the current time from the programmes getPrograms saved; with no window
        // the old rows stay.
        if (const auto window =
                live::windowAt(*m_selectedChannel->programs, QDateTime::currentSecsSinceEpoch())) {
            m_currentProgram = window->current;
            m_shownPrograms = window->shown;
            emit programsChanged();
        }
    }
}

void ChannelsScreenState::onSkip(bool next) {
    if (!m_bloc)
        return;
    // Skips use the content state's index. Next from no selection takes the first row, and Next on
    // the last row does nothing. Previous on the first row or from none does nothing; at 4 of 5
    // rows, Next is refused.
    const int at = m_bloc->state().selectedChannelIndex;
    const int count = m_channelModel.count();
    int target = -1;
    if (next) {
        if (at + 1 == count)
            return;
        target = at < 0 ? 0 : at + 1;
    } else {
        if (at <= 0)
            return;
        target = at - 1;
    }
    const ChannelPtr channel = m_channelModel.at(target);
    if (!channel)
        return;
    // Unlike a click, a skip also asks the PIN for a channel whose row is already shown.
    live::withPin(needsPin(*channel), this, [this, target, channel] {
        if (m_channelModel.at(target) != channel)
            return;
        // Skipping neither scrolls nor moves the keyboard focus; the channel skipped to joins
        // the recently viewed ones at once.
        m_bloc->selectChannel(false, target);
        setSelectedChannel(channel);
        recordWatched();
        clearGuide();
        getPrograms();
    });
}

void ChannelsScreenState::onCatchUp() {
    if (!m_selectedChannel || !canNavigate())
        return;
    // Nothing opens without a selected channel or while canNavigate() is false.
    pauseWhile(QStringLiteral("CatchUpScreen"),
               {{QStringLiteral("channelId"), catalogue::text(m_selectedChannel->id())}});
}

void ChannelsScreenState::openGuide() {
    if (!canNavigate() || m_loading)
        return;
    // Full screen is left first, so the columns are back when the guide screen closes.
    if (m_isPlayerFullScreen)
        leaveFullScreen();
    QVariantMap properties;
    if (m_selectedChannel)
        properties.insert(QStringLiteral("channelId"), catalogue::text(m_selectedChannel->id()));
    pauseWhile(QStringLiteral("GuideScreen"), properties);
}

void ChannelsScreenState::pauseWhile(const QString &screen, const QVariantMap &properties) {
    // Playback pauses for the opened screen and resumes in its close callback. The callback holds
    // a QPointer because this screen may be gone by then.
    m_isPlaying = false;
    emit modeChanged();
    updatePlayer();
    const QPointer<ChannelsScreenState> self(this);
    const bool opened = open(screen, properties, [self] {
        if (!self)
            return;
        self->m_isPlaying = true;
        emit self->modeChanged();
        self->updatePlayer();
    });
    // When open refuses, playback resumes at once, since no close callback will come.
    if (!opened) {
        m_isPlaying = true;
        emit modeChanged();
        updatePlayer();
    }
}

void ChannelsScreenState::playChannel(const QString &channelId) {
    if (!m_bloc)
        return;
    // While loading, the id is kept; the first build plays it once the lists arrive.
    if (m_loading) {
        m_startChannelId = channelId;
        return;
    }
    const std::string id = channelId.toStdString();
    ChannelPtr channel;
    // The lookup covers the whole playlist, not the shown column.
    for (const ChannelPtr &c : *m_bloc->state().channels)
        if (c && c->id() == id) {
            channel = c;
            break;
        }
    if (!channel) {
        live::showToast(live::uiText("channel_not_found", "The channel is no longer in the list"));
        return;
    }
    // showChannel may switch category so that a row exists; enlarge then fills the screen and
    // records the channel as watched.
    showChannel(channel);
    m_isPlaying = true;
    emit modeChanged();
    updatePlayer();
    enlarge();
}

void ChannelsScreenState::toggleFavorite() {
    // The new mark is the opposite of the channel's current liked flag; the later LIKED status
    // makes rebuild refresh the marks.
    if (m_selectedChannel && m_bloc)
        m_bloc->liked(ContentsType::channel, catalogue::text(m_selectedChannel->id()),
                      !m_selectedChannel->liked);
}

void ChannelsScreenState::goBack() {
    if (!m_canGoBack)
        return;
    // Cleared first so a second Escape during the pops does nothing; the channel selection and the
    // search text are reset before leaving.
    m_canGoBack = false;
    emit modeChanged();
    m_numberTimer.stop();
    if (m_bloc) {
        m_bloc->selectChannel(true, -1);
        m_bloc->clearSearch(true);
    }
    // Back to the first screen (the home screen), whatever was opened on the way here.
    Navigator *navigator = Navigator::instance();
    while (navigator->depth() > 1)
        navigator->pop();
}

QString ChannelsScreenState::recordingText() const {
    return m_selectedChannel ? recordingui::statusText(catalogue::text(m_selectedChannel->id()))
                             : QString();
}

void ChannelsScreenState::recordPlaying() {
    if (!m_selectedChannel || !isPlaying())
        return;
    // The address comes from the player page, empty when none is attached.
    const QString url = m_playerState ? m_playerState->address() : QString();
    const auto [title, until] =
        recordingui::onAirWindow(m_currentProgram.get(), QDateTime::currentSecsSinceEpoch());
    recordingui::toggle(*m_selectedChannel, title, until, url);
}

void ChannelsScreenState::afterFirstLayout() {
    if (!m_bloc)
        return;
    const ContentState &state = m_bloc->state();
    // On the first layout, a selection from the twelfth row on is scrolled to be the fourth row
    // from the top.
    if (state.selectedChannelIndex > 10)
        emit scrollRequested(ChannelColumn, state.selectedChannelIndex - 3, 100);
    if (state.selectedChannelCategoryIndex > 10)
        emit scrollRequested(CategoryColumn, state.selectedChannelCategoryIndex - 3, 100);
}

bool ChannelsScreenState::handleKeyboard(int key, bool isAutoRepeat, bool searchFocused) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    // A key the control bar used, and every Escape, stop here. Other keys fall through to the
    // shortcuts and the table, which always act on the channel column.
    if (m_isPlayerFullScreen) {
        // The control bar sees the key first; its back action leaves full screen. What it
        // uses (seeking, the volume, pausing) ends there: the columns behind it are hidden.
        bool used = false;
        if (m_playerState)
            used = m_playerState->controlBar()->handleKeyboard(key, false);
        else if (key == Qt::Key_Escape)
            leaveFullScreen();
        if (key == Qt::Key_Escape || used)
            return true; // one Escape only leaves full screen
    }
    // A remote's record key, or R on a keyboard.
    if (key == Qt::Key_MediaRecord || (key == Qt::Key_R && !searchFocused)) {
        recordPlaying();
        return true;
    }
    if (!searchFocused) {
        // Digits and Backspace mean channel numbers and zapping only while the search field is
        // unfocused, so they can still type into it.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return handleNumberKey(key);
        if (key == Qt::Key_Backspace) {
            zapToPreviousChannel();
            return true;
        }
    }
    // Enter commits a typed number at once instead of waiting for the timer, before the table
    // could also act on it.
    if (isEnter(key) && !m_typedNumber.isEmpty()) {
        commitTypedNumber();
        return true;
    }
    // A remote's guide key, or G on a keyboard.
    if (key == Qt::Key_Guide || (key == Qt::Key_G && !searchFocused)) {
        openGuide();
        return true;
    }
    // While loading, only Escape (leave the screen) is used; other keys go back to the view.
    if (m_loading)
        return key == Qt::Key_Escape ? (goBack(), true) : false;
    return handleTable(key);
}

bool ChannelsScreenState::handleTable(int key) {
    // Full screen always zaps within the channel list it came from.
    const bool inCategories = m_isCategoryFocused && !m_isPlayerFullScreen;
    const int categoryCount = m_categoryModel.count();
    const int channelCount = m_channelModel.count();
    // Positions of -1 (nothing selected) become 0 for Left, Right, Tab and Enter.
    const int currentCategory = std::max(0, m_categoryPosition);
    const int currentChannel = std::max(0, m_channelPosition);
    switch (key) {
    case Qt::Key_Escape:
        goBack();
        return true;
    case Qt::Key_Down:
        if (inCategories) {
            // Down from no selection goes to the first row; Down on the last row does nothing.
            const int target = m_categoryPosition < 0 ? 0 : m_categoryPosition + 1;
            if (target < categoryCount)
                selectCategoryByKey(target, false);
        } else {
            const int target = m_channelPosition < 0 ? 0 : m_channelPosition + 1;
            if (target < channelCount)
                selectChannelChecked(target, true);
        }
        return true;
    case Qt::Key_Up:
        if (inCategories) {
            // Up from the first category gives -1 and is refused; from no category it targets 0.
            const int target = m_categoryPosition < 0 ? 0 : m_categoryPosition - 1;
            if (target >= 0 && target < categoryCount)
                selectCategoryByKey(target, false);
        } else if (m_channelPosition > 0) {
            selectChannelChecked(m_channelPosition - 1, true);
        }
        return true;
    case Qt::Key_Left:
        selectCategoryByKey(currentCategory, true);
        return true;
    case Qt::Key_Right:
        if (inCategories)
            selectChannelChecked(currentChannel, true);
        return true;
    case Qt::Key_Tab:
        if (inCategories)
            selectChannelChecked(currentChannel, true);
        else
            selectCategoryByKey(currentCategory, true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        selectChannelChecked(currentChannel, true);
        return true;
    default:
        return false;
    }
}

bool ChannelsScreenState::handleNumberKey(int key) {
    // At most kMaxNumberDigits digits are kept; further digits only restart the timer. Qt's digit
    // keys are consecutive, so Qt::Key_7 appends '7'.
    if (m_typedNumber.size() < kMaxNumberDigits)
        setTypedNumber(m_typedNumber + QChar(u'0' + (key - Qt::Key_0)));
    m_numberTimer.start();
    return true;
}

void ChannelsScreenState::setTypedNumber(const QString &number) {
    if (m_typedNumber == number)
        return;
    m_typedNumber = number;
    emit typedNumberChanged();
}

void ChannelsScreenState::cancelTypedNumber() {
    m_numberTimer.stop();
    setTypedNumber(QString());
}

void ChannelsScreenState::commitTypedNumber() {
    m_numberTimer.stop();
    const QString typed = m_typedNumber;
    setTypedNumber(QString());
    bool ok = false;
    // Nothing typed, or a string that does not parse, commits nothing.
    const int number = typed.toInt(&ok);
    if (!ok || !m_bloc || m_loading)
        return;
    // A number names a channel of the whole playlist, whatever category shows.
    const ChannelPtr channel = m_numbers.channel(number);
    if (!channel) {
        live::showToast(live::uiText("no_channel_number", "No channel %1").arg(number));
        return;
    }
    const int position = live::positionOf(m_channelModel.channels(), channel.get());
    // The channel already playing on its own row is only scrolled into view.
    if (channel == m_selectedChannel && position >= 0 && position == m_channelPosition) {
        emit revealRequested(ChannelColumn, position);
        return;
    }
    // needsPinToShow also covers the category switch that showing the channel may need.
    live::withPin(needsPinToShow(*channel), this, [this, channel] { showChannel(channel); });
}

int ChannelsScreenState::ownCategoryPosition(const ChannelModel &channel) const {
    // Returns the row of the channel's own category, else the "all" row, else -1 when neither is
    // shown.
    const std::vector<CategoryPtr> &shown = m_categoryModel.categories();
    int all = -1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i]->id() == channel.categoryId())
            return int(i);
        if (shown[i]->id() == "all")
            all = int(i);
    }
    return all; // its own category is hidden: "all" lists it
}

bool ChannelsScreenState::needsPinToShow(const ChannelModel &channel) const {
    // A channel already in the column needs the usual check. Otherwise its category will open,
    // which needs a PIN when that category is adult and not already selected, or when an adult
    // channel lands in a category that is not adult.
    if (live::positionOf(m_channelModel.channels(), &channel) >= 0)
        return needsPin(channel);
    // With no category row found, only the channel's own title decides.
    const CategoryPtr category = m_categoryModel.at(ownCategoryPosition(channel));
    const bool adultCategory = category && titleIsAdult(category->title());
    const bool entersCategory = category && category != m_selectedCategory;
    return (entersCategory && adultCategory) || (titleIsAdult(channel.title()) && !adultCategory);
}

void ChannelsScreenState::showChannel(const ChannelPtr &channel) {
    if (!channel || !m_bloc)
        return;
    // Not in the column: its category is opened first, which rebuilds the column, so the position
    // is looked up again.
    int position = live::positionOf(m_channelModel.channels(), channel.get());
    if (position < 0) {
        const int category = ownCategoryPosition(*channel);
        if (category >= 0 && category != m_categoryPosition) {
            selectCategory(category, true);
            position = live::positionOf(m_channelModel.channels(), channel.get());
        }
    }
    if (position >= 0) {
        moveToChannel(position, true);
        return;
    }
    // The search text hides it.
    playWithoutRow(channel);
}

void ChannelsScreenState::playWithoutRow(const ChannelPtr &channel) {
    // -1 leaves no row highlighted while the channel plays; its guide is requested as for any
    // other channel.
    m_bloc->selectChannel(false, -1);
    setSelectedChannel(channel);
    clearGuide();
    getPrograms();
}

void ChannelsScreenState::zapToPreviousChannel() {
    // Copied because setSelectedChannel overwrites m_previousChannel, so repeated Backspace
    // alternates between two channels.
    const ChannelPtr previous = m_previousChannel;
    if (!previous || !m_bloc)
        return;
    live::withPin(needsPin(*previous), this, [this, previous] {
        const int position = live::positionOf(m_channelModel.channels(), previous.get());
        if (position >= 0) {
            moveToChannel(position, true);
            return;
        }
        playWithoutRow(previous); // not in the list shown now
    });
}
