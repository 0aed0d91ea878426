/*
 * Holds the state behind the guide grid: the categories, the channel rows of the chosen category,
 * each row's guide and its lazily built cells, the scroll window and the selection. completed
 * fixes a window of whole local days around today, then contentChanged builds the lists and rows.
 * fetchVisible requests guides for rows near the view, and each fetch coroutine stores its reply
 * in a process-wide cache by channel id before guideArrived attaches it to rows. The selection is
 * a row, a slot index and a focus time that carries across rows, and select scrolls the view to
 * keep it shown. Keys, clicks and Enter lead to watching, archive playback, reminders or
 * recordings, with a PIN where needed.
 */
#include "guide_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "reminders.h"
#include "repositories/player/player_repository.h"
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
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <unordered_map>

// A channel's guide as fetched: its programmes in time order (none when the request failed).
struct GuideScreenState::ChannelGuide {
    // failed is true only when the reply had no listings and nothing readable.
    std::vector<guide::Programme> programmes;
    bool failed = false;
};

namespace {

// The guides fetched this session, by channel id, for one catalogue.
struct GuideCache {
    // Identifies the channel list the guides belong to, compared by address only. Guides are
    // shared pointers, so rows of several screens share one parsed guide.
    const void *catalogue = nullptr;
    std::unordered_map<std::string, std::shared_ptr<const GuideScreenState::ChannelGuide>> guides;
};
// A function-local static: one cache for the whole process, shared by every GuideScreenState.
GuideCache &cache() {
    static GuideCache guides;
    return guides;
}

// Rows fetched beyond the visible ones, so that a step down finds its row drawn.
constexpr int kFetchMargin = 2;

// Empty when storage is not registered or has no data box, so no category is treated as locked.
QStringList lockedChannelCategories() {
    if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
        return {};
    const StorageRepository &storage = service<StorageRepository>();
    return storage.dataBox() ? storage.getLockedCategories(ContentsType::channel) : QStringList();
}

} // namespace

// The 30-second timer moves the line of now and the on-air state. Reminder and PIN changes also
// refresh the detail texts through selectionChanged, while recording changes only repaint the
// marks.
GuideScreenState::GuideScreenState(QObject *parent)
    : LiveScreenState(parent), m_guide(live::repositoryGuide()),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); }),
      m_zone(QTimeZone::systemTimeZone()) {
    // The line of now and the programme on air move on.
    m_minute.setInterval(30 * 1000);
    connect(&m_minute, &QTimer::timeout, this, [this] {
        emit gridChanged();
        emit selectionChanged();
    });
    m_minute.start();
    connect(ReminderBook::instance(), &ReminderBook::remindersChanged, this, [this] {
        emit gridChanged();
        emit selectionChanged();
    });
    connect(DialogService::instance(), &DialogService::pinGivenChanged, this, [this] {
        emit gridChanged();
        emit selectionChanged();
    });
    connect(RecordingBook::instance(), &RecordingBook::changed, this,
            &GuideScreenState::gridChanged);
}

// m_alive is shared with pending fetch coroutines, so a reply that arrives after destruction
// returns without touching this object.
GuideScreenState::~GuideScreenState() {
    *m_alive = false;
}

void GuideScreenState::setClock(Clock clock) {
    m_clock = std::move(clock);
}

// Drops every cached guide and the catalogue identity, so the next fetchVisible asks again for
// every row.
void GuideScreenState::clearCache() {
    cache() = GuideCache{};
}

void GuideScreenState::completed() {
    const qint64 t = now();
    // The window runs from local midnight kDaysBack days ago to the midnight after the last day
    // ahead. Scrolling starts at today's midnight until a fetched guide shows earlier programmes.
    m_windowStart = guide::localMidnight(t, -kDaysBack, m_zone);
    m_windowEnd = guide::localMidnight(t, kDaysAhead + 1, m_zone);
    m_scrollStart = guide::localMidnight(t, 0, m_zone);
    // One gap over the whole window, handed out by rowSlots for rows without a guide.
    m_emptyRow = {guide::Slot{m_windowStart, m_windowEnd, -1}};
    m_focusTime = t;
    // Now a little after the left edge, so the programme on air and the next ones show.
    m_viewStart = std::max(m_scrollStart, guide::halfHourFloor(t, m_zone) - guide::kHalfHour);
    // Must follow the window setup, because contentChanged does nothing while m_windowEnd is 0.
    contentChanged();
    // The channel chosen on the channels screen, when it is in this category.
    if (const int row = openingRow(); row >= 0)
        moveRow(row);
    reselect();
    emit viewChanged();
}

