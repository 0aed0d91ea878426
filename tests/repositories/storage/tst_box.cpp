/*
 * Exercises Box, a key/value file made of checksummed frames that grows by appending and is
 * rewritten by compaction. Most cases build the file bytes by hand with the helpers in the
 * anonymous namespace and write them into a fresh temporary directory. They then open the box and
 * compare both its contents and the bytes left on disk after open has repaired the file. The
 * layout these helpers rely on is a 4-byte little-endian length L for the whole frame, then a
 * body, then a CRC-32 over everything before it. Other cases cover compaction thresholds, the
 * per-box lock, undoing failed writes, and how box names map to file stems.
 */
#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Returns the exact bytes encodeTextFrame produces for a text key and a text value, so a test can
// lay out a box file by hand; sizes are passed explicitly so embedded zero bytes survive.
QByteArray textFrame(const QByteArray &key, const QByteArray &value) {
    std::string out;
    boxfmt::encodeTextFrame(std::string_view(key.constData(), size_t(key.size())),
                            std::string_view(value.constData(), size_t(value.size())), &out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// A frame with a valid checksum around an arbitrary body (everything after L).
QByteArray rawFrame(const QByteArray &body) {
    std::string out;
    // L counts the whole frame, which is its own 4 bytes plus the body plus the 4-byte checksum,
    // so a 15-byte body gives L = 23.
    boxfmt::appendLe32(&out, std::uint32_t(body.size() + 8));
    out.append(body.constData(), size_t(body.size()));
    // The checksum covers L and the body, which is every byte already in out, so a body the parser
    // rejects still passes the checksum and reaches the field checks.
    boxfmt::appendLe32(&out, boxfmt::crc32(out));
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The four little-endian bytes of v, used for hand-built length and integer-key fields.
QByteArray le32(quint32 v) {
    std::string s;
    boxfmt::appendLe32(&s, v);
    return QByteArray(s.data(), 4);
}

// A deletion is a text key with no value part: the kind byte, one length byte, then the key bytes,
// so the key must be shorter than 256 bytes.
QByteArray deletionFrame(const QByteArray &key) {
    return rawFrame(QByteArray(1, char(boxfmt::kKeyText)) + char(key.size()) + key);
}

// Integer-key frame: the kind byte, the key as 4 little-endian bytes, then a text value with a
// 4-byte length.
QByteArray intKeyFrame(quint32 key, const QByteArray &value) {
    return rawFrame(QByteArray(1, char(boxfmt::kKeyInt)) + le32(key) + char(boxfmt::kValueText) +
                    le32(quint32(value.size())) + value);
}

using Map = QMap<QString, QString>;

// Maps each key that keys() reports to its value; an integer-keyed frame is counted in liveKeys
// but does not show up here.
Map contents(Box &box) {
    Map out;
    for (const QString &key : box.keys())
        out.insert(key, box.value(key));
    return out;
}

} // namespace

class TestBox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roundTripAndReopen();
    void tornLastFrameAtEveryOffset();
    void flippedByteInEachField_data();
    void flippedByteInEachField();
    void badTails_data();
    void badTails();
    void deletionAndIntegerKeys();
    void unsupportedKeyType();
    void keyLengthLimit();
    void compactionFileOnOpen_data();
    void compactionFileOnOpen();
    void lockHeldWhileOpen();
    void compactsAfter61Replacements();
    void compactionByBytes();
    void compactionKeepsIntegerKeys();
    void compactionTrigger_data();
    void compactionTrigger();
    void failedWriteIsTakenBack();
    void fileStemIsSafe_data();
    void fileStemIsSafe();

private:
    // Opens the named box in this test's temporary directory; on failure it logs the error and
    // returns null, so callers check the result with QVERIFY.
    std::unique_ptr<Box> openBox(const QString &name = "b") {
        QString error;
        auto box = Box::open(m_dir->path(), name, &error);
        if (!box)
            qWarning("%s", qPrintable(error));
        return box;
    }
    QString boxPath(const QString &name = "b") const { return m_dir->filePath(name + ".box"); }

    // Recreated by init() before each test function and each data row, so every case starts from
    // an empty directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBox::init() {
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestBox::roundTripAndReopen() {
    {
        auto box = openBox();
        QVERIFY(box);
        QCOMPARE(box->value("absent"), QString());
        box->put("a", "1");
        box->put("ключ", "значение ✓");
        box->putBytes("bytes", "raw utf8 \xc3\xa9");
        box->put("a", "2");
        QCOMPARE(box->value("a"), QString("2")); // visible before the disk write
        box->flush();
        const Box::Stats stats = box->stats();
        QCOMPARE(stats.liveKeys, 3u);
        // Putting a twice leaves one superseded frame, while the other two keys were written once.
        QCOMPARE(stats.deadFrames, 1u);
        // After flush, the size the box reports matches the file on disk.
        QCOMPARE(stats.fileSize, quint64(readFile(boxPath()).size()));
    }
    auto box = openBox();
    QVERIFY(box);
    // putBytes stores the raw bytes and value() decodes them as UTF-8, so the two-byte sequence
    // reads back as é.
    QCOMPARE(contents(*box), (Map{{"a", "2"}, {"ключ", "значение ✓"}, {"bytes", "raw utf8 é"}}));
    QCOMPARE(box->bytes("bytes"), QByteArray("raw utf8 \xc3\xa9"));
}

void TestBox::tornLastFrameAtEveryOffset() {
    const QByteArray first = textFrame("k", "old") + textFrame("other", "x");
    const QByteArray last = textFrame("k", "new value that is torn");
    // Each cut, from 1 byte up to one byte short of the whole frame, leaves a torn last frame that
    // must be dropped while the two earlier frames survive.
    for (int cut = 1; cut < last.size(); ++cut) {
        writeFile(boxPath(), first + last.left(cut));
        auto box = openBox();
        QVERIFY(box);
        QCOMPARE(contents(*box), (Map{{"k", "old"}, {"other", "x"}}));
        QCOMPARE(readFile(boxPath()), first); // cut back to the last sound frame
        // A write after the repair must land right after the kept frames and be readable after
        // reopening.
        box->put("after", "repair");
        box.reset();
        box = openBox();
        QCOMPARE(box->value("after"), QString("repair"));
        box.reset();
    }
}

void TestBox::flippedByteInEachField_data() {
    QTest::addColumn<int>("offset");
    // Frame of key "key" (n = 3) and value "value" (m = 5): L = 23.
    QTest::newRow("length low byte") << 0;
    QTest::newRow("length high byte") << 3;
    QTest::newRow("key kind") << 4;
    QTest::newRow("key length") << 5;
    QTest::newRow("key byte") << 7;
    QTest::newRow("value kind") << 9;
    QTest::newRow("value length") << 10;
    QTest::newRow("value byte") << 16;
    QTest::newRow("checksum") << 21;
}

void TestBox::flippedByteInEachField() {
    QFETCH(int, offset);
    const QByteArray good = textFrame("first", "1");
    QByteArray middle = textFrame("key", "value");
    // Pins down the 23-byte layout that the row offsets assume.
    QCOMPARE(middle.size(), 23);
    // XOR with 0x5A changes the chosen byte; the damaged frame and everything after it, including
    // the sound third frame, must be cut away.
    middle[offset] = char(middle[offset] ^ 0x5A);
    writeFile(boxPath(), good + middle + textFrame("third", "3"));
    auto box = openBox();
    QVERIFY(box);
    QCOMPARE(contents(*box), (Map{{"first", "1"}}));
    QCOMPARE(readFile(boxPath()), good);
}

void TestBox::badTails_data() {
    QTest::addColumn<QByteArray>("tail");
    // A length far beyond the bytes that remain cannot describe a complete frame.
    QTest::newRow("length past the end") << le32(0xFFFFFFF0) + QByteArray("abcdefgh");
    // Seven is less than the 8 bytes that the length and checksum alone take up.
    QTest::newRow("length below 8") << le32(7) + QByteArray("abcdefgh");
    QTest::newRow("zero-filled tail") << QByteArray(4096, '\0');
    QTest::newRow("three stray bytes") << QByteArray("abc");
    // The checksum is valid, but the value length of 99 runs past the single value byte, so only
    // the field checks can reject this frame.
    QTest::newRow("frame with wrong value length")
        << rawFrame(QByteArray(1, char(boxfmt::kKeyText)) + char(1) + "k" +
                    char(boxfmt::kValueText) + le32(99) + "v");
}

void TestBox::badTails() {
    QFETCH(QByteArray, tail);
    const QByteArray good = textFrame("a", "1") + textFrame("b", "2");
    writeFile(boxPath(), good + tail);
    auto box = openBox();
    QVERIFY(box);
    QCOMPARE(contents(*box), (Map{{"a", "1"}, {"b", "2"}}));
    QCOMPARE(readFile(boxPath()), good);

    // An empty file opens as a box with no keys.
    writeFile(boxPath(), QByteArray());
    box.reset();
    box = openBox();
    QVERIFY(box);
    QVERIFY(box->keys().isEmpty());
}

void TestBox::deletionAndIntegerKeys() {
    writeFile(boxPath(), textFrame("a", "1") + textFrame("b", "2") + deletionFrame("a") +
                             intKeyFrame(7, "seven") + deletionFrame("never-there"));
    auto box = openBox();
    QVERIFY(box);
    // Deleting a key that was never there adds nothing to the counts.
    QCOMPARE(contents(*box), (Map{{"b", "2"}}));
    const Box::Stats stats = box->stats();
    QCOMPARE(stats.deadFrames, 1u); // the deletion that removed "a"
    QCOMPARE(stats.liveKeys, 2u);   // "b" and the whole-number key
}

void TestBox::unsupportedKeyType() {
    writeFile(boxPath(), textFrame("a", "1") + rawFrame(QByteArray(1, char(2)) + "xyz"));
    QString error;
    auto box = Box::open(m_dir->path(), "b", &error);
    // Unlike a damaged tail, a checksummed frame with the unknown key kind 2 makes open fail
    // instead of being cut away.
    QVERIFY(!box);
    QCOMPARE(error, QString("Unsupported key type. Frame might be corrupted."));
}

void TestBox::keyLengthLimit() {
    const QString key255 = QString(85, QChar(0x20AC)); // 85 × 3 UTF-8 bytes
    // 255 bytes is the most that the one-byte key length field can hold.
    QCOMPARE(key255.toUtf8().size(), 255);
    {
        auto box = openBox();
        QVERIFY(box->put(key255, "long key"));
        // One more byte makes 256, so put returns false and stores nothing, neither in memory nor
        // after reopening.
        QVERIFY(!box->put(key255 + "x", "too long"));
        QVERIFY(!box->contains(key255 + "x"));
    }
    auto box = openBox();
    QCOMPARE(box->value(key255), QString("long key"));
    QCOMPARE(box->keys().size(), 1);
}

void TestBox::compactionFileOnOpen_data() {
    QTest::addColumn<bool>("withBoxFile");
    QTest::addColumn<Map>("expected");
    QTest::newRow("only the compaction file: restored") << false << Map{{"k", "compacted"}};
    QTest::newRow("both: the compaction file is dropped") << true << Map{{"k", "box"}};
}

void TestBox::compactionFileOnOpen() {
    QFETCH(bool, withBoxFile);
    QFETCH(Map, expected);
    const QString compactPath = m_dir->filePath("b.boxc");
    // b.boxc holds a compaction's output; on open it is used as the box only when b.box is
    // missing, and is otherwise discarded.
    writeFile(compactPath, textFrame("k", "compacted"));
    if (withBoxFile)
        writeFile(boxPath(), textFrame("k", "box"));
    auto box = openBox();
    QVERIFY(box);
    QCOMPARE(contents(*box), expected);
    QVERIFY(!QFile::exists(compactPath));
    QVERIFY(QFile::exists(boxPath()));
}

void TestBox::lockHeldWhileOpen() {
    auto box = openBox();
    QVERIFY(box);
    box->put("k", "v");
    QString error;
    QVERIFY(!Box::open(m_dir->path(), "B", &error)); // same box: names ignore case
    QVERIFY2(error.contains("in use by another process"), qPrintable(error));
    box.reset();
    // Once the first box is destroyed its lock is released, and the same name opens.
    QVERIFY(Box::open(m_dir->path(), "B", &error));
}

void TestBox::compactsAfter61Replacements() {
    auto box = openBox();
    box->put("x", "keep");
    for (int i = 0; i <= 61; ++i) { // the first write adds the key, 61 replace it
        box->put("k", QString("value %1").arg(i));
        box->flush();
        // No compaction may happen before the 61st replacement.
        if (i < 61)
            QCOMPARE(box->stats().compactions, 0u);
    }
    const Box::Stats stats = box->stats();
    QCOMPARE(stats.compactions, 1u);
    QCOMPARE(stats.deadFrames, 0u);
    // The compacted file holds one frame per live key with its latest value, x before k.
    const QByteArray expected = textFrame("x", "keep") + textFrame("k", "value 61");
    QCOMPARE(readFile(boxPath()), expected);
    // The temporary compaction file must not be left behind.
    QVERIFY(!QFile::exists(m_dir->filePath("b.boxc")));

    // Offsets were recomputed: later writes and a reopen see the right frames.
    box->put("k", "after");
    box.reset();
    box = openBox();
    QCOMPARE(contents(*box), (Map{{"x", "keep"}, {"k", "after"}}));
}

void TestBox::compactionByBytes() {
    auto box = openBox();
    // 3 << 20 is 3 MiB.
    const QByteArray big(3 << 20, 'a');
    box->putBytes("catalogue", big);
    box->flush();
    QCOMPARE(box->stats().compactions, 0u);
    // One replacement of a large value is enough: 3 MiB dead against 3 MiB live.
    box->putBytes("catalogue", QByteArray(3 << 20, 'b'));
    const Box::Stats stats = box->stats();
    QCOMPARE(stats.compactions, 1u);
    // Right after compacting, the file holds only live data.
    QCOMPARE(stats.fileSize, stats.liveBytes);
    box->put("small", "s");

    // Many small replacements next to a large live value do not rewrite it.
    for (int i = 0; i < 200; ++i)
        box->put("history", QString::number(i));
    // 199 dead frames would meet the frame count, but their few dead bytes next to 3 MiB of live
    // data do not, so no second compaction happens.
    QCOMPARE(box->stats().compactions, 1u);
    box.reset();
    box = openBox();
    QCOMPARE(box->bytes("catalogue"), QByteArray(3 << 20, 'b'));
    QCOMPARE(box->value("history"), QString("199"));
}

void TestBox::compactionKeepsIntegerKeys() {
    writeFile(boxPath(), intKeyFrame(9, "nine"));
    auto box = openBox();
    // 70 puts of k leave 69 dead frames, enough for one compaction, which must carry the
    // integer-keyed frame over unchanged.
    for (int i = 0; i < 70; ++i)
        box->put("k", QString::number(i));
    QCOMPARE(box->stats().compactions, 1u);
    box.reset();
    const QByteArray data = readFile(boxPath());
    // The integer-keyed frame comes first in the compacted file, byte for byte.
    QVERIFY(data.startsWith(intKeyFrame(9, "nine")));
    box = openBox();
    QCOMPARE(box->value("k"), QString("69"));
    QCOMPARE(box->stats().liveKeys, 2u);
}

void TestBox::compactionTrigger_data() {
    QTest::addColumn<quint64>("deadFrames");
    QTest::addColumn<quint64>("liveKeys");
    QTest::addColumn<quint64>("deadBytes");
    QTest::addColumn<quint64>("liveBytes");
    QTest::addColumn<bool>("compact");
    // Rows pin each edge of shouldCompact: 61 dead frames pass and 60 do not; 61 against 406 live
    // keys (about 15.02 %) passes and against 407 (about 14.99 %) does not; dead bytes equal to
    // live bytes pass and 1 MiB less do not; exactly 1 MiB dead passes and one byte less does not.
    const quint64 MiB = 1 << 20;
    QTest::newRow("small box, 61 dead") << 61ull << 3ull << 2000ull << 100ull << true;
    QTest::newRow("small box, 60 dead") << 60ull << 3ull << 2000ull << 100ull << false;
    QTest::newRow("ratio at 15 %") << 61ull << 406ull << 5000ull << 9000ull << true;
    QTest::newRow("ratio below 15 %") << 61ull << 407ull << 5000ull << 9000ull << false;
    QTest::newRow("no live keys") << 61ull << 0ull << 2000ull << 0ull << true;
    QTest::newRow("frames but few dead bytes")
        << 500ull << 10ull << 10 * 1024ull << 300 * MiB << false;
    QTest::newRow("frames and half the live bytes dead")
        << 61ull << 10ull << 150 * MiB << 300 * MiB << true;
    QTest::newRow("bytes: dead equal to live") << 1ull << 7ull << 300 * MiB << 300 * MiB << true;
    QTest::newRow("bytes: dead below live, few frames")
        << 1ull << 7ull << 299 * MiB << 300 * MiB << false;
    QTest::newRow("bytes: 1 MiB floor reached") << 2ull << 100ull << MiB << 1000ull << true;
    QTest::newRow("bytes: under the 1 MiB floor") << 2ull << 100ull << MiB - 1 << 1000ull << false;
    QTest::newRow("nothing dead") << 0ull << 0ull << 0ull << 0ull << false;
}

void TestBox::compactionTrigger() {
    QFETCH(quint64, deadFrames);
    QFETCH(quint64, liveKeys);
    QFETCH(quint64, deadBytes);
    QFETCH(quint64, liveBytes);
    QFETCH(bool, compact);
    // Calls the decision function directly, so no files are involved.
    QCOMPARE(boxfmt::shouldCompact({deadFrames, liveKeys, deadBytes, liveBytes}), compact);
}

void TestBox::failedWriteIsTakenBack() {
    auto box = openBox();
    box->put("k", "kept");
    box->put("other", "o");
    box->flush();
    const QByteArray before = readFile(boxPath());
    QSignalSpy failed(box.get(), &Box::writeFailed);

    // Let the file grow by a few bytes only: the next frame cannot be written whole.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ above makes a write past the limit fail with an error instead of killing
    // the test process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // The file may grow by only 10 bytes, less than either 1000-character frame.
    limited.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    box->put("k", QString(1000, 'x'));
    box->put("new", QString(1000, 'y'));
    QCOMPARE(box->value("k"), QString(1000, 'x')); // readers see it at once
    box->flush();
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);

    // One writeFailed signal for each put that could not be written.
    QCOMPARE(failed.count(), 2);
    // Both failed puts are undone in memory, so k returns to its flushed value and new is gone,
    // and the file keeps no partial frame.
    QCOMPARE(box->value("k"), QString("kept"));
    QVERIFY(!box->contains("new"));
    QCOMPARE(readFile(boxPath()), before);

    // With the limit restored, writes reach the disk again.
    box->put("k", "later");
    box.reset();
    box = openBox();
    QCOMPARE(contents(*box), (Map{{"k", "later"}, {"other", "o"}}));
}

void TestBox::fileStemIsSafe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "quorvel-42"
                           << "quorvel-42";
    QTest::newRow("case folded") << "Quorvel-AbC"
                                 << "quorvel-abc";
    QTest::newRow("slash and dots") << "quorvel-../../etc"
                                    << "quorvel-%2e%2e%2f%2e%2e%2fetc";
    QTest::newRow("percent itself") << "a%2f"
                                    << "a%252f";
    QTest::newRow("non-ascii") << "quorvel-é"
                               << "quorvel-%c3%a9";
}

// Names are lowercased, and bytes such as '.', '/', '%' and non-ASCII UTF-8 bytes are
// percent-encoded in lowercase hex, so a stem cannot hold a path separator.
void TestBox::fileStemIsSafe() {
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(Box::fileStem(name), stem);
    // Decoding the stem must give back the lowercased name, so the encoding loses nothing but
    // letter case.
    QVERIFY(QUrl::fromPercentEncoding(stem.toUtf8()) == name.toLower());
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_box.moc"
