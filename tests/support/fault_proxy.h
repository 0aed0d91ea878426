#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// A reverse proxy on 127.0.0.1 in front of one loopback server, for testing what the program
// does when the network fails halfway. Each request goes to the server; its reply comes back
// with the fault chosen for that request.
class FaultProxy : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        none,              // the server's reply as it is
        refuse,            // no one listens: connections are refused
        resetAfterBody,    // the headers and `bodyBytes` of the body, then a reset (RST)
        stallAfterHeaders, // the headers, then silence with the connection open
        stallMidBody,      // the headers and half the body, then silence
        drip,              // the whole reply, one byte every `dripIntervalMs`
        dripBody,          // the headers at once, then the body one byte at a time
        longerLength,      // a Content-Length beyond the body, which ends with the connection
        shorterLength,     // a Content-Length of half the body, the whole body sent
        cutGzip,           // the body gzip-compressed and cut in half, its length stated as cut
        redirectLoop,      // a redirect to the address asked for, every time
    };
    Q_ENUM(Fault)

    struct Plan {
        Fault fault = Fault::none;
        qint64 bodyBytes = 16;
        int dripIntervalMs = 1000;
        QString pathContains; // only requests whose path and query contain this; "" for all
    };

    // `upstream` is the server's base address (http://127.0.0.1:port).
    explicit FaultProxy(QString upstream, QObject *parent = nullptr);
    ~FaultProxy() override;

    bool listen();
    QString baseUrl() const; // http://127.0.0.1:<port>, also while refusing
    // The address that reaches `address` (on the upstream server) through the proxy.
    QString viaProxy(const QString &address) const;

    void setPlan(Plan plan);
    const Plan &plan() const { return m_plan; }
    // Requests the proxy read (also those answered with a fault), with their targets.
    const QList<QByteArray> &targets() const { return m_targets; }
    int faulted() const { return m_faulted; }
    // Connections still open: stalled and dripping replies stay until the client gives up.
    int openConnections() const;

private:
    void accept();
    void read(QTcpSocket *client);
    void forward(QTcpSocket *client, const QByteArray &request, const QByteArray &target);
    void answer(QTcpSocket *client, const QByteArray &response, bool faulted);
    void drip(QTcpSocket *client);

    QString m_upstream;
    quint16 m_port = 0;
    QTcpServer *m_server;
    Plan m_plan;
    QList<QByteArray> m_targets;
    int m_faulted = 0;
};

} // namespace testsupport