int GuideScreenState::openingRow() const {
    // With a channel id, the row is found by id. A channel absent from this category gives -1.
    if (!m_channelId.isEmpty()) {
        const std::string id = m_channelId.toStdString();
        const std::vector<ChannelPtr> &rows = m_channelModel.channels();
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->id() == id)
                return int(row);
        return -1;
    }
    // The channels screen's position counts its search results, which this grid does not
    // filter: it names a row here only without a search text.
    if (!m_bloc || !m_bloc->state().searchTitle.isEmpty())
        return -1;
    const int selected = m_bloc->state().selectedChannelIndex;
    return selected < rowCount() ? selected : -1;
}

// Ignores updates while loading. The lists are rebuilt only for a new catalogue, on the first
// call, or on LIKED and LOADED states.
void GuideScreenState::contentChanged() {
    if (!m_bloc || m_windowEnd == 0)
        return;
    const ContentState &state = m_bloc->state();
    if (state.status == ContentProcessStatus::LOADING)
        return;
    // A new catalogue: the guides fetched for the old one go.
    if (cache().catalogue != state.channels.get()) {
        cache() = GuideCache{state.channels.get(), {}};
    }
    const bool listsMoved = m_catalogue != state.channels.get() || m_categoryList.empty() ||
                            state.status == ContentProcessStatus::LIKED ||
                            state.status == ContentProcessStatus::LOADED;
    if (!listsMoved)
        return;
    m_catalogue = state.channels.get();
    const QStringList locked = lockedChannelCategories();
    m_hidden = catalogue::HiddenCategories(locked);
    m_categoryList = live::unlockedCategories(*state.channelCategories, locked);
    m_categoryModel.setCategories(
        m_categoryList, live::categoryCounts(m_categoryList, *state.channels, false, &m_hidden));
    // The first build takes the channels screen's category. Re-reading the position afterwards
    // keeps it pointing at the same category if the list changed.
    if (m_categoryPosition < 0)
        m_categoryPosition = state.selectedChannelCategoryIndex;
    m_category = live::listedCategory(m_categoryList, m_categoryPosition);
    m_categoryPosition = live::positionOf(m_categoryList, m_category.get());
    rebuildRows();
}

void GuideScreenState::rebuildRows() {
    if (!m_bloc)
        return;
    const ContentState &state = m_bloc->state();
    live::ChannelQuery query;
    query.hidden = &m_hidden;
    std::vector<std::string> watched;
    live::IdSet watchedIds;
    if (m_category) {
        query.categoryId = m_category->id();
        // The recent category is filtered by the channels stored as watched, gathered into the
        // query's id set.
        if (query.categoryId == "recent" &&
            ServiceRegistry::instance().isRegistered<StorageRepository>() &&
            service<StorageRepository>().dataBox()) {
            for (const QString &id :
                 service<StorageRepository>().getWatchedContents(ContentsType::channel))
                watched.push_back(id.toStdString());
            for (const std::string &id : watched)
                watchedIds.insert(id);
            query.watchedIds = &watchedIds;
        }
    }
    m_channelModel.setChannels(m_category ? live::channelsOf(*state.channels, query)
                                          : std::vector<ChannelPtr>());
    // Rows start blank, and channels already in the cache get their guides at once so they draw
    // without a request.
    m_rows.assign(std::size_t(rowCount()), Row{});
    m_laidOut.clear();
    for (int row = 0; row < rowCount(); ++row) {
        const auto found = cache().guides.find(std::string(m_channelModel.at(row)->id()));
        if (found != cache().guides.end()) {
            m_rows[std::size_t(row)].guide = found->second;
            layOut(row);
        }
    }
    emit listsChanged();
    // Keeps the selection and the first row inside the new row count. With no rows, both become 0.
    m_row = std::clamp(m_row, 0, std::max(0, rowCount() - 1));
    m_firstRow = std::clamp(m_firstRow, 0, std::max(0, rowCount() - m_visibleRows));
    reselect();
    emit viewChanged();
    emit gridChanged();
    fetchVisible();
}

