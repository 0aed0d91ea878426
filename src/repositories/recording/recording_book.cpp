/*
 * Keeps the current playlist's list of live recordings, archive copies and downloads, and runs one
 * StreamRecorder for each entry in progress. tick is driven by a single-shot timer: it asks
 * recordings::due which entries were missed or must start and starts them through begin. Each
 * recorder's finished signal reaches finish, which records the outcome. The list is stored in the
 * playlist's data box under kKey, and changes are announced by changed(). A once-a-second timer
 * copies progress into running entries. load and followPlaylist swap the list when the data box
 * changes, stopping whatever runs.
 */
#include "recording_book.h"

#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using recordings::Recording;

// Long waits are cut, so that a clock set anew or a machine woken from sleep is seen.
constexpr qint64 kLongestWaitSeconds = 60;
// A live recording whose stream runs slow is stopped this long after its window.
constexpr qint64 kOverrunSeconds = 30;
// Tries in a row to open a dropped live source again, 1 + 2 + 4 + 8 s apart.
constexpr int kReconnects = 4;

// Without a registered storage service this gives null; callers then use their defaults, and save
// does nothing.
StorageRepository *storage() {
    if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
        return nullptr;
    return &service<StorageRepository>();
}

// A setting counts only when it parses as a whole number from 0 to 120: "200", "abc" or missing
// storage all give the fallback.
int minutesSetting(const char *key, int fallback) {
    StorageRepository *repository = storage();
    bool ok = false;
    const int value =
        repository ? repository->getCoreData(QString::fromLatin1(key)).toInt(&ok) : fallback;
    return ok && value >= 0 && value <= 120 ? value : fallback;
}

// Failure::none maps to an empty reason, so a finished entry has none.
QString reasonOf(StreamRecorder::Failure failure) {
    switch (failure) {
    case StreamRecorder::Failure::sourceUnreachable:
        return QStringLiteral("unreachable");
    case StreamRecorder::Failure::sourceLost:
        return QStringLiteral("lost");
    case StreamRecorder::Failure::noStreams:
        return QStringLiteral("no_streams");
    case StreamRecorder::Failure::notWritable:
        return QStringLiteral("not_writable");
    case StreamRecorder::Failure::diskFull:
        return QStringLiteral("disk_full");
    case StreamRecorder::Failure::none:
        break;
    }
    return {};
}

// The name, with " (2)", " (3)" … before the extension when a file has it already.
QString freePath(const QString &folder, const QString &name) {
    // dot > 0 keeps a name that starts with its only dot, like ".ts", whole. With "a.ts" taken,
    // the path becomes "a (2).ts", then "a (3).ts", and so on.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString path = folder + u'/' + name;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + u'/' + base + QStringLiteral(" (%1)").arg(n) + extension;
    return path;
}

// Tries in a row to go on with a dropped download, 0, 1, 3, 7, 15 s apart.
constexpr int kDownloadReconnects = 5;

void takeProgress(Recording &r, const StreamRecorder &recorder) {
    r.bytes = recorder.bytesWritten();
    r.total = recorder.bytesExpected();
    r.seconds = recorder.secondsWritten();
    r.gaps = recorder.gaps();
    r.gapSeconds = recorder.gapSeconds();
}

} // namespace

RecordingBook::RecordingBook(QObject *parent) : QObject(parent) {
    // Re-armed by each tick with the time to the next due event.
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &RecordingBook::tick);
    // Sizes and lengths of running recordings, for the screens.
    m_progress.setInterval(1000);
    // A recorder whose entry has left the list is skipped, but the signal is sent anyway.
    connect(&m_progress, &QTimer::timeout, this, [this] {
        for (auto &[id, recorder] : m_running)
            if (Recording *r = entry(id))
                takeProgress(*r, *recorder);
        emit progressed();
    });
}

// Finishes open files and saves their entries before the book goes away.
RecordingBook::~RecordingBook() {
    stopAll();
}

void RecordingBook::stopAll() {
    if (m_running.empty())
        return;
    // Each recorder finishes its file as it is destroyed; the list keeps what was written.
    for (auto &[id, recorder] : m_running) {
        // Disconnected first, so finished signals raised by stop() never reach finish(), which
        // would erase from m_running while the loop walks it.
        recorder->disconnect(this);
        recorder->stop();
    }
    for (auto &[id, recorder] : m_running) {
        if (Recording *r = entry(id)) {
            // Each stopped entry becomes done, whatever its recorder reached; clearing m_running
            // then destroys the recorders.
            r->state = Recording::State::done;
            takeProgress(*r, *recorder);
        }
    }
    m_running.clear();
    m_progress.stop();
    save();
    emit changed();
}

