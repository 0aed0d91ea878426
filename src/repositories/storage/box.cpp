/*
 * A key–value box kept in one append-only file of checksummed frames, with an in-memory index on
 * the owner's thread and a writer thread that owns the file. loadFiles takes an exclusive lock and
 * settles a leftover compaction file. It then reads the whole file, keeps the latest frame per key
 * and cuts off a bad tail. The Box constructor moves the values into m_index and hands the
 * descriptor and frame offsets to BoxWriter. put and putBytes change the index at once and queue a
 * numbered job; the writer reports back through queued calls, and applyReport undoes failed
 * writes. Compaction copies live frames to a sibling file and renames it over the box; writes wait
 * while the file cannot be reopened.
 */
#include "box.h"

#include "box_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Chunk size for copying frames during compaction, and the free-space margin that enoughRoomFor
// adds on top of the live bytes.
constexpr std::size_t kCopyBuffer = 64000;
// Frames handed to one write: three parts each, within the kernel's IOV_MAX of 1024.
constexpr std::size_t kFramesPerWrite = 341;
// Parts passed to one pwritev call; 341 frames of three parts make exactly 1023, so a full batch
// fits one call, and writeFrame loops if more were ever given.
constexpr int kMaxIov = 1023;
// Values larger than this are not kept in both encodings at once.
constexpr qsizetype kCacheBothLimit = 1 << 20;
// How often a box whose file could not be opened again tries once more while it holds writes.
constexpr std::chrono::milliseconds kReopenRetry{1000};

// Reopenings still to fail, for tests.
std::atomic<int> g_failingReopens{0};

// Flushed at once, so the line is out before whatever the caller does next.
void console(const char *line) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// Reads errno when called, so callers build their message right after the failing call, before
// anything else can change it.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// POSIX calls take the path in the local 8-bit file-name encoding.
QByteArray nativePath(const QString &path) {
    return QFile::encodeName(path);
}

bool fileExists(const QString &path) {
    struct stat st;
    return ::stat(nativePath(path).constData(), &st) == 0;
}

// Reads the first `size` bytes by absolute offset, so the descriptor's position does not matter;
// retries on EINTR and fails on an error or an early end, e.g. a file shorter than fstat said.
bool readAll(int fd, char *out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Writes at the current position, continuing after short writes and retrying on EINTR; false on
// any other error or a zero-byte write.
bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Where one live frame lies: offset of its first header byte and its full length, trailer
// included. LiveMap keys are a key-kind byte followed by the key's bytes.
struct Loc {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};
using LiveMap = std::unordered_map<std::string, Loc>;

} // namespace

// Carries what loadFiles found into Box's constructor. Its destructor closes only descriptors
// still set; the constructors swap taken ones to -1, so a failed load releases the lock and the
// file.
struct BoxLoadState {
    QString name;
    QString dir;
    QString path;
    QString compactPath;
    int lockFd = -1;
    int fd = -1;
    struct Entry {
        QString key;
        QByteArray value;
        bool isText = true;
    };
    std::vector<Entry> entries;
    LiveMap live;
    // Length of the file's valid prefix, where the writer appends next; deadFrames counts frames
    // superseded or deleted by later ones.
    std::uint64_t end = 0;
    std::uint64_t deadFrames = 0;

    ~BoxLoadState() {
        if (fd >= 0)
            ::close(fd);
        if (lockFd >= 0)
            ::close(lockFd);
    }
};

// Defaulted here, where BoxLoadState is complete, since Loaded owns it through a unique_ptr.
Box::Loaded::Loaded() = default;
Box::Loaded::Loaded(Loaded &&) noexcept = default;
Box::Loaded &Box::Loaded::operator=(Loaded &&) noexcept = default;
Box::Loaded::~Loaded() = default;

// Appends frames and compacts, one job after another, on a thread of its own. It is the only
// holder of the frames' offsets.
class BoxWriter {
public:
    // seq is the Box's write number; key is UTF-8; fromText says whether `text` (encoded on the
    // writer thread) or `utf8` carries the value.
    struct Job {
        quint64 seq = 0;
        QByteArray key;
        QString text;
        QByteArray utf8;
        bool fromText = false;
    };

