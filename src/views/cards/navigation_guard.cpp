/*
 * Lets one screen at a time open per guard. open refuses while the guard's flag is set or when the
 * screen can't be found, otherwise it sets the flag and pushes through Navigator with a callback
 * that clears it on pop. Since replaceAll drops callbacks unrun, a guard whose screen was replaced
 * stays taken. Screen lookup goes through a process-wide check set by setScreenCheck, else through
 * Navigator::urlFor.
 */
#include "navigation_guard.h"

#include "views/app/navigator.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGuard, "quorvel.navigation")

namespace {
NavigationGuard::ScreenCheck &screenCheck() {
    // Shared by every guard; empty until setScreenCheck is called.
    static NavigationGuard::ScreenCheck check;
    return check;
}
} // namespace

void NavigationGuard::setScreenCheck(ScreenCheck check) {
    screenCheck() = std::move(check);
}

bool NavigationGuard::screenExists(const QString &screen) {
    if (screenCheck())
        return screenCheck()(screen);
    return !Navigator::urlFor(screen).isEmpty();
}

bool NavigationGuard::open(const QString &screen, const QVariantMap &properties) {
    return open(screen, properties, {});
}

bool NavigationGuard::open(const QString &screen, const QVariantMap &properties,
                           std::function<void()> onClosed) {
    // An open that is refused pushes nothing and never runs onClosed.
    if (*m_taken)
        return false;
    if (!screenExists(screen)) {
        qCInfo(lcGuard) << "screen" << screen << "is not part of this build";
        return false;
    }
    *m_taken = true;
    // The callback keeps its own copy of the flag handle, clears the flag first and then runs the
    // caller's onClosed.
    Navigator::instance()->push(screen, properties,
                                [taken = m_taken, onClosed = std::move(onClosed)] {
                                    *taken = false;
                                    if (onClosed)
                                        onClosed();
                                });
    return true;
}
