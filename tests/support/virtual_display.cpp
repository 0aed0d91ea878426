#include "virtual_display.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace testsupport {

HelperServer::~HelperServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray HelperServer::launch(const QString &program, const QStringList &arguments) {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = program + " could not be started: " + m_process.errorString();
        return {};
    }
    QByteArray out;
    while (!out.contains('\n') && m_process.waitForReadyRead(15000))
        out += m_process.readAllStandardOutput();
    if (!out.contains('\n')) {
        m_error = program + " did not report where it listens: " +
                  QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
        return {};
    }
    return out.left(out.indexOf('\n')).trimmed();
}

bool VirtualDisplay::start(QSize screen) {
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    const QByteArray display =
        launch(QStringLiteral("Xvfb"),
               {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
    if (display.isEmpty())
        return false;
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

void keepGlDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            const size_t length = name ? std::strlen(name) : 0;
            if (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace testsupport
