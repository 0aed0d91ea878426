/*
 * Runs the movies or series browser. Whenever the content state container publishes, or the kind
 * switches, it takes the catalogue for its kind. It rebuilds the grid index only when the records
 * differ, counts the entries of each category left visible, and filters and sorts into the list
 * model the grid shows. Keys, hover and clicks move one selection between the category column and
 * the grid; adult categories and entries ask for the PIN first. Pages open through the navigation
 * guard. Focus requests wait 50 ms and are dropped if the selection moved, a dialog is open or
 * navigation is blocked in the meantime.
 */
#include "content_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "models/record_meta_types.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"
#include "views/app/app_root.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/cards/card_actions.h"

#include <QPointer>
#include <QTimer>

#include <unordered_map>

namespace {

// Looks up the interface text under `key`, passing `fallback` along for the repository to use.
QString uiText(const char *key, const char *fallback) {
    return service<UtilRepository>().getText(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

} // namespace

ContentScreenState::ContentScreenState(QObject *parent) : QObject(parent) {
    // This reads m_kind when it is called, not when it is made, so a kind switch reads the other
    // kind's locked list; it gives an empty list while the storage has no data box.
    m_lockedIds = [this] {
        const StorageRepository &storage = service<StorageRepository>();
        return storage.dataBox() ? storage.getLockedCategories(m_kind) : QStringList();
    };
    // A page opened from here closes: opening is possible again.
    connect(Navigator::instance(), &Navigator::depthChanged, this,
            &ContentScreenState::canNavigateChanged);
}

void ContentScreenState::componentComplete() {
    attach(AppRoot::instance()->blocs());
}

// Without a content container nothing is connected and the screen keeps its empty catalogue.
void ContentScreenState::attach(AppBlocs blocs) {
    ContentBloc *content = blocs.content;
    if (!content)
        return;
    // This picks the movie or series lists by the kind at the moment it runs, so the same lambda
    // serves both the state's updates and kind switches.
    const auto feed = [this, content] {
        const ContentState &state = content->state();
        const bool movies = m_kind == ContentsType::movie;
        // Likes, watched marks, resume points and a cleared history change the records in
        // place and republish the same lists.
        const bool marksChanged = state.status == ContentProcessStatus::LIKED ||
                                  state.status == ContentProcessStatus::WATCHED ||
                                  state.status == ContentProcessStatus::CLEARED;
        setCatalogue(movies ? *state.movieCategories : *state.seriesCategories,
                     movies ? state.movies : state.series, state.searchTitle,
                     state.status == ContentProcessStatus::LOADING, marksChanged);
    };
    connect(content, &BlocBase::stateChanged, this, feed);
    connect(this, &ContentScreenState::contentsTypeChanged, this, feed);
    connect(this, &ContentScreenState::clearSearchRequested, content,
            [content] { content->clearSearch(true); });
    if (EpisodsBloc *episods = blocs.episods)
        connect(this, &ContentScreenState::loadEpisodsRequested, episods,
                [episods](const ContentPtr &series) { episods->loadEpisods(series, {}); });
    // One feed at once, so the screen shows whatever the state already holds before its next
    // change.
    feed();
}

// Any value other than series becomes movie; setting the current kind again sends nothing.
void ContentScreenState::setContentsTypeValue(int kind) {
    const ContentsType next =
        ContentsType(kind) == ContentsType::series ? ContentsType::series : ContentsType::movie;
    if (next == m_kind)
        return;
    m_kind = next;
    emit contentsTypeChanged();
}

QString ContentScreenState::title() const {
    return m_kind == ContentsType::series ? uiText("series", "Series") : uiText("movies", "Movies");
}

// A null list is treated as an empty one.
void ContentScreenState::setCatalogue(std::vector<CategoryPtr> categories,
                                      SharedList<ContentModel> entries, QString searchTitle,
                                      bool loading, bool marksChanged) {
    if (!entries)
        entries = makeSharedList<ContentModel>();
    // The index is rebuilt only when the list object differs and sameRecords reports different
    // records; marks alone never rebuild it.
    const bool newList = entries != m_entries;
    if (newList && !sameRecords(entries, m_entries))
        m_index = ContentGridIndex(*entries);
    // A copy of the same records, or the same list with changed marks: counts and filters
    // read again.
    if (!newList && !marksChanged && categories == m_allCategories && searchTitle == m_search &&
        loading == m_loading)
        return;
    // loadingChanged is sent only after rebuild(), so listeners see the grid that matches the new
    // flag.
    const bool loadingFlips = loading != m_loading;
    m_entries = std::move(entries);
    m_allCategories = std::move(categories);
    m_search = std::move(searchTitle);
    m_loading = loading;
    rebuild();
    if (loadingFlips)
        emit loadingChanged();
}

void ContentScreenState::rebuild() {
    // The locked ids are read again on every rebuild, so a category locked or unlocked elsewhere
    // takes effect at the next publish.
    const QStringList locked = m_lockedIds ? m_lockedIds() : QStringList();
    m_hidden = catalogue::HiddenCategories(locked);
    m_categories.clear();
    for (const CategoryPtr &category : m_allCategories)
        if (category && !locked.contains(catalogue::text(category->id())))
            m_categories.push_back(category);

    // Every entry's count in one pass over the catalogue; hidden entries count nowhere.
    std::unordered_map<std::string_view, int> perCategory;
    // Each count adds a bool as 0 or 1; e.g. entries with progress 3, 0 and 5 give
    // continue-watching 2.
    int all = 0, progressing = 0, liked = 0, watched = 0;
    for (const ContentPtr &entry : *m_entries) {
        if (m_hidden.hides(entry.get()))
            continue;
        ++all;
        ++perCategory[entry->categoryId()];
        progressing += entry->progress > 0;
        liked += entry->liked;
        watched += entry->watched;
    }
    QVariantList rows;
    for (const CategoryPtr &category : m_categories) {
        const std::string_view id = category->id();
        int count = 0;
        if (id == "all")
            count = all;
        else if (id == "continue-watching")
            count = progressing;
        else if (id == "favorites")
            count = liked;
        else if (id == "recent")
            count = watched;
        else if (const auto it = perCategory.find(id); it != perCategory.end())
            count = it->second;
        rows << QVariantMap{{"id", catalogue::text(id)},
                            {"title", catalogue::text(category->title())},
                            {"count", count}};
    }
    // categoriesChanged is sent only when some id, title or count differs.
    if (rows != m_categoryRows) {
        m_categoryRows = std::move(rows);
        emit categoriesChanged();
    }
    refilter();
}

std::string_view ContentScreenState::currentCategoryId() const {
    return m_currentCategory ? m_currentCategory->id() : std::string_view();
}

// Example: with no choice yet (-1) and three categories, index 1 is shown; with one category,
// index 0. A stale index past the end falls back to 0, and with no categories the grid is empty.
void ContentScreenState::refilter() {
    // Nothing chosen yet: the second category ("all"), else the first.
    const int count = int(m_categories.size());
    int shown = m_selectedCategory;
    if (shown < 0)
        shown = count >= 2 ? 1 : 0;
    else if (shown >= count)
        shown = 0;
    m_currentCategory = shown < count ? m_categories[size_t(shown)] : nullptr;

    std::vector<ContentPtr> contents;
    // While loading, the grid is emptied rather than filtered from a partial catalogue.
    if (m_currentCategory && !m_loading) {
        std::vector<int> positions = m_index.filter(currentCategoryId(), m_search, &m_hidden);
        m_index.sort(positions, m_order);
        contents.reserve(positions.size());
        for (int position : positions)
            contents.push_back(m_index.entries()[size_t(position)]);
    }
    m_contents.setEntries(std::move(contents));
    emit headingChanged();
}

// The category title with the shown count appended, e.g. "(12)" for twelve entries.
QString ContentScreenState::heading() const {
    if (!m_currentCategory)
        return {};
    return CardActions::categoryTitle(catalogue::text(m_currentCategory->id()),
                                      catalogue::text(m_currentCategory->title())) +
           QStringLiteral("(%1)").arg(m_contents.count());
}

// The positions match ContentGridIndex::Order, which setOrder receives unchanged.
QStringList ContentScreenState::orderOptions() {
    return {QStringLiteral("Order by number"), QStringLiteral("Order by added"),
            QStringLiteral("Order by rating"), QStringLiteral("Order by A-Z"),
            QStringLiteral("Order by Z-A")};
}

// Out-of-range or unchanged orders are ignored, so no refilter runs for them.
void ContentScreenState::setOrder(int order) {
    if (order < 0 || order >= ContentGridIndex::kOrderCount || order == m_order)
        return;
    m_order = order;
    emit orderChanged();
    // The highlight stays at its place in the grid, now on another entry.
    refilter();
    // The grid is scrolled back to its start over 300 ms.
    emit scrollRequested(Grid, 0, 300);
}

void ContentScreenState::setLargeWindow(bool large) {
    if (large == m_large)
        return;
    m_large = large;
    emit columnsChanged();
}

// The check runs after the delay: a key pressed meanwhile that moved the selection cancels this
// focus.
void ContentScreenState::requestFocus(int column, int index, bool keepInView) {
    QTimer::singleShot(50, this, [this, column, index, keepInView] {
        const bool still = column == CategoryColumn
                               ? m_categoryActive && m_selectedCategory == index
                               : !m_categoryActive && m_selectedContent == index;
        // A dialog (the PIN) or a page opened meanwhile keeps the keys.
        if (still && canNavigate() && DialogService::instance()->openCount() == 0)
            emit focusRequested(column, index, keepInView);
    });
}

// Choosing a category clears the grid selection and scrolls the grid to its start. The column
// itself is scrolled only when asked and past its first two rows.
void ContentScreenState::selectCategory(int position, bool willScroll) {
    if (position < 0 || position >= int(m_categories.size()))
        return;
    m_selectedCategory = position;
    m_selectedContent = -1;
    m_categoryActive = true;
    emit selectionChanged();
    refilter();
    emit scrollRequested(Grid, 0, 300);
    if (willScroll && position > 1)
        emit scrollRequested(CategoryColumn, position, 300);
    requestFocus(CategoryColumn, position, true);
}

void ContentScreenState::selectContent(int position) {
    if (position < 0 || position >= m_contents.count())
        return;
    m_selectedContent = position;
    m_categoryActive = false;
    emit selectionChanged();
    requestFocus(Grid, position, true);
}

// A hover on the entry already selected in the grid changes nothing. Focus is asked for without
// keepInView.
void ContentScreenState::hoverContent(int position) {
    if (position < 0 || position >= m_contents.count() ||
        (!m_categoryActive && position == m_selectedContent))
        return;
    m_selectedContent = position;
    m_categoryActive = false;
    emit selectionChanged();
    requestFocus(Grid, position, false);
}

bool ContentScreenState::needsPin(const ContentModel &entry) const {
    // Inside an adult category the PIN has been given already.
    if (m_currentCategory && isAdult(catalogue::text(m_currentCategory->title())))
        return false;
    // The entry's own category counts too: "all" must not show an adult film without the PIN.
    const CategoryPtr own = catalogue::findCategory(m_allCategories, entry.categoryId());
    return catalogue::needsPin(own.get(), entry.title());
}

// An adult category opens only from the PIN dialog's callback. The QPointer drops the callback if
// the screen is destroyed before the PIN is given.
void ContentScreenState::moveToCategory(int position) {
    if (position < 0 || position >= int(m_categories.size()))
        return;
    if (!isAdult(catalogue::text(m_categories[size_t(position)]->title()))) {
        selectCategory(position);
        return;
    }
    CardActions::askPin([self = QPointer(this), position] {
        if (self)
            self->selectCategory(position);
    });
}

// A position off the grid gives a null entry and nothing happens; e.g. with 5 columns, Up from
// entry 2 asks for -3 and the selection stays.
void ContentScreenState::moveToContent(int position) {
    const ContentPtr entry = m_contents.at(position);
    if (!entry)
        return;
    if (!needsPin(*entry)) {
        selectContent(position);
        return;
    }
    CardActions::askPin([self = QPointer(this), position, entry] {
        // The grid may have changed while the PIN was asked.
        if (self && self->m_contents.at(position) == entry)
            self->selectContent(position);
    });
}

// Returns true when the key was used. Held keys are swallowed, Escape leaves the page, and the
// other keys act on whichever side is active.
bool ContentScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    if (isAutoRepeat)
        return true; // held keys do not repeat
    if (key == Qt::Key_Escape) {
        goBack();
        return true;
    }
    const int count = m_contents.count();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (m_categoryActive) {
        const int at = m_selectedCategory;
        switch (key) {
        case Qt::Key_Down:
            // From no selection (-1), both Down and Up start at the first category.
            moveToCategory(at < 0 ? 0 : at + 1);
            return true;
        case Qt::Key_Up:
            moveToCategory(at < 0 ? 0 : at - 1);
            return true;
        case Qt::Key_Tab:
            if (count > 0)
                selectContent(0);
            return true;
        case Qt::Key_Left:
        // Left and Right are used up in the column and do nothing.
        case Qt::Key_Right:
            return true;
        default:
            // Enter counts as used in the column although it does nothing there.
            return enter;
        }
    }
    const int at = m_selectedContent;
    switch (key) {
    case Qt::Key_Down:
        // One row down is `columns()` entries on: with 5 columns, entry 7 goes to 12.
        moveToContent(at < 0 ? 0 : at + columns());
        return true;
    case Qt::Key_Up:
        moveToContent(at < 0 ? 0 : at - columns());
        return true;
    case Qt::Key_Right:
        // Left and Right go through selectContent directly, with no PIN step, and out-of-range
        // positions are ignored there.
        selectContent(at < 0 ? 0 : at + 1);
        return true;
    case Qt::Key_Left:
        selectContent(at < 0 ? 0 : at - 1);
        return true;
    case Qt::Key_Tab:
        // Tab returns to the column and asks for it to scroll to the chosen category.
        selectCategory(m_selectedCategory < 0 ? 0 : m_selectedCategory, true);
        return true;
    default:
        if (enter && at >= 0 && at < count)
            onClickContent(at);
        return enter;
    }
}

// The callback captures the entry, not the position, so it opens that record even if the grid
// changed while the PIN was asked.
void ContentScreenState::onClickContent(int position) {
    const ContentPtr entry = m_contents.at(position);
    if (!entry)
        return;
    if (!needsPin(*entry)) {
        goToDetail(entry);
        return;
    }
    CardActions::askPin([self = QPointer(this), entry] {
        if (self)
            self->goToDetail(entry);
    });
}

// Does nothing while the guard is busy.
void ContentScreenState::goToDetail(const ContentPtr &entry) {
    if (!canNavigate())
        return;
    if (m_kind == ContentsType::series && AppConfig::instance().isM3u) {
        // The page reads the episodes from the episodes state: put them there first.
        m_opening = true;
        emit canNavigateChanged();
        emit loadEpisodsRequested(entry);
        // m_opening is cleared before openPage; the timer's context object cancels the call if the
        // screen goes first.
        QTimer::singleShot(50, this, [this, entry] {
            m_opening = false;
            openPage(entry);
        });
        return;
    }
    openPage(entry);
}

// A movie in continue-watching goes straight to the player; everything else opens the detail page
// with the contentsType and content values that page reads.
void ContentScreenState::openPage(const ContentPtr &entry) {
    if (currentCategoryId() == "continue-watching" && m_kind == ContentsType::movie)
        m_guard.open(QStringLiteral("PlayerScreen"),
                     {{QStringLiteral("kind"), int(ContentsType::movie)},
                      {QStringLiteral("record"), QVariant::fromValue(entry)}});
    else
        m_guard.open(QStringLiteral("ContentDetailScreen"),
                     {{QStringLiteral("contentsType"), int(m_kind)},
                      {QStringLiteral("content"), QVariant::fromValue(entry)}});
    emit canNavigateChanged();
}

// The content state's search is cleared before the page is popped.
void ContentScreenState::goBack() {
    emit clearSearchRequested();
    Navigator::instance()->pop();
}
