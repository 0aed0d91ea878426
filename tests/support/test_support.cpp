/*
 * Whole-file read and write helpers for tests, checked through Qt Test, plus process setup that
 * fixes the numeric locale, isolates standard paths and sets the local time zone.
 */
#include "test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <clocale>
#include <ctime>

namespace testsupport {

QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // QVERIFY2 and QCOMPARE return from this function when they fail, so a failed open stops
    // before anything is written.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

void prepareTestProcess() {
    std::setlocale(LC_NUMERIC, "C");
    QStandardPaths::setTestModeEnabled(true);
}

void useLocalZone(const char *zone) {
    qputenv("TZ", zone);
    // tzset rereads TZ, so later local-time conversions use the new zone at once.
    tzset();
}

} // namespace testsupport
