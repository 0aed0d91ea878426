/*
 * Backs the cast member's movie page. Once QML has set personId, open asks the content repository
 * for that person's movies, fills the card list and selects the first card. Key selection also
 * asks QML to move focus to the card after a short delay. A click only changes the movie shown.
 * Find Movie hands the title to the content bloc's search and then opens the search screen through
 * the navigation guard. While that is pending, canNavigate is false and keys are not taken.
 */
#include "cast_movies_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "content_grid_index.h"
#include "repositories/content/content_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "web_page.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCastMovies, "quorvel.contents.cast")

CastMoviesScreenState::CastMoviesScreenState(QObject *parent) : QObject(parent) {
    // QML reads canNavigate again whenever the navigator's depth changes, as a page is pushed over
    // this one or popped back to it.
    connect(Navigator::instance(), &Navigator::depthChanged, this,
            &CastMoviesScreenState::canNavigateChanged);
}

// QML calls this after all properties are set, so personId is already in place when the movies are
// asked for.
void CastMoviesScreenState::componentComplete() {
    open(AppRoot::instance()->blocs());
}

void CastMoviesScreenState::setPersonId(const QString &id) {
    if (id == m_personId)
        return;
    m_personId = id;
    emit personIdChanged();
}

void CastMoviesScreenState::open(AppBlocs blocs) {
    // Only the first call counts, so a test's own open followed by componentComplete does not load
    // twice.
    if (m_opened)
        return;
    m_opened = true;
    m_contentBloc = blocs.content;
    loadMovies();
}

QCoro::Task<> CastMoviesScreenState::loadMovies() {
    // The guarded pointer notices if the page is destroyed during the wait; then the result is
    // dropped and no member is touched. isLoading stays true until a reply arrives.
    const QPointer<CastMoviesScreenState> self(this);
    QCoro::Task<std::vector<CastMoviePtr>> task =
        service<ContentRepository>().getMoviesOfCast(m_personId);
    std::vector<CastMoviePtr> movies = co_await task;
    if (!self)
        co_return;
    m_movies = std::move(movies);
    m_loading = false;
    emit moviesChanged();
    qCInfo(lcCastMovies).nospace() << "cast movies: " << m_movies.size();
    // The first card is selected and focused as soon as the list shows; an empty list leaves the
    // selection at -1.
    if (!m_movies.empty())
        selectMovie(0);
}

QVariantList CastMoviesScreenState::movies() const {
    QVariantList rows;
    for (const CastMoviePtr &movie : m_movies)
        rows << QVariantMap{{"title", catalogue::text(movie->title())},
                            {"image", catalogue::text(movie->image())}};
    return rows;
}

CastMoviePtr CastMoviesScreenState::selected() const {
    // Both -1 (nothing selected yet) and any index outside the list give no movie.
    return m_selected >= 0 && m_selected < int(m_movies.size()) ? m_movies[size_t(m_selected)]
                                                                : nullptr;
}

QVariantMap CastMoviesScreenState::selectedMovie() const {
    const CastMoviePtr movie = selected();
    if (!movie)
        return {};
    return {{"title", catalogue::text(movie->title())},
            {"image", catalogue::text(movie->image())},
            {"overview", catalogue::text(movie->overview())},
            {"releaseDate", catalogue::text(movie->releaseDate())},
            {"key", catalogue::text(movie->key())}};
}

double CastMoviesScreenState::stars() const {
    const CastMoviePtr movie = selected();
    // Half the database's vote: a vote read as 7.6 gives 3.8 stars, which starsText shows as
    // "3.8"; no selection gives 0.
    return movie ? ContentGridIndex::decimalNumber(movie->voteAverage()) / 2 : 0;
}

void CastMoviesScreenState::selectMovie(int index) {
    // Out-of-range indices are ignored, so Right on the last card and Left on the first leave the
    // selection where it is.
    if (index < 0 || index >= int(m_movies.size()))
        return;
    m_selected = index;
    emit selectionChanged();
    // The focus request waits 50 ms and is dropped if another card was selected meanwhile, so
    // after quick presses only the last one moves the focus.
    QTimer::singleShot(50, this, [this, index] {
        // A dialog or a page opened meanwhile keeps the keys.
        if (m_selected == index && canNavigate() && DialogService::instance()->openCount() == 0)
            emit focusRequested(index);
    });
}

void CastMoviesScreenState::clickMovie(int index) {
    if (index < 0 || index >= int(m_movies.size()))
        return;
    m_selected = index;
    emit selectionChanged();
}

bool CastMoviesScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    if (!canNavigate())
        return false;
    // With nothing selected (-1), Left, Right, Up, Down and Tab all go to the first card.
    const int at = m_selected;
    switch (key) {
    case Qt::Key_Escape:
        goBack();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        selectMovie(std::max(at, 0));
        return true;
    case Qt::Key_Left:
        selectMovie(at < 0 ? 0 : at - 1);
        return true;
    case Qt::Key_Right:
        selectMovie(at < 0 ? 0 : at + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        findMovie();
        return true;
    default:
        return false;
    }
}

void CastMoviesScreenState::findMovie() {
    const CastMoviePtr movie = selected();
    // Nothing happens without a selection or while a navigation is pending, so a second Enter
    // within the 50 ms cannot start a second search.
    if (!movie || !canNavigate())
        return;
    m_finding = true;
    emit canNavigateChanged();
    if (m_contentBloc)
        m_contentBloc->searchTitle(false, catalogue::text(movie->title()));
    // The search text arrives in the content state first; the search screen shows it.
    QTimer::singleShot(50, this, [this] {
        m_finding = false;
        m_guard.open(QStringLiteral("SearchScreen"));
        emit canNavigateChanged();
    });
}

void CastMoviesScreenState::openTrailer() {
    const CastMoviePtr movie = selected();
    // The movie's key is what the trailer address is built from; a movie without a key opens
    // nothing.
    if (movie && !movie->key().empty())
        webpage::open(webpage::youtubeWatch(catalogue::text(movie->key())));
}

void CastMoviesScreenState::goBack() {
    Navigator::instance()->pop();
}