RecordingBook *RecordingBook::instance() {
    // Built on first call with no parent and never deleted here.
    static RecordingBook *book = new RecordingBook(nullptr);
    return book;
}

void RecordingBook::setClock(Clock clock) {
    m_clock = std::move(clock);
}

// An injected clock replaces system time, so the schedule can be driven by hand.
qint64 RecordingBook::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Order of choice: a folder set on the object, then the stored setting, then the default folder.
QString RecordingBook::folder() const {
    if (!m_folder.isEmpty())
        return m_folder;
    StorageRepository *repository = storage();
    const QString set =
        repository ? repository->getCoreData(QString::fromLatin1(kFolderKey)) : QString();
    return set.isEmpty() ? recordings::defaultFolder() : set;
}

int RecordingBook::earlyMinutes() const {
    return minutesSetting(kEarlyKey, 2);
}

int RecordingBook::lateMinutes() const {
    return minutesSetting(kLateKey, 5);
}

void RecordingBook::load() {
    // What runs belongs to the list loaded before: it ends, and is kept, there.
    stopAll();
    StorageRepository *repository = storage();
    m_box = repository ? repository->dataBox() : nullptr;
    m_list = m_box ? recordings::decode(
                         repository->getStringData(m_box, QString::fromLatin1(kKey)).toUtf8())
                   : std::vector<Recording>{};
    // No recorder outlives a load, so an entry still marked recording was cut off. It becomes
    // failed with kInterrupted, and its size is read from the file.
    for (Recording &r : m_list)
        if (r.state == Recording::State::recording) {
            r.state = Recording::State::failed;
            r.reason = QString::fromLatin1(kInterrupted);
            r.bytes = QFileInfo(r.path).size();
        }
    // tick marks what was missed while the list was not loaded, starts what is due and arms the
    // wake timer.
    tick();
    save();
    emit changed();
}

void RecordingBook::followPlaylist() {
    StorageRepository *repository = storage();
    // Only a changed box pointer, or missing storage, reloads the list.
    if (!repository || repository->dataBox() != m_box)
        load();
}

const Recording *RecordingBook::find(const QString &id) const {
    const auto it =
        std::find_if(m_list.begin(), m_list.end(), [&](const Recording &r) { return r.id == id; });
    return it == m_list.end() ? nullptr : &*it;
}

Recording *RecordingBook::entry(const QString &id) {
    return const_cast<Recording *>(std::as_const(*this).find(id));
}

Recording RecordingBook::entryFor(const QString &channelId, const QString &channelTitle,
                                  const QString &title, const QString &url,
                                  const recordings::Headers &headers) {
    Recording r;
    r.headers = headers;
    r.channelId = channelId;
    r.channelTitle = channelTitle;
    r.title = title;
    r.url = url;
    return r;
}

// The id is channel and start, for example "c1:1000". A scheduled or running entry with that id is
// returned, and the new one is dropped. An ended one pushes the new entry to "c1:1000-2", then
// "-3". Archives and downloads begin at once; a live entry waits for tick, which begins it right
// away when it is already due.
QString RecordingBook::add(Recording recording) {
    followPlaylist(); // the new one joins the current playlist's list, not another's
    // One recording per channel and window start while it is to come or runs; an ended one
    // leaves its id to it.
    const QString base = recording.channelId + u':' + QString::number(recording.from);
    recording.id = base;
    for (int n = 2; const Recording *same = find(recording.id); ++n) {
        if (same->state == Recording::State::scheduled ||
            same->state == Recording::State::recording)
            return same->id;
        recording.id = base + u'-' + QString::number(n);
    }
    m_list.push_back(std::move(recording));
    const QString id = m_list.back().id;
    if (m_list.back().source != Recording::Source::live)
        begin(m_list.back());
    else
        tick();
    save();
    emit changed();
    return id;
}