    // Takes the descriptor out of the state, leaving -1 so the state's destructor does not close
    // it, and sums the live frame lengths.
    BoxWriter(Box *box, BoxLoadState &state)
        : m_box(box), m_fd(std::exchange(state.fd, -1)), m_dir(state.dir), m_path(state.path),
          m_compactPath(state.compactPath), m_live(std::move(state.live)), m_end(state.end),
          m_deadFrames(state.deadFrames) {
        for (const auto &[id, loc] : m_live)
            m_liveBytes += loc.length;
        // Started only after every member is set, since run() reads them at once.
        m_thread = std::thread([this] { run(); });
    }

    // Stopping is set under the mutex, then run() drains the queue before it exits; the file is
    // closed only after the join.
    ~BoxWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        // Held writes get one last chance to reach the file (the loop tries once more).
        m_wake.notify_all();
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void enqueue(Job job) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Returns when nothing is queued and no batch is being written. Jobs held while the file is
    // missing are not in m_queue, so flush does not wait for them.
    void flush() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

    Box::Stats stats() {
        std::lock_guard lock(m_mutex);
        return Box::Stats{m_end, m_live.size(), m_liveBytes, m_deadFrames, m_compactions};
    }

private:
    // Waits for jobs, writes them in batches with the mutex released, compacts when due, and
    // reports each batch to the Box on its own thread.
    void run() {
        std::vector<Job> batch;
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto woken = [this] { return m_stopping || !m_queue.empty(); };
            // A box without its file tries to open it again now and then while writes wait.
            if (m_fd < 0 && !m_held.empty())
                m_wake.wait_for(lock, kReopenRetry, woken);
            else
                m_wake.wait(lock, woken);
            // Without a file, new jobs join the held ones in arrival order instead of being
            // written.
            if (m_fd < 0 && !m_queue.empty()) {
                std::move(m_queue.begin(), m_queue.end(), std::back_inserter(m_held));
                m_queue.clear();
            }
            // A failed reopen wakes flush waiters; if stopping, the loop ends here, otherwise it
            // waits up to kReopenRetry and tries again.
            if (m_fd < 0 && !m_held.empty() && !reopenHeld(lock)) {
                m_idle.notify_all();
                if (m_stopping)
                    break;
                continue;
            }
            // Stopping ends the loop only once the queue is empty, so every queued job is
            // attempted first.
            if (m_queue.empty() && m_stopping)
                break;
            if (m_queue.empty())
                continue;
            // Everything queued so far goes out together, a bounded number of frames per write.
            while (!m_queue.empty() && batch.size() < kFramesPerWrite) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            // Set before unlocking, so flush cannot see an empty queue and return while this batch
            // is still being written.
            m_busy = true;
            lock.unlock();

            // A failed batch leaves nothing in the file, so every job in it is reported as failed.
            const bool ok = appendBatch(batch);
            std::vector<quint64> failed;
            if (!ok)
                for (const Job &job : batch)
                    failed.push_back(job.seq);
            // Sequence numbers rise in queue order, so the last one marks everything up to it as
            // settled.
            const quint64 done = batch.back().seq;
            batch.clear();
            if (ok)
                maybeCompact();

            lock.lock();
            // Posted under the lock, before m_busy clears, so a flush that wakes then finds the
            // report already queued for the Box.
            report(done, failed);
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
        m_idle.notify_all();
    }

    // Opens the box file again after it was lost; on success the held writes go first.
    // Called with the mutex held; releases it while opening.
    bool reopenHeld(std::unique_lock<std::mutex> &lock) {
        // Opening happens unlocked so enqueue is not blocked meanwhile.
        lock.unlock();
        const int fd = openBoxFile();
        lock.lock();
        if (fd < 0)
            return false;
        m_fd = fd;
        // Whatever came meanwhile goes after the held writes.
        std::move(m_queue.begin(), m_queue.end(), std::back_inserter(m_held));
        // Example: held [1, 2] and queued [3] become the queue [1, 2, 3], keeping write order.
        m_queue = std::move(m_held);
        m_held.clear();
        // Queued to the Box's thread, where the hold signals are emitted.
        QMetaObject::invokeMethod(
            m_box, [box = m_box] { box->setHoldingWrites(false, {}); }, Qt::QueuedConnection);
        return true;
    }

