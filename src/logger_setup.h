#pragma once

#include <QString>

// The root logger's level: "OFF" (2000) keeps the program silent.
inline constexpr int kLogLevelOff = 2000;

// Silences the program's log output. With QUORVEL_LOG=1 in the environment, messages go to
// standard error instead, with credentials redacted.
void initRootLogger();
int rootLogLevel();

// Hides passwords, user names, keys and PINs inside a message: URL user info, secret query
// values and the /<kind>/<user>/<password>/ stream address form.
QString redactSecrets(const QString &message);
