#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Sets LC_NUMERIC to "C" and isolates QStandardPaths; call at the start of a test main().
void prepareTestProcess();

} // namespace testsupport
