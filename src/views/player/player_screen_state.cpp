/*
 * Runs one playback session. It builds a PlayItem from the screen's record, filled with any plain
 * given values, resolves its address, and opens it in the player it creates, with remembered track
 * choices. It then steps to the neighbouring film in the category, or episode in the season, on
 * request. The control bar and the episode strip reach it only through signals connected in the
 * constructor. The blocs hear back through continueProgress, watchedContent and episodSelected,
 * which attach connects. componentComplete attaches (or runs the created hook) and then starts.
 * start runs only once, so the record, progress and given values must be set before it. Resume is
 * offered once per item.
 */
#include "player_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "player/mpv_player.h"
#include "player_rules.h"
#include "player_support.h"
#include "repositories/player/player_repository.h"
#include "repositories/recording/recording_book.h"
#include "shared/config/app_config.h"
#include "shared/utils/track_languages.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"

#include <algorithm>

namespace {

// A function-local static, so the hook exists on first use. When it is set, it replaces attaching
// to the application's blocs.
std::function<void(PlayerScreenState *)> &createdHook() {
    static std::function<void(PlayerScreenState *)> hook;
    return hook;
}

bool hasPlayerRepository() {
    // Callers check this before each repository lookup, so a run without the repository skips
    // remembered tracks instead of asking for it.
    return ServiceRegistry::instance().isRegistered<PlayerRepository>();
}

QString text(std::string_view view) {
    // Built from data and size because a string_view need not end in a zero byte.
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

} // namespace

PlayItem PlayItem::from(const ContentModel &movie) {
    PlayItem item;
    item.id = text(movie.id());
    item.title = text(movie.title());
    item.extension = text(movie.extension());
    item.m3uUrl = text(movie.m3uUrl());
    item.categoryId = text(movie.categoryId());
    item.progress = movie.progress;
    // Stream options come from the record's own user agent and referrer.
    item.streamOptions = PlayerRepository::streamOptions(movie.userAgent(), movie.referrer());
    return item;
}

PlayItem PlayItem::from(const EpisodModel &episod) {
    PlayItem item;
    item.id = text(episod.id());
    item.title = text(episod.title());
    item.extension = text(episod.extension());
    item.m3uUrl = text(episod.m3uUrl());
    item.seriesId = text(episod.seriesId());
    item.season = text(episod.season());
    item.progress = episod.progress;
    item.streamOptions = PlayerRepository::streamOptions(episod.userAgent(), episod.referrer());
    return item;
}

PlayerScreenState::PlayerScreenState(QObject *parent) : QObject(parent) {
    connect(&m_controlBar, &PlayerControlBarState::backRequested, this, &PlayerScreenState::goBack);
    connect(&m_controlBar, &PlayerControlBarState::skipRequested, this,
            [this](bool next) { onSkip(next); });
    connect(&m_controlBar, &PlayerControlBarState::showEpisodsRequested, this,
            &PlayerScreenState::showEpisods);
    connect(&m_controlBar, &PlayerControlBarState::resumeRequested, this, [this](double at) {
        if (m_player)
            reopenAt(*m_player, at);
    });
    connect(&m_controlBar, &PlayerControlBarState::watchedContent, this,
            &PlayerScreenState::watchedContent);
    connect(&m_controlBar, &PlayerControlBarState::trackChosen, this,
            &PlayerScreenState::rememberTrack);
    connect(&m_episodList, &PlayerEpisodListState::reported, this,
            &PlayerScreenState::onEpisodListResult);
}

PlayerScreenState::~PlayerScreenState() {
    // The screen deletes the player it made in ensurePlayer. Deleting a null pointer does nothing,
    // so a screen that never started is fine.
    delete m_player.data();
}

void PlayerScreenState::setCreatedHook(std::function<void(PlayerScreenState *)> hook) {
    createdHook() = std::move(hook);
}

void PlayerScreenState::componentComplete() {
    // With a hook set, the hook takes the place of attach, so no bloc connections are made here.
    if (createdHook())
        createdHook()(this);
    else
        attach(AppRoot::instance()->blocs());
    start();
}

void PlayerScreenState::attach(const AppBlocs &blocs) {
    ContentBloc *content = blocs.content;
    EpisodsBloc *episods = blocs.episods;
    // Without both blocs nothing is connected, and the movie and episode lists stay empty, so
    // skipping finds no neighbour.
    if (!content || !episods)
        return;
    setMovies(*content->state().movies);
    setEpisods(*episods->state().episods);
    connect(this, &PlayerScreenState::continueProgress, content,
            [this, content, episods](ContentsType kind, const QString &key, double progress) {
                // A recording stores its resume point in the recording book instead of the
                // continue lists.
                if (!m_recordingId.isEmpty())
                    RecordingBook::instance()->setResume(m_recordingId, progress);
                else if (kind == ContentsType::movie)
                    content->addToContinueMovies(key, progress);
                else if (kind == ContentsType::episod)
                    episods->addToContinueEpisods(key, progress);
            });
    connect(this, &PlayerScreenState::watchedContent, content,
            [this, content, episods](ContentsType kind, const QString &entry) {
                // Recordings are never marked as watched.
                if (!m_recordingId.isEmpty())
                    return;
                if (kind == ContentsType::episod)
                    episods->watched(this, entry);
                else
                    content->watched(kind, entry);
            });
    connect(this, &PlayerScreenState::episodSelected, episods,
            [episods](int position) { episods->selectEpisod(false, position); });
}

void PlayerScreenState::setKind(ContentsType kind) {
    // Any kind other than episode counts as movie, so the rest of the screen deals with only these
    // two kinds.
    kind = kind == ContentsType::episod ? kind : ContentsType::movie;
    if (m_kind == kind)
        return;
    m_kind = kind;
    m_controlBar.setKind(kind);
    emit kindChanged();
}

void PlayerScreenState::setRecord(const QVariant &record) {
    m_record = record;
    // A film is tried first, then an episode. A record holding neither keeps the previous item but
    // still emits itemChanged.
    if (record.canConvert<ContentPtr>() && record.value<ContentPtr>()) {
        m_item = PlayItem::from(*record.value<ContentPtr>());
        setKind(ContentsType::movie);
    } else if (record.canConvert<EpisodPtr>() && record.value<EpisodPtr>()) {
        m_item = PlayItem::from(*record.value<EpisodPtr>());
        setKind(ContentsType::episod);
    }
    // An explicit setProgress wins over the record's own progress, whichever of the two calls
    // comes first.
    if (!m_progressGiven)
        m_progress = m_item.progress;
    emit itemChanged();
}

void PlayerScreenState::setProgress(double progress) {
    m_progress = progress;
    m_progressGiven = true;
}

void PlayerScreenState::setEpisods(std::vector<EpisodPtr> episods) {
    m_episods = std::move(episods);
}

void PlayerScreenState::ensurePlayer() {
    // One player per screen. Later calls reuse it.
    if (m_player)
        return;
    m_player = new MpvPlayer(m_options);
    // Subtitles 20 from every edge, styled by the settings as they are now.
    applySubtitleSettings(*m_player, 20, 20);
    // The preferred languages are read once, when the player is made, and are used by every later
    // open and subtitle check.
    m_languages = applyTrackLanguages(*m_player);
    connect(m_player, &MpvPlayer::fileLoaded, this, [this] {
        // Loading arms the subtitle check, but the tracks may still arrive later through
        // tracksChanged, which runs the same check.
        m_loaded = true;
        checkSubtitleLanguage();
    });
    connect(m_player, &MpvPlayer::tracksChanged, this, &PlayerScreenState::checkSubtitleLanguage);
    connect(m_player, &MpvPlayer::positionChanged, this, &PlayerScreenState::onPosition);
    m_controlBar.setPlayer(m_player);
    emit playerChanged();
}

void PlayerScreenState::start() {
    // Guarded so that a repeated call cannot fill the item again or reopen the stream.
    if (m_started)
        return;
    m_started = true;
    // Plain values fill what the record did not give.
    const auto fill = [](QString &slot, const QString &given) {
        if (!given.isEmpty())
            slot = given;
    };
    fill(m_item.id, m_givenId);
    fill(m_item.title, m_givenTitle);
    fill(m_item.extension, m_givenExtension);
    fill(m_item.m3uUrl, m_givenM3uUrl);
    fill(m_item.categoryId, m_givenCategoryId);
    fill(m_item.seriesId, m_givenSeriesId);
    ensurePlayer();
    updateControlBar();
    // Cleared so the resume question can come for this item.
    m_resumeAsked = false;
    init();
    m_controlBar.appear();
}

QString PlayerScreenState::addressOf(const PlayItem &item) const {
    // In M3U mode the item's own URL is played. Otherwise the repository builds the address from
    // the kind, id and extension.
    if (AppConfig::instance().isM3u)
        return item.m3uUrl;
    return service<PlayerRepository>().getPlayUrl(
        m_kind == ContentsType::episod ? QStringLiteral("series") : QStringLiteral("movie"),
        item.id, item.extension);
}

void PlayerScreenState::init() {
    ensurePlayer();
    // A caller that already has the address hands it over.
    m_address = m_givenUrl.isEmpty() ? addressOf(m_item) : m_givenUrl;
    // Set before the load: a track remembered for the film comes with the load and wins.
    m_player->setSubtitleTrack(m_languages.subtitlesOff ? QStringLiteral("no")
                                                        : QStringLiteral("auto"));
    openCurrent();
}

void PlayerScreenState::openCurrent() {
    if (m_address.isEmpty())
        return;
    // Stream options apply only to addresses built from the item. A handed-over URL is opened with
    // only the remembered track options.
    QVariantMap options = m_givenUrl.isEmpty() ? m_item.streamOptions : QVariantMap();
    const tracklang::FilmChoices remembered =
        hasPlayerRepository() ? service<PlayerRepository>().trackChoices(filmKey())
                              : tracklang::FilmChoices();
    options.insert(tracklang::loadOptions(remembered));
    m_loaded = false;
    // The fallback check runs only when preferred subtitle languages exist and no subtitle was
    // remembered for this film.
    m_subtitleCheckArmed = !m_languages.subtitles.isEmpty() && remembered.subtitle.isEmpty();
    m_player->open(m_address, options);
}

QString PlayerScreenState::filmKey() const {
    // Episodes are keyed by series and id, so the same episode id in two series keeps separate
    // track choices.
    return m_kind == ContentsType::episod ? m_item.seriesId + u':' + m_item.id : m_item.id;
}

void PlayerScreenState::checkSubtitleLanguage() {
    // The engine shows a film's default subtitles when none is in the preferred language.
    if (!m_subtitleCheckArmed || !m_loaded || !m_player)
        return;
    const QList<MpvTrack> tracks = m_player->subtitleTracks();
    if (tracks.size() <= 2)
        return; // "auto" and "no" only: the file's own are not known yet
    // Disarmed before the scan, so the check decides once per opening even if the tracks change
    // later.
    m_subtitleCheckArmed = false;
    for (const MpvTrack &track : tracks)
        if (!track.language.isEmpty() && m_languages.subtitles.contains(track.language.toLower()))
            return;
    m_player->setSubtitleTrack(QStringLiteral("no"));
}

void PlayerScreenState::rememberTrack(bool subtitle, const QString &language, const QString &id) {
    if (hasPlayerRepository())
        service<PlayerRepository>().saveTrackChoice(filmKey(), subtitle, {language, id});
}

void PlayerScreenState::updateControlBar() {
    m_controlBar.setKind(m_kind);
    m_controlBar.setTitle(m_item.title);
    // The watched entry joins series and id with '-', not the ':' of filmKey.
    m_controlBar.setWatchedEntry(m_kind == ContentsType::episod ? m_item.seriesId + u'-' + m_item.id
                                                                : m_item.id);
}

void PlayerScreenState::onPosition(double seconds) {
    // Asks only once per item, only when there is saved progress, and only after more than one
    // whole second has played, so 1.9 s still waits.
    if (m_resumeAsked || !(m_progress > 0) || qint64(seconds) <= 1)
        return;
    m_resumeAsked = true;
    showResumeAlert();
}

void PlayerScreenState::showResumeAlert() {
    if (!m_player)
        return;
    // The point uses the player's duration at the time of asking. The callback holds a QPointer,
    // so a player deleted before the answer is not touched.
    const qint64 point = playback::resumePoint(m_player->duration(), m_progress);
    QPointer<MpvPlayer> player = m_player;
    DialogService::instance()->showYesNoAlertDialog(
        270,
        [player, point] {
            if (player)
                player->seek(double(point));
        },
        playerText("resume_plyaback_from_ast_position", "Resume playback from last position?") +
            u'\n' + playback::resumePointText(point),
        playerText("resume", "Resume"));
}

void PlayerScreenState::addToContinue() {
    if (!m_player)
        return;
    // A fraction outside 0.05 to 0.99 saves nothing, so an item barely started or nearly finished
    // keeps its stored progress.
    const auto fraction = playback::continueFraction(m_player->position(), m_player->duration());
    if (!fraction)
        return;
    emit continueProgress(m_kind, filmKey(), *fraction);
}

std::vector<EpisodPtr> PlayerScreenState::seasonEpisods() const {
    std::vector<EpisodPtr> season;
    // The season is compared as text with the current item's season. Null entries are skipped, so
    // later lookups may dereference each entry.
    for (const EpisodPtr &episod : m_episods)
        if (episod && text(episod->season()) == m_item.season)
            season.push_back(episod);
    return season;
}

void PlayerScreenState::onSkip(bool next, int episodIndex) {
    if (!m_recordingId.isEmpty())
        return; // a recording has no next one
    // The progress of the item being left is saved before m_item is replaced.
    addToContinue();
    PlayItem target;
    int position = -1;
    if (m_kind == ContentsType::episod) {
        const std::vector<EpisodPtr> season = seasonEpisods();
        const int count = int(season.size());
        if (episodIndex >= 0) {
            // A picked position outside the season does nothing.
            position = episodIndex < count ? episodIndex : -1;
        } else {
            const auto it = std::find_if(season.begin(), season.end(), [&](const EpisodPtr &e) {
                return text(e->id()) == m_item.id;
            });
            // If the current episode is not found, the offset equals count and neighbourIndex
            // returns -1, so nothing happens.
            position = playback::neighbourIndex(count, int(it - season.begin()), next);
        }
        if (position < 0)
            return;
        target = PlayItem::from(*season[size_t(position)]);
    } else {
        std::vector<ContentPtr> category;
        // Movies are taken from the current item's category, skipping null entries, in the stored
        // order.
        for (const ContentPtr &movie : m_movies)
            if (movie && text(movie->categoryId()) == m_item.categoryId)
                category.push_back(movie);
        const auto it = std::find_if(category.begin(), category.end(), [&](const ContentPtr &m) {
            return text(m->id()) == m_item.id;
        });
        position = playback::neighbourIndex(int(category.size()), int(it - category.begin()), next);
        if (position < 0)
            return;
        target = PlayItem::from(*category[size_t(position)]);
    }

    // Progress and the resume question are reset for the new item. A handed-over URL is dropped,
    // so the new address comes from the item.
    m_item = target;
    m_progress = target.progress;
    m_resumeAsked = false;
    m_givenUrl.clear();
    m_address = addressOf(m_item);
    updateControlBar();
    if (m_kind == ContentsType::episod) {
        // The season position goes out so that the episodes bloc selects the same episode.
        emit episodSelected(position);
        emit watchedContent(m_kind, m_item.seriesId + u'-' + m_item.id);
    } else {
        emit watchedContent(m_kind, m_item.id);
    }
    emit itemChanged();
    emit rebuilt();
    // The subtitle choice stays as the user left it.
    openCurrent();
}

void PlayerScreenState::goBack() {
    // Saved before closing, while the player still reports the position.
    addToContinue();
    emit closed();
    Navigator::instance()->pop();
}

void PlayerScreenState::setEpisodListOpen(bool open) {
    if (m_episodListOpen == open)
        return;
    m_episodListOpen = open;
    emit episodListOpenChanged();
}

void PlayerScreenState::showEpisods() {
    const std::vector<EpisodPtr> season = seasonEpisods();
    m_episodList.setEpisods(season);
    const auto it = std::find_if(season.begin(), season.end(),
                                 [&](const EpisodPtr &e) { return text(e->id()) == m_item.id; });
    // -1 when the current episode is not in its season, which leaves the strip without a highlight
    // after layout.
    m_episodList.setSelectedEpisodIndex(it == season.end() ? -1 : int(it - season.begin()));
    setEpisodListOpen(true);
}

void PlayerScreenState::onEpisodListResult(int position) {
    setEpisodListOpen(false);
    // -1 only closes the strip. A pick jumps straight to that position, and the next flag has no
    // effect when a position is given.
    if (position >= 0)
        onSkip(true, position);
}
