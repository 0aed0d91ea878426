/*
 * Bridges the content bloc and a ChannelPlayerState for programme playback. setPlayerState routes
 * the player's programme-selection requests into the bloc and its back request to close. start,
 * run at QML completion, puts the player in programme mode with the channel, the bloc's programme
 * list and the selected index, then rebuilds it. From then on contentChanged passes the list on
 * again whenever the bloc reports a selected or updated programme.
 */
#include "program_player_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_support.h"
#include "views/app/navigator.h"
#include "views/player/channel_player_state.h"

ProgramPlayerScreenState::ProgramPlayerScreenState(QObject *parent) : LiveScreenState(parent) {}

void ProgramPlayerScreenState::setChannelId(const QString &id) {
    if (m_channelId == id)
        return;
    m_channelId = id;
    emit channelChanged();
}

void ProgramPlayerScreenState::setPlayerState(ChannelPlayerState *playerState) {
    if (m_playerState == playerState)
        return;
    // Disconnecting the old player stops its requests from selecting programmes or closing this
    // page.
    if (m_playerState)
        disconnect(m_playerState, nullptr, this, nullptr);
    m_playerState = playerState;
    if (m_playerState) {
        connect(m_playerState, &ChannelPlayerState::selectProgramRequested, this,
                [this](int index) {
                    if (m_bloc)
                        m_bloc->selectProgram(index);
                });
        connect(m_playerState, &ChannelPlayerState::backRequested, this,
                &ProgramPlayerScreenState::close);
    }
    emit playerStateChanged();
}

void ProgramPlayerScreenState::start() {
    // Without both a player and a bloc nothing starts, and contentChanged only passes programmes
    // on, so it does not start playback later.
    if (!m_playerState || !m_bloc)
        return;
    m_playerState->setKind(ContentsType::program);
    m_playerState->setChannel(findById(m_bloc->state().channels, m_channelId.toStdString()));
    feedPrograms();
    m_playerState->rebuild();
}

void ProgramPlayerScreenState::feedPrograms() {
    const ContentState &state = m_bloc->state();
    // A state with no programme list gives the player an empty list; the selected index is passed
    // on as it is.
    std::vector<ProgramPtr> programs =
        state.programs ? **state.programs : std::vector<ProgramPtr>();
    m_playerState->setPrograms(std::move(programs), state.selectedProgramIndex);
}

void ProgramPlayerScreenState::contentChanged() {
    if (!m_playerState || !m_bloc)
        return;
    const ContentProcessStatus status = m_bloc->state().status;
    // The player skipped (or another screen changed the list): the bar's information follows.
    if (status == ContentProcessStatus::SELECTED_PROGRAM ||
        status == ContentProcessStatus::UPDATED_PROGRAMS)
        feedPrograms();
}

void ProgramPlayerScreenState::close() {
    // m_closing makes repeated back requests pop only one screen.
    if (m_closing)
        return;
    m_closing = true;
    if (Navigator::instance()->depth() > 1)
        Navigator::instance()->pop();
}
