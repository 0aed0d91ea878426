#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// A screen's navigation flag: taken when it opens another screen, freed when that screen
// closes, so a second opening in between is refused. A screen that is not part of the program
// (yet) opens nothing and leaves the flag free.
class NavigationGuard {
public:
    bool isFree() const { return !*m_taken; }
    // Opens `screen` over the current one; false when refused or when there is no such screen.
    bool open(const QString &screen, const QVariantMap &properties = {});
    // The same; `onClosed` runs when that screen closes, after the flag is free again.
    bool open(const QString &screen, const QVariantMap &properties, std::function<void()> onClosed);
    void release() { *m_taken = false; }

    // Whether a screen exists; tests stand in for screens that come later.
    using ScreenCheck = std::function<bool(const QString &)>;
    static void setScreenCheck(ScreenCheck check);
    static bool screenExists(const QString &screen);

private:
    // Shared with the close callback, which may run after the guard's owner is gone.
    std::shared_ptr<bool> m_taken = std::make_shared<bool>(false);
};
