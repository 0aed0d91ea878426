#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Sets LC_NUMERIC to "C" and isolates QStandardPaths; call at the start of a test main().
void prepareTestProcess();

// Makes `zone` (a TZ value such as "QRV+3", UTC-3 without daylight saving) the local time
// zone of the process, so local-time results do not depend on the machine.
void useLocalZone(const char *zone);

} // namespace testsupport
