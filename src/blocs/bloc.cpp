#include "bloc.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

QCoro::Task<bool> BlocBase::pause(std::chrono::milliseconds duration) {
    QPointer<BlocBase> self(this);
    QCoro::Task<> sleep = QCoro::sleepFor(duration);
    co_await sleep;
    co_return !self.isNull();
}
