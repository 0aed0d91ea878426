/*
 * Keeps the user's programme reminders, stored as a compact JSON array under kKey and held sorted
 * by start time. A single-shot timer is set for the earliest start minus kLeadSeconds. When it
 * fires, every due reminder is removed, and the first one still inside the offer window becomes
 * the offer, which a second timer dismisses when the window ends. The list reloads whenever the
 * followed bloc reports LOADED, and each change saves, emits remindersChanged and plans the timer
 * again. setClock replaces the time source.
 */
#include "reminders.h"

#include "blocs/content/content_bloc.h"
#include "live_support.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/text_utils.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>

#include <algorithm>

namespace {

// An offer stays until half a minute into the programme.
constexpr qint64 kOfferSeconds = ReminderBook::kLeadSeconds + 30;
// Long waits are cut, so that a clock set anew or a machine woken from sleep is seen.
constexpr qint64 kLongestWaitSeconds = 15 * 60;

// Null when the repository is not registered or has no data box; load and save then skip storage.
StorageRepository *storage() {
    if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
        return nullptr;
    StorageRepository &repository = service<StorageRepository>();
    return repository.dataBox() ? &repository : nullptr;
}

} // namespace

ReminderBook *ReminderBook::instance() {
    // Timers are set up and connected once here, for the single instance that is never deleted.
    static ReminderBook *book = [] {
        auto *made = new ReminderBook(nullptr);
        made->m_timer.setSingleShot(true);
        made->m_offerTimer.setSingleShot(true);
        QObject::connect(&made->m_timer, &QTimer::timeout, made, &ReminderBook::fire);
        QObject::connect(&made->m_offerTimer, &QTimer::timeout, made, &ReminderBook::dismissOffer);
        return made;
    }();
    return book;
}

ReminderBook *ReminderBook::create(QQmlEngine *, QJSEngine *) {
    ReminderBook *book = instance();
    // C++ ownership keeps the QML engine from deleting the shared instance.
    QQmlEngine::setObjectOwnership(book, QQmlEngine::CppOwnership);
    book->follow(live::appContentBloc());
    return book;
}

void ReminderBook::setClock(Clock clock) {
    m_clock = std::move(clock);
}

qint64 ReminderBook::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void ReminderBook::follow(ContentBloc *bloc) {
    if (!bloc)
        return;
    connect(bloc, &BlocBase::stateChanged, this, [this, bloc] {
        // Only a LOADED status reloads; every other state is ignored.
        if (bloc->state().status == ContentProcessStatus::LOADED)
            load();
    });
}

void ReminderBook::load() {
    // Cleared first, so with no storage the list ends up empty.
    m_reminders.clear();
    if (StorageRepository *repository = storage()) {
        const QJsonArray stored =
            QJsonDocument::fromJson(repository->getStringData(QString::fromLatin1(kKey)).toUtf8())
                .array();
        for (const QJsonValue &value : stored) {
            const QJsonObject o = value.toObject();
            Reminder r{o.value("channelId").toString(), o.value("channelTitle").toString(),
                       o.value("title").toString(), o.value("start").toInteger(),
                       o.value("stop").toInteger()};
            // Entries without a channel or with a start that is missing or not positive (read as
            // 0) are dropped.
            if (!r.channelId.isEmpty() && r.start > 0)
                m_reminders.push_back(std::move(r));
        }
    }
    // plan and fire treat the front as the earliest reminder, so the list must be sorted by start.
    std::sort(m_reminders.begin(), m_reminders.end(),
              [](const Reminder &a, const Reminder &b) { return a.start < b.start; });
    const std::size_t before = m_reminders.size();
    dropPast();
    // Storage is rewritten only when dropping old reminders changed the list.
    if (m_reminders.size() != before)
        save();
    emit remindersChanged();
    plan();
}

void ReminderBook::dropPast() {
    const qint64 t = now();
    // A reminder whose programme has started is dropped even if its offer window would still be
    // open.
    std::erase_if(m_reminders, [t](const Reminder &r) { return r.start <= t; });
}