QString GuideScreenState::categoryTitle() const {
    if (!m_category)
        return {};
    // Categories with a UI text key get a translated title, and the rest use the catalogue's
    // title.
    const catalogue::CategoryTitle virtualTitle = catalogue::categoryTitle(m_category->id());
    if (!virtualTitle.key.isEmpty())
        return live::uiText(virtualTitle.key.toLatin1().constData(),
                            virtualTitle.fallback.toUtf8().constData());
    return catalogue::text(m_category->title());
}

void GuideScreenState::setVisibleRows(int rows) {
    // At least one row. Re-applying the first row clamps it to the new page size, and newly shown
    // rows are fetched.
    rows = std::max(1, rows);
    if (rows == m_visibleRows)
        return;
    m_visibleRows = rows;
    setFirstRow(m_firstRow);
    emit viewChanged();
    fetchVisible();
}

void GuideScreenState::setVisibleSeconds(qint64 seconds) {
    // Never less than a half hour. Re-applying the view start keeps its end inside the window.
    seconds = std::max<qint64>(guide::kHalfHour, seconds);
    if (seconds == m_visibleSeconds)
        return;
    m_visibleSeconds = seconds;
    setViewStart(m_viewStart);
    emit viewChanged();
}

void GuideScreenState::setViewStart(qint64 start) {
    // The latest start puts the view's end at the window end, but never before the scroll start.
    // Example: a window ending at 00:00 with 9000 s visible stops at 21:30.
    const qint64 latest = std::max(m_scrollStart, m_windowEnd - m_visibleSeconds);
    start = std::clamp(start, m_scrollStart, latest);
    if (start == m_viewStart)
        return;
    m_viewStart = start;
    emit viewChanged();
    emit gridChanged();
}

void GuideScreenState::setFirstRow(int row) {
    // Clamped so the last page is full of rows where there are enough.
    row = std::clamp(row, 0, std::max(0, rowCount() - m_visibleRows));
    if (row == m_firstRow)
        return;
    m_firstRow = row;
    dropFarCells(); // no caller holds a row's cells here
    emit viewChanged();
    emit gridChanged();
    fetchVisible();
}

const std::vector<guide::Slot> &GuideScreenState::rowSlots(int row) const {
    // Cells are built on first request into the mutable row and noted in m_laidOut. Empty cells
    // mean not built yet, since a built row always has at least one slot. The reference stays
    // valid until layOut or dropFarCells clears those cells.
    if (row < 0 || row >= int(m_rows.size()) || !m_rows[std::size_t(row)].guide)
        return m_emptyRow;
    const Row &r = m_rows[std::size_t(row)];
    if (r.cells.empty()) {
        r.cells = guide::layoutRow(r.guide->programmes, m_windowStart, m_windowEnd);
        m_laidOut.push_back(row);
    }
    return r.cells;
}

// A thousand rows of ten days' cells weigh megabytes; the grid shows a screenful.
void GuideScreenState::dropFarCells() const {
    // Once more than 64 rows hold cells, only rows within 16 of the visible page and the selected
    // row keep theirs. Example: first row 100 with 8 visible keeps rows 84 to 123. Swapping with
    // an empty vector also frees the capacity.
    constexpr int kHeldRows = 64;
    if (int(m_laidOut.size()) <= kHeldRows)
        return;
    const int from = m_firstRow - kHeldRows / 4;
    const int to = m_firstRow + m_visibleRows + kHeldRows / 4;
    std::erase_if(m_laidOut, [&](int row) {
        if ((row >= from && row < to) || row == m_row || row >= int(m_rows.size()))
            return false;
        std::vector<guide::Slot>().swap(m_rows[std::size_t(row)].cells);
        return true;
    });
}

