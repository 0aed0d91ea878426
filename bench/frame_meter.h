#pragma once

// Frame timing for the benchmarks that drive a real window.

#include "bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace benchsupport {

// Runs the event loop for `ms`.
inline void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The UI thread's QML work per frame (animation step, polish, delegates, scene-graph sync: from
// afterAnimating to afterSynchronizing) and the render thread's, between begin() and end().
class FrameMeter {
public:
    // The callbacks run on the render thread and may outlive the meter (the window keeps
    // rendering after a measurement): they share the figures, not the meter.
    explicit FrameMeter(QQuickWindow *window) : d(std::make_shared<Data>()) {
        QObject::connect(
            window, &QQuickWindow::afterAnimating, window,
            [d = d] {
                QMutexLocker lock(&d->mutex);
                d->start = Clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [d = d] {
                const auto now = Clock::now();
                QMutexLocker lock(&d->mutex);
                if (d->on && d->start.time_since_epoch().count())
                    d->ui.push_back(msBetween(d->start, now));
                d->renderStart = now;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [d = d] {
                const auto now = Clock::now();
                QMutexLocker lock(&d->mutex);
                if (d->on) {
                    d->render.push_back(msBetween(d->renderStart, now));
                    ++d->frames;
                }
            },
            Qt::DirectConnection);
    }
    ~FrameMeter() { end(); }
    FrameMeter(const FrameMeter &) = delete;
    FrameMeter &operator=(const FrameMeter &) = delete;

    void begin() {
        QMutexLocker lock(&d->mutex);
        d->ui.clear();
        d->render.clear();
        d->frames = 0;
        d->on = true;
        d->since = Clock::now();
    }
    void end() {
        QMutexLocker lock(&d->mutex);
        d->on = false;
        d->seconds = msBetween(d->since, Clock::now()) / 1000;
    }
    std::vector<double> ui() const {
        QMutexLocker lock(&d->mutex);
        return d->ui;
    }
    std::vector<double> render() const {
        QMutexLocker lock(&d->mutex);
        return d->render;
    }
    double fps() const {
        QMutexLocker lock(&d->mutex);
        return d->seconds > 0 ? d->frames / d->seconds : 0;
    }

    struct Step {
        double stepMs = 0;  // the step itself
        double frameMs = 0; // the next frame's QML work
        double total() const { return stepMs + frameMs; }
    };
    // Runs `step`, then the event loop until the next frame's QML work is done.
    Step measure(const std::function<void()> &step) {
        begin();
        const auto start = Clock::now();
        step();
        Step result{.stepMs = msBetween(start, Clock::now())};
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QMutexLocker lock(&d->mutex);
            if (!d->ui.empty()) {
                result.frameMs = d->ui.front();
                break;
            }
        }
        end();
        return result;
    }

private:
    struct Data {
        QMutex mutex;
        Clock::time_point start, renderStart, since;
        std::vector<double> ui, render;
        int frames = 0;
        bool on = false;
        double seconds = 0;
    };
    std::shared_ptr<Data> d;
};

} // namespace benchsupport
