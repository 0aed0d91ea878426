#pragma once

#include "box.h"
#include "shared/utils/contents_type.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>

// The program's only door to persistent storage: the device-wide core box and the data box
// of the selected playlist. Used on the UI thread.
class StorageRepository : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kCoreBoxName = "core";

    explicit StorageRepository(QObject *parent = nullptr);
    ~StorageRepository() override;

    // Opens the core box in AppConfig::localDataPath. False with lastError() on failure.
    QCoro::Task<bool> initCoreStorage();
    static QString setBoxName(const QString &playlistId);
    // Makes the playlist's box the current data box, reusing it when already open.
    QCoro::Task<bool> initDataStroage(QString playlistId);
    QString lastError() const { return m_lastError; }

    QString getCoreData(const QString &key) const;
    QByteArray getCoreBytes(const QString &key) const;
    void saveCoreData(const QString &key, const QString &value);

    QString getStringData(const QString &key) const;
    QByteArray getStringBytes(const QString &key) const;
    // False when the value cannot be stored (the box keeps its previous value).
    bool saveStringData(const QString &key, const QString &value);
    void saveStringBytes(const QString &key, const QByteArray &utf8);
    // The same on a given data box, for work that must stay with the playlist it began for
    // while another one is selected.
    QString getStringData(const Box *box, const QString &key) const;
    QByteArray getStringBytes(const Box *box, const QString &key) const;
    bool saveStringData(Box *box, const QString &key, const QString &value);
    void saveStringBytes(Box *box, const QString &key, const QByteArray &utf8);

    // The keys of the watched and favourite lists of a kind; "" for kinds without a list.
    static QString watchedListKey(ContentsType type);
    static QString favoriteListKey(ContentsType type);

    QStringList getWatchedContents(ContentsType type) const;
    QStringList getFavoriteContents(ContentsType type) const;
    QStringList getLockedCategories(ContentsType type) const;

    Box *coreBox() const { return m_coreBox; }
    Box *dataBox() const { return m_dataBox; }
    // Waits until every write of every open box is on disk.
    void flush();

signals:
    // A box's file could not be opened again: its values stay in memory and its writes wait
    // while it keeps trying (once per such spell).
    void writesHeld(const QString &boxName);

private:
    QCoro::Task<Box *> openBox(QString name);

    std::map<QString, std::unique_ptr<Box>> m_boxes; // by file stem
    Box *m_coreBox = nullptr;
    Box *m_dataBox = nullptr;
    QString m_lastError;
};
