/*
 * Filters the catalogue's channels, movies and series by the content state's search text and
 * publishes the hits as three card rows, with a selected row and index that keys and pointer move.
 * attach wires the content container: each state change goes through setCatalogue, which rebuilds
 * a title index only for a list whose records changed, hands the lists to the entry opener, then
 * refilters. Opening goes through EntryOpener under this screen's navigation guard. goBack, a pop
 * from below and destruction each clear the search text, and only the first of them emits.
 */
#include "search_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "shared/utils/catalogue_lookup.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcSearch, "quorvel.search")

template <class Record>
std::vector<std::shared_ptr<Record>> found(const SharedList<Record> &list, const TitleIndex &titles,
                                           const QString &search,
                                           const catalogue::HiddenCategories &hidden) {
    std::vector<std::shared_ptr<Record>> hits;
    if (search.isEmpty())
        return hits;
    // Each position from the title index is used as an index into `list`, which holds while the
    // index was built from that same list; records of hidden categories are skipped.
    for (int position : titles.search(search))
        if (const std::shared_ptr<Record> &record = (*list)[size_t(position)];
            !hidden.hides(record.get()))
            hits.push_back(record);
    return hits;
}

} // namespace

SearchScreenState::SearchScreenState(QObject *parent) : QObject(parent) {
    // The opener is a member, so QML's engine must not take it over and delete it through the
    // `opener` property.
    QJSEngine::setObjectOwnership(&m_opener, QJSEngine::CppOwnership);
    // canNavigate reads this same guard, so whatever the opener does with it shows in the screen's
    // canNavigate.
    m_opener.setScreenGuard(&m_guard);
    connect(&m_opener, &EntryOpener::channelChosen, this, &SearchScreenState::channelChosen);
    // A screen opened from here closes: opening is possible again.
    connect(Navigator::instance(), &Navigator::depthChanged, this,
            &SearchScreenState::canNavigateChanged);
    connect(Navigator::instance(), &Navigator::depthChanged, this, &SearchScreenState::followStack);
    // Records now whether the screen is already on the stack, so a later pop is seen as a change
    // from true to false.
    followStack();
}

SearchScreenState::~SearchScreenState() {
    // clearSearchOnce emits nothing if goBack or followStack already cleared.
    clearSearchOnce();
}

void SearchScreenState::clearSearchOnce() {
    // m_searchCleared is never reset, so one screen state clears the search text at most once.
    if (m_searchCleared)
        return;
    m_searchCleared = true;
    emit clearSearchRequested();
}

void SearchScreenState::followStack() {
    // Popped from below (the channels screen's back returns home past it): the text goes at
    // once, not when the page is deleted after its transition, so a search opened right after
    // starts empty.
    const bool onStack = Navigator::instance()->screens().contains(QStringLiteral("SearchScreen"));
    // Only a change from on the stack to off clears; a state whose screen was never pushed keeps
    // the text.
    if (m_onStack && !onStack)
        clearSearchOnce();
    m_onStack = onStack;
}

void SearchScreenState::componentComplete() {
    attach(AppRoot::instance()->blocs());
}

void SearchScreenState::attach(AppBlocs blocs) {
    ContentBloc *content = blocs.content;
    if (!content)
        return;
    // Category vectors are dereferenced and copied, while the record lists are handed over as
    // SharedList handles. Results are withheld while the content state is LOADING.
    const auto feed = [this, content] {
        const ContentState &state = content->state();
        Catalogue catalogue;
        catalogue.channelCategories = *state.channelCategories;
        catalogue.movieCategories = *state.movieCategories;
        catalogue.seriesCategories = *state.seriesCategories;
        catalogue.channels = state.channels;
        catalogue.movies = state.movies;
        catalogue.series = state.series;
        setCatalogue(std::move(catalogue), state.secondSearchTitle,
                     state.status == ContentProcessStatus::LOADING);
    };
    connect(content, &BlocBase::stateChanged, this, feed);
    connect(this, &SearchScreenState::clearSearchRequested, content,
            [content] { content->clearSearch(false); });
    // The category index goes first with selectChannel(true, …), then the channel index with
    // selectChannel(false, …).
    connect(this, &SearchScreenState::channelChosen, content, [content](int category, int channel) {
        content->selectChannel(true, category);
        content->selectChannel(false, channel);
    });
    // Fed once at once, so the rows show the current state without waiting for the next
    // stateChanged.
    feed();
}

void SearchScreenState::setCatalogue(Catalogue catalogue, QString searchText, bool loading) {
    Catalogue &held = m_catalogue;
    const bool listsChanged = catalogue.channels != held.channels ||
                              catalogue.movies != held.movies || catalogue.series != held.series ||
                              catalogue.channelCategories != held.channelCategories ||
                              catalogue.movieCategories != held.movieCategories ||
                              catalogue.seriesCategories != held.seriesCategories;
    // With the lists, text and loading flag all as held, nothing is rebuilt and no signal fires.
    if (!listsChanged && searchText == m_search && loading == m_loading)
        return;
    // Each title index is rebuilt only when its records differ, so a new search text alone reuses
    // all three.
    if (!sameRecords(catalogue.channels, held.channels))
        m_channelTitles = TitleIndex::of(*catalogue.channels);
    if (!sameRecords(catalogue.movies, held.movies))
        m_movieTitles = TitleIndex::of(*catalogue.movies);
    if (!sameRecords(catalogue.series, held.series))
        m_seriesTitles = TitleIndex::of(*catalogue.series);
    if (listsChanged) {
        // The catalogue is moved in only after the sameRecords checks above, which still need the
        // held lists.
        m_catalogue = std::move(catalogue);
        EntryOpener::Catalogue lists;
        lists.channelCategories = m_catalogue.channelCategories;
        lists.movieCategories = m_catalogue.movieCategories;
        lists.seriesCategories = m_catalogue.seriesCategories;
        lists.channels = *m_catalogue.channels;
        lists.movies = *m_catalogue.movies;
        lists.series = *m_catalogue.series;
        // The opener receives the record lists dereferenced and the category vectors copied.
        m_opener.setCatalogue(std::move(lists));
    }
    m_search = std::move(searchText);
    m_loading = loading;
    refilter();
}

