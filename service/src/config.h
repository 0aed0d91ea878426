#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The service's settings. Each comes, first found, from the command line, the environment
// (QUORVEL_SERVICE_<KEY>), the configuration file (`key = value` lines), or its default.
struct ServiceConfig {
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 8780;
    QString database;         // "sqlite:PATH" or "postgresql://user@host:port/name"
    QString databasePassword; // kept out of the address so it is never shown with it
    QString scramblerAlphabet;
    QString servicePath;
    QString publicUrl;    // scheme, host and port of the web page as users reach it
    QString languagesDir; // word tables that add to or replace the built-in ones
    int sessionMinutes = 120;
    int loginFailuresPerMinute = 9;   // per MAC-style address
    int clientFailuresPerMinute = 30; // per client address
    qint64 maxBodyBytes = 64 * 1024;
    bool logRequests = true;
    int maxConnections = 0; // 0: the file limit less a reserve
    int maxConnectionsPerClient = 32;
    int registrationsPerMinute = 10; // new devices per client address
    // Peers whose X-Forwarded-For or Forwarded header names the client.
    QList<std::pair<QHostAddress, int>> trustedProxies;

    // The keys a file or the environment may set, for --help and the README.
    static QStringList keys();

    // Reads `file` (none when empty) and `environment`, then applies `overrides` (keys as in
    // the file). Fails with a message naming the key at fault.
    static std::optional<ServiceConfig> load(const QString &file,
                                             const QProcessEnvironment &environment,
                                             const QList<std::pair<QString, QString>> &overrides,
                                             QString *error);

    // The file looked for when none is named: $QUORVEL_SERVICE_CONFIG, else the user's
    // configuration folder, else /etc; empty when none exists.
    static QString defaultFile(const QProcessEnvironment &environment);
    // A file in systemd's state folder when run as a unit, else in the user's data folder.
    static QString defaultDatabase(const QProcessEnvironment &environment);

    bool secureCookies() const { return publicUrl.startsWith(QLatin1String("https://")); }
    QString listenText() const;
};

// "10.0.0.0/8, 192.0.2.1 ::1" → address ranges; nothing when an entry is not one.
std::optional<QList<std::pair<QHostAddress, int>>> parseAddressRanges(const QString &text);

// True for 62 distinct letters and digits.
bool isScramblerAlphabet(const QString &alphabet);
