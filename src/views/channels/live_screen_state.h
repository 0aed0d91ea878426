#pragma once

#include "live_support.h"
#include "models/channel.h"
#include "views/cards/navigation_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>

#include <functional>

class ContentBloc;

// What every live screen's state shares: it follows the content state (the application's,
// unless a test hands in another before the screen is complete) and opens further screens
// through its navigation flag.
class LiveScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY selectionChanged)
public:
    explicit LiveScreenState(QObject *parent = nullptr);
    ~LiveScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    void setContentBloc(ContentBloc *bloc);
    ContentBloc *contentBloc() const;
    bool canNavigate() const { return m_guard.isFree() && !m_leaving; }

signals:
    void selectionChanged();

protected:
    // Each state the content state publishes, and once when it is attached.
    virtual void contentChanged() {}
    // The QML component is complete and the content state attached.
    virtual void completed() {}
    // Opens `screen` unless another one opened from here still shows; `onClosed` runs when it
    // closes.
    bool open(const QString &screen, const QVariantMap &properties,
              std::function<void()> onClosed = {});
    // Leaves this screen once (Escape, the back button); false when refused.
    bool beginLeaving();
    // Whether a delayed focus move may still take the keys: not once a dialog (the PIN) or a
    // screen opened from here is on top, nor while this one leaves.
    bool mayTakeFocus() const;

    QPointer<ContentBloc> m_bloc;

private:
    bool m_attached = false;
    bool m_leaving = false;
    NavigationGuard m_guard;
};

// A screen of one channel's guide: the channel, given by id and found in the content state, and
// its guide, fetched once; a programme the archive keeps plays on a player page of its own.
class ChannelGuideState : public LiveScreenState {
    Q_OBJECT
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelChanged)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY channelChanged)
    Q_PROPERTY(QString channelIcon READ channelIcon NOTIFY channelChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY listsChanged)
    Q_PROPERTY(int selectedProgram READ selectedProgram NOTIFY selectionChanged)
public:
    // `onlyArchived`: ask the provider for the programmes its archive keeps only.
    ChannelGuideState(bool onlyArchived, QObject *parent);

    void setGuideSource(live::GuideSource source) { m_guide = std::move(source); }
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &id);
    ChannelPtr channel() const { return m_channel; }
    QString channelTitle() const;
    QString channelIcon() const;
    bool loaded() const { return m_loaded; }
    int selectedProgram() const { return m_selectedProgram; }

    // Fetches the guide (once, when the screen opens).
    QCoro::Task<> loadProgram();
    Q_INVOKABLE void close();

signals:
    void channelChanged();
    void listsChanged();

protected:
    void contentChanged() override;
    void completed() override {
        m_completed = true;
        loadProgram();
    }
    // The guide arrived (empty when the request failed).
    virtual void guideLoaded(const catalogue::ProgramGuide &guide) = 0;
    // Selects the programme at `position` of `shown` in the content state and, `delayMs` later,
    // plays it: the toast for a programme the archive does not keep, else its player page.
    void chooseProgram(const std::vector<ProgramPtr> &shown, int position, int delayMs);
    // A programme's time in the user's clock format.
    static QString programTime(std::string_view seconds);

private:
    void playIfArchived(const ProgramPtr &program);

    live::GuideSource m_guide;
    bool m_onlyArchived;
    QString m_channelId;
    ChannelPtr m_channel;
    bool m_loaded = false;
    bool m_loadStarted = false;
    bool m_completed = false;
    int m_selectedProgram = -1;
};

// A grid of the catch-up chain: a number of columns by window size, the arrow keys and Tab
// moving the selection, Enter opening the selected entry, Escape leaving.
class CatchUpGridState : public LiveScreenState {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY listsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    // The window is taller than 720: the large number of columns.
    Q_PROPERTY(bool large READ large WRITE setLarge NOTIFY columnsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
public:
    CatchUpGridState(int columns, int largeColumns, QObject *parent);

    bool loading() const { return m_loading; }
    int selectedIndex() const { return m_selected; }
    bool large() const { return m_large; }
    void setLarge(bool large);
    int columns() const { return m_large ? m_largeColumns : m_columns; }

    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Escape and the back button, while no screen opened from here shows.
    Q_INVOKABLE void leave();

signals:
    void listsChanged();
    void columnsChanged();
    void focusRequested(int index);

protected:
    virtual int entryCount() const = 0;
    // A key moved the selection to `position`.
    virtual void select(int position) = 0;
    // Enter on the selected entry.
    virtual void enter(int position) = 0;
    // What leaving clears in the content state.
    virtual void leaving() = 0;
    void setLoading(bool loading);
    void setSelected(int position);
    void focusLater(int position);

private:
    int m_columns;
    int m_largeColumns;
    bool m_large = false;
    bool m_loading = false;
    int m_selected = -1;
};
