#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class ContentBloc;
class QJSEngine;
class QQmlEngine;

// A programme someone wants to watch when it starts.
struct Reminder {
    QString channelId;
    QString channelTitle;
    QString title;
    qint64 start = 0;
    qint64 stop = 0;
    bool operator==(const Reminder &) const = default;
};

// The reminders of the current playlist, kept in its data box. A minute before a programme
// starts the offer to switch to its channel shows; Enter takes it. Reminders whose programme
// has begun are dropped, also those found past when the playlist loads.
class ReminderBook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool offering READ offering NOTIFY offerChanged)
    Q_PROPERTY(QString offerText READ offerText NOTIFY offerChanged)

public:
    using Clock = std::function<qint64()>;
    static constexpr qint64 kLeadSeconds = 60;
    static constexpr const char *kKey = "guide-reminders";

    explicit ReminderBook(QObject *parent) : QObject(parent) {}
    static ReminderBook *instance();
    static ReminderBook *create(QQmlEngine *, QJSEngine *);

    // For tests: a clock other than the system's.
    void setClock(Clock clock);
    // Loads the playlist's reminders each time the catalogue has loaded.
    void follow(ContentBloc *bloc);
    // Reads the reminders of the current data box, drops the past ones and plans the next.
    void load();

    const std::vector<Reminder> &reminders() const { return m_reminders; }
    bool contains(const QString &channelId, qint64 start) const;
    // Sets the reminder, or removes it when it is set; true when it is set now.
    bool toggle(const Reminder &reminder);

    bool offering() const { return m_offer.has_value(); }
    QString offerText() const;
    std::optional<Reminder> offer() const { return m_offer; }
    // Enter while the offer shows: the channel plays.
    Q_INVOKABLE void acceptOffer();
    Q_INVOKABLE void dismissOffer();

signals:
    void offerChanged();
    void remindersChanged();

private:
    qint64 now() const;
    void dropPast();
    void save();
    void plan();
    void fire();

    Clock m_clock;
    std::vector<Reminder> m_reminders; // in order of start
    std::optional<Reminder> m_offer;
    QTimer m_timer;
    QTimer m_offerTimer;
};
