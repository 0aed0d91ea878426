// A crash soak of the box store. A writer child saves catalogues (values of up to 1.5 MB),
// writes history lists (small values, in bursts) and so makes the box compact itself now and
// then; the soak kills it with SIGKILL at a random moment, reopens the box and checks it: it
// opens, every value is exactly one that was written, and nothing the child had finished
// writing (a flush that returned) is lost. Then the next child goes on from there.
//
//   box_soak [--kills N] [--seed S] [--dir D]    run the soak (default 1000 kills)
//   box_soak --child DIR ROUND SEED              the writer (started by the soak)

#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <random>

namespace {

const QString kBoxName = QStringLiteral("quorvel-soak");

const QStringList kCatalogueKeys = {QStringLiteral("saved-movie-categories"),
                                    QStringLiteral("saved-series-categories"),
                                    QStringLiteral("saved-channel-categories"),
                                    QStringLiteral("saved-movies"),
                                    QStringLiteral("saved-series"),
                                    QStringLiteral("saved-channels"),
                                    QStringLiteral("saved-m3u-data")};
const QStringList kHistoryKeys = {
    QStringLiteral("favorite-movies"),       QStringLiteral("favorite-channels"),
    QStringLiteral("watched-movies"),        QStringLiteral("watched-episods"),
    QStringLiteral("continue-watch-movies"), QStringLiteral("continue-watch-episods"),
    QStringLiteral("recent-channels")};

// Sequence numbers are unique over the whole soak: the round in the high digits.
constexpr quint64 kRoundStride = 1'000'000'000;

// The value written under `key` as write `seq`: it names both and is long for catalogues.
QByteArray valueFor(const QString &key, quint64 seq) {
    const bool catalogue = kCatalogueKeys.contains(key);
    const qsizetype size =
        catalogue ? qsizetype(20'000 + (seq * 7919) % 1'500'000) : qsizetype(10 + (seq * 31) % 300);
    QByteArray value = "seq=" + QByteArray::number(seq) + ";key=" + key.toUtf8() + ';';
    value.reserve(value.size() + size + 4);
    for (qsizetype i = 0; i < size; ++i)
        value += char('a' + (seq + quint64(i)) % 26);
    value += ";end";
    return value;
}

std::optional<quint64> seqOf(const QByteArray &value) {
    if (!value.startsWith("seq="))
        return std::nullopt;
    bool ok = false;
    const quint64 seq = value.mid(4, value.indexOf(';') - 4).toULongLong(&ok);
    return ok ? std::optional(seq) : std::nullopt;
}

// The writer: runs until it is killed.
int child(const QString &dir, quint64 round, quint64 seed) {
    QString error;
    std::unique_ptr<Box> box = Box::open(dir, kBoxName, &error);
    if (!box) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::mt19937_64 rng(seed);
    quint64 seq = round * kRoundStride;
    for (;;) {
        if (rng() % 4 == 0) { // a catalogue save
            const QString &key = kCatalogueKeys[qsizetype(rng() % kCatalogueKeys.size())];
            ++seq;
            std::printf("w %llu %s\n", static_cast<unsigned long long>(seq), qPrintable(key));
            box->putBytes(key, valueFor(key, seq));
        } else { // a burst of history writes
            for (int i = 0; i < 5; ++i) {
                const QString &key = kHistoryKeys[qsizetype(rng() % kHistoryKeys.size())];
                ++seq;
                std::printf("w %llu %s\n", static_cast<unsigned long long>(seq), qPrintable(key));
                box->putBytes(key, valueFor(key, seq));
            }
        }
        box->flush();
        // Everything up to here is written: the soak holds the store to it.
        std::printf("d %llu\n", static_cast<unsigned long long>(seq));
        std::fflush(stdout);
    }
}

struct Tally {
    int kills = 0;
    int duringCompaction = 0; // a compaction file was there at the kill
    int tornCatalogue = 0;    // the file ended in a torn catalogue frame
    int tornHistory = 0;      // ... in a torn history frame
    int betweenWrites = 0;    // the file was whole
    quint64 finishedWrites = 0;
};

// What the kill left on disk, before the box repairs it.
void classify(const QString &dir, Tally &tally) {
    const QString stem = Box::fileStem(kBoxName);
    if (QFile::exists(QDir(dir).filePath(stem + QLatin1String(Box::kCompactExt)))) {
        ++tally.duringCompaction;
        return;
    }
    QFile file(QDir(dir).filePath(stem + QLatin1String(Box::kBoxExt)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    const std::string_view view(data.constData(), std::size_t(data.size()));
    const boxfmt::ParseResult parsed = boxfmt::parseFrames(view, [](const boxfmt::Frame &) {});
    if (parsed.status == boxfmt::ParseStatus::Complete) {
        ++tally.betweenWrites;
        return;
    }
    // The torn frame says how long it meant to be.
    const qsizetype at = qsizetype(parsed.validEnd);
    quint32 length = 0;
    if (data.size() - at >= 4)
        std::memcpy(&length, data.constData() + at, 4);
    if (length > 10'000)
        ++tally.tornCatalogue;
    else
        ++tally.tornHistory;
}

// The box after a kill: it opens whole, holds only values that were written, and every write
// the child finished is there (or a later one of the same key).
bool check(const QString &dir, quint64 round, const std::map<QString, quint64> &finished,
           QString *why) {
    QString error;
    std::unique_ptr<Box> box = Box::open(dir, kBoxName, &error);
    if (!box) {
        *why = QStringLiteral("the box does not open: ") + error;
        return false;
    }
    const QString stem = Box::fileStem(kBoxName);
    if (QFile::exists(QDir(dir).filePath(stem + QLatin1String(Box::kCompactExt)))) {
        *why = QStringLiteral("a compaction file is left after opening");
        return false;
    }
    for (const QString &key : box->keys()) {
        if (!kCatalogueKeys.contains(key) && !kHistoryKeys.contains(key)) {
            *why = QStringLiteral("a key that was never written: ") + key;
            return false;
        }
        const QByteArray value = box->bytes(key);
        const std::optional<quint64> seq = seqOf(value);
        if (!seq || *seq / kRoundStride > round || value != valueFor(key, *seq)) {
            *why = QStringLiteral("%1 holds a value that was never written").arg(key);
            return false;
        }
    }
    for (const auto &[key, seq] : finished) {
        const std::optional<quint64> onDisk = seqOf(box->bytes(key));
        if (!onDisk || *onDisk < seq) {
            *why = QStringLiteral("%1 lost write %2 (has %3)")
                       .arg(key)
                       .arg(seq)
                       .arg(onDisk ? QString::number(*onDisk) : QStringLiteral("nothing"));
            return false;
        }
    }
    box.reset();
    QFile file(QDir(dir).filePath(stem + QLatin1String(Box::kBoxExt)));
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    const boxfmt::ParseResult parsed = boxfmt::parseFrames(
        std::string_view(data.constData(), std::size_t(data.size())), [](const boxfmt::Frame &) {});
    if (parsed.status != boxfmt::ParseStatus::Complete) {
        *why = QStringLiteral("the box file is not whole after opening");
        return false;
    }
    return true;
}

// Reads the child's report: every write it finished moves `finished` on.
void readReport(const QByteArray &output, std::map<QString, quint64> &finished, Tally &tally) {
    std::map<QString, quint64> pending;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "w") {
            pending[QString::fromUtf8(parts[2])] = parts[1].toULongLong();
        } else if (parts.size() == 2 && parts[0] == "d") {
            const quint64 done = parts[1].toULongLong();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->second <= done) {
                    quint64 &last = finished[it->first];
                    last = std::max(last, it->second);
                    ++tally.finishedWrites;
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

int soak(int kills, quint64 seed, QString dir) {
    std::unique_ptr<QTemporaryDir> temporary;
    if (dir.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        dir = temporary->path();
    }
    QDir().mkpath(dir);
    std::printf("box soak: %d kills, seed %llu, in %s\n", kills,
                static_cast<unsigned long long>(seed), qPrintable(dir));
    std::mt19937_64 rng(seed);
    std::map<QString, quint64> finished;
    Tally tally;
    QElapsedTimer clock;
    clock.start();
    for (int round = 1; round <= kills; ++round) {
        QProcess writer;
        writer.setProgram(QCoreApplication::applicationFilePath());
        writer.setArguments(
            {QStringLiteral("--child"), dir, QString::number(round), QString::number(rng())});
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start();
        if (!writer.waitForStarted() || !writer.waitForReadyRead(60'000) ||
            !writer.readLine().startsWith("ready")) {
            std::printf("FAIL round %d: the writer did not start\n", round);
            return 1;
        }
        // A random moment: during a save, a burst of history writes or a compaction.
        const auto wait = int(rng() % 400);
        QElapsedTimer waited;
        waited.start();
        QByteArray output;
        while (waited.elapsed() < wait && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(std::max<int>(1, wait - int(waited.elapsed())));
            output += writer.readAllStandardOutput();
        }
        if (writer.state() != QProcess::Running) {
            std::printf("FAIL round %d: the writer stopped on its own\n", round);
            return 1;
        }
        writer.kill(); // SIGKILL
        writer.waitForFinished(-1);
        output += writer.readAllStandardOutput();
        ++tally.kills;
        classify(dir, tally);
        readReport(output, finished, tally);

        QString why;
        if (!check(dir, quint64(round), finished, &why)) {
            std::printf("FAIL after kill %d (seed %llu): %s\n", round,
                        static_cast<unsigned long long>(seed), qPrintable(why));
            return 1;
        }
        if (round % 50 == 0 || round == kills)
            std::printf("%d kills, %llu finished writes kept, %lld s\n", round,
                        static_cast<unsigned long long>(tally.finishedWrites),
                        static_cast<long long>(clock.elapsed() / 1000));
        std::fflush(stdout);
    }
    std::printf("PASS: %d kills (%d during compaction, %d in a catalogue save, %d in history "
                "writes, %d between writes); %llu finished writes, none lost\n",
                tally.kills, tally.duringCompaction, tally.tornCatalogue, tally.tornHistory,
                tally.betweenWrites, static_cast<unsigned long long>(tally.finishedWrites));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3].toULongLong(), args[4].toULongLong());

    int kills = 1000;
    quint64 seed = QRandomGenerator::global()->generate64();
    QString dir;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--kills"))
            kills = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toULongLong();
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
    }
    if (kills <= 0) {
        std::fprintf(stderr, "usage: box_soak [--kills N] [--seed S] [--dir D]\n");
        return 2;
    }
    return soak(kills, seed, dir);
}
