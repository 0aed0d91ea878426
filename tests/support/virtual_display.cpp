/*
 * Starts the helper processes GUI tests run against (an Xvfb display, a private dbus-daemon and
 * openbox) and points the environment at them. HelperServer::launch starts a program and returns
 * the first line it prints. VirtualDisplay exports that line as the display number and
 * PrivateSessionBus as the bus address, both through qputenv. Every helper is tied to the test
 * process through PR_SET_PDEATHSIG and stopped by stop() when its owner is destroyed.
 * WindowManager polls the root window until openbox announces itself. The last functions decide
 * whether GUI tests may skip, and keep software GL drivers mapped for the leak check.
 */
#include "virtual_display.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstring>

namespace testsupport {

namespace {

// A test that Qt Test's watchdog aborts runs no destructor: the helper then ends with it
// instead of staying on the machine.
void endWithThisProcess(QProcess &process) {
    // The modifier runs in the child between fork and exec, so the setting applies to the helper
    // itself rather than to the test.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM comes first; only a process still alive after 5 seconds is killed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

HelperServer::~HelperServer() {
    stop(m_process);
}

QByteArray HelperServer::launch(const QString &program, const QStringList &arguments) {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    endWithThisProcess(m_process);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = program + " could not be started: " + m_process.errorString();
        return {};
    }
    QByteArray out;
    // Output may arrive in pieces: reading goes on until a newline is seen, or until 15 seconds
    // pass with nothing new.
    while (!out.contains('\n') && m_process.waitForReadyRead(15000))
        out += m_process.readAllStandardOutput();
    if (!out.contains('\n')) {
        m_error = program + " did not report where it listens: " +
                  QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
        return {};
    }
    // Only the first line counts: for example "99\n" gives "99", which start() turns into DISPLAY
    // ":99".
    return out.left(out.indexOf('\n')).trimmed();
}

bool VirtualDisplay::start(QSize screen) {
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    // With -displayfd 1, Xvfb picks a free display and prints its number on standard output;
    // -noreset stops it from resetting when its last client leaves.
    const QByteArray display =
        launch(QStringLiteral("Xvfb"),
               {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
    if (display.isEmpty())
        return false;
    // These must be set before the application object exists, because Qt reads them when it
    // chooses its platform.
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool PrivateSessionBus::start() {
    const QByteArray address =
        launch(QStringLiteral("dbus-daemon"),
               {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

WindowManager::~WindowManager() {
    stop(m_process);
}

bool WindowManager::start() {
    // Its stock settings, whatever the user running the tests has configured.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/nonexistent"));
    m_process.setProcessEnvironment(environment);
    // Output goes to the null device rather than a pipe, so nothing has to read it.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    endWithThisProcess(m_process);
    m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("openbox could not be started: ") + m_process.errorString();
        return false;
    }
    // It announces itself on the root window once it manages the screen.
    QDeadlineTimer deadline(15000);
    // Polls every 100 ms. The loop also ends when openbox exits, and the error below then covers
    // that case as well.
    while (!deadline.hasExpired() && isRunning()) {
        QProcess probe;
        probe.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // xprop prints "window id" only once the window manager has set _NET_SUPPORTING_WM_CHECK
        // on the root window.
        if (probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(100);
    }
    m_error = QStringLiteral("openbox did not take over the screen");
    return false;
}

bool guiTestsMaySkip() {
    // Only the exact value "1" permits a skip; any other value, or none, makes the tests fail.
    return qEnvironmentVariable("QUORVEL_SKIP_GUI_TESTS") == QLatin1String("1");
}

QString guiTestsMissing(const QString &what) {
    return QStringLiteral("these tests need an X server and cannot run here: %1. "
                          "scripts/bootstrap installs what they need; set "
                          "QUORVEL_SKIP_GUI_TESTS=1 to skip them instead.")
        .arg(what);
}

QStringList missingGuiTools() {
    QStringList missing;
    // Each tool is looked up on PATH; the list holds only the tools not found, and is empty when
    // all are present.
    for (const char *tool : {"xdotool", "import", "xprop", "xwininfo", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing;
}

void keepGlDriversLoaded() {
    // The callback runs for each loaded object, and returning 0 lets the walk continue to the next
    // one.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            // A null name counts as length 0, so the check below skips it.
            const size_t length = name ? std::strlen(name) : 0;
            // Requiring more than 7 characters means a name must have something before "_dri.so".
            // RTLD_NOLOAD loads nothing new and only reopens an object already mapped;
            // RTLD_NODELETE keeps it mapped after its last dlclose.
            if (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace testsupport
