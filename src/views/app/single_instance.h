#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

// One Quorvel per data directory. The first run holds a lock file in the directory and listens
// on a local socket named after it; a later run on the same directory asks the first to raise
// its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataDirectory, QObject *parent = nullptr);

    // True when this run is the first on the directory (and now serves the others); false when
    // another run holds it, in which case that run has been asked to show itself.
    bool claim();
    // The window raised when another run asks.
    void setWindow(QWindow *window) { m_window = window; }

signals:
    void raiseRequested();

private:
    bool askRunningInstance() const;
    void raiseWindow();

    QString m_socketName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    QPointer<QWindow> m_window;
};
