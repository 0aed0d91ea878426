#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class BoxWriter;
struct BoxLoadState;

// One box of the store: an in-memory index over an append-only file of frames. Lives on the
// UI thread; its disk writes go, in order, through a writer thread of its own.
class Box : public QObject {
    Q_OBJECT
public:
    // Extensions of the three files of a box.
    static constexpr const char *kBoxExt = ".box";
    static constexpr const char *kLockExt = ".lock";
    static constexpr const char *kCompactExt = ".boxc";

    struct Stats {
        quint64 fileSize = 0;
        quint64 liveKeys = 0;
        quint64 liveBytes = 0;
        quint64 deadFrames = 0;
        quint64 compactions = 0;
    };

    // Everything the opening found, ready to become a Box; built on any thread.
    struct Loaded {
        std::unique_ptr<BoxLoadState> state;
        QString error; // non-empty when the box could not be opened

        Loaded();
        Loaded(Loaded &&) noexcept;
        Loaded &operator=(Loaded &&) noexcept;
        ~Loaded();
    };

    // The file stem of box `name`: lower case, with every character outside [a-z0-9_-] written
    // as %xx of its UTF-8 bytes, so a name can never leave the directory.
    static QString fileStem(const QString &name);

    // Opens (creating when needed) box `name` in `dir`: compaction-file rules, lock, repair.
    // Blocking; run it off the UI thread for large boxes.
    static Loaded load(const QString &dir, const QString &name);
    static std::unique_ptr<Box> open(const QString &dir, const QString &name,
                                     QString *error = nullptr);
    // The same for a box given by the path of its box file.
    static std::unique_ptr<Box> openFile(const QString &boxFile, QString *error = nullptr);

    explicit Box(Loaded &&loaded, QObject *parent = nullptr);
    ~Box() override;

    QString name() const { return m_name; }
    QString filePath() const { return m_path; }

    bool contains(const QString &key) const { return m_index.contains(key); }
    QString value(const QString &key) const;    // "" when absent or not text
    QByteArray bytes(const QString &key) const; // the UTF-8 bytes; empty when absent
    QStringList keys() const { return m_index.keys(); }

    // Readers see the value at once; the frame reaches the disk later. False when the key is
    // longer than 255 UTF-8 bytes or the value too large for a frame.
    bool put(const QString &key, const QString &value);
    bool putBytes(const QString &key, const QByteArray &utf8);

    // Blocks until every write made so far is on disk (or held, see writesHeld), then applies
    // the writer's reports.
    void flush();
    Stats stats();
    // Whether writes are held in memory because the box file cannot be opened.
    bool holdingWrites() const { return m_holdingWrites; }
    // For tests: the next `attempts` openings of the file after a compaction fail.
    static void failReopeningForTests(int attempts);

signals:
    void writeFailed(const QString &key);
    // The box file could not be opened again (after a compaction): readers keep seeing every
    // value, and the writes wait in memory while the box keeps trying to open its file.
    void writesHeld(const QString &reason);
    // The file opened again and the held writes went out.
    void writesResumed();

private:
    struct Value {
        mutable QString text;
        mutable QByteArray utf8;
        mutable bool hasText = false;
        mutable bool hasUtf8 = false;
        bool isText = true;
        quint64 seq = 0;
    };
    struct Pending {
        QString key;
        std::optional<Value> previous;
    };

    // The box file at `boxPath`, with its lock and compaction files named `siblingStem` plus
    // their extensions.
    static Loaded loadFiles(const QString &dir, const QString &name, const QString &boxPath,
                            const QString &siblingStem);
    static std::unique_ptr<Box> fromLoaded(Loaded loaded, QString *error);
    bool store(const QString &key, Value value);
    void applyReport(quint64 doneUpTo, const QList<quint64> &failed);
    void undo(quint64 seq);
    void setHoldingWrites(bool holding, const QString &reason);

    QString m_name;
    QString m_path;
    QHash<QString, Value> m_index;
    std::map<quint64, Pending> m_pending;
    quint64 m_nextSeq = 1;
    std::unique_ptr<BoxWriter> m_writer;
    int m_lockFd = -1;
    bool m_holdingWrites = false;

    friend class BoxWriter;
};
