/*
 * Holds or gives back a freedesktop screen-saver inhibition to match the wish set through
 * setInhibited(). sync() moves the bus state toward m_wanted. It releases a held cookie when
 * inhibition is unwanted, and when it is wanted with no cookie it sends one asynchronous Inhibit
 * call. m_requesting blocks a second call until the reply arrives and runs sync() again. A cookie
 * still held at destruction is given back without a signal.
 */
#include "player/screen_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The call is sent without waiting for a reply, so a failed UnInhibit goes unnoticed.
void unInhibit(uint cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().send(call);
}

} // namespace

ScreenAwake::ScreenAwake(QObject *parent) : QObject(parent) {}

ScreenAwake::~ScreenAwake() {
    // Gives back any held cookie but emits nothing, because the object is being destroyed.
    release(false);
}

void ScreenAwake::setInhibited(bool inhibited) {
    if (m_wanted == inhibited)
        return;
    m_wanted = inhibited;
    sync();
}

void ScreenAwake::sync() {
    if (m_requesting)
        return; // the reply calls sync() again
    if (!m_wanted) {
        release(true);
        return;
    }
    // A cookie is already held, so there is nothing to ask for.
    if (m_cookie)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is held. Since setInhibited calls sync() only on a change, the
    // next try comes only when the wish goes off and back on.
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    const QString name = QCoreApplication::applicationName();
    call << (name.isEmpty() ? QStringLiteral("Quorvel") : name) << QStringLiteral("Playing video");
    // Set before the call so that any setInhibited during the wait only records the wish.
    m_requesting = true;
    // The watcher outlives this object if need be: an answer that comes after we are gone
    // is given back at once instead of keeping the screen on.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self = QPointer<ScreenAwake>(this)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!self) {
                    if (!reply.isError())
                        unInhibit(reply.value());
                    return;
                }
                self->m_requesting = false;
                if (reply.isError())
                    return; // no screen-saver service on this desktop
                self->m_cookie = reply.value();
                emit self->heldChanged(true);
                // Checks the wish again: if it turned off during the wait, this releases the new
                // cookie at once.
                self->sync();
            });
}

void ScreenAwake::release(bool notify) {
    if (!m_cookie)
        return;
    unInhibit(*m_cookie);
    m_cookie.reset();
    // The destructor passes false, so heldChanged(false) is emitted only for releases made while
    // the object lives.
    if (notify)
        emit heldChanged(false);
}
