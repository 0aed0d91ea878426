/*
 * Implements the state shared by the live screens and two kinds built on it. The base attaches a
 * content bloc when the QML component completes (the application's, unless one was set first). It
 * reruns contentChanged on each published state. It lets a screen open further screens only while
 * the navigation guard is free and it is not leaving, and both conditions feed canNavigate. The
 * guide state finds its channel in the bloc's catalogue, fetches the guide once both completion
 * and the channel are there, and mirrors the bloc's selected programme. The grid state turns keys
 * into selection moves over entryCount entries laid out in columns() columns.
 */
#include "live_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"

#include <QTimer>

LiveScreenState::LiveScreenState(QObject *parent) : QObject(parent) {}

LiveScreenState::~LiveScreenState() = default;

void LiveScreenState::componentComplete() {
    // setContentBloc sets m_attached, so a bloc handed in earlier is kept; completed() runs only
    // after some bloc is attached, so subclasses may read m_bloc there.
    if (!m_attached)
        setContentBloc(live::appContentBloc());
    completed();
}

void LiveScreenState::setContentBloc(ContentBloc *bloc) {
    // Dropping every connection from the old bloc keeps its state changes from reaching this
    // object after a switch.
    if (m_bloc)
        disconnect(m_bloc, nullptr, this, nullptr);
    m_bloc = bloc;
    m_attached = true;
    if (m_bloc)
        connect(m_bloc, &BlocBase::stateChanged, this, &LiveScreenState::contentChanged);
    // Run once on attach so subclasses see the current state without waiting for the next publish.
    contentChanged();
}

ContentBloc *LiveScreenState::contentBloc() const {
    return m_bloc;
}

bool LiveScreenState::open(const QString &screen, const QVariantMap &properties,
                           std::function<void()> onClosed) {
    // A screen that has begun leaving opens nothing, which reads as a refused open.
    if (m_leaving)
        return false;
    // The guard's close callback may run after this object is gone, so it holds a guarded pointer
    // and checks it first.
    const QPointer<LiveScreenState> self(this);
    const bool opened = m_guard.open(screen, properties, [self, onClosed = std::move(onClosed)] {
        if (!self)
            return;
        // canNavigate is notified through selectionChanged, so this makes QML read it again now
        // that the guard is free.
        emit self->selectionChanged(); // canNavigate
        if (onClosed)
            onClosed();
    });
    // After a successful open the guard is busy, so canNavigate has just turned false.
    if (opened)
        emit selectionChanged();
    return opened;
}

bool LiveScreenState::beginLeaving() {
    // Refused while a screen opened from here shows or leaving has already begun, so leaving
    // happens at most once.
    if (!canNavigate())
        return false;
    m_leaving = true;
    emit selectionChanged();
    return true;
}

bool LiveScreenState::mayTakeFocus() const {
    return canNavigate() && DialogService::instance()->openCount() == 0;
}

ChannelGuideState::ChannelGuideState(bool onlyArchived, QObject *parent)
    : LiveScreenState(parent), m_guide(live::repositoryGuide()), m_onlyArchived(onlyArchived) {}

void ChannelGuideState::setChannelId(const QString &id) {
    // With no bloc or an unknown id the channel is null; the id is still stored so contentChanged
    // can look it up again when the catalogue arrives.
    const ChannelPtr channel =
        m_bloc ? findById(m_bloc->state().channels, id.toStdString()) : nullptr;
    // Comparing the record as well lets the same id emit again once the catalogue supplies the
    // channel.
    if (id == m_channelId && channel == m_channel)
        return;
    m_channelId = id;
    m_channel = channel;
    emit channelChanged();
}

QString ChannelGuideState::channelTitle() const {
    return m_channel ? catalogue::text(m_channel->title()) : QString();
}

QString ChannelGuideState::channelIcon() const {
    return m_channel ? catalogue::text(m_channel->icon()) : QString();
}

QString ChannelGuideState::programTime(std::string_view seconds) {
    const QString text = catalogue::text(seconds);
    // Without a registered UtilRepository the seconds are returned as they stand, unformatted.
    if (!ServiceRegistry::instance().isRegistered<UtilRepository>())
        return text;
    return service<UtilRepository>().getProgramTime(text);
}