const guide::Programme *GuideScreenState::programme(int row, const guide::Slot &slot) const {
    // Null for a gap or a row without a guide; otherwise the slot's index picks the programme.
    if (slot.isGap() || row < 0 || row >= int(m_rows.size()) || !m_rows[std::size_t(row)].guide)
        return nullptr;
    return &m_rows[std::size_t(row)].guide->programmes[std::size_t(slot.programme)];
}

GuideScreenState::RowState GuideScreenState::rowState(int row) const {
    // A row with no guide yet is waiting, whether or not its request has been sent.
    if (row < 0 || row >= int(m_rows.size()) || !m_rows[std::size_t(row)].guide)
        return RowState::Waiting;
    return m_rows[std::size_t(row)].guide->failed ? RowState::Failed : RowState::Loaded;
}

QString GuideScreenState::titleOf(const guide::Programme &programme) {
    return decodeBase64(catalogue::text(programme.record->title()));
}

QString GuideScreenState::clockText(qint64 seconds) {
    // Without UtilRepository, falls back to local HH:mm.
    if (!ServiceRegistry::instance().isRegistered<UtilRepository>())
        return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("HH:mm"));
    return service<UtilRepository>().getProgramTime(QString::number(seconds));
}

bool GuideScreenState::hasReminder(int row, const guide::Programme &programme) const {
    const ChannelPtr channel = m_channelModel.at(row);
    // A reminder matches on channel id and programme start.
    return channel &&
           ReminderBook::instance()->contains(catalogue::text(channel->id()), programme.start);
}

bool GuideScreenState::hasRecording(int row, const guide::Programme &programme) const {
    const ChannelPtr channel = m_channelModel.at(row);
    // A recording matches a planned one for the programme's start and stop.
    return channel && RecordingBook::instance()->planned(catalogue::text(channel->id()),
                                                         programme.start, programme.stop);
}

// --- fetching -----------------------------------------------------------------------------

void GuideScreenState::fetchVisible() {
    // Nothing is fetched before completed sets the window.
    if (m_windowEnd == 0)
        return;
    // The visible rows plus kFetchMargin on each side, within the row count.
    const int from = std::max(0, m_firstRow - kFetchMargin);
    const int to = std::min(rowCount(), m_firstRow + m_visibleRows + kFetchMargin);
    for (int row = from; row < to; ++row) {
        if (m_rows[std::size_t(row)].guide)
            continue;
        const ChannelPtr channel = m_channelModel.at(row);
        std::string id(channel->id());
        if (const auto found = cache().guides.find(id); found != cache().guides.end()) {
            m_rows[std::size_t(row)].guide = found->second;
            layOut(row);
            emit gridChanged();
            continue;
        }
        // insert fails while a request for this channel is pending, so a channel is never asked
        // for twice at once.
        if (m_inFlight.insert(id).second)
            fetch(channel);
    }
}

QCoro::Task<> GuideScreenState::fetch(ChannelPtr channel) {
    // Both values are captured before the await: alive tells whether this object survived, and
    // catalogue tells whether the reply still belongs to the current cache.
    const std::shared_ptr<bool> alive = m_alive;
    const void *catalogue = cache().catalogue;
    catalogue::ProgramGuide reply =
        co_await m_guide(catalogue::text(channel->id()), /*isOnlyReply=*/false);
    if (!*alive)
        co_return;
    std::string id(channel->id());
    m_inFlight.erase(id);
    auto fetched = std::make_shared<ChannelGuide>();
    fetched->programmes = guide::programmesOf(reply.programs);
    // A failed guide still reaches the rows, which then show it as failed, but it is kept out of
    // the cache.
    fetched->failed = !reply.hasListings && fetched->programmes.empty();
    // A failed request is asked again when a grid shows the row anew.
    if (cache().catalogue == catalogue && !fetched->failed)
        cache().guides[id] = fetched;
    updateScrollStart(*fetched);
    guideArrived(id, fetched);
}

