#include "shared/utils/local_time.h"
#include "support/test_support.h"

#include <QtTest>

class TestLocalTime : public QObject {
    Q_OBJECT
private slots:
    void localDateTime_data();
    void localDateTime();
};

void TestLocalTime::localDateTime_data() {
    // The process runs at UTC+1 with summer time at UTC+2 (see main).
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("winter") << "2024-01-15 12:00:00" << true << qint64(1705316400);
    QTest::newRow("summer") << "2024-07-15 12:00:00" << true << qint64(1721037600);
    QTest::newRow("skipped hour") << "2024-03-31 02:30:00" << true << qint64(1711848600);
    QTest::newRow("after the jump") << "2024-03-31 03:30:00" << true << qint64(1711848600);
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

int main(int argc, char **argv) {
    testsupport::useLocalZone("CET-1CEST,M3.5.0,M10.5.0/3");
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestLocalTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_time.moc"
