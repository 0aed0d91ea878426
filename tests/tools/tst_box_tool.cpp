/*
 * Tests the box command-line tool (its path is BOX_TOOL) against box files written through Box.
 * Each test writes a box in a temporary directory, then runs the tool as a child process with
 * dump, get, check or set. It compares the exit code, the output and the file contents. The exit
 * codes checked are: 0 for success; 1 for a missing key, a held lock or a torn tail; 2 for a usage
 * error. The cases cover reading while a Box holds the lock, check leaving a torn tail in place,
 * set adding exactly one frame, and set writing to the very path it was given.
 */
#include "repositories/storage/box.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestBoxTool : public QObject {
    Q_OBJECT
private slots:
    void readsWhileTheProgramHoldsTheBox();
    void checkReportsTornTailWithoutRepairing();
    void setAppendsOneFrame();
    void setWritesThePathAsGiven_data();
    void setWritesThePathAsGiven();
    void usageErrors_data();
    void usageErrors();
};

namespace {

struct Run {
    int code;
    QByteArray out;
    QByteArray err;
};

// Standard output and standard error are read apart, so a test can check each one alone.
Run runTool(const QStringList &args) {
    QProcess p;
    p.start(BOX_TOOL, args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

void TestBoxTool::readsWhileTheProgramHoldsTheBox() {
    QTemporaryDir dir;
    // The box stays open to the end of the test, so it still holds the lock when the tool runs.
    auto box = Box::open(dir.path(), "core");
    box->put("language-code", "en");
    box->put("playlists", "[{\"id\":1}]");
    // A second put of the same key leaves three frames, one of them dead: check must report frames
    // 3, live keys 2, dead frames 1.
    box->put("language-code", "fr");
    // Flushing puts the frames in the file before the tool reads it.
    box->flush();
    const QString file = dir.filePath("core.box");

    Run dump = runTool({"dump", file});
    QCOMPARE(dump.code, 0);
    const QJsonObject object = QJsonDocument::fromJson(dump.out).object();
    QCOMPARE(object.value("language-code").toString(), QString("fr"));
    QCOMPARE(object.value("playlists").toString(), QString("[{\"id\":1}]"));
    QCOMPARE(object.size(), 2);

    Run get = runTool({"get", file, "language-code"});
    QCOMPARE(get.code, 0);
    QCOMPARE(get.out, QByteArray("fr\n"));
    // A key that is not in the box exits with 1.
    QCOMPARE(runTool({"get", file, "absent"}).code, 1);

    Run check = runTool({"check", file});
    QCOMPARE(check.code, 0);
    QVERIFY(check.out.contains("frames: 3"));
    QVERIFY(check.out.contains("live keys: 2"));
    QVERIFY(check.out.contains("dead frames: 1"));
    QVERIFY(check.out.contains("torn tail: none"));

    // Writing needs the lock, which the running program holds.
    Run set = runTool({"set", file, "k", "v"});
    QCOMPARE(set.code, 1);
    QVERIFY2(set.err.contains("in use by another process"), set.err.constData());
}

void TestBoxTool::checkReportsTornTailWithoutRepairing() {
    QTemporaryDir dir;
    {
        auto box = Box::open(dir.path(), "b");
        box->put("a", "1");
    }
    const QString file = dir.filePath("b.box");
    const QByteArray sound = testsupport::readFile(file);
    // Eleven bytes that do not make a whole frame follow the last sound frame, so check must
    // report the tail at the old file size.
    testsupport::writeFile(file, sound + QByteArray("\x30\x00\x00\x00garbage", 11));
    Run check = runTool({"check", file});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains(QString("torn tail: at offset %1").arg(sound.size()).toUtf8()),
             check.out.constData());
    // The size is still the sound size plus 11: check only reports the tail and does not cut it
    // off.
    QCOMPARE(testsupport::readFile(file).size(), sound.size() + 11);
}

void TestBoxTool::setAppendsOneFrame() {
    QTemporaryDir dir;
    {
        auto box = Box::open(dir.path(), "quorvel-Mixed/Case");
        box->put("a", "1");
    }
    // The box is reopened below under the lower-case name and must show both values, so both names
    // have to lead to this one file.
    const QString file = dir.filePath(Box::fileStem("quorvel-Mixed/Case") + ".box");
    const qint64 before = testsupport::readFile(file).size();
    Run set = runTool({"set", file, "lock-code", "1234"});
    QCOMPARE(set.code, 0);
    // The growth is 15 + 9 + 4: "lock-code" is 9 bytes, "1234" is 4, and 15 bytes are the frame's
    // own overhead.
    QCOMPARE(testsupport::readFile(file).size(), before + 15 + 9 + 4);
    auto box = Box::open(dir.path(), "quorvel-mixed/case");
    QVERIFY(box);
    QCOMPARE(box->value("lock-code"), QString("1234"));
    QCOMPARE(box->value("a"), QString("1"));
}

void TestBoxTool::setWritesThePathAsGiven_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("no extension") << "settings";
    QTest::newRow("another extension") << "core.bak";
    QTest::newRow("new file") << "fresh";
}

void TestBoxTool::setWritesThePathAsGiven() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // The "fresh" row has no file yet, so set must create it.
    if (name != "fresh") {
        // A copy of a box under another name, as a user might keep one.
        {
            auto box = Box::open(dir.path(), "source");
            box->put("a", "1");
        }
        QVERIFY(QFile::copy(dir.filePath("source.box"), file));
    }

    QCOMPARE(runTool({"set", file, "lock-code", "1234"}).code, 0);
    // What was set is what dump and get read from the same path.
    const Run get = runTool({"get", file, "lock-code"});
    QCOMPARE(get.code, 0);
    QCOMPARE(get.out, QByteArray("1234\n"));
    const QJsonObject dumped = QJsonDocument::fromJson(runTool({"dump", file}).out).object();
    QCOMPARE(dumped.value("lock-code").toString(), QString("1234"));
    // "a" is present only when the file started as a copy of the source box.
    QCOMPARE(dumped.contains("a"), name != "fresh");
    // The tool must not add ".box" to the path it was given.
    QVERIFY(!QFile::exists(file + ".box"));
    QVERIFY(runTool({"check", file}).out.contains("torn tail: none"));
}

void TestBoxTool::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"frobnicate", "x"};
    QTest::newRow("get without key") << QStringList{"get", "x"};
    QTest::newRow("set without value") << QStringList{"set", "x", "k"};
}

void TestBoxTool::usageErrors() {
    QFETCH(QStringList, args);
    Run r = runTool(args);
    // Every usage error must exit with 2 and print "usage" on standard error.
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("usage"));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Runs after the application object is made and before any test.
    testsupport::prepareTestProcess();
    TestBoxTool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_box_tool.moc"