// The earliest programme, floored to its half hour and no earlier than the window start, lowers
// the scroll start so the past it covers can be reached.
void GuideScreenState::updateScrollStart(const ChannelGuide &fetched) {
    if (fetched.programmes.empty())
        return;
    const qint64 earliest =
        std::max(m_windowStart, guide::halfHourFloor(fetched.programmes.front().start, m_zone));
    if (earliest < m_scrollStart) {
        m_scrollStart = earliest;
        emit viewChanged();
    }
}

// Every row of that channel still without a guide takes it. The selected row is reselected so its
// slot index maps the focus time onto the new cells.
void GuideScreenState::guideArrived(const std::string &channelId,
                                    const std::shared_ptr<const ChannelGuide> &fetched) {
    // A late reply for a category left meanwhile finds no row of its channel.
    for (int row = 0; row < rowCount(); ++row) {
        if (m_channelModel.at(row)->id() != channelId || m_rows[std::size_t(row)].guide)
            continue;
        m_rows[std::size_t(row)].guide = fetched;
        layOut(row);
        if (row == m_row)
            reselect();
    }
    emit gridChanged();
}

void GuideScreenState::layOut(int row) {
    // Laid out again when next asked for.
    m_rows[std::size_t(row)].cells.clear();
}

// --- selection ----------------------------------------------------------------------------

const guide::Slot *GuideScreenState::selectedSlotPtr() const {
    // Null when the slot index falls outside the row's cells or there are no rows.
    const std::vector<guide::Slot> &row = rowSlots(m_row);
    if (m_slot < 0 || m_slot >= int(row.size()) || rowCount() == 0)
        return nullptr;
    return &row[std::size_t(m_slot)];
}

const guide::Programme *GuideScreenState::selectedProgramme() const {
    const guide::Slot *slot = selectedSlotPtr();
    return slot ? programme(m_row, *slot) : nullptr;
}

void GuideScreenState::reselect() {
    // Keeps the focus time and selects the slot of the current row that holds it.
    select(m_row, guide::slotAt(rowSlots(m_row), m_focusTime), true);
}

void GuideScreenState::select(int row, int slot, bool keepTime) {
    m_row = row;
    m_slot = slot;
    // Moving within a row pulls the focus time into the chosen slot, [start, stop - 1], so a later
    // row change lands on this time. Example: focus 14:10 and a slot 15:00–16:00 give 15:00.
    if (!keepTime) {
        if (const guide::Slot *s = selectedSlotPtr())
            m_focusTime = std::clamp(m_focusTime, s->start, s->stop - 1);
    }
    revealSlot();
    emit selectionChanged();
    emit gridChanged();
}

void GuideScreenState::revealSlot() {
    const guide::Slot *s = selectedSlotPtr();
    if (!s)
        return;
    const qint64 viewEnd = m_viewStart + m_visibleSeconds;
    // A slot that begins out of view is brought in at its start; a long one that covers the
    // view keeps it.
    if (s->start < m_viewStart && s->stop <= m_viewStart + guide::kHalfHour)
        setViewStart(guide::halfHourFloor(std::max(s->start, m_scrollStart), m_zone));
    else if (s->start >= viewEnd - guide::kHalfHour / 2)
        setViewStart(guide::halfHourFloor(s->start, m_zone) - guide::kHalfHour);
}

// Scrolls the rows just enough to show the target. The focus is taken no earlier than the view
// start, so after a time scroll the new row's slot is one in view.
void GuideScreenState::moveRow(int row) {
    if (rowCount() == 0)
        return;
    row = std::clamp(row, 0, rowCount() - 1);
    if (row < m_firstRow)
        setFirstRow(row);
    else if (row >= m_firstRow + m_visibleRows)
        setFirstRow(row - m_visibleRows + 1);
    // Up and Down keep the time: the programme of the new row that is on at it.
    select(row, guide::slotAt(rowSlots(row), std::max(m_focusTime, m_viewStart)), true);
}