void ChannelGuideState::contentChanged() {
    if (!m_bloc)
        return;
    if (!m_channel) {
        setChannelId(m_channelId); // the catalogue came after the screen
        if (m_channel && m_completed)
            loadProgram(); // its guide was waiting for it
    }
    const int selected = m_bloc->state().selectedProgramIndex;
    // Emits only on a real change of the bloc's selected index.
    if (selected != m_selectedProgram) {
        m_selectedProgram = selected;
        emit selectionChanged();
    }
}

QCoro::Task<> ChannelGuideState::loadProgram() {
    // m_loadStarted makes the fetch run at most once even though completed() and contentChanged
    // both call this; without a channel it returns without setting the flag, so a later call can
    // still start it.
    if (m_loadStarted || !m_channel)
        co_return;
    m_loadStarted = true;
    const QPointer<ChannelGuideState> self(this);
    const live::GuideSource source = m_guide;
    QCoro::Task<catalogue::ProgramGuide> request = source(m_channelId, m_onlyArchived);
    const catalogue::ProgramGuide guide = co_await request;
    if (!self)
        co_return; // closed meanwhile
    m_loaded = true;
    guideLoaded(guide);
}

void ChannelGuideState::chooseProgram(const std::vector<ProgramPtr> &shown, int position,
                                      int delayMs) {
    // Positions out of range, including -1 for nothing selected, do nothing.
    if (position < 0 || position >= int(shown.size()))
        return;
    const ProgramPtr program = shown[std::size_t(position)];
    if (m_bloc)
        m_bloc->selectProgram(position);
    // The timer uses this object as its context, so it does not fire after destruction; the
    // programme is held by its shared pointer, so it outlives changes to `shown`.
    QTimer::singleShot(delayMs, this, [this, program] { playIfArchived(program); });
}

void ChannelGuideState::playIfArchived(const ProgramPtr &program) {
    // Only the archive flag decides; the programme's time is not looked at.
    if (!program->hasArchive) {
        live::showToast(QStringLiteral("Unavailable to play the program"));
        return;
    }
    // Goes through open(), so a second choice while the player page shows is refused.
    open(QStringLiteral("ProgramPlayerScreen"), {{"channelId", m_channelId}});
}

void ChannelGuideState::close() {
    // A depth of one means only the bottom screen is left, and it is never popped.
    if (Navigator::instance()->depth() > 1)
        Navigator::instance()->pop();
}

CatchUpGridState::CatchUpGridState(int columns, int largeColumns, QObject *parent)
    : LiveScreenState(parent), m_columns(columns), m_largeColumns(largeColumns) {}

void CatchUpGridState::setLarge(bool large) {
    if (m_large == large)
        return;
    m_large = large;
    emit columnsChanged();
}

void CatchUpGridState::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit listsChanged();
}

void CatchUpGridState::setSelected(int position) {
    if (m_selected == position)
        return;
    m_selected = position;
    emit selectionChanged();
}

void CatchUpGridState::focusLater(int position) {
    // The 50 ms delay lets the view settle; mayTakeFocus is checked when the timer fires because a
    // dialog or screen may have opened in the meantime.
    QTimer::singleShot(50, this, [this, position] {
        if (mayTakeFocus())
            emit focusRequested(position);
    });
}

bool CatchUpGridState::handleKeyboard(int key, bool isAutoRepeat) {
    // Auto-repeated keys are consumed without moving, so holding an arrow moves the selection
    // once.
    if (isAutoRepeat)
        return true;
    if (key == Qt::Key_Escape) {
        leave();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter with nothing selected (-1) or with a stale position is consumed and does nothing.
        if (m_selected >= 0 && m_selected < entryCount())
            enter(m_selected);
        return true;
    }
    if (const auto target = live::gridMove(key, m_selected, entryCount(), columns()))
        select(*target);
    // The navigation keys count as handled even when gridMove found no target, so they do not pass
    // on; any other key returns false.
    return key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left ||
           key == Qt::Key_Right || key == Qt::Key_Tab;
}

void CatchUpGridState::leave() {
    // When beginLeaving refuses, leaving() is not called, so the content state is not cleared a
    // second time.
    if (!beginLeaving())
        return;
    leaving();
    if (Navigator::instance()->depth() > 1)
        Navigator::instance()->pop();
}
