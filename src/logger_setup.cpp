/*
 * Installs one of two Qt message handlers at start-up. The silent one is used unless QUORVEL_LOG
 * is exactly "1", in which case each message is redacted and printed to standard error.
 * rootLogLevel reports a level that initRootLogger sets to kLogLevelOff either way.
 */
#include "logger_setup.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

int g_level = 0;

void silentHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

void diagnosticHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    static const char *const names[] = {"debug", "warning", "critical", "fatal", "info"};
    // Indexes names by the QtMsgType value; any value outside 0..QtInfoMsg prints as "log".
    const char *name = type >= 0 && type <= QtInfoMsg ? names[type] : "log";
    const QByteArray text = redactSecrets(msg).toLocal8Bit();
    // For example, a warning in category quorvel.start prints "quorvel warning quorvel.start:
    // <text>"; without a category the extra space is dropped.
    std::fprintf(stderr, "quorvel %s%s%s: %s\n", name, context.category ? " " : "",
                 context.category ? context.category : "", text.constData());
    std::fflush(stderr);
}

} // namespace

QString redactSecrets(const QString &message) {
    static const QRegularExpression userInfo(
        QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://)[^/@\s]+@)"));
    static const QRegularExpression secretQuery(
        QStringLiteral(
            R"(([?&](?:password|pass|pwd|username|user|api_key|key|token|pin|lock_code|device_key)=)[^&#\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression streamPath(
        QStringLiteral(R"((/(?:live|movie|series|timeshift)/)[^/\s]+/[^/\s]+/)"));
    QString out = message;
    out.replace(userInfo, QStringLiteral("\\1***@"));
    out.replace(secretQuery, QStringLiteral("\\1***"));
    out.replace(streamPath, QStringLiteral("\\1***/***/"));
    return out;
}

int rootLogLevel() {
    return g_level;
}

void initRootLogger() {
    g_level = kLogLevelOff;
    if (qEnvironmentVariable("QUORVEL_LOG") == QLatin1String("1"))
        qInstallMessageHandler(diagnosticHandler);
    else
        qInstallMessageHandler(silentHandler);
}