void SearchScreenState::refilter() {
    // Titles count, and the entries of hidden categories are never found; the adult test plays
    // no part here (opening asks for the PIN).
    const QString search = m_loading ? QString() : m_search;
    // Locked ids are fetched only for a non-empty search, since found returns nothing for an empty
    // one anyway.
    const catalogue::HiddenCategories hidden(search.isEmpty() ? QStringList()
                                                              : m_opener.lockedIds());
    m_channels.setEntries(found(m_catalogue.channels, m_channelTitles, search, hidden));
    m_movies.setEntries(found(m_catalogue.movies, m_movieTitles, search, hidden));
    m_series.setEntries(found(m_catalogue.series, m_seriesTitles, search, hidden));
    if (!search.isEmpty())
        qCInfo(lcSearch).nospace()
            << "search " << search << ": " << m_channels.count() << " channels, "
            << m_movies.count() << " movies, " << m_series.count() << " series";
    // The selection stays, even past the end of a row that shrank (it then shows nothing).
    emit resultsChanged();
}

int SearchScreenState::rowCount(int row) const {
    switch (row) {
    case ChannelRow:
        return m_channels.count();
    case MovieRow:
        return m_movies.count();
    case SeriesRow:
        return m_series.count();
    default:
        return 0;
    }
}

void SearchScreenState::selectItem(int row, int index, bool willScroll) {
    m_row = row;
    m_index = index;
    qCInfo(lcSearch).nospace() << "search selection: " << QMetaEnum::fromType<Row>().valueToKey(row)
                               << " " << index;
    emit selectionChanged();
    if (willScroll) {
        emit scrollRequested(row, index, 200);
        // Moves between rows always land on index 0, so the page is also scrolled to bring that
        // row into view.
        if (index == 0)
            emit pageScrollRequested(row, 200);
    }
    // Focus follows 50 ms later, and only if this selection is still current, its index exists in
    // the row and the guard is free. A newer selectItem in between wins.
    QTimer::singleShot(50, this, [this, row, index] {
        // A dialog (the PIN) or a page opened meanwhile keeps the keys.
        if (m_row == row && m_index == index && index < rowCount(row) && canNavigate() &&
            DialogService::instance()->openCount() == 0)
            emit focusRequested(row, index);
    });
}

void SearchScreenState::hover(int row, int index) {
    // Pointer motion within the selected card, or over an index outside the row, emits nothing.
    if ((row != m_row || index != m_index) && index >= 0 && index < rowCount(row))
        selectItem(row, index);
}

bool SearchScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        goBack();
        return true;
    }
    if (m_row == NoRow) {
        switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Left:
        case Qt::Key_Down:
        case Qt::Key_Up:
            // Selects the first channel card even when that row is empty; focus then never fires,
            // since index 0 is not below a count of 0.
            selectItem(ChannelRow, 0);
            return true;
        default:
            if (enter)
                selectItem(ChannelRow, 0); // selects only
            return enter;
        }
    }
    switch (key) {
    case Qt::Key_Right:
        // Right stops at the last card: at index 4 of 5, 5 < 5 fails, yet the key is still
        // consumed.
        if (m_index + 1 < rowCount(m_row))
            selectItem(m_row, m_index + 1);
        return true;
    case Qt::Key_Left:
        // The upper bound matters because the selection may sit past the end of a shrunk row: at
        // index 7 in a row of 3 cards, 6 < 3 fails and Left does nothing.
        if (m_index - 1 >= 0 && m_index - 1 < rowCount(m_row))
            selectItem(m_row, m_index - 1);
        return true;
    case Qt::Key_Down:
        // Down and Up go to index 0 of the neighbouring row even if it is empty; Down on the
        // series row and Up on the channel row only consume the key.
        if (m_row == ChannelRow)
            selectItem(MovieRow, 0, true);
        else if (m_row == MovieRow)
            selectItem(SeriesRow, 0, true);
        return true;
    case Qt::Key_Up:
        if (m_row == MovieRow)
            selectItem(ChannelRow, 0, true);
        else if (m_row == SeriesRow)
            selectItem(MovieRow, 0, true);
        return true;
    default:
        if (enter)
            openSelected();
        return enter;
    }
}

void SearchScreenState::openSelected() {
    // With the guard busy or nothing selected, nothing opens; an index past a shrunk row's end
    // makes at() return null, so nothing opens either.
    if (!canNavigate() || m_index < 0)
        return;
    switch (m_row) {
    case ChannelRow:
        if (const ChannelPtr channel = m_channels.at(m_index))
            m_opener.openChannel(channel);
        break;
    case MovieRow:
        if (const ContentPtr movie = m_movies.at(m_index))
            m_opener.openContent(ContentsType::movie, movie);
        break;
    case SeriesRow:
        if (const ContentPtr series = m_series.at(m_index))
            m_opener.openContent(ContentsType::series, series);
        break;
    default:
        break;
    }
    // Emitted after any attempt, since opening may have changed the guard.
    emit canNavigateChanged();
}

void SearchScreenState::goBack() {
    // Clearing before the pop sets the flag, so followStack emits nothing more when the depth
    // changes.
    clearSearchOnce();
    Navigator::instance()->pop();
}
