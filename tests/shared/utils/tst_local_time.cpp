/*
 * Checks localDateTimeToSecs, which reads text like "2024-01-15 12:00:00" as local wall time and
 * gives Unix seconds, or nothing when the text is not a real time in that exact form. Each table
 * row pairs a text with whether it must be read and the seconds expected. followsTheZone switches
 * the process zone between calls to show that cached answers are not reused across zones. main
 * fixes the zone before any test runs.
 */
#include "shared/utils/local_time.h"
#include "support/test_support.h"

#include <QtTest>

class TestLocalTime : public QObject {
    Q_OBJECT
private slots:
    void localDateTime_data();
    void localDateTime();
    void followsTheZone();
};

void TestLocalTime::localDateTime_data() {
    // The process runs at UTC+1 with summer time at UTC+2 (see main).
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("seconds");
    // Noon at UTC+1 is 11:00 UTC, 1705316400; the summer row is 10:00 UTC because summer time is
    // UTC+2.
    QTest::newRow("winter") << "2024-01-15 12:00:00" << true << qint64(1705316400);
    QTest::newRow("summer") << "2024-07-15 12:00:00" << true << qint64(1721037600);
    // The nonexistent 02:30 is read at UTC+1 and lands on 01:30 UTC, the same instant as 03:30
    // summer time in the next row.
    QTest::newRow("skipped hour") << "2024-03-31 02:30:00" << true << qint64(1711848600);
    QTest::newRow("after the jump") << "2024-03-31 03:30:00" << true << qint64(1711848600);
    QTest::newRow("last quarter before the jump")
        << "2024-03-31 01:59:59" << true << qint64(1711846799);
    // Summer time has ended by then, so 03:10 is read at UTC+1, giving 02:10 UTC.
    QTest::newRow("hour after summer ends") << "2024-10-27 03:10:00" << true << qint64(1729995000);
    QTest::newRow("leap day") << "2024-02-29 00:00:00" << true << qint64(1709161200);
    QTest::newRow("no leap day") << "2023-02-29 00:00:00" << false << qint64(0);
    QTest::newRow("no such day") << "2024-04-31 00:00:00" << false << qint64(0);
    QTest::newRow("no such second") << "2024-01-15 12:00:60" << false << qint64(0);
    QTest::newRow("letter for a digit") << "2024-01-1x 12:00:00" << false << qint64(0);
    QTest::newRow("sign in a field") << "2024-+1-15 12:00:00" << false << qint64(0);
    QTest::newRow("trailing text") << "2024-01-15 12:00:00Z" << false << qint64(0);
    QTest::newRow("no such month") << "2024-13-01 00:00:00" << false << qint64(0);
    QTest::newRow("no such hour") << "2024-01-15 24:00:00" << false << qint64(0);
    QTest::newRow("ISO form") << "2024-01-15T12:00:00" << false << qint64(0);
    QTest::newRow("no seconds") << "2024-01-15 12:00" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
}

void TestLocalTime::localDateTime() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(qint64, seconds);
    const std::optional<qint64> result = localDateTimeToSecs(text);
    QCOMPARE(result.has_value(), read);
    if (read)
        QCOMPARE(*result, seconds);
}

// Answers are kept per quarter hour; a change of zone must not reuse them.
void TestLocalTime::followsTheZone() {
    const QString noon = QStringLiteral("2024-01-15 12:00:00");
    QCOMPARE(localDateTimeToSecs(noon), std::optional<qint64>(1705316400));
    testsupport::useLocalZone("UTC0");
    // Under UTC0 the same text is 12:00 UTC, an hour later than at UTC+1; under the EST rule below
    // it is 17:00 UTC.
    QCOMPARE(localDateTimeToSecs(noon), std::optional<qint64>(1705320000));
    testsupport::useLocalZone("EST5EDT,M3.2.0,M11.1.0");
    QCOMPARE(localDateTimeToSecs(noon), std::optional<qint64>(1705338000));
    testsupport::useLocalZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Back in the first zone, text given as std::string_view must again give 11:00 UTC.
    QCOMPARE(localDateTimeToSecs(std::string_view("2024-01-15 12:00:00")),
             std::optional<qint64>(1705316400));
}

int main(int argc, char **argv) {
    testsupport::useLocalZone("CET-1CEST,M3.5.0,M10.5.0/3");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestLocalTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_time.moc"
