#include "config.h"

#include "service_build_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QStringList kKeys{QStringLiteral("listen"),
                        QStringLiteral("database"),
                        QStringLiteral("database_password"),
                        QStringLiteral("scrambler_alphabet"),
                        QStringLiteral("service_path"),
                        QStringLiteral("public_url"),
                        QStringLiteral("languages_dir"),
                        QStringLiteral("session_minutes"),
                        QStringLiteral("login_attempts_per_minute"),
                        QStringLiteral("client_attempts_per_minute"),
                        QStringLiteral("max_body_bytes"),
                        QStringLiteral("max_connections"),
                        QStringLiteral("max_connections_per_client"),
                        QStringLiteral("registrations_per_minute"),
                        QStringLiteral("trusted_proxies"),
                        QStringLiteral("log_requests")};

bool parseListen(const QString &text, QHostAddress *address, quint16 *port) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    QHostAddress parsed;
    if (host == QLatin1String("localhost"))
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        parsed = QHostAddress(QHostAddress::Any);
    else if (!parsed.setAddress(host))
        return false;
    *address = parsed;
    *port = quint16(number);
    return true;
}

bool positive(const QString &text, qint64 max, qint64 *out) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0 || value > max)
        return false;
    *out = value;
    return true;
}

// `key = value` lines; `#` starts a comment line; surrounding quotes are dropped.
std::optional<QList<std::pair<QString, QString>>> readFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the configuration file %1").arg(path);
        return std::nullopt;
    }
    QList<std::pair<QString, QString>> entries;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            *error = QStringLiteral("%1:%2: expected key = value").arg(path).arg(number);
            return std::nullopt;
        }
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        entries.append({line.left(equals).trimmed().toLower(), value});
    }
    return entries;
}

} // namespace

std::optional<QList<std::pair<QHostAddress, int>>> parseAddressRanges(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QList<std::pair<QHostAddress, int>> ranges;
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        std::pair<QHostAddress, int> range;
        if (entry.contains(u'/')) {
            range = QHostAddress::parseSubnet(entry);
            if (range.first.isNull())
                return std::nullopt;
        } else {
            if (!range.first.setAddress(entry))
                return std::nullopt;
            range.second = range.first.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
        }
        ranges.append(range);
    }
    return ranges;
}

bool isScramblerAlphabet(const QString &alphabet) {
    if (alphabet.size() != 62)
        return false;
    for (qsizetype i = 0; i < alphabet.size(); ++i) {
        const char16_t c = alphabet.at(i).unicode();
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum || alphabet.indexOf(alphabet.at(i)) != i)
            return false;
    }
    return true;
}

QStringList ServiceConfig::keys() {
    return kKeys;
}

QString ServiceConfig::defaultFile(const QProcessEnvironment &environment) {
    const QString named = environment.value(QStringLiteral("QUORVEL_SERVICE_CONFIG"));
    if (!named.isEmpty())
        return named;
    const QString user =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/service.conf";
    if (QFileInfo::exists(user))
        return user;
    const QString system = QStringLiteral("/etc/quorvel-service.conf");
    return QFileInfo::exists(system) ? system : QString();
}

QString ServiceConfig::defaultDatabase(const QProcessEnvironment &environment) {
    const QString state = environment.value(QStringLiteral("STATE_DIRECTORY")).split(u':').value(0);
    const QString folder =
        state.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : state;
    return QStringLiteral("sqlite:") + folder + QStringLiteral("/service.sqlite");
}

QString ServiceConfig::listenText() const {
    const QString host = listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + listenAddress.toString() + u']'
                             : listenAddress.toString();
    return host + u':' + QString::number(listenPort);
}