QString RecordingBook::recordNow(const QString &channelId, const QString &channelTitle,
                                 const QString &title, const QString &url, qint64 until,
                                 const recordings::Headers &headers) {
    const qint64 t = now();
    Recording r = entryFor(channelId, channelTitle, title, url, headers);
    r.from = t;
    // An end that is not after now gives the default length kNoGuideSeconds from now.
    r.until = until > t ? until : t + kNoGuideSeconds;
    return add(std::move(r));
}

QString RecordingBook::schedule(const QString &channelId, const QString &channelTitle,
                                const QString &title, const QString &url, qint64 start, qint64 stop,
                                const recordings::Headers &headers) {
    Recording r = entryFor(channelId, channelTitle, title, url, headers);
    // The window is widened by the margins: start 1000 and stop 4600 with the defaults 2 and 5
    // give from 880 and until 4900.
    r.from = start - earlyMinutes() * 60;
    r.until = stop + lateMinutes() * 60;
    return add(std::move(r));
}

QString RecordingBook::downloadArchive(const QString &channelId, const QString &channelTitle,
                                       const QString &title, const QString &url, qint64 start,
                                       qint64 stop, const recordings::Headers &headers) {
    Recording r = entryFor(channelId, channelTitle, title, url, headers);
    r.source = Recording::Source::archive;
    // The programme's own window, copied from the archive from now on.
    r.from = start;
    r.until = stop;
    return add(std::move(r));
}

QString RecordingBook::download(const QString &item, const QString &series, const QString &title,
                                const QString &url, const QString &extension,
                                const recordings::Headers &headers) {
    // For a download, channelId holds the item and channelTitle the series, so findDownload and
    // the file name can use them.
    Recording r = entryFor(item, series, title, url, headers);
    r.source = Recording::Source::download;
    r.from = now();
    r.until = r.from;
    // Kept in the path until it is chosen: the name is the film's, not a channel's.
    r.path = recordings::downloadName(series, title, extension);
    return add(std::move(r));
}

// The entry with the latest start wins, and on a tie the later one in the list.
const Recording *RecordingBook::findDownload(const QString &item) const {
    const Recording *found = nullptr;
    for (const Recording &r : m_list)
        if (r.source == Recording::Source::download && r.channelId == item &&
            (!found || r.from >= found->from))
            found = &r;
    return found;
}

void RecordingBook::tick() {
    const qint64 t = now();
    const recordings::Due due = recordings::due(m_list, t);
    // Missed entries are marked before due ones start.
    for (const QString &id : due.missed)
        if (Recording *r = entry(id))
            r->state = Recording::State::missed;
    for (const QString &id : due.start)
        if (Recording *r = entry(id))
            begin(*r);
    // A live stream whose own time runs slow does not record past its window.
    for (auto &[id, recorder] : m_running)
        if (const Recording *r = find(id);
            r && r->source == Recording::Source::live && t > r->until + kOverrunSeconds)
            recorder->stop();
    if (!due.missed.empty() || !due.start.empty()) {
        save();
        emit changed();
    }
    // The wait is at most 60 s and at least 1 s: a next wake 5 s away gives 5 s, one already past
    // gives 1 s, and a nextWake of 0 or less gives 60 s.
    qint64 wait = kLongestWaitSeconds;
    if (due.nextWake > 0)
        wait = std::min(wait, due.nextWake - t);
    m_wake.start(int(std::max<qint64>(wait, 1) * 1000));
}

void RecordingBook::begin(Recording &r) {
    const qint64 t = now();
    const QString dir = folder();
    // A download brings its file's name; a recording's is made from its channel and time.
    const qint64 start = r.source == Recording::Source::archive ? r.from : std::max(r.from, t);
    const QString name =
        r.source == Recording::Source::download
            ? r.path
            : recordings::fileName(r.channelTitle, r.title, QDateTime::fromSecsSinceEpoch(start));
    // The path is cleared after a download's name is read from it, and is set again only once the
    // folder exists. A failed mkpath leaves the entry failed with no file and no recorder; the
    // caller saves.
    r.path.clear();
    r.state = Recording::State::recording;
    r.reason.clear();
    if (!QDir().mkpath(dir)) {
        r.state = Recording::State::failed;
        r.reason = reasonOf(StreamRecorder::Failure::notWritable);
        return;
    }
    r.path = freePath(dir, name);
    auto recorder = std::make_unique<StreamRecorder>();
    const QString id = r.id;
    connect(recorder.get(), &StreamRecorder::finished, this,
            [this, id](StreamRecorder::Failure failure) { finish(id, failure); });
    StreamRecorder::Options options;
    options.url = r.url;
    options.path = r.path;
    options.userAgent = r.headers.userAgent;
    options.referrer = r.headers.referrer;
    // A live channel that drops is opened again, as the player does; an archive copy would
    // start over, so it fails instead.
    options.reconnects = r.source == Recording::Source::live ? kReconnects : 0;
    if (r.source == Recording::Source::download) {
        options.asIs = true;
        options.reconnects = kDownloadReconnects;
    }
    // An archive copies its whole window. Others record the rest of theirs: an entry from 880
    // until 4900 begun at 1000 gets 3900 s.
    options.maxSeconds = double(
        r.source == Recording::Source::archive ? r.until - r.from : r.until - std::max(r.from, t));
    recorder->start(std::move(options));
    m_running[id] = std::move(recorder);
    if (!m_progress.isActive())
        m_progress.start();
}

