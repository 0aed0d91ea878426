#pragma once

#include "blocs/app_blocs.h"
#include "shared/utils/http_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class DataEncodeRepository;
class StorageRepository;
class UtilRepository;

// The playlist service client and the provider connection: asks the service for the device's
// record (falling back to the saved copy), applies languages and playlists, selects a
// playlist, derives its provider account and logs in. Lives on the UI thread for the whole run.
class PlaylistRepository {
public:
    PlaylistRepository(HttpClient http, StorageRepository &storage, UtilRepository &util,
                       DataEncodeRepository &encoder);

    // The fields of a service reply (or of the saved copy) that the flow uses, as JSON text.
    struct Reply {
        std::optional<QByteArray> languages;
        std::optional<QByteArray> urls;
    };

    QCoro::Task<> load(AppBlocs blocs);
    QCoro::Task<> loadLocalContents(AppBlocs blocs);
    QCoro::Task<> loadData(AppBlocs blocs, bool fromSavedCopy, Reply reply);
    QCoro::Task<> select(AppBlocs blocs);

    // "m3u8" when the address asks for output=hls or output=m3u8, else "ts".
    static QString streamFormatOf(const QString &address);
    void setStreamFormat(const QString &address);
    // Takes the provider account from the address and logs in; true for a player API.
    QCoro::Task<bool> checkIsXtreme(AppBlocs blocs, QString address);
    QCoro::Task<bool> login(AppBlocs blocs);

    int failedAttempts() const { return m_failedAttempts; }
    // How long select() leaves the splash screen up at most while the catalogue loads.
    void setHomeDelay(std::chrono::milliseconds delay) { m_homeDelay = delay; }

private:
    // The reply object of the service, or nothing when the exchange failed.
    QCoro::Task<std::optional<QByteArray>> fetchDeviceRecord();
    void applyLanguages(const QByteArray &languages);

    HttpClient m_http;
    StorageRepository &m_storage;
    UtilRepository &m_util;
    DataEncodeRepository &m_encoder;
    int m_failedAttempts = 0;
    std::chrono::milliseconds m_homeDelay{10'000};
    // Counts select() runs: only the newest one opens the home screen.
    quint64 m_selectRun = 0;
};
