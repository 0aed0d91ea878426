#pragma once

#include <QString>

#include <optional>

enum class UserProcessStatus { INIT, EXPIRE_UPDATE, EXPIRE_UPDATED };

// The provider account's expiry, as its login reported it.
struct UserState {
    UserProcessStatus status = UserProcessStatus::INIT;
    QString expireAt; // the provider's exp_date as received

    UserState copyWith(UserProcessStatus newStatus,
                       std::optional<QString> newExpireAt = std::nullopt) const {
        UserState next = *this;
        next.status = newStatus;
        if (newExpireAt)
            next.expireAt = std::move(*newExpireAt);
        return next;
    }

    bool operator==(const UserState &) const = default;
};
