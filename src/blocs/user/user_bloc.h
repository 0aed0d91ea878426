#pragma once

#include "blocs/bloc.h"
#include "user_event.h"
#include "user_state.h"

class UserBloc;
using UserBlocBase = Bloc<UserBloc, UserState, UserExpiredUpdate>;

// The provider account's expiry date. Every update passes through EXPIRE_UPDATE, so the same
// date given twice still reaches the observers.
class UserBloc : public UserBlocBase {
    Q_OBJECT
public:
    explicit UserBloc(QObject *parent = nullptr);

    void updateExpired(QString expireAt) { add(UserExpiredUpdate{std::move(expireAt)}); }

private:
    friend UserBlocBase;
    QCoro::Task<> on(UserExpiredUpdate event);
};