void ReminderBook::save() {
    StorageRepository *repository = storage();
    if (!repository)
        return;
    QJsonArray list;
    for (const Reminder &r : m_reminders)
        list.append(QJsonObject{{"channelId", r.channelId},
                                {"channelTitle", r.channelTitle},
                                {"title", r.title},
                                {"start", r.start},
                                {"stop", r.stop}});
    repository->saveStringData(
        QString::fromLatin1(kKey),
        QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

bool ReminderBook::contains(const QString &channelId, qint64 start) const {
    return std::any_of(m_reminders.begin(), m_reminders.end(), [&](const Reminder &r) {
        // A reminder is identified by channel and start; titles play no part.
        return r.start == start && r.channelId == channelId;
    });
}

bool ReminderBook::toggle(const Reminder &reminder) {
    const auto found = std::find_if(m_reminders.begin(), m_reminders.end(), [&](const Reminder &r) {
        return r.start == reminder.start && r.channelId == reminder.channelId;
    });
    const bool set = found == m_reminders.end();
    if (set) {
        // upper_bound places the new entry after any with the same start, which keeps the list
        // sorted.
        m_reminders.insert(std::upper_bound(m_reminders.begin(), m_reminders.end(), reminder,
                                            [](const Reminder &a, const Reminder &b) {
                                                return a.start < b.start;
                                            }),
                           reminder);
    } else {
        m_reminders.erase(found);
    }
    save();
    emit remindersChanged();
    plan();
    return set;
}

void ReminderBook::plan() {
    m_timer.stop();
    if (m_reminders.empty())
        return;
    // Example: a start 1200 s beyond now plus the lead gives a wait of 1200, cut to 900 s; when
    // the timer fires nothing is due yet, so plan sets 300 s. A negative wait becomes 0 and fires
    // at once.
    const qint64 wait = m_reminders.front().start - kLeadSeconds - now();
    m_timer.start(int(std::clamp<qint64>(wait, 0, kLongestWaitSeconds) * 1000));
}

void ReminderBook::fire() {
    const qint64 t = now();
    std::optional<Reminder> due;
    bool usedUp = false;
    // Every reminder that is due now is used up; the offer is for the first of them that has
    // not been on for long.
    while (!m_reminders.empty() && m_reminders.front().start - kLeadSeconds <= t) {
        // Because kOfferSeconds is the lead plus 30, this means t is before start + 30. With start
        // 1000, t 1020 gives an offer; t 1040 only removes the reminder.
        if (!due && m_reminders.front().start + kOfferSeconds - kLeadSeconds > t)
            due = m_reminders.front();
        m_reminders.erase(m_reminders.begin());
        usedUp = true;
    }
    if (usedUp) {
        save();
        emit remindersChanged();
    }
    if (due) {
        m_offer = due;
        emit offerChanged();
        // The offer lasts until start + 30; with start 1000 and t 995 the timer runs 35 000 ms.
        m_offerTimer.start(int((due->start + kOfferSeconds - kLeadSeconds - t) * 1000));
    }
    // Plans for the next reminder, or stops when none is left.
    plan();
}

QString ReminderBook::offerText() const {
    if (!m_offer)
        return {};
    // %1 is the programme title and %2 the channel title.
    return live::uiText("reminder_offer", "%1 starts soon on %2. Press Enter to watch.")
        .arg(m_offer->title, m_offer->channelTitle);
}

void ReminderBook::acceptOffer() {
    if (!m_offer)
        return;
    // Copied first because dismissOffer resets m_offer.
    const Reminder taken = *m_offer;
    dismissOffer();
    // The PIN is asked when isAdult judges the channel title adult; the channel opens only after a
    // right answer.
    live::withPin(isAdult(taken.channelTitle), this,
                  [channelId = taken.channelId] { live::watchChannel(channelId); });
}

void ReminderBook::dismissOffer() {
    m_offerTimer.stop();
    // The timer is stopped in every case; offerChanged is emitted only when an offer was showing.
    if (!m_offer)
        return;
    m_offer.reset();
    emit offerChanged();
}
