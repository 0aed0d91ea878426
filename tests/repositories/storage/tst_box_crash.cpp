/*
 * Starts a writer process 30 times on the same directory and kills it with SIGKILL at a random
 * moment each time. After each kill it reopens the crash box and checks that the counter never
 * goes back. It also checks that every other value passes its own checksum and is at most one step
 * ahead of the counter, and that the file left after open parses to its end.
 */
#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"
#include "support/test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestBoxCrash : public QObject {
    Q_OBJECT
private slots:
    void survivesSigkill();
};

namespace {

// Checks one value written by the child; returns its counter or -1.
qint64 checkedCounter(const QString &key, const QString &value) {
    // A value reads c=<counter>;k=<key>;<letters>;crc=<8 hex digits>, and the key inside it must
    // match the key it is stored under.
    static const QRegularExpression form("^c=(\\d+);k=(k\\d);([a-z]*);crc=([0-9a-f]{8})$");
    const auto m = form.match(value);
    if (!m.hasMatch() || m.captured(2) != key)
        return -1;
    // The checksum covers everything before the last ;crc=.
    const QByteArray body = value.left(value.lastIndexOf(";crc=")).toUtf8();
    const quint32 crc = boxfmt::crc32(std::string_view(body.constData(), size_t(body.size())));
    if (QString("%1").arg(crc, 8, 16, QChar('0')) != m.captured(4))
        return -1;
    return m.captured(1).toLongLong();
}

} // namespace

void TestBoxCrash::survivesSigkill() {
    QTemporaryDir dir;
    auto *rng = QRandomGenerator::global();
    qint64 lastCounter = 0;
    int killedWhileWriting = 0;
    for (int round = 0; round < 30; ++round) {
        QProcess child;
        child.start(CRASH_CHILD, {dir.path()});
        QVERIFY(child.waitForStarted());
        // The child prints its ready line only after its box is open, so the kill below always
        // hits the write loop or a later point.
        QVERIFY(child.waitForReadyRead(20000));
        const QByteArray ready = child.readLine();
        QVERIFY2(ready.startsWith("ready "), ready.constData());
        // A random pause of 5 to 119 ms lets each round stop the child at a different point of its
        // write loop.
        QThread::msleep(rng->bounded(5, 120));
        // Counts the rounds where the child was still running when killed; more than 20 of the 30
        // are required below.
        killedWhileWriting += child.state() == QProcess::Running;
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished());

        QString error;
        auto box = Box::open(dir.path(), "crash", &error);
        QVERIFY2(box, qPrintable(error));
        const qint64 counter = box->value("counter").toLongLong();
        // Each round reopens what earlier rounds left, so the counter may only grow.
        QVERIFY2(counter >= lastCounter,
                 qPrintable(QString("%1 < %2").arg(counter).arg(lastCounter)));
        lastCounter = counter;
        for (const QString &key : box->keys()) {
            if (key == "counter")
                continue;
            const qint64 c = checkedCounter(key, box->value(key));
            QVERIFY2(c > 0, qPrintable(key));
            // The file is a prefix of the writes: each value goes out before its counter.
            QVERIFY2(c <= counter + 1, qPrintable(QString("%1 > %2 + 1").arg(c).arg(counter)));
        }
        box.reset();
        const QByteArray data = testsupport::readFile(dir.filePath("crash.box"));
        const auto parsed = boxfmt::parseFrames(
            std::string_view(data.constData(), size_t(data.size())), [](const boxfmt::Frame &) {});
        // The open above cut off any torn tail, so the file must now parse to its end.
        QCOMPARE(parsed.status, boxfmt::ParseStatus::Complete);
    }
    QVERIFY(killedWhileWriting > 20);
    QVERIFY2(lastCounter > 100, "the child wrote too little for the test to mean anything");
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestBoxCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_box_crash.moc"
