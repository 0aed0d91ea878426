/*
 * Builds the history lists' entry strings and reads them back: entryKey cuts at the first dash,
 * entryProgress at the last.
 */
#include "history_entry.h"

namespace history {

QString episodEntry(const QString &seriesId, const QString &episodId) {
    return seriesId + u'-' + episodId;
}

QString episodContinueKey(const QString &seriesId, const QString &episodId) {
    return seriesId + u':' + episodId;
}

QString continueEntry(const QString &key, double progress) {
    return key + u'-' + QString::number(progress, 'f', 2);
}

QStringView entryKey(QStringView entry) {
    const qsizetype dash = entry.indexOf(u'-');
    return dash < 0 ? entry : entry.first(dash);
}

std::optional<double> entryProgress(QStringView entry) {
    const qsizetype dash = entry.lastIndexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    bool ok = false;
    // For example continueEntry("a:b", 0.5) gives "a:b-0.50", read back as key "a:b" and progress
    // 0.5.
    const double progress = entry.sliced(dash + 1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return progress;
}

} // namespace history
