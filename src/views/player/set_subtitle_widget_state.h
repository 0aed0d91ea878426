#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class PlayerControlBarState;

// The subtitle and audio-track dialog's content: the pending choice (the current one at
// first), OK that hands it to the control bar, CANCEL, the scroll on opening, and the keys
// (Up and Down move the pending choice, Enter is OK; Escape closes the dialog as CANCEL).
class SetSubtitleWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int dialogId READ dialogId WRITE setDialogId NOTIFY changed)
    Q_PROPERTY(QStringList rows READ rows WRITE setRows NOTIFY changed)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(bool subtitle READ subtitle WRITE setSubtitle NOTIFY changed)
    // The rows are a live channel's sources rather than tracks.
    Q_PROPERTY(bool source MEMBER m_source NOTIFY changed)
    Q_PROPERTY(QObject *chooser READ chooser WRITE setChooser NOTIFY changed)
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
public:
    static constexpr int kOpeningScrollMs = 300;

    explicit SetSubtitleWidgetState(QObject *parent = nullptr) : QObject(parent) {}

    int dialogId() const { return m_dialogId; }
    void setDialogId(int id);
    QStringList rows() const { return m_rows; }
    void setRows(const QStringList &rows);
    int current() const { return m_current; }
    // The choice in force; the pending choice starts there.
    void setCurrent(int current);
    bool subtitle() const { return m_subtitle; }
    void setSubtitle(bool subtitle);
    QObject *chooser() const;
    void setChooser(QObject *chooser);
    int pending() const { return m_pending; }

    // A tap on a row makes it the pending choice; nothing is applied yet.
    Q_INVOKABLE void tap(int index);
    // OK: closes the dialog, then hands the pending choice (if any) to the control bar.
    Q_INVOKABLE void accept();
    // CANCEL: closes the dialog; nothing changes.
    Q_INVOKABLE void cancel();
    // After the first layout: a current choice past the eighth row is shown with three rows
    // above it.
    Q_INVOKABLE void afterFirstLayout();
    // Key down; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);

signals:
    void changed();
    void pendingChanged();
    // The view scrolls the row at `index` to the top of the list over `milliseconds`.
    void scrollRequested(int index, int milliseconds);
    // The view brings the row at `index` into sight.
    void showRequested(int index);

private:
    void setPending(int index);

    int m_dialogId = 0;
    QStringList m_rows;
    int m_current = -1;
    int m_pending = -1;
    bool m_subtitle = true;
    bool m_source = false;
    QPointer<PlayerControlBarState> m_chooser;
};
