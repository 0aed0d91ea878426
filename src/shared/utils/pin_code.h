#pragma once

#include <QString>

// The parental-control PIN. The core key "lock-code" holds a salted PBKDF2 digest; a stored
// text of four characters or fewer is a PIN kept in plain form by an older version; an empty
// one leaves the configured default PIN in force.
namespace pincode {

// The text to store for `pin`: "pbkdf2-sha256$<iterations>$<salt>$<digest>" (Base64 parts).
QString digest(const QString &pin);
// The highest iteration count a stored digest may name; a higher one makes it a damaged digest.
int maxIterations();
// Whether `entry` matches the stored text, with `defaultPin` in force when it is empty. A
// damaged digest matches no entry, the default PIN included.
bool matches(const QString &stored, const QString &entry, const QString &defaultPin);
// The same against the core box and AppConfig::defaultLockCode.
bool matchesPinInForce(const QString &entry);

} // namespace pincode
