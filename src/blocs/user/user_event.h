/*
 * The event carrying the account expiry date as text.
 */
#pragma once

#include <QString>

struct UserExpiredUpdate {
    QString expireAt;
    bool operator==(const UserExpiredUpdate &) const = default;
};
