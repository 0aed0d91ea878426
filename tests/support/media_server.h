#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace testsupport {

class MediaServerWorker;

// Serves the files of one directory over HTTP on 127.0.0.1, from a thread of its own, so a
// client that blocks the test's thread still gets its answers.
//
//   /<file>            the file with its length, Range requests answered (206)
//   /live/<file>       a continuous stream: no length, no Range, closed after the last byte
//   /hls-live/<file>   the file, but playlists lose #EXT-X-ENDLIST, so players take them as live
//
// Query options on any path:
//   cut=N      send N bytes of the body and close; from then on every request for the same
//              address is closed unanswered (the server has gone)
//   breakAt=N  every answer names the whole file but its body stops at file offset N and the
//              connection closes (a server that cannot deliver past N, though it keeps
//              answering)
//   freeze=N   send N bytes of the body, then keep the connection open and silent; later
//              requests for the same address get the head and the same silence
//   pace=N     send N bytes a second (the first second's worth at once), as a live channel
//              comes; the connection closes after the last byte
class LoopbackMediaServer {
public:
    explicit LoopbackMediaServer(const QString &root);
    ~LoopbackMediaServer();
    LoopbackMediaServer(const LoopbackMediaServer &) = delete;
    LoopbackMediaServer &operator=(const LoopbackMediaServer &) = delete;

    // Listens on a free port; false when it cannot.
    bool start();
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>/<pathAndQuery>
    QString url(const QString &pathAndQuery) const;

    // A wait before every answer, as a real network has.
    void setRequestDelay(int milliseconds);
    int requestCount() const;
    // The path and query of every request, in the order they came.
    QStringList requestLog() const;
    int rangeRequestCount() const;

private:
    std::unique_ptr<QThread> m_thread;
    MediaServerWorker *m_worker = nullptr;
    quint16 m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedLoopbackPort();

} // namespace testsupport
