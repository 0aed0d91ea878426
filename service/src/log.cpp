/*
 * Turns each event into one compact JSON line of its fields plus time, level and event, and hands
 * that line to a replaceable sink or, when none is set, to standard error. captureLibraryMessages
 * routes Qt's own messages through the same write.
 */
#include "log.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

namespace servicelog {

namespace {

// A function-local static is created on first use, so write works before any setSink call.
std::function<void(const QByteArray &)> &sink() {
    static std::function<void(const QByteArray &)> current;
    return current;
}

} // namespace

void setSink(std::function<void(const QByteArray &line)> newSink) {
    sink() = std::move(newSink);
}

void write(const char *level, const QString &event, const QJsonObject &fields) {
    // time, level and event are inserted after the fields, so a field with one of those names is
    // overwritten.
    QJsonObject line = fields;
    line.insert(QStringLiteral("time"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("level"), QLatin1String(level));
    line.insert(QStringLiteral("event"), event);
    QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    text += '\n';
    if (sink()) {
        sink()(text);
        return;
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    // Flushed at once so each line appears whole, even when stderr is buffered.
    std::fflush(stderr);
}

void captureLibraryMessages() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            // Debug and info become info, warning stays warning, and critical and fatal become
            // error.
            const char *level = type == QtDebugMsg || type == QtInfoMsg ? "info"
                                : type == QtWarningMsg                  ? "warning"
                                                                        : "error";
            write(level, QStringLiteral("library message"),
                  {{"category", QString::fromLatin1(context.category ? context.category : "")},
                   {"text", text.left(500)}});
        });
}

} // namespace servicelog