bool GuideScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // Auto-repeat and every key while navigation is blocked are consumed without effect.
    if (isAutoRepeat)
        return true;
    if (!canNavigate())
        return true; // a page opened from here shows
    if (key == Qt::Key_Escape) {
        goBack();
        return true;
    }
    // A remote's record key, or R on a keyboard.
    if (key == Qt::Key_MediaRecord || key == Qt::Key_R) {
        recordSelected();
        return true;
    }
    // In the category bar, Left and Right step through categories, Tab, Down and Enter return to
    // the grid, and other keys are left unhandled.
    if (m_categoryBarActive) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int target = m_categoryPosition + (key == Qt::Key_Right ? 1 : -1);
            if (target >= 0 && target < int(m_categoryList.size()))
                selectCategory(target);
            return true;
        }
        case Qt::Key_Tab:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_categoryBarActive = false;
            emit selectionChanged();
            return true;
        default:
            return false;
        }
    }
    const std::vector<guide::Slot> &row = rowSlots(m_row);
    switch (key) {
    case Qt::Key_Tab:
        m_categoryBarActive = true;
        emit selectionChanged();
        return true;
    case Qt::Key_Right:
        if (m_slot + 1 < int(row.size())) {
            m_focusTime = row[std::size_t(m_slot + 1)].start;
            select(m_row, m_slot + 1);
        }
        return true;
    case Qt::Key_Left:
        // Left stops at a slot that ends before the scroll start, and the focus is held at the
        // scroll start for a slot reaching into it.
        if (m_slot > 0 && row[std::size_t(m_slot - 1)].stop > m_scrollStart) {
            m_focusTime = std::max(row[std::size_t(m_slot - 1)].start, m_scrollStart);
            select(m_row, m_slot - 1);
        }
        return true;
    case Qt::Key_Up:
        if (m_row > 0)
            moveRow(m_row - 1);
        return true;
    case Qt::Key_Down:
        if (m_row + 1 < rowCount())
            moveRow(m_row + 1);
        return true;
    case Qt::Key_PageDown:
        // The page scrolls first, then the selection moves by a page, and moveRow clamps it to the
        // last row.
        setFirstRow(m_firstRow + m_visibleRows);
        moveRow(std::min(rowCount() - 1, m_row + m_visibleRows));
        return true;
    case Qt::Key_PageUp:
        setFirstRow(m_firstRow - m_visibleRows);
        moveRow(std::max(0, m_row - m_visibleRows));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate();
        return true;
    default:
        return false;
    }
}

void GuideScreenState::selectCategory(int position) {
    const CategoryPtr category = position >= 0 && position < int(m_categoryList.size())
                                     ? m_categoryList[std::size_t(position)]
                                     : nullptr;
    // An out-of-range position or the current one does nothing.
    if (!category || position == m_categoryPosition)
        return;
    // Adult categories ask for the PIN. The callback checks that the same category still sits at
    // the position, then resets to the top row.
    live::withPin(isAdult(catalogue::text(category->title())), this, [this, position, category] {
        if (position >= int(m_categoryList.size()) ||
            m_categoryList[std::size_t(position)] != category)
            return; // the list changed while the PIN was asked
        m_categoryPosition = position;
        m_category = category;
        m_row = 0;
        m_firstRow = 0;
        rebuildRows();
    });
}

void GuideScreenState::scrollRows(int rows) {
    setFirstRow(m_firstRow + rows);
}

void GuideScreenState::scrollTime(qint64 seconds) {
    setViewStart(m_viewStart + seconds);
}

// A click leaves the category bar and puts the focus at the clicked time. activateIt then acts as
// Enter.
void GuideScreenState::clickAt(int row, qint64 time, bool activateIt) {
    if (row < 0 || row >= rowCount() || !canNavigate())
        return;
    m_categoryBarActive = false;
    m_focusTime = time;
    select(row, guide::slotAt(rowSlots(row), time), true);
    if (activateIt)
        activate();
}

// --- actions ------------------------------------------------------------------------------

