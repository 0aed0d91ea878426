#pragma once

// Drives the real program as a user would: on a private X server, against loopback peers or
// the demo server, with xdotool. Screens, dialogs and toasts are read from its diagnostic
// output (QUORVEL_LOG=1).

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs a short command and gives its standard output (empty when it did not finish in time).
QByteArray runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000);

// The whole screen, as a person would see it.
QImage screenShot();
// How many of a grid of sample points (every 40 pixels) are not (nearly) black.
int litSamples(const QImage &image);

// The program with its own data, cache and configuration directories under `home`.
class ProgramRun {
public:
    // Writes `home`/.env pointing at the playlist service at `baseUrl`; returns its path.
    static QString writeEnv(const QString &home, const QString &baseUrl);

    // An empty `env` leaves QUORVEL_ENV unset; without `diagnostics` QUORVEL_LOG is unset.
    ProgramRun(const QString &program, const QString &home, const QString &env,
               const QStringList &arguments = {}, bool diagnostics = true);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool started() { return m_process.waitForStarted(10000); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Waits for the process to end by itself; false when it still runs after `ms`.
    bool waitForExit(int ms);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    bool logged(const QByteArray &line) const { return m_log.contains(line); }
    qsizetype count(const QByteArray &line) const { return m_log.count(line); }
    const QByteArray &log() const { return m_log; }
    // A QML script error is a fault of the program even when the screen carries on.
    bool scriptErrors() const;
    // The box files of this run.
    QString boxDir() const { return m_home + QStringLiteral("/data/quorvel/localData/"); }

    // The program's main window on the X server (found by its title), or empty.
    QByteArray window();
    // A click at a point of the window, after the pointer has rested there.
    void click(int x, int y);
    void moveTo(int x, int y);
    // One key press by its X name ("Return", "Escape", "Right", "7" …).
    void key(const QString &name);
    // Under a window manager: its close request through Alt+F4, and a click on the close
    // button of the window's title bar.
    void requestClose();
    void clickCloseButton();
    // Where the window is on the screen and its size (empty when unknown).
    QRect geometry();

private:
    QString m_home;
    QProcess m_process;
    QByteArray m_log;
    QByteArray m_window;
};

// The demo server on ports of its own; writes the configuration file `env` pointing at it.
class DemoServer {
public:
    DemoServer(const QString &program, const QString &env, const QStringList &extra = {});
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    // Waits until the configuration is written (the server has made its media and listens).
    bool waitReady(int ms = 60000);
    quint16 servicePort() const { return m_base; }
    quint16 providerPort() const { return quint16(m_base + 1); }

private:
    QString m_env;
    quint16 m_base = 0;
    QProcess m_process;
};

// A box value read through the box tool, trimmed.
QByteArray storedValue(const QString &boxTool, const QString &box, const QString &key);

} // namespace testsupport
