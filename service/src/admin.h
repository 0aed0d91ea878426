#pragma once

#include "store.h"

#include <QString>
#include <QTextStream>

// Administration commands run against the configured database instead of serving.
namespace admin {

// One line per device: id, MAC-style address, playlists, last contact, app version. The
// device keys are not printed.
int listDevices(Store &store, QTextStream &out, QTextStream &err);
// All devices and playlists as JSON, to `path` (readable by the owner only) or to standard
// output for "-".
int exportJson(Store &store, const QString &path, QTextStream &out, QTextStream &err);
int importJson(Store &store, const QString &path, QTextStream &out, QTextStream &err);

} // namespace admin
