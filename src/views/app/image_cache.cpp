#include "image_cache.h"

#include "shared/utils/http_client.h"

#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {

// Pictures come uncompressed: Qt takes a gzip body cut short for a whole one. One that a host
// compresses all the same is shown as the broken picture it is, and not kept.
class PictureCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override {
        for (const auto &[name, value] : metaData.rawHeaders())
            if (name.toLower() == "content-encoding" && value.trimmed().toLower() != "identity")
                return nullptr;
        return QNetworkDiskCache::prepare(metaData);
    }
};

// Every reply it makes gets the low-speed limit of the program's own requests.
class GuardedManager : public QNetworkAccessManager {
public:
    GuardedManager(std::chrono::milliseconds window, QObject *parent)
        : QNetworkAccessManager(parent), m_window(window) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original,
                                 QIODevice *outgoingData) override {
        QNetworkRequest request = original;
        request.setRawHeader("Accept-Encoding", "identity");
        // Posters and logos hardly ever change at their address, and most hosts send no
        // freshness headers (Qt would fetch such a picture again every time): a stored
        // picture is shown from disk.
        if (op == GetOperation && cache() && cache()->metaData(request.url()).isValid())
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                 QNetworkRequest::AlwaysCache);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
        // Twice the transfer timeout, which a silent host meets first.
        guardSlowTransfer(reply, 2 * m_window, HttpOptions().minBytesPerWindow);
        return reply;
    }

private:
    std::chrono::milliseconds m_window;
};

} // namespace

ImageCacheFactory::ImageCacheFactory(QString directory, qint64 maximumBytes,
                                     std::chrono::milliseconds transferTimeout)
    : m_directory(std::move(directory)), m_maximumBytes(maximumBytes),
      m_transferTimeout(transferTimeout) {}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent) {
    auto *manager = new GuardedManager(m_transferTimeout, parent);
    auto *cache = new PictureCache(manager);
    cache->setCacheDirectory(m_directory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    manager->setTransferTimeout(int(m_transferTimeout.count()));
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

QString ImageCacheFactory::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/images");
}
