#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace testsupport {

// Writes `data` from `from` on at `bytesPerSecond`, a tenth of a second's worth at a time, as a
// live stream comes, and closes the connection after the last byte. Ends with the socket.
inline void sendPaced(QTcpSocket *socket, QByteArray data, qint64 from, qint64 bytesPerSecond) {
    auto *timer = new QTimer(socket);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [socket, timer, data = std::move(data), at = from,
                      step = std::max<qint64>(bytesPerSecond / 10, 1)]() mutable {
                         socket->write(data.mid(at, step));
                         at += step;
                         if (at >= data.size()) {
                             timer->stop();
                             socket->disconnectFromHost();
                         }
                     });
    timer->start();
}

} // namespace testsupport
