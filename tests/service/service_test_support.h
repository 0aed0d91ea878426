#pragma once

// Helpers of the service's tests: a web client that sends what a browser sends (cookies kept
// by hand, redirects not followed), a throw-away PostgreSQL server, and a headless Chromium
// driven through its DevTools protocol.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QWebSocket;

namespace servicetest {

struct Page {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> setCookies() const;
    // The hidden CSRF field of the page's first form ("" when none).
    QString csrf() const;
};

class WebClient {
public:
    explicit WebClient(QString baseUrl);

    Page get(const QString &path);
    Page post(const QString &path, const QList<QPair<QString, QString>> &fields);
    Page postRaw(const QString &path, const QByteArray &body, const QByteArray &contentType);

    // Cookies as the browser keeps them: name → value.
    QMap<QByteArray, QByteArray> cookies;
    QString baseUrl;

    // Signs in through the page as a person does: opens it, fills in the form, follows the
    // redirect. The status of the sign-in answer.
    int signIn(const QString &mac, const QString &key);

private:
    Page send(const QByteArray &method, const QString &path, const QByteArray &body,
              const QByteArray &contentType);
    QNetworkAccessManager m_network;
};

QByteArray formEncode(const QList<QPair<QString, QString>> &fields);

// Writes a file whole; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// A free TCP port on 127.0.0.1 (taken and given back).
quint16 freePort();

// initdb and pg_ctl in a temporary folder, listening on loopback only.
class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    // False with the reason when PostgreSQL is not installed or does not start.
    bool start(QString *why);
    // A new empty database on the server, as a service address.
    QString newDatabase();
    QString url(const QString &name) const;

private:
    bool run(const QString &program, const QStringList &arguments, QString *output);

    QString m_bin;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port = 0;
    bool m_asOther = false; // root runs the server as the postgres user
    bool m_running = false;
    int m_databases = 0;
};

// Debian's Chromium, headless, driven over the DevTools protocol.
class Browser {
public:
    Browser();
    ~Browser();
    bool start(QString *why);
    // Sends a command; its result ({} after a timeout or an error).
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = 15000);
    // Runs JavaScript in the page (as a person's clicks and typing would act), gives its value.
    QJsonValue evaluate(const QString &expression);
    // Opens an address and waits until the page has loaded.
    bool open(const QString &url);
    // Runs `action` (which clicks or submits) and waits for the next page to load.
    bool actAndWait(const QString &action);
    QString text(); // the page's visible text
    QByteArray screenshot(int width, int height);

private:
    bool waitForNewPage();

    QProcess m_process;
    QTemporaryDir m_profile;
    std::unique_ptr<QWebSocket> m_socket;
    QList<QJsonObject> m_messages;
    int m_nextId = 1;
};

} // namespace servicetest
