/*
 * Ties a run to a data directory through a lock file there and a local socket whose name is
 * derived from the directory path. claim() takes the lock without waiting; on success it clears
 * any socket file left behind and listens, otherwise it connects to the running instance and sends
 * "raise". The listening side raises its window for each peer whose data contains "raise" and
 * deletes the peer once it disconnects.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
constexpr char kRaise[] = "raise\n";
}

SingleInstance::SingleInstance(const QString &dataDirectory, QObject *parent) : QObject(parent) {
    // canonicalPath() is empty for a directory that doesn't exist, so the absolute path is used
    // then; otherwise symbolic links resolve to one lock and one socket.
    const QString dir = QDir(dataDirectory).canonicalPath().isEmpty()
                            ? QDir(dataDirectory).absolutePath()
                            : QDir(dataDirectory).canonicalPath();
    m_lock = std::make_unique<QLockFile>(QDir(dir).filePath(QStringLiteral("instance.lock")));
    // With a stale time of 0, age alone never makes the lock stale.
    m_lock->setStaleLockTime(0); // a crashed run's lock is taken over by its process id
    // Socket paths are short on Unix; the directory is named by its digest.
    const QByteArray digest =
        QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    m_socketName = QDir(runtime).filePath(QStringLiteral("quorvel-%1").arg(QLatin1String(digest)));
    // Each pending peer is handled once its data arrives and is then disconnected; deleteLater on
    // disconnect frees it.
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (peer->readAll().contains("raise"))
                    raiseWindow();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::claim() {
    // A timeout of 0 makes tryLock fail at once instead of waiting for the holder.
    if (m_lock->tryLock(0)) {
        // A socket file from a crashed run would make listen fail.
        QLocalServer::removeServer(m_socketName); // left by a run that crashed
        // Only the same user may connect.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.listen(m_socketName);
        return true;
    }
    // Returns false whether or not the running instance answered.
    askRunningInstance();
    return false;
}

bool SingleInstance::askRunningInstance() const {
    // The running one may still be starting: it listens right after taking the lock.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketName);
        if (socket.waitForConnected(500)) {
            socket.write(kRaise);
            socket.waitForBytesWritten(1000);
            // Waiting for the server to disconnect means the message was read before this run goes
            // on.
            socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::raiseWindow() {
    qInfo("window raised for another start");
    emit raiseRequested();
    // The signal goes out even without a window, or after the window was destroyed, which the
    // QPointer turns to null.
    if (!m_window)
        return;
    // Only the minimized bit is cleared, so a maximized or full-screen state survives.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
