/*
 * Small text helpers for the views: a keyword check on titles, a clock-style duration and a Base64
 * decode that yields "" on bad input.
 */
#include "text_utils.h"

#include <QByteArray>

bool isAdult(const QString &title) {
    const QString lower = title.toLower();
    return lower.contains(QLatin1String("adult")) || lower.contains(QLatin1String("xxx")) ||
           lower.contains(QLatin1String("porn"));
}

QString getTimeStrFromSeconds(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    // Each field is zero-padded to at least two digits, and hours are not capped. 3725 gives "01 :
    // 02 : 05"; 360000 gives "100 : 00 : 00".
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString minutesAndSeconds =
        two(seconds / 60 % 60) + QLatin1String(" : ") + two(seconds % 60);
    if (seconds < 3600)
        return minutesAndSeconds;
    return two(seconds / 3600) + QLatin1String(" : ") + minutesAndSeconds;
}

QString decodeBase64(const QString &base64) {
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}
