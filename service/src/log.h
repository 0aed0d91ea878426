#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// One JSON object per line on standard error: time, level, event and the event's fields.
// Request bodies, cookies, tokens and passwords are never handed to it.
namespace servicelog {

void write(const char *level, const QString &event, const QJsonObject &fields = {});
inline void info(const QString &event, const QJsonObject &fields = {}) {
    write("info", event, fields);
}
inline void warning(const QString &event, const QJsonObject &fields = {}) {
    write("warning", event, fields);
}
inline void error(const QString &event, const QJsonObject &fields = {}) {
    write("error", event, fields);
}

// Qt's own messages (its HTTP server has some) become lines of this log too.
void captureLibraryMessages();

// Where the lines go (tests collect them); the default writes to standard error.
void setSink(std::function<void(const QByteArray &line)> sink);

} // namespace servicelog
