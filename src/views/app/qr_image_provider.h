#pragma once

#include <QQuickImageProvider>

// "image://qr/<text>": the QR code of a text, white modules on black, as large as asked.
class QrImageProvider : public QQuickImageProvider {
public:
    QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The modules of `text` (true = dark), row by row; empty when it cannot be encoded.
    static QList<QList<bool>> modules(const QString &text);
};
