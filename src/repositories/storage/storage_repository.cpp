/*
 * Gives the rest of the program keyed access to one device-wide core box and one data box for the
 * selected playlist. openBox loads a box on the thread pool and keeps it in m_boxes under its file
 * stem. It then hands out raw pointers, which stay owned by the map. The init methods pick which
 * cached box is current. The getters and setters forward to it, and an absent box reads as empty.
 * Any failure is left in m_lastError.
 */
#include "storage_repository.h"

#include "shared/config/app_config.h"
#include "shared/utils/id_list.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcStorage, "quorvel.storage")

StorageRepository::StorageRepository(QObject *parent) : QObject(parent) {}

StorageRepository::~StorageRepository() = default;

// Kinds not listed get an empty key. Callers such as getWatchedContents take that as "no list" and
// return an empty list without reading the box.
QString StorageRepository::watchedListKey(ContentsType type) {
    switch (type) {
    case ContentsType::movie:
        return QStringLiteral("watched-movies");
    case ContentsType::episod:
        return QStringLiteral("watched-episods");
    case ContentsType::series:
        return QStringLiteral("watched-series");
    case ContentsType::channel:
        return QStringLiteral("watched-channels");
    default:
        return {};
    }
}

QString StorageRepository::favoriteListKey(ContentsType type) {
    switch (type) {
    case ContentsType::movie:
        return QStringLiteral("favorite-movies");
    case ContentsType::episod:
        return QStringLiteral("favorite-episods");
    case ContentsType::series:
        return QStringLiteral("favorite-series");
    case ContentsType::channel:
        return QStringLiteral("favorite-channels");
    default:
        return {};
    }
}

// Each playlist gets its own box name. Box::fileStem turns the name into a safe file name.
QString StorageRepository::setBoxName(const QString &playlistId) {
    return QStringLiteral("quorvel-") + playlistId;
}

// Boxes are cached by stem rather than by name, so two names with the same stem share one Box and
// one set of files.
QCoro::Task<Box *> StorageRepository::openBox(QString name) {
    const QString stem = Box::fileStem(name);
    auto found = m_boxes.find(stem);
    if (found != m_boxes.end())
        co_return found->second.get();

    const QString dir = AppConfig::instance().localDataPath;
    // On failure m_lastError is set and nullptr is returned. m_lastError is never cleared on
    // success, so it only means something after a call has returned false or nullptr.
    if (!QDir().mkpath(dir)) {
        m_lastError = QStringLiteral("cannot create the data directory %1").arg(dir);
        co_return nullptr;
    }
    // Reading and checking a large box takes a while; keep it off the UI thread.
    // QFuture needs a copyable result.
    QFuture<std::shared_ptr<Box::Loaded>> opening = QtConcurrent::run(
        [dir, name] { return std::make_shared<Box::Loaded>(Box::load(dir, name)); });
    // While this coroutine waits, other calls to openBox can run and finish. That is why the map
    // is checked again below.
    std::shared_ptr<Box::Loaded> loaded = co_await opening;
    if (!loaded->error.isEmpty()) {
        m_lastError = loaded->error;
        co_return nullptr;
    }
    // Another request may have opened the same box meanwhile.
    found = m_boxes.find(stem);
    if (found != m_boxes.end())
        co_return found->second.get();
    auto box = std::make_unique<Box>(std::move(*loaded));
    Box *raw = box.get();
    // The lambda captures the name by value, so the log line and the signal still name the right
    // box.
    connect(raw, &Box::writesHeld, this, [this, name](const QString &reason) {
        qCWarning(lcStorage) << "box" << name << "keeps its writes in memory:" << reason;
        emit writesHeld(name);
    });
    connect(raw, &Box::writesResumed, this,
            [name] { qCInfo(lcStorage) << "box" << name << "writes to its file again"; });
    m_boxes.emplace(stem, std::move(box));
    co_return raw;
}

QCoro::Task<bool> StorageRepository::initCoreStorage() {
    // GCC 12 destroys temporaries inside a co_await expression twice: name them first.
    const QString name = QString::fromLatin1(kCoreBoxName);
    // With the name held in a local, the co_await holds no temporary in its expression.
    Box *box = co_await openBox(name);
    if (!box)
        co_return false;
    m_coreBox = box;
    co_return true;
}

QCoro::Task<bool> StorageRepository::initDataStroage(QString playlistId) {
    const QString name = setBoxName(playlistId);
    // Choosing a playlist whose box is already open reuses that Box. The box that was current
    // before stays in m_boxes, so pointers held by work still running for it keep working.
    Box *box = co_await openBox(name);
    if (!box)
        co_return false;
    m_dataBox = box;
    co_return true;
}

QString StorageRepository::getCoreData(const QString &key) const {
    return m_coreBox ? m_coreBox->value(key) : QString();
}

QByteArray StorageRepository::getCoreBytes(const QString &key) const {
    return m_coreBox ? m_coreBox->bytes(key) : QByteArray();
}

void StorageRepository::saveCoreData(const QString &key, const QString &value) {
    // Release builds skip the assert. A missing core box then drops the write without a sound, and
    // the result of put is not passed on.
    Q_ASSERT(m_coreBox);
    if (m_coreBox)
        m_coreBox->put(key, value);
}

QString StorageRepository::getStringData(const QString &key) const {
    Q_ASSERT(m_dataBox);
    // The assert only fires in debug builds. In release builds a null data box reaches the Box*
    // overload, which returns an empty string.
    return getStringData(m_dataBox, key);
}

QByteArray StorageRepository::getStringBytes(const QString &key) const {
    Q_ASSERT(m_dataBox);
    return getStringBytes(m_dataBox, key);
}

bool StorageRepository::saveStringData(const QString &key, const QString &value) {
    Q_ASSERT(m_dataBox);
    return saveStringData(m_dataBox, key, value);
}

void StorageRepository::saveStringBytes(const QString &key, const QByteArray &utf8) {
    Q_ASSERT(m_dataBox);
    saveStringBytes(m_dataBox, key, utf8);
}

QString StorageRepository::getStringData(const Box *box, const QString &key) const {
    return box ? box->value(key) : QString();
}

QByteArray StorageRepository::getStringBytes(const Box *box, const QString &key) const {
    return box ? box->bytes(key) : QByteArray();
}

// False when there is no box, or when put rejects the key or value size.
bool StorageRepository::saveStringData(Box *box, const QString &key, const QString &value) {
    return box && box->put(key, value);
}

void StorageRepository::saveStringBytes(Box *box, const QString &key, const QByteArray &utf8) {
    if (box)
        box->putBytes(key, utf8);
}

QStringList StorageRepository::getWatchedContents(ContentsType type) const {
    const QString key = watchedListKey(type);
    return key.isEmpty() ? QStringList() : idlist::split(getStringData(key));
}

QStringList StorageRepository::getFavoriteContents(ContentsType type) const {
    const QString key = favoriteListKey(type);
    return key.isEmpty() ? QStringList() : idlist::split(getStringData(key));
}

// Movies, series and channels all read the same "locked-channels" list. Episodes and other kinds
// have none.
QStringList StorageRepository::getLockedCategories(ContentsType type) const {
    switch (type) {
    case ContentsType::movie:
    case ContentsType::series:
    case ContentsType::channel:
        return idlist::split(getStringData(QStringLiteral("locked-channels")));
    default:
        return {};
    }
}

// Blocks the UI thread while it flushes the boxes in stem order, one after another.
void StorageRepository::flush() {
    for (auto &[stem, box] : m_boxes)
        box->flush();
}
