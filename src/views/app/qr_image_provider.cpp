/*
 * Encodes text with libqrencode at medium error correction, in 8-bit mode with the symbol version
 * chosen by the library, and turns the symbol into a grid of booleans. requestImage undoes the
 * id's percent-encoding, then paints dark modules black on a white square with a two-module
 * margin.
 */
#include "qr_image_provider.h"

#include <QPainter>
#include <QUrl>

#include <qrencode.h>

#include <memory>

QList<QList<bool>> QrImageProvider::modules(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // The unique_ptr frees the symbol with QRcode_free on every return path; version 0 lets the
    // library choose the smallest symbol that fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    QList<QList<bool>> rows;
    if (!code)
        return rows;
    for (int y = 0; y < code->width; ++y) {
        QList<bool> row;
        for (int x = 0; x < code->width; ++x)
            row << bool(code->data[y * code->width + x] & 1);
        rows << row;
    }
    return rows;
}

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QList<QList<bool>> rows = modules(QUrl::fromPercentEncoding(id.toUtf8()));
    // Only the requested width counts; the image is always square.
    const int side = requestedSize.width() > 0 ? requestedSize.width() : 300;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!rows.isEmpty()) {
        const int quiet = 2; // modules of margin on each side
        // For example 21 modules plus 4 of margin in 300 pixels gives cells of 12; sizes that
        // don't divide evenly give fractional cells.
        const qreal cell = qreal(side) / qreal(rows.size() + 2 * quiet);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int y = 0; y < rows.size(); ++y)
            for (int x = 0; x < rows[y].size(); ++x)
                if (rows[y][x])
                    painter.drawRect(
                        QRectF((x + quiet) * cell, (y + quiet) * cell, cell + 0.5, cell + 0.5));
    }
    if (size)
        *size = image.size();
    return image;
}
