#pragma once

// Pieces the benchmark programs share.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace benchsupport {

// A field of /proc/self/status in kB (VmRSS, VmHWM ...); -1 when it is not there.
inline long statusKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

// An object made, used and destroyed on a thread of its own: a loopback server whose serving
// must not count against the UI thread being measured.
template <class T> class OnOwnThread {
public:
    OnOwnThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] { m_object = new T; });
    }
    ~OnOwnThread() {
        QThread *home = QThread::currentThread();
        run([this, home] {
            delete m_object;
            m_context.moveToThread(home);
        });
        m_thread.quit();
        m_thread.wait();
    }
    // Runs `work` on the object's thread and waits for it.
    void run(const std::function<void()> &work) {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    T &object() { return *m_object; }

private:
    QThread m_thread;
    QObject m_context;
    T *m_object = nullptr;
};

} // namespace benchsupport
