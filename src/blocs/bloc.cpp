#include "bloc.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

QCoro::Task<bool> BlocBase::pause(std::chrono::milliseconds duration) {
    QPointer<BlocBase> self(this);
    QTimer timer;
    timer.setSingleShot(true);
    // Coarse timers round their deadlines, so two equal waits begun a moment apart could end in
    // the other order and an older search would overwrite the newer one.
    timer.setTimerType(Qt::PreciseTimer);
    // A bloc that goes away wakes its waiting handlers at once, so none is left suspended.
    connect(this, &QObject::destroyed, &timer, [&timer] { timer.start(0); });
    timer.start(duration);
    co_await timer;
    co_return !self.isNull();
}