void RecordingBook::finish(const QString &id, StreamRecorder::Failure failure) {
    // An unknown id, such as one already removed or stopped by stopAll, is ignored.
    const auto running = m_running.find(id);
    if (running == m_running.end())
        return;
    // The recorder is taken out first, so its counters can still be read and it is destroyed when
    // this method returns.
    const std::unique_ptr<StreamRecorder> recorder = std::move(running->second);
    m_running.erase(running);
    if (m_running.empty())
        m_progress.stop();
    if (Recording *r = entry(id)) {
        r->state = failure == StreamRecorder::Failure::none ? Recording::State::done
                                                            : Recording::State::failed;
        r->reason = reasonOf(failure);
        takeProgress(*r, *recorder);
    }
    save();
    emit changed();
}

void RecordingBook::stop(const QString &id) {
    // Stopping a running download discards it together with its partial file. Other running
    // entries keep what they wrote, scheduled ones are erased, and ended ones are left as they
    // are.
    if (const Recording *r = find(id);
        r && r->source == Recording::Source::download && r->state == Recording::State::recording)
        return remove(id);
    if (const auto running = m_running.find(id); running != m_running.end()) {
        running->second->stop(); // finish() follows with what was written
        return;
    }
    Recording *r = entry(id);
    if (!r || r->state != Recording::State::scheduled)
        return;
    std::erase_if(m_list, [&](const Recording &each) { return each.id == id; });
    save();
    emit changed();
}

void RecordingBook::setResume(const QString &id, double fraction) {
    Recording *r = entry(id);
    if (!r)
        return;
    // A fraction outside the range is clamped, so 1.3 is stored as 1.0.
    r->resume = std::clamp(fraction, 0.0, 1.0);
    save();
    emit changed();
}

void RecordingBook::remove(const QString &id) {
    if (const auto running = m_running.find(id); running != m_running.end()) {
        // Disconnected before erasing, so the recorder's last signal cannot reach finish for an
        // entry about to be removed.
        running->second->disconnect(this);
        m_running.erase(running); // stops and closes the file before it is deleted
        if (m_running.empty())
            m_progress.stop();
    }
    const Recording *r = find(id);
    if (!r)
        return;
    if (!r->path.isEmpty())
        QFile::remove(r->path);
    std::erase_if(m_list, [&](const Recording &each) { return each.id == id; });
    save();
    emit changed();
}

// Windows that only touch do not overlap: an entry until 4900 does not match a programme from
// 4900.
const Recording *RecordingBook::planned(const QString &channelId, qint64 start, qint64 stop) const {
    for (const Recording &r : m_list)
        if (r.channelId == channelId &&
            (r.state == Recording::State::scheduled || r.state == Recording::State::recording) &&
            r.from < stop && r.until > start)
            return &r;
    return nullptr;
}

// Only live recorders count; archive copies and downloads of the same id are left out.
bool RecordingBook::isRecording(const QString &channelId) const {
    return std::any_of(m_running.begin(), m_running.end(), [&](const auto &running) {
        const Recording *r = find(running.first);
        return r && r->channelId == channelId && r->source == Recording::Source::live;
    });
}

void RecordingBook::save() {
    StorageRepository *repository = storage();
    // Without storage or an open box, the list stays in memory only.
    if (!repository || !m_box)
        return;
    repository->saveStringBytes(m_box, QString::fromLatin1(kKey), recordings::encode(m_list));
}