std::optional<ServiceConfig>
ServiceConfig::load(const QString &file, const QProcessEnvironment &environment,
                    const QList<std::pair<QString, QString>> &overrides, QString *error) {
    QList<std::pair<QString, QString>> entries;
    if (!file.isEmpty()) {
        auto fromFile = readFile(file, error);
        if (!fromFile)
            return std::nullopt;
        entries = *fromFile;
    }
    for (const QString &key : kKeys) {
        const QString name = QStringLiteral("QUORVEL_SERVICE_") + key.toUpper();
        if (environment.contains(name))
            entries.append({key, environment.value(name)});
    }
    entries += overrides;

    ServiceConfig config;
    config.scramblerAlphabet = QString::fromLatin1(service_build_settings::scramblerAlphabet);
    config.servicePath = QString::fromLatin1(service_build_settings::servicePath);
    config.database = defaultDatabase(environment);
    bool publicUrlSet = false;
    const auto bad = [error](const QString &key, const QString &why) {
        *error = QStringLiteral("%1: %2").arg(key, why);
        return std::nullopt;
    };
    // Later entries win: file, then environment, then the command line.
    for (const auto &[key, value] : entries) {
        qint64 number = 0;
        if (key == QLatin1String("listen")) {
            if (!parseListen(value, &config.listenAddress, &config.listenPort))
                return bad(key, QStringLiteral("expected ADDRESS:PORT, for example 0.0.0.0:8780"));
        } else if (key == QLatin1String("database")) {
            if (!value.startsWith(QLatin1String("sqlite:")) &&
                !value.startsWith(QLatin1String("postgresql://")) &&
                !value.startsWith(QLatin1String("postgres://")))
                return bad(key, QStringLiteral("expected sqlite:PATH or postgresql://…"));
            config.database = value;
        } else if (key == QLatin1String("database_password")) {
            config.databasePassword = value;
        } else if (key == QLatin1String("scrambler_alphabet")) {
            if (!isScramblerAlphabet(value))
                return bad(key, QStringLiteral("must hold each of the 62 letters and digits once"));
            config.scramblerAlphabet = value;
        } else if (key == QLatin1String("service_path")) {
            static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
            if (!segment.match(value).hasMatch())
                return bad(key, QStringLiteral("expected 1 to 64 letters and digits"));
            config.servicePath = value;
        } else if (key == QLatin1String("public_url")) {
            const QUrl url(value, QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty() ||
                (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
                return bad(key, QStringLiteral("expected an http or https address"));
            QString text = value;
            while (text.endsWith(u'/'))
                text.chop(1);
            config.publicUrl = text;
            publicUrlSet = true;
        } else if (key == QLatin1String("languages_dir")) {
            config.languagesDir = value;
        } else if (key == QLatin1String("session_minutes")) {
            if (!positive(value, 60 * 24 * 30, &number))
                return bad(key, QStringLiteral("expected 1 to 43200"));
            config.sessionMinutes = int(number);
        } else if (key == QLatin1String("login_attempts_per_minute")) {
            if (!positive(value, 1000, &number))
                return bad(key, QStringLiteral("expected 1 to 1000"));
            config.loginFailuresPerMinute = int(number);
        } else if (key == QLatin1String("client_attempts_per_minute")) {
            if (!positive(value, 10000, &number))
                return bad(key, QStringLiteral("expected 1 to 10000"));
            config.clientFailuresPerMinute = int(number);
        } else if (key == QLatin1String("max_body_bytes")) {
            if (!positive(value, 16 * 1024 * 1024, &number) || number < 1024)
                return bad(key, QStringLiteral("expected 1024 to 16777216"));
            config.maxBodyBytes = number;
        } else if (key == QLatin1String("max_connections")) {
            if (!positive(value, 1000000, &number))
                return bad(key, QStringLiteral("expected 1 to 1000000"));
            config.maxConnections = int(number);
        } else if (key == QLatin1String("max_connections_per_client")) {
            if (!positive(value, 1000000, &number))
                return bad(key, QStringLiteral("expected 1 to 1000000"));
            config.maxConnectionsPerClient = int(number);
        } else if (key == QLatin1String("registrations_per_minute")) {
            if (!positive(value, 100000, &number))
                return bad(key, QStringLiteral("expected 1 to 100000"));
            config.registrationsPerMinute = int(number);
        } else if (key == QLatin1String("trusted_proxies")) {
            const auto ranges = parseAddressRanges(value);
            if (!ranges)
                return bad(key, QStringLiteral("expected addresses or ranges such as 10.0.0.0/8, "
                                               "separated by commas"));
            config.trustedProxies = *ranges;
        } else if (key == QLatin1String("log_requests")) {
            config.logRequests = value != QLatin1String("0") && value != QLatin1String("false") &&
                                 value != QLatin1String("no");
        } else {
            return bad(key, QStringLiteral("unknown key"));
        }
    }
    if (!publicUrlSet) {
        const bool any = config.listenAddress == QHostAddress(QHostAddress::Any) ||
                         config.listenAddress == QHostAddress(QHostAddress::AnyIPv6) ||
                         config.listenAddress == QHostAddress(QHostAddress::AnyIPv4);
        ServiceConfig shown = config;
        if (any)
            shown.listenAddress = QHostAddress(QHostAddress::LocalHost);
        config.publicUrl = QStringLiteral("http://") + shown.listenText();
    }
    return config;
}
