/*
 * Keeps the home screen's state: a row of liked channels, a menu of six tiles, a row of the newest
 * movies, a top bar, a featured movie, and a failure line that replaces the rows when a load
 * leaves nothing. setCatalogue stores the lists, hands copies to the EntryOpener and calls
 * rebuild, which drops hidden entries, picks both rows and the featured movie, and emits
 * rowsChanged. The selection is a row plus an index. select moves it and, 50 ms later, asks the
 * view for focus if nothing else has taken the keys meanwhile. handleKeyboard maps remote and
 * keyboard keys to moves and to screens opened through the screen guard. Escape or the window's
 * close button open at most one exit dialog, whose Yes calls m_quit.
 */
#include "home_screen_state.h"

#include "blocs/user/user_bloc.h"
#include "repositories/content/content_repository.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"
#include "views/app/app_exit.h"
#include "views/app/app_info.h"
#include "views/app/dialog_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

// Logging category for the home screen; load failures are written here at info level.
Q_LOGGING_CATEGORY(lcHome, "quorvel.home")

namespace {

// One menu tile: its text key with a fallback, its icon, the screen it opens, and the content
// kind, which only the content screen receives.
struct MenuEntry {
    const char *key;
    const char *fallback;
    const char *icon;
    const char *screen;
    ContentsType kind;
};

// The menu in display order, and the menu row's index is the index into this table: index 1 opens
// ContentScreen for movies, index 4 opens SearchScreen.
constexpr MenuEntry kMenu[HomeScreenState::kMenuCount] = {
    {"live_tv", "Live TV", "tv_icon.png", "ChannelsScreen", ContentsType::channel},
    {"movies", "Movies", "vod_icon.png", "ContentScreen", ContentsType::movie},
    {"series", "Series", "series_icon.png", "ContentScreen", ContentsType::series},
    {"catch_up", "Catch Up", "icon_external_player.png", "FullCatchUpScreen",
     ContentsType::channel},
    {"search", "Search", "search.png", "SearchScreen", ContentsType::none},
    {"change_playlist", "Change Playlist", "change_m3u_icon.png", "PlaylistScreen",
     ContentsType::none},
};

// Asks the text repository for an interface text, passing the key as Latin-1 and the fallback as
// UTF-8.
QString uiText(const char *key, const char *fallback) {
    return service<UtilRepository>().getText(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The movie's added value read as an integer after trimming. Anything that does not parse, an
// empty field included, counts as 0 and so sorts after every positive time stamp.
qint64 addedTime(const ContentModel &movie) {
    bool ok = false;
    const qint64 value = catalogue::text(movie.added()).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

// m_quit defaults to quitting the application. Both Enter while the exit dialog is open and the
// dialog's Yes call it.
HomeScreenState::HomeScreenState(QObject *parent)
    : QObject(parent), m_quit([] { AppExit::instance()->quit(); }) {
    // The opener is a member of this object, so the JavaScript engine must never take ownership of
    // it and delete it once QML holds a reference.
    QJSEngine::setObjectOwnership(&m_opener, QJSEngine::CppOwnership);
    // The opener opens its screens through this screen's own guard, the same one the menu uses.
    m_opener.setScreenGuard(&m_guard);
    // Channel choices made inside the opener are passed on as this screen's own signal, which the
    // binding forwards to the content container.
    connect(&m_opener, &EntryOpener::channelChosen, this, &HomeScreenState::channelChosen);
    // The menu's titles follow the interface language.
    connect(AppInfo::instance(), &AppInfo::languageChanged, this, &HomeScreenState::rowsChanged);
    // While this screen exists the window's close button asks, as Escape does.
    AppExit::instance()->takeOverClose(this, [this] { openExitDialog(); });
    // Closing the exit dialog any other way than "Yes" counts as "No".
    connect(DialogService::instance(), &DialogService::dialogDismissed, this, [this](int id) {
        // Only the dismissal of this screen's exit dialog resets it; other dialogs' dismissals
        // pass by.
        if (id == m_exitDialogId)
            closeExitDialog();
    });
}

// May be null, in which case openAccount shows the expiry as Unlimited.
void HomeScreenState::setUserBloc(UserBloc *bloc) {
    m_user = bloc;
}

// Takes the lists by value and moves them in. The opener gets the category lists outright and
// copies of the movie and channel lists. Every call rebuilds both rows.
void HomeScreenState::setCatalogue(std::vector<ContentPtr> movies, std::vector<ChannelPtr> channels,
                                   std::vector<CategoryPtr> movieCategories,
                                   std::vector<CategoryPtr> channelCategories, bool loading) {
    m_allMovies = std::move(movies);
    m_allChannels = std::move(channels);
    m_loading = loading;
    EntryOpener::Catalogue catalogue;
    catalogue.movieCategories = std::move(movieCategories);
    catalogue.channelCategories = std::move(channelCategories);
    // A copy, because rebuild still reads m_allMovies and m_allChannels afterwards.
    catalogue.movies = m_allMovies;
    catalogue.channels = m_allChannels;
    m_opener.setCatalogue(std::move(catalogue));
    rebuild();
}

void HomeScreenState::setLoadFailure(std::optional<LoadReport> failure) {
    // Setting the same failure twice, or none twice, changes nothing and emits nothing.
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    if (m_failure)
        qCInfo(lcHome) << "home: load failed:" << failureText(*m_failure);
    // The rows give way to the failure line and come back with the catalogue.
    const bool rowGone = m_failure ? m_row == ChannelsRow || m_row == MenuRow || m_row == MoviesRow
                                   : m_row == FailureRow;
    if (rowGone) {
        m_row = NoRow;
        m_index = -1;
        emit selectionChanged();
    }
    // Emitted even when the selection stays, since the view switches between the rows and the
    // failure line.
    emit rowsChanged();
}

// Picks the message for a failure kind. Refused and errorStatus put the provider's status number
// into %1. Empty and none both fall through to the no-content message, so a report without a
// failure still yields text.
QString HomeScreenState::failureText(const LoadReport &report) {
    using F = LoadReport::Failure;
    const QString status = QString::number(report.status);
    switch (report.failure) {
    case F::refused:
        return uiText("load_failed_refused", "The provider refused the user name or password (%1)")
            .arg(status);
    case F::unreachable:
        return uiText("load_failed_unreachable", "The playlist address could not be reached");
    case F::timedOut:
        return uiText("load_failed_timeout", "The playlist address did not answer in time");
    case F::errorStatus:
        return uiText("load_failed_status", "The playlist address answered with an error (%1)")
            .arg(status);
    case F::notAPlaylist:
        return uiText("load_failed_not_playlist", "The address did not return a playlist");
    case F::tooLarge:
        return uiText("load_failed_too_large",
                      "The playlist is larger than the program can download");
    case F::empty:
    case F::none:
        break;
    }
    return uiText("load_failed_empty", "The playlist holds no channels, movies or series");
}

// Shows the cached-copy notice at most once per load. The static keeps the last load number told
// and is shared by every home screen, so repeated feeds of the same load stay quiet.
void HomeScreenState::tellCachedCopy(const LoadReport &report) {
    static quint64 told = 0;
    if (!report.cacheUsed || report.load == told)
        return;
    told = report.load;
    // The cache date is parsed with the repository's own save format. If it does not parse, the
    // message without a date is used.
    const QDateTime date = QDateTime::fromString(
        report.cacheDate, QString::fromLatin1(ContentRepository::kUpdateDateFormat));
    const QString text = date.isValid()
                             ? uiText("catalogue_from_cache",
                                      "The catalogue could not be refreshed; it is the copy of %1")
                                   .arg(date.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                             : uiText("catalogue_from_saved_copy",
                                      "The catalogue could not be refreshed; it is the saved copy");
    service<UtilRepository>().showToast(text, -1, 4, 420);
}

// Recomputes both rows, the featured movie and the rows handed to the view from m_allMovies and
// m_allChannels.
void HomeScreenState::rebuild() {
    // Before a playlist's box is open (the screen made on its own) nothing is hidden and there
    // is nothing to resume.
    const StorageRepository &storage = service<StorageRepository>();
    // Locked categories are only read once the storage's data box is open; before that, the hidden
    // set is empty.
    const catalogue::HiddenCategories hidden(
        storage.dataBox() ? storage.getLockedCategories(ContentsType::movie) : QStringList());
    m_movies.clear();
    // An M3U list has no reliable time stamps: its own order stands.
    if (AppConfig::instance().isM3u) {
        for (const ContentPtr &movie : m_allMovies)
            if (movie && !hidden.hides(movie.get()) && m_movies.size() < size_t(kNewestMovies))
                m_movies.push_back(movie);
    } else {
        // The newest first, equal times in catalogue order. Each time stamp is read once and
        // only the row's few are sorted: a large catalogue has 100,000 movies.
        std::vector<std::pair<qint64, std::size_t>> newest;
        newest.reserve(m_allMovies.size());
        for (std::size_t i = 0; i < m_allMovies.size(); ++i)
            if (m_allMovies[i] && !hidden.hides(m_allMovies[i].get()))
                newest.emplace_back(-addedTime(*m_allMovies[i]), i);
        // kept marks the end of the sorted prefix, at most kNewestMovies and fewer when fewer
        // movies are visible. partial_sort orders only that prefix and leaves the rest unsorted.
        const auto kept = newest.begin() + std::min<std::ptrdiff_t>(kNewestMovies, newest.size());
        std::partial_sort(newest.begin(), kept, newest.end());
        for (auto it = newest.begin(); it != kept; ++it)
            m_movies.push_back(m_allMovies[it->second]);
    }

    m_channels.clear();
    // The channel row holds every liked channel outside the hidden categories, in catalogue order
    // and without a limit.
    for (const ChannelPtr &channel : m_allChannels)
        if (channel && channel->liked && !hidden.hides(channel.get()))
            m_channels.push_back(channel);

    // The featured movie defaults to the row's first, the newest one (or the first listed one for
    // M3U).
    m_featured = m_movies.empty() ? nullptr : m_movies.front();
    // The continue-watching list is read only while the data box is open.
    const QStringList resume =
        storage.dataBox()
            ? idlist::split(storage.getStringData(QStringLiteral("continue-watch-movies")))
            : QStringList();
    // Its first entry replaces the default featured movie only when that movie is also in the
    // movie row.
    if (!resume.isEmpty()) {
        // history::entryKey gives the id from the stored entry, and its UTF-8 bytes are compared
        // with each movie's id view.
        const QByteArray id = history::entryKey(resume.front()).toUtf8();
        const auto it = std::find_if(m_movies.begin(), m_movies.end(), [&](const ContentPtr &m) {
            return m->id() == std::string_view(id.constData(), size_t(id.size()));
        });
        if (it != m_movies.end())
            m_featured = *it;
    }

    // The view rows mirror m_movies one to one, so an index reported by the view is an index into
    // m_movies.
    m_movieRows.clear();
    for (const ContentPtr &movie : m_movies)
        m_movieRows << QVariantMap{{"id", catalogue::text(movie->id())},
                                   {"title", catalogue::text(movie->title())},
                                   {"icon", catalogue::text(movie->icon())},
                                   {"rating", catalogue::ratingBadge(*movie)},
                                   {"progress", movie->progress},
                                   {"liked", movie->liked},
                                   {"watched", movie->watched}};
    m_channelRows.clear();
    for (const ChannelPtr &channel : m_channels)
        m_channelRows << QVariantMap{{"id", catalogue::text(channel->id())},
                                     {"title", catalogue::text(channel->title())},
                                     {"icon", catalogue::text(channel->icon())}};
    // A selection past the end of a row that shrank is dropped.
    if (m_row != NoRow && m_row != TopBarRow && m_index >= rowCount(m_row)) {
        m_row = NoRow;
        m_index = -1;
        emit selectionChanged();
    }
    emit rowsChanged();
}

// Built on each read, so the titles follow the current interface language after rowsChanged.
QVariantList HomeScreenState::menu() const {
    QVariantList entries;
    for (const MenuEntry &entry : kMenu)
        entries << QVariantMap{{"title", uiText(entry.key, entry.fallback)},
                               {"icon", QString::fromLatin1(entry.icon)}};
    return entries;
}

// An empty map when there is no featured movie.
QVariantMap HomeScreenState::featured() const {
    if (!m_featured)
        return {};
    return {{"id", catalogue::text(m_featured->id())},
            {"title", catalogue::text(m_featured->title())},
            {"icon", catalogue::text(m_featured->icon())}};
}

// Returns the screen for a menu index, or an empty string when the index is out of range. For
// ContentScreen it also puts the kind into properties: index 2 gives ContentScreen with
// contentsType set to series.
QString HomeScreenState::menuScreen(int index, QVariantMap *properties) {
    if (index < 0 || index >= kMenuCount)
        return {};
    const MenuEntry &entry = kMenu[index];
    if (properties && QByteArrayView(entry.screen) == "ContentScreen")
        properties->insert(QStringLiteral("contentsType"), int(entry.kind));
    return QString::fromLatin1(entry.screen);
}

// The number of selectable items in a row; the failure line's two buttons exist only while a
// failure is set.
int HomeScreenState::rowCount(int row) const {
    switch (row) {
    case ChannelsRow:
        return int(m_channels.size());
    case MenuRow:
        return kMenuCount;
    case MoviesRow:
        return int(m_movies.size());
    case TopBarRow:
        return 4;
    case FailureRow:
        return m_failure ? 2 : 0;
    default:
        return 0;
    }
}

// Out-of-range targets are ignored, which keeps Left at index 0, Right at the end and moves into
// an empty row in place.
void HomeScreenState::select(int row, int index, bool scroll) {
    if (index < 0 || index >= rowCount(row))
        return; // nothing there: the selection stays
    m_row = row;
    m_index = index;
    emit selectionChanged();
    if (scroll)
        emit scrollRequested(row, index, 200);
    // Focus is asked for 50 ms later, and only if the selection has not moved on since, navigation
    // is free and no dialog is open.
    QTimer::singleShot(50, this, [this, row, index] {
        // A dialog or a screen opened meanwhile keeps the keys.
        if (m_row == row && m_index == index && canNavigate() &&
            DialogService::instance()->openCount() == 0)
            emit focusRequested(row, index);
    });
}

// Hovering the tile already selected again emits nothing.
void HomeScreenState::hover(int row, int index) {
    if (row != m_row || index != m_index)
        select(row, index, false);
}

bool HomeScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // Auto-repeats are claimed but ignored, so holding a key moves only once.
    if (isAutoRepeat)
        return true; // held keys do not repeat
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // While the exit dialog is open, Enter quits at once, just as Yes would.
    if (m_exitDialogId != 0 && enter) {
        m_quit();
        return true;
    }
    // A second Escape keeps the open dialog, since openExitDialog returns when one already exists.
    if (key == Qt::Key_Escape) {
        openExitDialog();
        return true;
    }
    // While a failure is shown, the guide and record shortcuts and all row keys are off.
    if (m_failure)
        return handleFailureKeys(key);
    // A remote's guide key, or G on a keyboard: the guide grid of live TV.
    if (key == Qt::Key_Guide || key == Qt::Key_G) {
        openGuide();
        return true;
    }
    // The record key, or R on a keyboard: the recordings.
    if (key == Qt::Key_MediaRecord || key == Qt::Key_R) {
        openRecordings();
        return true;
    }
    // A top-bar button behaves like nothing selected.
    const int row = m_row == TopBarRow ? NoRow : m_row;
    const int at = m_index;
    // With nothing selected, any arrow or Tab lands on the first menu tile. Enter is claimed but
    // does nothing, and other keys pass through.
    if (row == NoRow) {
        switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Tab:
            select(MenuRow, 0, false);
            return true;
        default:
            return enter;
        }
    }
    switch (key) {
    case Qt::Key_Left:
        select(row, at - 1, false);
        return true;
    case Qt::Key_Right:
        select(row, at + 1, false);
        return true;
    // Rows run channels, menu, movies from top to bottom, so Down from movies and Up from channels
    // are claimed but do nothing.
    case Qt::Key_Down:
        if (row == MenuRow)
            select(MoviesRow, 0, true);
        else if (row == ChannelsRow)
            select(MenuRow, 0, true);
        return true;
    case Qt::Key_Up:
        if (row == MenuRow)
            select(ChannelsRow, 0, true);
        else if (row == MoviesRow)
            select(MenuRow, 0, true);
        return true;
    // Tab cycles menu, movies, channels and back to the menu; an empty target row leaves the
    // selection where it is.
    case Qt::Key_Tab:
        if (row == MenuRow)
            select(MoviesRow, 0, true);
        else if (row == MoviesRow)
            select(ChannelsRow, 0, true);
        else
            select(MenuRow, 0, true);
        return true;
    // Any row other than menu or movies here is the channel row.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row == MenuRow)
            openMenu(at);
        else if (row == MoviesRow)
            openMovie(at);
        else
            openChannel(at);
        return true;
    // Unused keys return false so the view can handle them.
    default:
        return false;
    }
}

// With the failure line shown only its two buttons take keys.
bool HomeScreenState::handleFailureKeys(int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool move = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left ||
                      key == Qt::Key_Right || key == Qt::Key_Tab;
    // Nothing (or a top-bar button) selected: any move lands on Retry.
    if (m_row != FailureRow) {
        if (move)
            select(FailureRow, RetryButton, false);
        return move || enter;
    }
    switch (key) {
    case Qt::Key_Left:
        select(FailureRow, m_index - 1, false);
        return true;
    case Qt::Key_Right:
        select(FailureRow, m_index + 1, false);
        return true;
    case Qt::Key_Tab:
        // Flips between the two buttons: 1 - 0 = 1 and 1 - 1 = 0.
        select(FailureRow, 1 - m_index, false);
        return true;
    // Claimed so they never leave the failure line.
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Any index other than RetryButton counts as the change-playlist button.
        if (m_index == RetryButton)
            retry();
        else
            changePlaylist();
        return true;
    default:
        return false;
    }
}

// The same as choosing the menu's change-playlist tile.
void HomeScreenState::changePlaylist() {
    openMenu(kChangePlaylistEntry);
}

// An invalid index opens nothing, but selectionChanged is still emitted so the view reads
// canNavigate again.
void HomeScreenState::openMenu(int index) {
    QVariantMap properties;
    const QString screen = menuScreen(index, &properties);
    if (!screen.isEmpty())
        m_guard.open(screen, properties);
    emit selectionChanged(); // canNavigate
}

void HomeScreenState::openGuide() {
    m_guard.open(QStringLiteral("GuideScreen"));
    emit selectionChanged(); // canNavigate
}

// Out-of-range indexes open nothing.
void HomeScreenState::openMovie(int index) {
    if (index >= 0 && index < int(m_movies.size()))
        m_opener.openContent(ContentsType::movie, m_movies[size_t(index)]);
}

void HomeScreenState::openChannel(int index) {
    if (index >= 0 && index < int(m_channels.size()))
        m_opener.openChannel(m_channels[size_t(index)]);
}

void HomeScreenState::watchNow() {
    // No adult check and no guard: the featured movie plays at once.
    if (m_featured)
        emit watchNowRequested(m_featured);
}

void HomeScreenState::reload() {
    emit reloadRequested();
}

// Shows the device's address, its key and the account's expiry. An empty expiry, or no user
// container at all, reads as Unlimited.
void HomeScreenState::openAccount() {
    const QString expiry = m_user ? m_user->state().expireAt : QString();
    const AppConfig &config = AppConfig::instance();
    DialogService::instance()->showAlertDialog(
        QStringLiteral("AccountDialog"),
        {{"macAddress", config.macAddress},
         {"deviceKey", config.deviceKey},
         {"expiry", expiry.isEmpty() ? QStringLiteral("Unlimited") : expiry}},
        230, uiText("account", "Account"), 520);
}

void HomeScreenState::openSettings() {
    m_guard.open(QStringLiteral("SettingScreen"));
}

void HomeScreenState::openRecordings() {
    m_guard.open(QStringLiteral("RecordingsScreen"));
}

// Allows at most one exit dialog. Both callbacks hold a QPointer, so a Yes or No that arrives
// after this screen is gone does nothing.
void HomeScreenState::openExitDialog() {
    if (m_exitDialogId != 0)
        return;
    const QPointer<HomeScreenState> self(this);
    // The dialog's text warns about a running recording, checked once when it opens. The returned
    // id marks the dialog as open.
    m_exitDialogId = DialogService::instance()->showYesNoAlertDialog(
        220,
        [self] {
            if (self)
                self->m_quit();
        },
        RecordingBook::instance()->runningCount() > 0
            ? uiText("exit_recording",
                     "A recording is running. Click Yes to stop it and exit (what was recorded "
                     "is kept). Click No to cancel.")
            : uiText("exit_description", "Click Yes to exit the app. Click No to cancel."),
        uiText("exit", "Exit"),
        [self] {
            if (self)
                self->closeExitDialog();
        });
    emit exitDialogOpenChanged();
}

// Clearing the id stops Enter from quitting. The guard is released, and the view is told that both
// the dialog flag and canNavigate may have changed.
void HomeScreenState::closeExitDialog() {
    m_exitDialogId = 0;
    m_guard.release();
    emit exitDialogOpenChanged();
    emit selectionChanged();
}
