#pragma once

// Pieces the benchmark programs share.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The value below which a share `p` (0 to 1) of `values` lies; 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
