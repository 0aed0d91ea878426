#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Entry forms of the favourite, watched and continue-watching lists of a playlist.
namespace history {

// Watched and favourite lists of episodes: series id + "-" + episode id.
QString episodEntry(const QString &seriesId, const QString &episodId);
// Continue-watching key of an episode: series id + ":" + episode id.
QString episodContinueKey(const QString &seriesId, const QString &episodId);
// A continue-watching entry: the key, "-" and the progress with two decimals.
QString continueEntry(const QString &key, double progress);
// The text before the first "-": what a continue entry (or an episode entry) is found by.
QStringView entryKey(QStringView entry);
// The text after the last "-" read as a real number; nothing when it is not one.
std::optional<double> entryProgress(QStringView entry);

} // namespace history
