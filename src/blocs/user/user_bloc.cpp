/*
 * Publishes EXPIRE_UPDATE, waits 50 ms, then publishes EXPIRE_UPDATED with the new date; if the
 * pause yields false, the date is never published.
 */
#include "user_bloc.h"

using namespace std::chrono_literals;

UserBloc::UserBloc(QObject *parent) : UserBlocBase(EventOrder::sequential, {}, parent) {}

QCoro::Task<> UserBloc::on(UserExpiredUpdate event) {
    publish(state().copyWith(UserProcessStatus::EXPIRE_UPDATE));
    QCoro::Task<bool> wait = pause(50ms);
    if (!co_await wait)
        co_return;
    publish(state().copyWith(UserProcessStatus::EXPIRE_UPDATED, event.expireAt));
}
