// libFuzzer target for opening a box: the compaction-file rules, the repair of a damaged file,
// the index built from the frames, and writing (and compacting) after the repair. The first
// byte chooses which files exist: the box file, only the compaction file, or both.
#include "box_frames.h"
#include "fuzz_support.h"
#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cstdlib>
#include <unistd.h>

using fuzz::check;

namespace {

const QString &workDir() {
    static const QString dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        const QString path = base + QStringLiteral("/quorvel-box-fuzz-%1").arg(::getpid());
        QDir().mkpath(path);
        return path;
    }();
    // Registered once `dir` is made, so the removal runs before `dir` is destroyed at exit.
    [[maybe_unused]] static const bool removedAtExit =
        std::atexit([] { QDir(workDir()).removeRecursively(); }) == 0;
    return dir;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, std::string_view bytes) {
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the work file can be written");
    file.write(bytes.data(), qsizetype(bytes.size()));
}

struct Expected {
    bool exact = true; // false when two keys read as the same text
    bool isText = true;
    QByteArray value;
};

// What the index should hold after reading `data`: the latest frame of each text key.
QHash<QString, Expected> model(std::string_view data, boxfmt::ParseResult *result) {
    std::map<std::string, boxfmt::Frame> latest;
    *result = boxfmt::parseFrames(data, [&](const boxfmt::Frame &f) {
        if (f.keyKind != boxfmt::kKeyText)
            return;
        if (f.deletion)
            latest.erase(std::string(f.key));
        else
            latest[std::string(f.key)] = f;
    });
    QHash<QString, Expected> out;
    for (const auto &[key, f] : latest) {
        const QString text = QString::fromUtf8(key.data(), qsizetype(key.size()));
        Expected e;
        e.isText = f.valueKind == boxfmt::kValueText;
        e.value = QByteArray(f.value.data(), qsizetype(f.value.size()));
        e.exact = text.toUtf8() == QByteArray(key.data(), qsizetype(key.size()));
        if (out.contains(text))
            e.exact = false, out[text].exact = false;
        else
            out.insert(text, e);
    }
    return out;
}

void checkIndex(const Box &box, const QHash<QString, Expected> &expected) {
    check(box.keys().size() == expected.size(), "one index entry per live text key");
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        check(box.contains(it.key()), "every live key is in the index");
        if (!it->exact)
            continue;
        if (it->isText)
            check(box.bytes(it.key()) == it->value, "a key holds its latest value");
        else
            check(box.bytes(it.key()).isEmpty() && box.value(it.key()).isEmpty(),
                  "a value of another kind reads as no text");
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    if (size == 0 || maxSize < 2)
        return LLVMFuzzerMutate(data, size, maxSize);
    // The layout byte stays in front of the frames.
    const std::size_t n = boxfuzz::mutate(data + 1, size - 1, maxSize - 1, seed);
    if (seed % 16 == 0)
        data[0] = std::uint8_t(seed >> 4);
    return n + 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const int layout = data[0] % 3;
    const std::string_view frames = fuzz::view(data + 1, size - 1);
    const QDir dir(workDir());
    const QString boxPath = dir.filePath(QStringLiteral("b.box"));
    const QString compactPath = dir.filePath(QStringLiteral("b.boxc"));
    QFile::remove(boxPath);
    QFile::remove(compactPath);
    if (layout == 0 || layout == 2)
        writeAll(boxPath, frames);
    if (layout == 1)
        writeAll(compactPath, frames);
    if (layout == 2) // a compaction that never finished: its file is dropped
        writeAll(compactPath, std::string_view("\x10\0\0\0garbage", 11));

    boxfmt::ParseResult parsed;
    const QHash<QString, Expected> expected = model(frames, &parsed);
    QString error;
    std::unique_ptr<Box> box = Box::open(dir.path(), QStringLiteral("b"), &error);
    check(!QFile::exists(compactPath), "no compaction file is left after opening");
    if (parsed.status == boxfmt::ParseStatus::UnsupportedKeyType) {
        check(!box && error == QLatin1String(boxfmt::kUnsupportedKeyType),
              "an unknown key kind stops the opening with its message");
        return 0;
    }
    check(box != nullptr, "a box with only known key kinds opens");
    check(QFile(boxPath).size() == qint64(parsed.validEnd),
          "the file is cut after the last sound frame");
    checkIndex(*box, expected);

    // Writing after the repair lands behind the last sound frame and survives a reopening,
    // with a compaction when the dead frames call for one.
    check(box->put(QStringLiteral("fuzz-added"), QStringLiteral("value")),
          "a small value is stored");
    box->flush();
    const Box::Stats stats = box->stats();
    box.reset();
    const QByteArray after = readAll(boxPath);
    boxfmt::ParseResult reread;
    model(std::string_view(after.constData(), std::size_t(after.size())), &reread);
    check(reread.status == boxfmt::ParseStatus::Complete, "the written file is whole");
    if (stats.compactions > 0)
        check(reread.frames == stats.liveKeys, "a compacted file holds one frame per live key");
    box = Box::open(dir.path(), QStringLiteral("b"), &error);
    check(box != nullptr, "the box opens again");
    check(box->value(QStringLiteral("fuzz-added")) == QLatin1String("value"),
          "the added value is there after reopening");
    Expected added;
    added.value = "value";
    QHash<QString, Expected> before = expected;
    before.insert(QStringLiteral("fuzz-added"), added);
    checkIndex(*box, before);
    return 0;
}
