/*
 * Backs the detail page of a movie or a series. QML sets the kind and the record, then
 * componentComplete calls open. For a playlist that is not M3U, open loads the cast and details
 * from the content repository. For a series, it follows the episodes bloc for the seasons and
 * episodes of the selected season. Downloads of the movie or of the shown episodes are mirrored
 * from the recording book into short texts. Keys move through the cast row or the season and
 * episode rows. Playing, a cast member's movies and the like go through the navigation guard, and
 * canNavigate turns false while one is pending.
 */
#include "content_detail_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "content_grid_index.h"
#include "models/record_meta_types.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/recording/recording_book.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "web_page.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDetails, "quorvel.contents")

namespace {

QString uiText(const char *key, const char *fallback) {
    // The text for the key in the user's language, or the English fallback when the repository has
    // none.
    return service<UtilRepository>().getText(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QString fromUtf8(const std::string &text) {
    return QString::fromStdString(text);
}

// The book's names for what is downloaded.
QString movieItem(const QString &id) {
    // The same item name is used to start a download and to find it again, so the page finds a
    // running or finished download after it is reopened.
    return QStringLiteral("movie:") + id;
}
QString episodItem(const QString &id) {
    return QStringLiteral("episod:") + id;
}

// A download's state in a few words; "" when there is none to speak of.
QString downloadWords(const recordings::Recording *r) {
    using State = recordings::Recording::State;
    if (!r)
        return {};
    switch (r->state) {
    case State::recording:
        // Percent of the bytes received, kept within 0 to 100: 512 of 2048 bytes gives
        // "Downloading 25 %". An unknown total (0) gives the plain word.
        return r->total > 0 ? uiText("downloading_percent", "Downloading %1 %")
                                  .arg(std::clamp<qint64>(r->bytes * 100 / r->total, 0, 100))
                            : uiText("downloading", "Downloading");
    case State::done:
        return uiText("downloaded", "Downloaded");
    case State::failed:
        return uiText("download_failed", "Download failed");
    // A scheduled or missed entry is no download the page speaks of, so it shows nothing.
    case State::scheduled:
    case State::missed:
        break;
    }
    return {};
}

} // namespace

ContentDetailScreenState::ContentDetailScreenState(QObject *parent) : QObject(parent) {
    connect(Navigator::instance(), &Navigator::depthChanged, this,
            &ContentDetailScreenState::canNavigateChanged);
    // The texts are rebuilt when the book changes, on each progress report, and when the record or
    // the shown episodes change, since the item names depend on them.
    connect(RecordingBook::instance(), &RecordingBook::changed, this,
            &ContentDetailScreenState::readDownloads);
    connect(RecordingBook::instance(), &RecordingBook::progressed, this,
            &ContentDetailScreenState::readDownloads);
    connect(this, &ContentDetailScreenState::contentChanged, this,
            &ContentDetailScreenState::readDownloads);
    connect(this, &ContentDetailScreenState::episodsChanged, this,
            &ContentDetailScreenState::readDownloads);
}

void ContentDetailScreenState::readDownloads() {
    const RecordingBook *book = RecordingBook::instance();
    const QString movie =
        isMovie() && m_content
            ? downloadWords(book->findDownload(movieItem(catalogue::text(m_content->id()))))
            : QString();
    QVariantMap episods;
    // Only episodes of the shown season that have something to say go in the map, keyed by episode
    // id; the others show nothing.
    for (const EpisodPtr &episod : m_shownEpisods) {
        const QString id = catalogue::text(episod->id());
        if (const QString words = downloadWords(book->findDownload(episodItem(id)));
            !words.isEmpty())
            episods.insert(id, words);
    }
    // Progress comes every second: the page repaints only when a text changed.
    if (movie == m_downloadText && episods == m_episodDownloads)
        return;
    m_downloadText = movie;
    m_episodDownloads = episods;
    emit downloadsChanged();
}

void ContentDetailScreenState::download() {
    // Movies only; a series downloads per episode through downloadEpisod.
    if (!isMovie() || !m_content)
        return;
    startDownload(
        movieItem(catalogue::text(m_content->id())), QString(), title(), QStringLiteral("movie"),
        catalogue::text(m_content->id()), catalogue::text(m_content->extension()),
        catalogue::text(m_content->m3uUrl()),
        {catalogue::text(m_content->userAgent()), catalogue::text(m_content->referrer())});
}

void ContentDetailScreenState::downloadEpisod(int index) {
    if (isMovie() || index < 0 || index >= int(m_shownEpisods.size()))
        return;
    const EpisodModel &episod = *m_shownEpisods[size_t(index)];
    const QString id = catalogue::text(episod.id());
    // The series title goes in as series and the episode title as title, so the name reads like
    // "Dark - Secrets".
    startDownload(episodItem(id), title(), catalogue::text(episod.title()),
                  QStringLiteral("series"), id, catalogue::text(episod.extension()),
                  catalogue::text(episod.m3uUrl()),
                  {catalogue::text(episod.userAgent()), catalogue::text(episod.referrer())});
}

void ContentDetailScreenState::startDownload(const QString &item, const QString &series,
                                             const QString &title, const QString &kind,
                                             const QString &id, const QString &extension,
                                             const QString &m3uUrl,
                                             const recordings::Headers &headers) {
    RecordingBook *book = RecordingBook::instance();
    // A movie has no series, so its name is its title alone.
    const QString name = series.isEmpty() ? title : series + QStringLiteral(" - ") + title;
    // A running download is not started again: the user is asked whether to stop it. A finished
    // one whose file still exists only gets a toast. A failed one, or a finished one whose file is
    // gone, is downloaded again.
    if (const recordings::Recording *r = book->findDownload(item)) {
        if (r->state == recordings::Recording::State::recording) {
            const QString running = r->id;
            DialogService::instance()->showYesNoAlertDialog(
                220, [running] { RecordingBook::instance()->stop(running); },
                uiText("stop_download_question",
                       "Stop downloading %1? What came so far is deleted.")
                    .arg(name),
                uiText("stop_download", "Stop download"));
            return;
        }
        if (r->state == recordings::Recording::State::done && QFileInfo::exists(r->path)) {
            service<UtilRepository>().showToast(
                uiText("download_in_recordings", "%1 is in Recordings").arg(name), 50);
            return;
        }
    }
    QString url = m3uUrl;
    // Playlists that are not M3U ask the player repository for the play address, when one is
    // registered; an M3U entry keeps its own address. Without an address nothing starts.
    if (!AppConfig::instance().isM3u &&
        ServiceRegistry::instance().isRegistered<PlayerRepository>())
        url = service<PlayerRepository>().getPlayUrl(kind, id, extension);
    if (url.isEmpty())
        return;
    // An M3U entry's address carries its own file type.
    QString type = extension;
    if (AppConfig::instance().isM3u)
        type = QFileInfo(QUrl(url).path()).suffix();
    book->download(item, series, title, url, type, headers);
    service<UtilRepository>().showToast(uiText("recording_download", "Downloading %1").arg(name),
                                        50);
}

void ContentDetailScreenState::componentComplete() {
    open(AppRoot::instance()->blocs());
}

void ContentDetailScreenState::setContentsTypeValue(int kind) {
    // Any value other than movie counts as series, episode included, and the signal goes out only
    // on a real change.
    const ContentsType next =
        ContentsType(kind) == ContentsType::movie ? ContentsType::movie : ContentsType::series;
    if (next == m_kind)
        return;
    m_kind = next;
    emit contentChanged();
}

QVariant ContentDetailScreenState::content() const {
    return QVariant::fromValue(m_content);
}

void ContentDetailScreenState::setContent(const QVariant &content) {
    // A variant that holds no ContentPtr gives an empty pointer, which clears the record.
    setRecord(content.value<ContentPtr>());
}

void ContentDetailScreenState::setRecord(ContentPtr record) {
    if (record == m_content)
        return;
    // Liked and the trailer are taken from the new record; the details loaded later may replace
    // the trailer.
    m_content = std::move(record);
    m_liked = m_content && m_content->liked;
    m_trailer = m_content ? catalogue::text(m_content->trailer()) : QString();
    emit contentChanged();
    emit likedChanged();
    emit detailsChanged();
}

void ContentDetailScreenState::open(AppBlocs blocs) {
    // Nothing opens without a record, so QML must set content before the component completes;
    // later calls do nothing.
    if (m_opened || !m_content)
        return;
    m_opened = true;
    m_contentBloc = blocs.content;
    m_episodsBloc = blocs.episods;
    // For a movie or an M3U record, whatever the episodes bloc holds is taken as this record's.
    // Otherwise readEpisods shows nothing until loadDetails has asked for this series' episodes.
    m_ownEpisodsAsked = isMovie() || AppConfig::instance().isM3u;
    if (EpisodsBloc *episods = m_episodsBloc) {
        connect(episods, &BlocBase::stateChanged, this, &ContentDetailScreenState::readEpisods);
        readEpisods();
    }
    // loading turns true and the details come in the background; the M3U steps below are not
    // needed then, as loadDetails fills the episodes bloc.
    if (!AppConfig::instance().isM3u) {
        m_loading = true;
        emit detailsChanged();
        loadDetails();
        return;
    }
    // An M3U series brings its own episodes; whoever opened the page may not have put them in
    // the episodes state (the search screen does not), so they go there now.
    EpisodsBloc *episods = m_episodsBloc;
    if (!isMovie() && episods) {
        const auto &held = *episods->state().episods;
        // The episodes are loaded when the record carries none, or when they differ from those the
        // bloc holds.
        if (!m_content->episods || m_content->episods->empty() || held != *m_content->episods)
            episods->loadEpisods(m_content, {});
    }
}

QCoro::Task<> ContentDetailScreenState::loadDetails() {
    const QPointer<ContentDetailScreenState> self(this);
    // The record and kind are copied before any wait, so a reply is always paired with the record
    // it was asked for.
    const ContentPtr content = m_content;
    const ContentsType kind = m_kind;
    ContentRepository &repository = service<ContentRepository>();
    const QString tmdb = catalogue::text(content->tmdb());
    // The cast is fetched only for a movie with a movie database id, and before the details.
    if (kind == ContentsType::movie && !tmdb.isEmpty()) {
        QCoro::Task<std::vector<CastPtr>> castsTask = repository.getCasts(tmdb);
        std::vector<CastPtr> casts = co_await castsTask;
        // After each wait, a destroyed page or one that is leaving stops here. goBack has then
        // cleared the episodes bloc, and going on would fill it again.
        if (!self || self->m_leaving)
            co_return;
        m_casts = std::move(casts);
        emit detailsChanged();
    }
    QCoro::Task<ContentRepository::Details> detailsTask =
        repository.getDetails(kind, catalogue::text(content->id()));
    const ContentRepository::Details details = co_await detailsTask;
    if (!self || self->m_leaving)
        co_return;
    // A series' episodes are loaded from the same details reply; from then on readEpisods shows
    // them.
    if (kind != ContentsType::movie && m_episodsBloc) {
        m_ownEpisodsAsked = true;
        m_episodsBloc->loadEpisods(content, details.json);
    }
    const catalogue::ContentDetails &info = details.info;
    // The fields are replaced only when the reply carried details; loading ends in any case.
    if (info.hasInfo) {
        m_description = fromUtf8(info.description);
        m_trailer = fromUtf8(info.youtubeTrailer); // the details' trailer replaces the list's
        m_cover = fromUtf8(info.cover);
        m_releaseDate = fromUtf8(info.releaseDate);
    }
    m_loading = false;
    emit detailsChanged();
    qCInfo(lcDetails).nospace() << "details: " << m_casts.size() << " cast, " << m_seasons.size()
                                << " seasons";
    // No reply, or one that is no object: the page keeps the record's own data.
    if (!info.valid)
        service<UtilRepository>().showToast(QStringLiteral("Failed to load the details"));
}

void ContentDetailScreenState::readEpisods() {
    EpisodsBloc *episods = m_episodsBloc;
    if (!episods || isMovie())
        return;
    // Any episodes the bloc holds here may belong to another series.
    if (!m_ownEpisodsAsked) {
        // Another series' seasons may still be there: nothing until this one's arrive.
        m_seasons.clear();
        m_shownEpisods.clear();
        emit episodsChanged();
        return;
    }
    const EpisodsState &state = episods->state();
    // The selected indices come from the bloc's state, so the season and episode selection is set
    // through the bloc and read back here.
    m_seasons = *state.seasons;
    m_selectedSeason = state.selectedSeasonIndex;
    m_selectedEpisod = state.selectedEpisodIndex;
    m_shownEpisods.clear();
    // Only episodes whose season text equals the selected season's number are shown: season index
    // 1 numbered "2" shows the episodes of season "2". A selection out of range shows no episodes.
    if (m_selectedSeason >= 0 && m_selectedSeason < int(m_seasons.size())) {
        const std::string_view number = m_seasons[size_t(m_selectedSeason)]->seasonNumber();
        for (const EpisodPtr &episod : *state.episods)
            if (episod && episod->season() == number)
                m_shownEpisods.push_back(episod);
    }
    qCInfo(lcDetails).nospace() << "episodes: season " << m_selectedSeason << ", episode "
                                << m_selectedEpisod << " of " << m_shownEpisods.size();
    emit episodsChanged();
}

QString ContentDetailScreenState::title() const {
    return m_content ? catalogue::text(m_content->title()) : QString();
}

QString ContentDetailScreenState::icon() const {
    return m_content ? catalogue::text(m_content->icon()) : QString();
}

double ContentDetailScreenState::rating() const {
    return m_content ? ContentGridIndex::decimalNumber(m_content->rating()) : 0;
}

QString ContentDetailScreenState::ratingText() const {
    return QString::number(rating(), 'f', 1);
}

QString ContentDetailScreenState::dateAdded() const {
    // "0" is what providers send when they do not know: no 1970 date for it.
    const QString added = m_content ? catalogue::text(m_content->added()).trimmed() : QString();
    const QString date =
        ContentGridIndex::wholeNumber(added.toStdString()) == 0
            ? QString()
            : service<UtilRepository>().getDateFromStamp(added, QStringLiteral("dd/MM/yyyy"));
    return QStringLiteral("Date Added ") + (date.isEmpty() ? QStringLiteral("-") : date);
}

QVariantList ContentDetailScreenState::casts() const {
    QVariantList rows;
    for (const CastPtr &cast : m_casts)
        rows << QVariantMap{{"id", catalogue::text(cast->id())},
                            {"name", catalogue::text(cast->name())},
                            {"image", catalogue::text(cast->image())}};
    return rows;
}

QVariantList ContentDetailScreenState::seasons() const {
    const QString word = uiText("season", "Season");
    QVariantList rows;
    for (const SeasonPtr &season : m_seasons)
        rows << QVariantMap{{"title", word + u' ' + catalogue::text(season->seasonNumber())}};
    return rows;
}

QVariantList ContentDetailScreenState::episods() const {
    QVariantList rows;
    for (const EpisodPtr &episod : m_shownEpisods)
        rows << QVariantMap{{"id", catalogue::text(episod->id())},
                            {"title", catalogue::text(episod->title())},
                            {"icon", catalogue::text(episod->icon())},
                            {"overview", catalogue::text(episod->overview())},
                            {"progress", episod->progress}};
    return rows;
}

void ContentDetailScreenState::requestFocus(int part, int index) {
    // Unlike a selection change, the request is not dropped when another one follows within the 50
    // ms.
    QTimer::singleShot(50, this, [this, part, index] {
        // A dialog or a page opened meanwhile keeps the keys.
        if (canNavigate() && DialogService::instance()->openCount() == 0)
            emit focusRequested(part, index);
    });
}

void ContentDetailScreenState::selectSeason(int index) {
    if (index < 0 || index >= int(m_seasons.size()))
        return;
    // The season is selected through the bloc; m_selectedSeason follows through readEpisods, not
    // here.
    if (m_episodsBloc)
        m_episodsBloc->selectEpisod(true, index);
    m_seasonFocused = true;
    emit selectionChanged();
    // A new season scrolls the episode list back to its start.
    emit scrollRequested(EpisodList, 0, 300);
    requestFocus(SeasonRow, index);
}

void ContentDetailScreenState::selectEpisod(int index) {
    if (index < 0 || index >= int(m_shownEpisods.size()))
        return;
    if (m_episodsBloc)
        m_episodsBloc->selectEpisod(false, index);
    m_seasonFocused = false;
    emit selectionChanged();
    requestFocus(EpisodList, index);
}

void ContentDetailScreenState::selectCast(int index, bool scroll) {
    if (index < 0 || index >= int(m_casts.size()))
        return;
    m_selectedCast = index;
    m_castFocused = true;
    emit selectionChanged();
    // Only Down and Tab ask for a scroll; Left and Right move focus within the row.
    if (scroll)
        emit scrollRequested(CastRow, index, 200);
    requestFocus(CastRow, index);
}

void ContentDetailScreenState::leaveCastRow() {
    m_castFocused = false;
    // -1 means the next Down or Tab starts at the first cast member again.
    m_selectedCast = -1;
    emit selectionChanged();
}

bool ContentDetailScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    if (!canNavigate())
        return false;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        goBack();
        return true;
    }
    // The record key keeps a copy: the movie, or the episode in focus.
    if (key == Qt::Key_R || key == Qt::Key_MediaRecord) {
        // For a series the record key works only while an episode, not the season row, has focus.
        if (isMovie())
            download();
        else if (!m_seasonFocused && m_selectedEpisod >= 0)
            downloadEpisod(m_selectedEpisod);
        return true;
    }
    if (isMovie()) {
        const int at = m_selectedCast;
        switch (key) {
        case Qt::Key_Down:
            // With nothing selected (-1), Down, Left, Right and Tab all go to the first cast
            // member; indices past the row are ignored by selectCast.
            selectCast(std::max(at, 0), true);
            return true;
        case Qt::Key_Up:
            if (m_castFocused)
                leaveCastRow();
            return true;
        case Qt::Key_Left:
            selectCast(at < 0 ? 0 : at - 1);
            return true;
        case Qt::Key_Right:
            selectCast(at < 0 ? 0 : at + 1);
            return true;
        case Qt::Key_Tab:
            if (m_castFocused)
                leaveCastRow();
            else
                selectCast(std::max(at, 0), true);
            return true;
        default:
            // Enter outside the cast row plays the movie; in the row it opens that person's
            // movies. Any other key is not used.
            if (enter) {
                if (!m_castFocused)
                    goToNext();
                else if (at >= 0)
                    onClickCast(at);
            }
            return enter;
        }
    }
    const int episod = m_selectedEpisod;
    const int season = m_selectedSeason;
    switch (key) {
    case Qt::Key_Down:
        // Down from -1 selects the first episode. Moving past either end of a row is ignored by
        // the select methods.
        selectEpisod(episod + 1);
        return true;
    case Qt::Key_Up:
        selectEpisod(episod < 0 ? 0 : episod - 1);
        return true;
    case Qt::Key_Left:
        selectSeason(season < 0 ? 0 : season - 1);
        return true;
    case Qt::Key_Right:
        selectSeason(season < 0 ? 0 : season + 1);
        return true;
    case Qt::Key_Tab:
        if (m_seasonFocused)
            selectEpisod(std::max(episod, 0));
        else
            selectSeason(std::max(season, 0));
        return true;
    default:
        if (enter && episod >= 0)
            onClickEpisod(episod);
        return enter;
    }
}

