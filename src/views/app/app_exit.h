#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

// How the program ends. While the screen that owns the exit (the home screen) exists, the
// window's close request runs its action instead of closing; elsewhere the window closes.
// Either way the store's pending writes reach the disk before the event loop ends with 0.
// (QCoreApplication::quit() would first ask the window to close, which a taken-over close
// request refuses, so the program never ends through it.)
class AppExit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Action = std::function<void()>;

    explicit AppExit(QObject *parent) : QObject(parent) {}
    static AppExit *instance();
    static AppExit *create(QQmlEngine *, QJSEngine *);

    // While `owner` lives (and until it lets go), a close request runs `onClose`.
    void takeOverClose(QObject *owner, Action onClose);
    void releaseClose(QObject *owner);
    bool closeTakenOver() const { return m_owner && m_onClose; }

    // The window asks whether it may close; true means it closes and the program ends.
    Q_INVOKABLE bool windowClosing();
    // Flushes the store, then ends the event loop with exit code 0.
    Q_INVOKABLE void quit();

    // For tests: what ending the event loop does (QCoreApplication::exit by default).
    void setExitAction(std::function<void(int)> exit);

private:
    QPointer<QObject> m_owner;
    Action m_onClose;
    std::function<void(int)> m_exit;
};
