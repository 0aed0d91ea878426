#pragma once

#include <QString>

// True when the lower-cased title contains "adult", "xxx" or "porn".
bool isAdult(const QString &title);
// "hh : mm : ss", or "mm : ss" under an hour; every part two digits.
QString getTimeStrFromSeconds(qint64 seconds);
// Base64 text decoded and read as UTF-8; "" when it is not Base64.
QString decodeBase64(const QString &base64);