void ContentDetailScreenState::goToNext() {
    // The player opens only once: while the guard holds a pending page, canNavigate is false.
    if (!isMovie() || !m_content || !canNavigate())
        return;
    m_guard.open(QStringLiteral("PlayerScreen"),
                 {{QStringLiteral("kind"), int(ContentsType::movie)},
                  {QStringLiteral("record"), QVariant::fromValue(m_content)}});
    emit canNavigateChanged();
}

void ContentDetailScreenState::onClickEpisod(int index) {
    if (index < 0 || index >= int(m_shownEpisods.size()) || !canNavigate())
        return;
    // The bloc learns the episode before the player opens, so the bloc's selection matches the
    // episode that plays.
    if (m_episodsBloc)
        m_episodsBloc->selectEpisod(false, index);
    m_guard.open(QStringLiteral("PlayerScreen"),
                 {{QStringLiteral("kind"), int(ContentsType::episod)},
                  {QStringLiteral("record"), QVariant::fromValue(m_shownEpisods[size_t(index)])}});
    emit canNavigateChanged();
}

void ContentDetailScreenState::onClickCast(int index) {
    // Opens the person's movies by the cast id through the guard; QML sets personId before
    // componentComplete.
    if (index < 0 || index >= int(m_casts.size()) || !canNavigate())
        return;
    m_guard.open(QStringLiteral("CastMoviesScreen"),
                 {{QStringLiteral("personId"), catalogue::text(m_casts[size_t(index)]->id())}});
    emit canNavigateChanged();
}