bool GuideScreenState::rowLocked(int row) const {
    const ChannelPtr channel = m_channelModel.at(row);
    // A row is locked while its channel needs a PIN and none has been given.
    return channel && needsPin(*channel) && !DialogService::instance()->pinGiven();
}

QString GuideScreenState::lockedText() {
    return live::uiText("locked", "Locked");
}

bool GuideScreenState::needsPin(const ChannelModel &channel) const {
    // An adult channel inside an adult category needs no second PIN, since that category asked for
    // one when chosen.
    return isAdult(catalogue::text(channel.title())) &&
           !(m_category && isAdult(catalogue::text(m_category->title())));
}

// On air watches the channel, ended plays the archive, and a future programme toggles a reminder
// without a PIN. Programme and row are copied, so the PIN callback does not depend on this
// pointer.
void GuideScreenState::activate() {
    const guide::Programme *p = selectedProgramme();
    const ChannelPtr channel = m_channelModel.at(m_row);
    if (!p || !channel || !canNavigate())
        return;
    const qint64 t = now();
    const int row = m_row;
    if (p->start <= t && t < p->stop) {
        const QString id = catalogue::text(channel->id());
        live::withPin(needsPin(*channel), this, [id] { live::watchChannel(id); });
    } else if (p->stop <= t) {
        const guide::Programme programme = *p;
        live::withPin(needsPin(*channel), this,
                      [this, row, programme] { playArchived(row, programme); });
    } else {
        toggleReminder(row, *p);
    }
}

void GuideScreenState::playArchived(int row, const guide::Programme &programme) {
    const ChannelPtr channel = m_channelModel.at(row);
    if (!channel || !m_bloc)
        return;
    // Without an archive only a toast shows.
    if (!programme.record->hasArchive) {
        live::showToast(live::uiText("unavailable_program", "Unavailable to play the program"));
        return;
    }
    // The player page plays the content state's selected programme of the channel's guide.
    std::vector<ProgramPtr> records;
    int position = 0;
    // The whole guide goes to the content state, and the chosen record is found by pointer
    // identity to give its position.
    for (const guide::Programme &p : m_rows[std::size_t(row)].guide->programmes) {
        if (p.record == programme.record)
            position = int(records.size());
        records.push_back(p.record);
    }
    m_bloc->updatePrograms(std::move(records));
    m_bloc->selectProgram(position);
    // Opened once the content state holds the guide and its selection.
    QTimer::singleShot(100, this, [this, id = catalogue::text(channel->id())] {
        open(QStringLiteral("ProgramPlayerScreen"), {{"channelId", id}});
    });
}

void GuideScreenState::toggleReminder(int row, const guide::Programme &programme) {
    const ChannelPtr channel = m_channelModel.at(row);
    if (!channel)
        return;
    // toggle returns whether the reminder is now set, which picks the toast.
    const bool set = ReminderBook::instance()->toggle(
        {catalogue::text(channel->id()), catalogue::text(channel->title()), titleOf(programme),
         programme.start, programme.stop});
    live::showToast(set ? live::uiText("reminder_set", "Reminder set")
                        : live::uiText("reminder_removed", "Reminder removed"));
}