    // The box file, if it is still the one whose frames this writer knows; -1 otherwise.
    int openBoxFile() const {
        if (g_failingReopens.load() > 0) {
            --g_failingReopens;
            return -1;
        }
        const int fd = ::open(nativePath(m_path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat info;
        // A size other than m_end means the file is not the one the live offsets describe.
        // Example: m_end 4096 but a recreated empty file gives -1.
        if (::fstat(fd, &info) != 0 || std::uint64_t(info.st_size) != m_end) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The failed list is copied into the lambda, which runs applyReport on the Box's thread.
    void report(quint64 done, const std::vector<quint64> &failedSeqs) {
        QList<quint64> failedList(failedSeqs.begin(), failedSeqs.end());
        QMetaObject::invokeMethod(
            m_box, [box = m_box, done, failedList] { box->applyReport(done, failedList); },
            Qt::QueuedConnection);
    }

    // Appends the frames of `batch` with one write. On failure nothing of it stays in the
    // file. Runs with the mutex released; only this thread touches the file and the live map,
    // but stats() reads the counters, hence the short lock.
    bool appendBatch(const std::vector<Job> &batch) {
        // The iovecs point into these strings and arrays, so they must live until the write ends;
        // `frames` is sized before the loop and never grows, so those pointers do not move.
        struct Encoded {
            QByteArray value;
            std::string header;
            std::string trailer;
        };
        std::vector<Encoded> frames(batch.size());
        std::vector<iovec> parts;
        parts.reserve(batch.size() * 3);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Job &job = batch[i];
            Encoded &e = frames[i];
            // Text jobs are encoded here, off the owner's thread.
            e.value = job.fromText ? job.text.toUtf8() : job.utf8;
            const std::string_view key(job.key.constData(), std::size_t(job.key.size()));
            const std::string_view value(e.value.constData(), std::size_t(e.value.size()));
            e.header = boxfmt::encodeTextHeader(key, value.size());
            // The trailer is a little-endian CRC-32 over the header, continued over the value.
            boxfmt::appendLe32(&e.trailer, boxfmt::crc32(value, boxfmt::crc32(e.header)));
            parts.push_back({e.header.data(), e.header.size()});
            parts.push_back({const_cast<char *>(value.data()), value.size()});
            parts.push_back({e.trailer.data(), e.trailer.size()});
            total += e.header.size() + value.size() + e.trailer.size();
        }
        // Truncating back to m_end removes any part of the batch that did reach the file, retrying
        // on EINTR.
        if (!writeFrame(parts.data(), int(parts.size()), total)) {
            // Drop whatever part of the batch reached the file.
            while (::ftruncate(m_fd, off_t(m_end)) < 0 && errno == EINTR) {
            }
            return false;
        }

        // Offsets change only on this thread, but stats() reads the counters, hence the lock.
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Header, value and the 4-byte trailer.
            const std::uint32_t length =
                std::uint32_t(frames[i].header.size() + std::size_t(frames[i].value.size()) + 4);
            std::string id(1, char(boxfmt::kKeyText));
            id.append(batch[i].key.constData(), std::size_t(batch[i].key.size()));
            // A key written again leaves its old frame dead and its length out of the live bytes.
            auto [it, inserted] = m_live.try_emplace(std::move(id), Loc{m_end, length});
            if (!inserted) {
                ++m_deadFrames;
                m_liveBytes -= it->second.length;
                it->second = Loc{m_end, length};
            }
            m_liveBytes += length;
            // Frames lie back to back in batch order. Example: m_end 100 with lengths 20 and 30
            // gives offsets 100 and 120, then m_end 150.
            m_end += length;
        }
        return true;
    }

    // Writes at m_end plus what is done, so nothing depends on the file position; the iovec array
    // is consumed in place.
    bool writeFrame(iovec *parts, int count, std::uint64_t length) {
        std::uint64_t written = 0;
        while (written < length) {
            const ssize_t n =
                ::pwritev(m_fd, parts, std::min(count, kMaxIov), off_t(m_end + written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += std::uint64_t(n);
            // Skip what was written and go on with the rest.
            std::size_t skip = std::size_t(n);
            while (count > 0 && skip >= parts->iov_len) {
                skip -= parts->iov_len;
                ++parts;
                --count;
            }
            if (count > 0) {
                parts->iov_base = static_cast<char *>(parts->iov_base) + skip;
                parts->iov_len -= skip;
            }
        }
        return true;
    }

    // Dead bytes are everything in the file that is not a live frame: m_end minus the live bytes.
    void maybeCompact() {
        boxfmt::CompactionStats s;
        {
            std::lock_guard lock(m_mutex);
            s = {m_deadFrames, m_live.size(), m_end - m_liveBytes, m_liveBytes};
        }
        if (s.deadBytes < m_retryAtDeadBytes || !boxfmt::shouldCompact(s))
            return;
        if (!compact()) {
            // Try again only once the dead bytes have doubled.
            m_retryAtDeadBytes = std::max<std::uint64_t>(s.deadBytes * 2, 1);
        }
    }

    // Counts the space free to unprivileged users; a failing statvfs counts as no room.
    bool enoughRoomFor(std::uint64_t bytes) const {
        struct statvfs fs;
        if (::statvfs(nativePath(m_dir).constData(), &fs) != 0)
            return false;
        return std::uint64_t(fs.f_bavail) * fs.f_frsize >= bytes + kCopyBuffer;
    }

    // Copies the live frames to the compaction file, syncs it, renames it over the box file, then
    // rewrites the offsets and opens the new file.
    bool compact() {
        std::vector<std::pair<const std::string *, Loc *>> frames;
        frames.reserve(m_live.size());
        for (auto &[id, loc] : m_live)
            frames.emplace_back(&id, &loc);
        // File order keeps frames in their relative order and reads the old file front to back.
        // The pointers into m_live stay valid, since nothing is inserted meanwhile.
        std::sort(frames.begin(), frames.end(),
                  [](const auto &a, const auto &b) { return a.second->offset < b.second->offset; });
        if (!enoughRoomFor(m_liveBytes))
            return false;

        const QByteArray compactPath = nativePath(m_compactPath);
        const int out =
            ::open(compactPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return false;
        std::vector<char> buffer(kCopyBuffer);
        std::vector<Loc> moved;
        moved.reserve(frames.size());
        std::uint64_t newEnd = 0;
        bool ok = true;
        bool eof = false;
        for (const auto &[id, loc] : frames) {
            std::uint64_t left = loc->length;
            std::uint64_t from = loc->offset;
            while (ok && left > 0) {
                const std::size_t want = std::size_t(std::min<std::uint64_t>(left, kCopyBuffer));
                const ssize_t n = ::pread(m_fd, buffer.data(), want, off_t(from));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = false;
                    // A read that ends early means the file is shorter than the live map says;
                    // only that case is logged.
                    eof = n == 0;
                    break;
                }
                if (!writeAll(out, buffer.data(), std::size_t(n))) {
                    ok = false;
                    break;
                }
                from += std::uint64_t(n);
                left -= std::uint64_t(n);
            }
            if (!ok)
                break;
            moved.push_back(Loc{newEnd, loc->length});
            newEnd += loc->length;
        }
        if (ok)
            ok = ::fsync(out) == 0;
        ::close(out);
        if (!ok) {
            if (eof)
                console(boxfmt::kCompactEof);
            ::unlink(compactPath.constData());
            return false;
        }

        const QByteArray boxPath = nativePath(m_path);
        // If the rename fails, the box file is unchanged and the copy is removed.
        if (::rename(compactPath.constData(), boxPath.constData()) != 0) {
            ::unlink(compactPath.constData());
            return false;
        }
        // From here the box file is the compacted one, whether or not it opens again.
        {
            std::lock_guard lock(m_mutex);
            // moved[i] belongs to frames[i], so each live entry gets its new offset.
            for (std::size_t i = 0; i < frames.size(); ++i)
                *frames[i].second = moved[i];
            m_end = newEnd;
            m_deadFrames = 0;
            m_retryAtDeadBytes = 0;
            ++m_compactions;
        }
        // The old handle points at the replaced file: anything written through it would be lost.
        ::close(m_fd);
        // openBoxFile compares the size with m_end, now newEnd, so the compacted file passes.
        m_fd = openBoxFile();
        // With m_fd at -1, run() holds later jobs and retries the open every kReopenRetry.
        if (m_fd < 0) {
            const QString reason = QStringLiteral("cannot open %1 again after compacting it: %2")
                                       .arg(m_path, errnoText());
            QMetaObject::invokeMethod(
                m_box, [box = m_box, reason] { box->setHoldingWrites(true, reason); },
                Qt::QueuedConnection);
        }
        // True even if the reopen failed: the compaction itself is done and the offsets already
        // match.
        return true;
    }

    Box *m_box;
    int m_fd;
    QString m_dir;
    QString m_path;
    QString m_compactPath;
    LiveMap m_live;
    std::uint64_t m_end;
    std::uint64_t m_deadFrames;
    std::uint64_t m_liveBytes = 0;
    std::uint64_t m_compactions = 0;
    // Dead bytes below this skip compaction; 0 means no bar.
    std::uint64_t m_retryAtDeadBytes = 0;

    // Guards the queue, held jobs, m_busy, m_stopping and the counters read by stats().
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    // Writes kept while the box file cannot be opened; they go out, in order, once it opens.
    std::deque<Job> m_held;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Lowercases, keeps a–z, 0–9, '-' and '_', and writes each other UTF-8 byte as % and two hex
// digits. Example: "My Box" becomes "my%20box". Names differing only in case share one stem.
QString Box::fileStem(const QString &name) {
    const QByteArray utf8 = name.toLower().toUtf8();
    QString stem;
    stem.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            stem += QChar(u);
        else
            stem += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return stem;
}

Box::Loaded Box::load(const QString &dir, const QString &name) {
    const QString stem = QDir(dir).filePath(fileStem(name));
    return loadFiles(dir, name, stem + QLatin1String(kBoxExt), stem);
}

// Order matters: lock, settle the compaction file, open and read, parse, cut a bad tail, build the
// entries and offsets.
Box::Loaded Box::loadFiles(const QString &dir, const QString &name, const QString &boxPath,
                           const QString &siblingStem) {
    Loaded loaded;
    loaded.state = std::make_unique<BoxLoadState>();
    BoxLoadState &st = *loaded.state;
    st.name = name;
    st.dir = dir;
    st.path = boxPath;
    st.compactPath = siblingStem + QLatin1String(kCompactExt);
    const QString lockPath = siblingStem + QLatin1String(kLockExt);
    // Dropping the state closes any descriptors opened so far, the lock included; the Loaded
    // returned holds only the error.
    auto fail = [&loaded](QString message) {
        loaded.error = std::move(message);
        loaded.state.reset();
        return std::move(loaded);
    };

    // The lock comes first, so a second process never touches the files of an open box.
    st.lockFd = ::open(nativePath(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (st.lockFd < 0)
        return fail(QStringLiteral("cannot open the lock file %1: %2").arg(lockPath, errnoText()));
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (::flock(st.lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail(QStringLiteral("the box %1 is in use by another process").arg(st.path));
        return fail(QStringLiteral("cannot lock %1: %2").arg(lockPath, errnoText()));
    }

    // compact() renames only after a sync, so a compaction file alone is taken as the box, while
    // one beside a box file is an unfinished copy and is deleted.
    const bool haveBox = fileExists(st.path);
    const bool haveCompact = fileExists(st.compactPath);
    if (!haveBox && haveCompact) {
        console(boxfmt::kRestoring);
        if (::rename(nativePath(st.compactPath).constData(), nativePath(st.path).constData()) != 0)
            return fail(QStringLiteral("cannot restore %1: %2").arg(st.compactPath, errnoText()));
    } else if (haveBox && haveCompact) {
        ::unlink(nativePath(st.compactPath).constData());
    }

    // O_CREAT lets a new name start as an empty box.
    st.fd = ::open(nativePath(st.path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (st.fd < 0)
        return fail(QStringLiteral("cannot open the box file %1: %2").arg(st.path, errnoText()));
    struct stat info;
    if (::fstat(st.fd, &info) != 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(st.path, errnoText()));
    // The whole file is read into memory; every parsed key and value views this buffer, so it must
    // outlive the maps below.
    QByteArray data(qsizetype(info.st_size), Qt::Uninitialized);
    if (!readAll(st.fd, data.data(), std::size_t(data.size())))
        return fail(QStringLiteral("cannot read %1: %2").arg(st.path, errnoText()));

    // First pass: the latest frame of each key; values are copied only for those.
    std::unordered_map<std::string_view, boxfmt::Frame> latest;
    std::unordered_map<std::uint32_t, boxfmt::Frame> latestInt;
    const std::string_view view(data.constData(), std::size_t(data.size()));
    const boxfmt::ParseResult parsed = boxfmt::parseFrames(view, [&](const boxfmt::Frame &f) {
        // Integer keys yield no entries; they are kept only in the live map, so compaction still
        // copies their frames.
        if (f.keyKind == boxfmt::kKeyInt) {
            if (f.deletion) {
                // erase returns 0 or 1, so deleting a present key makes its earlier frame dead.
                st.deadFrames += latestInt.erase(f.intKey);
            } else {
                st.deadFrames += latestInt.contains(f.intKey) ? 1 : 0;
                latestInt[f.intKey] = f;
            }
            return;
        }
        if (f.deletion) {
            st.deadFrames += latest.erase(f.key);
        } else {
            auto [it, inserted] = latest.try_emplace(f.key, f);
            if (!inserted) {
                ++st.deadFrames;
                it->second = f;
            }
        }
    });
    if (parsed.status == boxfmt::ParseStatus::UnsupportedKeyType)
        return fail(QString::fromLatin1(boxfmt::kUnsupportedKeyType));
    // Everything from the first bad frame on is cut off; appends then continue from validEnd.
    if (parsed.status == boxfmt::ParseStatus::CutAtBadFrame) {
        console(boxfmt::kRecovering);
        if (::ftruncate(st.fd, off_t(parsed.validEnd)) != 0)
            return fail(QStringLiteral("cannot repair %1: %2").arg(st.path, errnoText()));
    }
    // The writer's m_end; openBoxFile later expects the file to have exactly this size.
    st.end = parsed.validEnd;

    st.entries.reserve(latest.size());
    for (const auto &[key, f] : latest) {
        st.entries.push_back({QString::fromUtf8(key.data(), qsizetype(key.size())),
                              QByteArray(f.value.data(), qsizetype(f.value.size())),
                              f.valueKind == boxfmt::kValueText});
        st.live.emplace(f.keyId(), Loc{f.offset, f.length});
    }
    for (const auto &[key, f] : latestInt)
        st.live.emplace(f.keyId(), Loc{f.offset, f.length});
    return loaded;
}

std::unique_ptr<Box> Box::open(const QString &dir, const QString &name, QString *error) {
    return fromLoaded(load(dir, name), error);
}

std::unique_ptr<Box> Box::openFile(const QString &boxFile, QString *error) {
    const QFileInfo info(boxFile);
    // The file itself, whatever its name; a ".box" file shares the program's lock and
    // compaction files ("x.lock" beside "x.box"), any other takes its own ("FILE.lock").
    QString stem = info.absoluteFilePath();
    if (stem.endsWith(QLatin1String(kBoxExt)))
        stem.chop(int(std::strlen(kBoxExt)));
    return fromLoaded(
        loadFiles(info.absolutePath(), info.completeBaseName(), info.absoluteFilePath(), stem),
        error);
}

std::unique_ptr<Box> Box::fromLoaded(Loaded loaded, QString *error) {
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return std::make_unique<Box>(std::move(loaded));
}

// Values start as UTF-8 only; value() decodes them on first use. The lock descriptor stays with
// the Box, while the file and offsets go to the writer.
Box::Box(Loaded &&loaded, QObject *parent) : QObject(parent) {
    Q_ASSERT(loaded.state);
    BoxLoadState &st = *loaded.state;
    m_name = st.name;
    m_path = st.path;
    m_index.reserve(qsizetype(st.entries.size()));
    for (auto &entry : st.entries) {
        Value v;
        v.utf8 = std::move(entry.value);
        v.hasUtf8 = true;
        v.isText = entry.isText;
        m_index.insert(entry.key, std::move(v));
    }
    st.entries.clear();
    m_lockFd = std::exchange(st.lockFd, -1);
    m_writer = std::make_unique<BoxWriter>(this, st);
}

Box::~Box() {
    // Reset first, so the writer thread finishes while the lock is still held.
    m_writer.reset(); // finishes every queued write
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Returns empty for a missing or non-text key. Decoded text is kept beside the UTF-8 only up to
// kCacheBothLimit; e.g. a 2 MiB value is decoded on every call.
QString Box::value(const QString &key) const {
    auto it = m_index.constFind(key);
    if (it == m_index.cend() || !it->isText)
        return {};
    if (it->hasText)
        return it->text;
    QString text = QString::fromUtf8(it->utf8);
    if (it->utf8.size() <= kCacheBothLimit) {
        it->text = text;
        it->hasText = true;
    }
    return text;
}

// The mirror of value(): encodes cached text and keeps the result under the same size limit.
QByteArray Box::bytes(const QString &key) const {
    auto it = m_index.constFind(key);
    if (it == m_index.cend() || !it->isText)
        return {};
    if (it->hasUtf8)
        return it->utf8;
    QByteArray utf8 = it->text.toUtf8();
    if (it->text.size() <= kCacheBothLimit) {
        it->utf8 = utf8;
        it->hasUtf8 = true;
    }
    return utf8;
}

bool Box::put(const QString &key, const QString &value) {
    Value v;
    v.text = value;
    v.hasText = true;
    return store(key, std::move(v));
}

bool Box::putBytes(const QString &key, const QByteArray &utf8) {
    Value v;
    v.utf8 = utf8;
    v.hasUtf8 = true;
    return store(key, std::move(v));
}

// Limits are checked before any state changes; on false the index and the queue are untouched.
bool Box::store(const QString &key, Value value) {
    QByteArray keyUtf8 = key.toUtf8();
    if (std::size_t(keyUtf8.size()) > boxfmt::kMaxKeyBytes)
        return false;
    // Text is at most three UTF-8 bytes per UTF-16 unit.
    const std::uint64_t valueBytes =
        value.hasUtf8 ? std::uint64_t(value.utf8.size()) : std::uint64_t(value.text.size()) * 3;
    if (boxfmt::kTextFrameOverhead + std::size_t(keyUtf8.size()) + valueBytes >
        boxfmt::kMaxFrameLength)
        return false;

    // Numbers rise with each accepted write, matching the writer's queue order.
    value.seq = m_nextSeq++;
    BoxWriter::Job job;
    job.seq = value.seq;
    job.key = std::move(keyUtf8);
    job.fromText = !value.hasUtf8;
    if (job.fromText)
        job.text = value.text;
    else
        job.utf8 = value.utf8;

    // The replaced value is kept so a failed write can put it back.
    Pending pending{key, std::nullopt};
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        pending.previous = std::move(*it);
        *it = std::move(value);
    } else {
        m_index.insert(key, std::move(value));
    }
    m_pending.emplace(job.seq, std::move(pending));
    m_writer->enqueue(std::move(job));
    return true;
}

// Failed writes are undone first; then every pending record up to doneUpTo goes, failed or not,
// since undo leaves them in place.
void Box::applyReport(quint64 doneUpTo, const QList<quint64> &failed) {
    for (quint64 seq : failed)
        undo(seq);
    m_pending.erase(m_pending.begin(), m_pending.upper_bound(doneUpTo));
}

void Box::undo(quint64 seq) {
    auto failed = m_pending.find(seq);
    if (failed == m_pending.end())
        return;
    Pending &p = failed->second;
    auto entry = m_index.find(p.key);
    // The index still holds this write, so the previous value returns, or the key goes if it was
    // new.
    if (entry != m_index.end() && entry->seq == seq) {
        if (p.previous)
            *entry = std::move(*p.previous);
        else
            m_index.erase(entry);
    } else {
        // A later write of the key stands; it must not fall back to this lost value.
        for (auto later = std::next(failed); later != m_pending.end(); ++later) {
            if (later->second.key == p.key && later->second.previous &&
                later->second.previous->seq == seq) {
                later->second.previous = std::move(p.previous);
                break;
            }
        }
    }
    // Emitted once for each failed write.
    emit writeFailed(p.key);
}

void Box::failReopeningForTests(int attempts) {
    g_failingReopens = attempts;
}

// Signals only on a change, so repeated holds or resumes emit once.
void Box::setHoldingWrites(bool holding, const QString &reason) {
    if (holding == m_holdingWrites)
        return;
    m_holdingWrites = holding;
    if (holding)
        emit writesHeld(reason);
    else
        emit writesResumed();
}

// After the writer is idle, posted calls to this object are delivered, so reports and hold changes
// are applied before returning.
void Box::flush() {
    m_writer->flush();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Flushes first, so the counts include every write queued so far.
Box::Stats Box::stats() {
    flush();
    return m_writer->stats();
}
