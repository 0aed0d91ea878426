// quorvel-box: inspects and edits box files of the local store.
//   dump FILE            every live key and its value as one JSON object
//   get FILE KEY         the value of KEY
//   set FILE KEY VALUE   appends one frame (takes the box's lock)
//   check FILE           frames, live keys, dead frames and where a torn tail starts
// dump, get and check only read: they neither repair the file nor lock out the program.

#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Result of reading a box file once: the parse outcome, the keys still alive with the last frame
// written for each, how many frames were superseded or deleted, and the file's byte length.
struct Scan {
    boxfmt::ParseResult parsed;
    std::vector<std::pair<std::string, boxfmt::Frame>> live; // in file order of first write
    std::uint64_t deadFrames = 0;
    std::uint64_t fileSize = 0;
};

int usage() {
    std::fputs("usage: quorvel-box dump FILE | get FILE KEY | set FILE KEY VALUE | check FILE\n",
               stderr);
    // Exit status 2 marks a usage error, apart from 1 for failures.
    return 2;
}

bool readFile(const QString &path, QByteArray *data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quorvel-box: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    *data = file.readAll();
    return true;
}

Scan scan(const QByteArray &data) {
    Scan s;
    s.fileSize = std::uint64_t(data.size());
    // position maps each key id to the slot it got on its first write; alive tracks whether that
    // slot's key currently exists.
    std::unordered_map<std::string, std::size_t> position;
    std::vector<bool> alive;
    s.parsed = boxfmt::parseFrames(std::string_view(data.constData(), std::size_t(data.size())),
                                   [&](const boxfmt::Frame &f) {
                                       const std::string id = f.keyId();
                                       auto it = position.find(id);
                                       // A deletion kills the key's slot and counts the frame it
                                       // supersedes as dead; deleting an unknown or already
                                       // deleted key counts nothing, and the deletion frame itself
                                       // is not counted.
                                       if (f.deletion) {
                                           if (it != position.end() && alive[it->second]) {
                                               alive[it->second] = false;
                                               ++s.deadFrames;
                                           }
                                           return;
                                       }
                                       if (it != position.end()) {
                                           // A rewrite counts the replaced frame as dead only if
                                           // the key was alive, then reuses the first slot, so a
                                           // key deleted and written again keeps its first
                                           // position. Example: put a, put b, put a, delete b
                                           // gives two dead frames and live [a with the third
                                           // frame].
                                           s.deadFrames += alive[it->second] ? 1 : 0;
                                           s.live[it->second].second = f;
                                           alive[it->second] = true;
                                       } else {
                                           position.emplace(id, s.live.size());
                                           s.live.emplace_back(id, f);
                                           alive.push_back(true);
                                       }
                                   });
    // Dead slots are dropped here, keeping first-write order for the rest.
    std::vector<std::pair<std::string, boxfmt::Frame>> kept;
    for (std::size_t i = 0; i < s.live.size(); ++i)
        if (alive[i])
            kept.push_back(s.live[i]);
    s.live = std::move(kept);
    return s;
}

QString keyText(const boxfmt::Frame &f) {
    // Integer keys are shown as decimal text.
    if (f.keyKind == boxfmt::kKeyInt)
        return QString::number(f.intKey);
    return QString::fromUtf8(f.key.data(), qsizetype(f.key.size()));
}

QJsonValue valueJson(const boxfmt::Frame &f) {
    // Values that are not text appear as null.
    if (f.valueKind != boxfmt::kValueText)
        return QJsonValue::Null;
    return QString::fromUtf8(f.value.data(), qsizetype(f.value.size()));
}

int dump(const Scan &s) {
    // QJsonObject keeps its keys sorted, so the dump is ordered by key text rather than file
    // order.
    QJsonObject object;
    for (const auto &[id, f] : s.live)
        object.insert(keyText(f), valueJson(f));
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}

int get(const Scan &s, const QString &key) {
    for (const auto &[id, f] : s.live) {
        // Only text keys match; the raw value bytes are written unchanged, followed by a newline.
        if (f.keyKind == boxfmt::kKeyText && keyText(f) == key) {
            std::fwrite(f.value.data(), 1, f.value.size(), stdout);
            std::fputc('\n', stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "quorvel-box: no key %s\n", qPrintable(key));
    return 1;
}

int check(const Scan &s) {
    std::printf("frames: %llu\nlive keys: %zu\ndead frames: %llu\nfile size: %llu\n",
                static_cast<unsigned long long>(s.parsed.frames), s.live.size(),
                static_cast<unsigned long long>(s.deadFrames),
                static_cast<unsigned long long>(s.fileSize));
    // Exit status is 0 only for a complete parse. For CutAtBadFrame the dropped count is fileSize
    // minus validEnd: a 1000-byte file valid up to offset 960 reports 40 bytes.
    switch (s.parsed.status) {
    case boxfmt::ParseStatus::Complete:
        std::puts("torn tail: none");
        return 0;
    case boxfmt::ParseStatus::CutAtBadFrame:
        std::printf("torn tail: at offset %llu (%llu bytes would be dropped)\n",
                    static_cast<unsigned long long>(s.parsed.validEnd),
                    static_cast<unsigned long long>(s.fileSize - s.parsed.validEnd));
        return 1;
    case boxfmt::ParseStatus::UnsupportedKeyType:
        std::printf("error: %s (at offset %llu)\n", boxfmt::kUnsupportedKeyType,
                    static_cast<unsigned long long>(s.parsed.validEnd));
        return 1;
    }
    // Reached only if status holds a value outside the listed cases.
    return 1;
}

int set(const QString &path, const QString &key, const QString &value) {
    QString error;
    std::unique_ptr<Box> box = Box::openFile(path, &error);
    if (!box) {
        std::fprintf(stderr, "quorvel-box: %s\n", qPrintable(error));
        return 1;
    }
    // A false result from put() is reported as a key over 255 bytes.
    if (!box->put(key, value)) {
        std::fputs("quorvel-box: the key is longer than 255 bytes\n", stderr);
        return 1;
    }
    box->flush();
    // After flush() the value is read back through the box, and any difference is reported as a
    // failed write.
    if (box->value(key) != value) {
        std::fputs("quorvel-box: the write failed\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args[0] is the command and args[1] the file.
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString &command = args[0];
    const QString &path = args[1];

    // set goes through Box instead of readFile(), and needs exactly a key and a value.
    if (command == QLatin1String("set"))
        return args.size() == 4 ? set(path, args[2], args[3]) : usage();

    QByteArray data;
    // Each read command needs its exact argument count, and any other combination falls through to
    // usage(); a file that cannot be read exits with 1.
    if (command == QLatin1String("dump") && args.size() == 2)
        return readFile(path, &data) ? dump(scan(data)) : 1;
    if (command == QLatin1String("get") && args.size() == 3)
        return readFile(path, &data) ? get(scan(data), args[2]) : 1;
    if (command == QLatin1String("check") && args.size() == 2)
        return readFile(path, &data) ? check(scan(data)) : 1;
    return usage();
}