// On air toggles a live recording up to the programme's stop. Ended downloads the archive through
// its play URL. A future programme cancels its planned recording or schedules one. All of it is
// behind the channel's PIN, and nothing happens in the category bar.
void GuideScreenState::recordSelected() {
    const guide::Programme *p = selectedProgramme();
    const ChannelPtr channel = m_channelModel.at(m_row);
    if (!p || !channel || !canNavigate() || m_categoryBarActive)
        return;
    const guide::Programme programme = *p;
    live::withPin(needsPin(*channel), this, [this, channel, programme] {
        RecordingBook *book = RecordingBook::instance();
        const QString id = catalogue::text(channel->id());
        const QString channelTitle = catalogue::text(channel->title());
        const QString title = titleOf(programme);
        const qint64 t = now();
        if (programme.start <= t && t < programme.stop) {
            recordingui::toggle(*channel, title, programme.stop,
                                ChannelPlayerState::sourceAddress(*channel));
        } else if (programme.stop <= t) {
            // No URL when the programme has no archive or no PlayerRepository is registered, and
            // that case ends in a toast.
            const std::optional<QString> archive =
                programme.record->hasArchive &&
                        ServiceRegistry::instance().isRegistered<PlayerRepository>()
                    ? service<PlayerRepository>().getProgramPlayUrl(*channel, *programme.record)
                    : std::nullopt;
            if (!archive) {
                live::showToast(
                    live::uiText("unavailable_program", "Unavailable to play the program"));
                return;
            }
            book->downloadArchive(id, channelTitle, title, *archive, programme.start,
                                  programme.stop, recordingui::headersOf(*channel));
            live::showToast(live::uiText("recording_download", "Downloading %1").arg(title));
        } else if (const recordings::Recording *set =
                       book->planned(id, programme.start, programme.stop)) {
            book->stop(set->id);
            live::showToast(live::uiText("recording_cancelled", "Recording cancelled"));
        } else {
            book->schedule(id, channelTitle, title, ChannelPlayerState::sourceAddress(*channel),
                           programme.start, programme.stop, recordingui::headersOf(*channel));
            live::showToast(live::uiText("recording_scheduled_toast", "Recording scheduled"));
        }
    });
}

void GuideScreenState::goBack() {
    // The page is popped only when beginLeaving allows it.
    if (beginLeaving())
        Navigator::instance()->pop();
}

// --- texts --------------------------------------------------------------------------------

QString GuideScreenState::dayText() const {
    if (m_windowEnd == 0)
        return {};
    // The day is that of the view's left edge in the guide's zone.
    const QDate day = QDateTime::fromSecsSinceEpoch(m_viewStart, m_zone).date();
    return QLocale().toString(day, QStringLiteral("dddd, d MMMM"));
}

QString GuideScreenState::detailTitle() const {
    // Locked rows show the locked text, and without a programme the text depends on whether the
    // row is still waiting.
    if (const guide::Programme *p = selectedProgramme())
        return rowLocked(m_row) ? lockedText() : titleOf(*p);
    if (rowCount() == 0)
        return {};
    return rowState(m_row) == RowState::Waiting ? live::uiText("loading", "Loading…")
                                                : live::uiText("no_information", "No information");
}

QString GuideScreenState::detailTime() const {
    const guide::Slot *s = selectedSlotPtr();
    const guide::Programme *p = selectedProgramme();
    // Only a slot holding a programme has a time.
    if (!s || !p)
        return {};
    const QDate day = QDateTime::fromSecsSinceEpoch(p->start, m_zone).date();
    return QStringLiteral("%1  %2 – %3")
        .arg(QLocale().toString(day, QStringLiteral("ddd d MMM")), clockText(p->start),
             clockText(p->stop));
}

QString GuideScreenState::detailDescription() const {
    if (const guide::Programme *p = selectedProgramme(); p && !rowLocked(m_row))
        return decodeBase64(catalogue::text(p->record->description()));
    return {};
}

QString GuideScreenState::detailChannel() const {
    const ChannelPtr channel = m_channelModel.at(m_row);
    if (!channel)
        return {};
    // The channel number comes from its row position.
    return QStringLiteral("%1  %2")
        .arg(catalogue::channelNumber(*channel, m_row))
        .arg(catalogue::text(channel->title()));
}

QString GuideScreenState::detailStatus() const {
    const guide::Programme *p = selectedProgramme();
    if (!p)
        return {};
    const qint64 t = now();
    // Live while on air. Ended programmes show Catch Up only with an archive. Future ones show
    // whether a reminder is set or how to set one.
    if (p->start <= t && t < p->stop)
        return live::uiText("live", "Live");
    if (p->stop <= t)
        return p->record->hasArchive ? live::uiText("catch_up", "Catch Up") : QString();
    return hasReminder(m_row, *p) ? live::uiText("reminder_set", "Reminder set")
                                  : live::uiText("press_enter_to_remind", "Enter: remind me");
}
