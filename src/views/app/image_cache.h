#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// Gives the QML engine's image loads a disk cache, so posters and logos come from disk on
// the next visit, and a transfer timeout, so a silent image host cannot pin a request.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit ImageCacheFactory(QString directory, qint64 maximumBytes = 300ll * 1024 * 1024);
    QNetworkAccessManager *create(QObject *parent) override;

    static QString defaultDirectory();

private:
    QString m_directory;
    qint64 m_maximumBytes;
};