void ContentDetailScreenState::openCast(int index) {
    if (index < 0 || index >= int(m_casts.size()))
        return;
    // Unlike onClickCast, this pushes straight onto the navigator, without the guard and whether
    // or not canNavigate holds.
    Navigator::instance()->push(
        QStringLiteral("CastMoviesScreen"),
        {{QStringLiteral("personId"), catalogue::text(m_casts[size_t(index)]->id())}});
}

void ContentDetailScreenState::onLike() {
    if (!m_content)
        return;
    // The heart changes at once; the content bloc is told the new value, and the toast says which
    // way it went.
    m_liked = !m_liked;
    emit likedChanged();
    if (m_contentBloc)
        m_contentBloc->liked(m_kind, catalogue::text(m_content->id()), m_liked);
    service<UtilRepository>().showToast(m_liked ? QStringLiteral("Added to favorite")
                                                : QStringLiteral("Removed from favorite"),
                                        50);
}

void ContentDetailScreenState::openTrailer() {
    if (!m_trailer.isEmpty())
        webpage::open(webpage::youtubeWatch(m_trailer));
}

void ContentDetailScreenState::goBack() {
    // Set first, so a details reply still on its way stops before it touches the page or the bloc.
    // A series also empties the episodes bloc, so the next series page starts without these
    // seasons.
    m_leaving = true;
    if (!isMovie() && m_episodsBloc)
        m_episodsBloc->clear();
    Navigator::instance()->pop();
}
