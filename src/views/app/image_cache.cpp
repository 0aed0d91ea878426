#include "image_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

ImageCacheFactory::ImageCacheFactory(QString directory, qint64 maximumBytes)
    : m_directory(std::move(directory)), m_maximumBytes(maximumBytes) {}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent) {
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_directory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    manager->setTransferTimeout(20000);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

QString ImageCacheFactory::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/images");
}
