#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

#include <chrono>

// Gives the QML engine's image loads a disk cache, so posters and logos come from disk on
// the next visit, and a transfer timeout and a low-speed limit, so a silent image host, or one
// that drips its pictures, cannot pin a request.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit ImageCacheFactory(
        QString directory, qint64 maximumBytes = 300ll * 1024 * 1024,
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(20));
    QNetworkAccessManager *create(QObject *parent) override;

    static QString defaultDirectory();

private:
    QString m_directory;
    qint64 m_maximumBytes;
    std::chrono::milliseconds m_transferTimeout;
};
