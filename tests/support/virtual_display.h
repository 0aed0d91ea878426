#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

namespace testsupport {

// A helper server of the test's own (Xvfb, dbus-daemon) that announces where it listens on
// its standard output. Start it before the application object: it sets the environment
// variable that points Qt at it. Stopped when destroyed.
class HelperServer {
public:
    HelperServer() = default;
    ~HelperServer();
    HelperServer(const HelperServer &) = delete;
    HelperServer &operator=(const HelperServer &) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Why the server is not running, for a skip message.
    QString error() const { return m_error; }

protected:
    // Starts the program and returns the first line it prints, or an empty text on failure.
    QByteArray launch(const QString &program, const QStringList &arguments);
    void fail(const QString &why) { m_error = why; }

private:
    QProcess m_process;
    QString m_error;
};

// An X server (Xvfb, with Mesa's software GL) on a free display; sets DISPLAY and
// QT_QPA_PLATFORM=xcb.
class VirtualDisplay : public HelperServer {
public:
    bool start(QSize screen = {640, 480});
};

// A session bus of the test's own; sets DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus : public HelperServer {
public:
    bool start();
};

// A window manager (openbox, with its stock settings) on the current X server, for what only
// a managed window does: the close button and Alt+F4, full screen, staying on top. Stopped
// when destroyed.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Starts it and waits until it manages the screen.
    bool start();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};

// Tests that need an X server fail, saying what is missing, unless QUORVEL_SKIP_GUI_TESTS=1
// asks to skip them (CTest would count a skip as a pass).
bool guiTestsMaySkip();
QString guiTestsMissing(const QString &what);
// The programs that the end-to-end tests drive the X server with, those not on PATH.
QStringList missingGuiTools();

// Mesa's software driver keeps a few small allocations until the process ends and is unloaded
// before the leak check runs, which then cannot name it. Call once a GL context has been
// made: it keeps every loaded "*_dri.so" mapped, so the suppression file can name it.
void keepGlDriversLoaded();

} // namespace testsupport
