#include "channel_player_state.h"

#include "player/mpv_player.h"
#include "player_support.h"
#include "repositories/player/player_repository.h"
#include "shared/config/app_config.h"
#include "views/app/toast_service.h"

namespace {

std::function<void(ChannelPlayerState *)> &createdHook() {
    static std::function<void(ChannelPlayerState *)> hook;
    return hook;
}

} // namespace

void ChannelPlayerState::setCreatedHook(std::function<void(ChannelPlayerState *)> hook) {
    createdHook() = std::move(hook);
}

ChannelPlayerState::ChannelPlayerState(QObject *parent) : QObject(parent) {
    m_controlBar.setKind(m_kind);
    connect(&m_controlBar, &PlayerControlBarState::backRequested, this,
            &ChannelPlayerState::backRequested);
    connect(&m_controlBar, &PlayerControlBarState::skipRequested, this, [this](bool next) {
        if (m_kind == ContentsType::program)
            onProgramSkip(next);
        else
            emit channelSkipRequested(next);
    });
    connect(&m_controlBar, &PlayerControlBarState::reopenRequested, this,
            &ChannelPlayerState::reopen);
    connect(&m_controlBar, &PlayerControlBarState::resumeRequested, this,
            &ChannelPlayerState::resumeAt);
    connect(&m_controlBar, &PlayerControlBarState::watchedContent, this,
            &ChannelPlayerState::watchedContent);
    connect(&m_controlBar, &PlayerControlBarState::sourceRequested, this,
            [this](int index, bool automatic) {
                if (automatic && m_channel)
                    ToastService::instance()->showToast(playerText("source_of", "Source %1 of %2")
                                                            .arg(index + 1)
                                                            .arg(m_channel->sourceCount()));
                reopen();
            });
}

ChannelPlayerState::~ChannelPlayerState() {
    // Only our own player goes; the owner's keeps running or paused as the owner decides.
    if (m_ownsPlayer)
        delete m_player.data();
}

void ChannelPlayerState::componentComplete() {
    if (createdHook())
        createdHook()(this);
    ensurePlayer();
}

void ChannelPlayerState::setPlayer(MpvPlayer *player) {
    if (!player || m_player == player)
        return;
    if (m_ownsPlayer)
        delete m_player.data();
    m_ownsPlayer = false;
    m_player = player;
    // The owner's player draws subtitles as the settings are when this view is made, too.
    applySubtitleSettings(*m_player, 16, 24);
    m_controlBar.setPlayer(player);
    emit playerChanged();
}

void ChannelPlayerState::ensurePlayer() {
    if (m_player)
        return;
    m_player = new MpvPlayer(m_options);
    m_ownsPlayer = true;
    // Live and catch-up subtitles: 16 from the sides, 24 from the bottom.
    applySubtitleSettings(*m_player, 16, 24);
    // The preferred audio language; live subtitles stay off whatever the settings say.
    applyTrackLanguages(*m_player);
    m_controlBar.setPlayer(m_player);
    emit playerChanged();
}

void ChannelPlayerState::setKind(ContentsType kind) {
    if (m_kind == kind)
        return;
    m_kind = kind;
    m_controlBar.setKind(kind);
    updateSources();
    emit kindChanged();
}

void ChannelPlayerState::setPlay(bool play) {
    if (m_play == play)
        return;
    m_play = play;
    emit playChanged();
}

void ChannelPlayerState::setChannel(ChannelPtr channel) {
    m_channel = std::move(channel);
    m_controlBar.setChannel(m_channel);
    m_controlBar.setWatchedEntry(m_channel ? QString::fromUtf8(m_channel->id()) : QString());
    updateSources();
}

void ChannelPlayerState::updateSources() {
    // Only a live channel moves between its sources; the archive is the first source's.
    QStringList addresses;
    if (m_channel && m_kind == ContentsType::channel)
        for (int i = 0; i < m_channel->sourceCount(); ++i)
            addresses << sourceAddress(m_channel->source(i));
    m_controlBar.setSources(addresses);
}

QString ChannelPlayerState::sourceAddress(const ChannelModel &source) {
    if (AppConfig::instance().isM3u)
        return QString::fromUtf8(source.m3uUrl());
    return service<PlayerRepository>().getPlayUrl(QStringLiteral("live"),
                                                  QString::fromUtf8(source.id()),
                                                  QString::fromUtf8(source.extension()));
}

void ChannelPlayerState::setPrograms(std::vector<ProgramPtr> programs, int selectedIndex) {
    m_programs = std::move(programs);
    m_selectedProgram = selectedIndex;
    m_controlBar.setCatchup(m_programs, m_selectedProgram);
}

QString ChannelPlayerState::address() const {
    if (!m_channel)
        return {};
    if (m_kind != ContentsType::program)
        return sourceAddress(m_channel->source(m_controlBar.recovery().source()));
    if (m_selectedProgram < 0 || size_t(m_selectedProgram) >= m_programs.size() ||
        !m_programs[size_t(m_selectedProgram)])
        return {};
    // A programme whose times are unreadable, or a list channel without catch-up, has no
    // address: nothing opens.
    return service<PlayerRepository>()
        .getProgramPlayUrl(*m_channel, *m_programs[size_t(m_selectedProgram)])
        .value_or(QString());
}

void ChannelPlayerState::init() {
    ensurePlayer();
    // The layer starts watching with the first opening (the view does it too when shown).
    m_controlBar.appear();
    const QString url = address();
    if (url.isEmpty())
        return;
    // The same stream still going on is left alone (preview and full window share it). One
    // that is paused, has ended or has stalled is opened again; one that failed waits for
    // the recovery's next attempt, or every rebuild of the owner would ask its server again.
    const bool goingOn = !m_player->isPaused() &&
                         m_player->endReason() == MpvPlayer::EndReason::None &&
                         m_player->bufferingDuration() < StreamRecovery::kStallMs;
    const bool recovering = m_controlBar.recovery().isActive() && !m_reopenDue;
    m_reopenDue = false;
    if (m_player->currentUrl() == url && (goingOn || recovering))
        return;
    const ChannelModel &source = m_kind == ContentsType::program
                                     ? *m_channel
                                     : m_channel->source(m_controlBar.recovery().source());
    m_player->open(url, PlayerRepository::streamOptions(source.userAgent(), source.referrer()));
    m_player->setSubtitleTrack(QStringLiteral("no"));
}

void ChannelPlayerState::rebuild() {
    init();
    m_play ? m_player->play() : m_player->pause();
    m_controlBar.updateChannelInfo();
}

void ChannelPlayerState::reopen() {
    m_reopenDue = true;
    if (m_ownerRefresh)
        emit refreshRequested(); // the owner's rebuild ends in ours
    else
        rebuild();
    m_reopenDue = false;
}

void ChannelPlayerState::resumeAt(double position) {
    if (m_player)
        reopenAt(*m_player, position);
}

void ChannelPlayerState::onProgramSkip(bool next) {
    const int count = int(m_programs.size());
    int target = -1;
    if (next && m_selectedProgram < count - 1)
        target = m_selectedProgram + 1;
    else if (!next && m_selectedProgram >= 1)
        target = m_selectedProgram - 1;
    if (target < 0 || target >= count)
        return;
    const ProgramPtr &program = m_programs[size_t(target)];
    if (!program || !program->hasArchive) {
        ToastService::instance()->showToast(QStringLiteral("Unavailable to play the program"));
        return;
    }
    m_selectedProgram = target;
    m_controlBar.setCatchup(m_programs, m_selectedProgram);
    emit selectProgramRequested(target);
    rebuild();
}
