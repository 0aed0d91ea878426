#pragma once

#include <QString>

// An interface text in the current language, the English fallback before the program's
// services exist.
QString settingText(const char *key, const char *fallback);

// A device-wide setting of the core box ("" before the store exists), and its writer.
QString coreSetting(const char *key);
void saveCoreSetting(const char *key, const QString &value);
