/*
 * Drives the program under test from outside. ProgramRun starts it as a child process with a home
 * directory of its own, an environment pointing at that home and a session bus. It collects the
 * program's error output as a log and steers its window through X command-line tools. DemoServer
 * starts a companion server on ports derived from the test's process id, and runTool, which every
 * X helper goes through, runs a command and returns its standard output.
 */
#include "program_driver.h"

#include "test_support.h"
#include "virtual_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace testsupport {

QByteArray runTool(const QString &program, const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    // On timeout nothing is returned, so callers see the same empty result as for a tool that
    // printed nothing.
    if (!process.waitForFinished(timeoutMs))
        return {};
    return process.readAllStandardOutput();
}

QImage screenShot() {
    // Captures the whole root window as PNG on standard output; a failed capture gives a null
    // image.
    return QImage::fromData(
        runTool(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}),
        "PNG");
}

int litSamples(const QImage &image) {
    int lit = 0;
    // Samples a 40-pixel grid: a 320×240 image gives 8 by 6, 48 samples. A sample counts when its
    // grey level exceeds 24, so a black screen scores 0.
    for (int y = 0; y < image.height(); y += 40)
        for (int x = 0; x < image.width(); x += 40)
            if (qGray(image.pixel(x, y)) > 24)
                ++lit;
    return lit;
}

QString ProgramRun::writeEnv(const QString &home, const QString &baseUrl) {
    const QString env = home + QStringLiteral("/.env");
    writeFile(env,
              QStringLiteral("BASE_URL=%1\nAPP_VERSION=1.0.0\nTMDB_KEY=k\n").arg(baseUrl).toUtf8());
    return env;
}

namespace {

// A session bus of the tests' own when none is given: without one, a library the player loads
// starts a bus through a forked helper, and in a sanitizer build that child can hang on the
// allocator's lock, and the program with it.
void ensureSessionBus() {
    static PrivateSessionBus bus;
    // These statics start the bus once per test process, and only when no address is already set.
    static const bool given = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") || bus.start();
    Q_UNUSED(given);
}

} // namespace

ProgramRun::ProgramRun(const QString &program, const QString &home, const QString &env,
                       const QStringList &arguments, bool diagnostics)
    : m_home(home) {
    ensureSessionBus();
    QDir(home).mkpath(QStringLiteral("data"));
    QDir(home).mkpath(QStringLiteral("cache"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited settings are removed so only what the case passes reaches the program.
    environment.remove(QStringLiteral("QUORVEL_ENV"));
    environment.remove(QStringLiteral("QUORVEL_LOG"));
    if (!env.isEmpty())
        environment.insert(QStringLiteral("QUORVEL_ENV"), env);
    if (diagnostics)
        environment.insert(QStringLiteral("QUORVEL_LOG"), QStringLiteral("1"));
    // Data, cache and configuration go under the given home, so each run's files stay there.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    // The X platform is forced so the X tools can find and drive the window.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Most runs are killed at the end of a case; a leak report of a killed process says
    // nothing.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    m_process.setProcessEnvironment(environment);
    // Error output is appended as it arrives, which needs the event loop to run; waitForExit reads
    // what is left.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_log += m_process.readAllStandardError(); });
    m_process.start(program, arguments);
}

ProgramRun::~ProgramRun() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // A failure message carries only the head of the log: the whole of it goes to the output.
    if (QTest::currentTestFailed())
        std::fprintf(stderr, "--- program log ---\n%s\n--- end of program log ---\n",
                     m_log.constData());
}

bool ProgramRun::waitForExit(int ms) {
    QDeadlineTimer deadline(ms);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Slices of 50 ms keep the test thread's events, and the log, moving while the program
        // runs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m_process.waitForFinished(50);
    }
    m_log += m_process.readAllStandardError();
    return m_process.state() == QProcess::NotRunning;
}

bool ProgramRun::scriptErrors() const {
    return m_log.contains("TypeError") || m_log.contains("ReferenceError");
}

QByteArray ProgramRun::window() {
    // The first visible window with the exact title is kept; an empty result is retried on the
    // next call.
    if (m_window.isEmpty())
        m_window = runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
                       .trimmed()
                       .split('\n')
                       .value(0);
    return m_window;
}

void ProgramRun::moveTo(int x, int y) {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window()),
             QString::number(x), QString::number(y)});
}

void ProgramRun::click(int x, int y) {
    moveTo(x, y);
    QThread::msleep(300);
    // The pause and event processing let the program see the pointer arrive before the button goes
    // down at its position.
    QCoreApplication::processEvents();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

void ProgramRun::key(const QString &name) {
    // The keys go to whatever holds the keyboard focus.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
}

void ProgramRun::requestClose() {
    // --sync waits until the window is active before alt+F4 is sent.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                        QString::fromLatin1(window())});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
}

QRect ProgramRun::geometry() {
    // xwininfo, not xdotool: it places a window that a window manager has framed correctly.
    const QByteArray out =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(window())});
    QHash<QByteArray, int> values;
    // Each Name: value line of the output becomes an entry, so Width, Height and the absolute
    // upper-left corner can be read.
    for (const QByteArray &line : out.split('\n'))
        if (const qsizetype at = line.indexOf(':'); at > 0)
            values.insert(line.left(at).trimmed(), line.mid(at + 1).trimmed().toInt());
    if (!values.contains("Width"))
        return {};
    return QRect(values.value("Absolute upper-left X"), values.value("Absolute upper-left Y"),
                 values.value("Width"), values.value("Height"));
}

void ProgramRun::clickCloseButton() {
    // The frame's extents (left, right, top, bottom); the close button is the title bar's last.
    const QByteArray extents =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window()),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    const QList<QByteArray> values = extents.mid(extents.indexOf('=') + 1).split(',');
    const QRect client = geometry();
    if (values.size() != 4 || client.isEmpty())
        return;
    const int right = values[1].trimmed().toInt();
    const int top = values[2].trimmed().toInt();
    // The point is 11 pixels in from the frame's right edge, half-way up the title bar. A client
    // at (100, 50), 640 wide, with extents 4, 4, 30, 4 gives (732, 35).
    const QPoint button(client.right() + right - 11, client.top() - top / 2);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.x()),
                                        QString::number(button.y())});
    QThread::msleep(300);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

DemoServer::DemoServer(const QString &program, const QString &env, const QStringList &extra)
    : m_env(env) {
    // Spreading ports by process id keeps parallel test processes apart: pid 123456 gives 23456
    // for the service and 23457 for the provider.
    m_base = quint16(20000 + QCoreApplication::applicationPid() % 20000);
    // Its output is not needed; a pipe to the test runner would keep it waiting on an
    // orphaned server if the test aborted.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program,
                    QStringList{QStringLiteral("--service-port"), QString::number(m_base),
                                QStringLiteral("--provider-port"), QString::number(m_base + 1),
                                QStringLiteral("--env"), env} +
                        extra);
    m_process.waitForStarted(10000);
}

DemoServer::~DemoServer() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool DemoServer::waitReady(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Ready means the env file has content; a server that has stopped will never get there.
        if (QFileInfo(m_env).size() > 0)
            return true;
        if (!running())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return false;
}

QByteArray storedValue(const QString &boxTool, const QString &box, const QString &key) {
    // Runs the tool with get <box> <key> and returns its trimmed output, empty if it timed out.
    return runTool(boxTool, {QStringLiteral("get"), box, key}).trimmed();
}

} // namespace testsupport
