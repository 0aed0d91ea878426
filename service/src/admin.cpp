#include "admin.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace admin {

namespace {

// What devices sent, as text that cannot start a new row or drive the terminal.
QString printable(const QString &text) {
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u == '\\')
            out += QLatin1String("\\\\");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                 c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

int listDevices(Store &store, QTextStream &out, QTextStream &err) {
    const auto devices = store.devices();
    if (!devices) {
        err << "quorvel-service: cannot read the devices\n";
        return 1;
    }
    out << QStringLiteral("%1  %2  %3  %4  %5\n")
               .arg(QStringLiteral("id"), -6)
               .arg(QStringLiteral("mac_address"), -17)
               .arg(QStringLiteral("playlists"), -9)
               .arg(QStringLiteral("last_seen (UTC)"), -19)
               .arg(QStringLiteral("app"));
    for (const Store::Device &device : *devices)
        out << QStringLiteral("%1  %2  %3  %4  %5 %6\n")
                   .arg(device.id, -6)
                   .arg(device.macAddress, -17)
                   .arg(device.playlists, -9)
                   .arg(QDateTime::fromSecsSinceEpoch(device.lastSeenAt, Qt::UTC)
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                        -19)
                   .arg(printable(device.appType), printable(device.appVersion));
    out << devices->size() << " devices\n";
    return 0;
}

int exportJson(Store &store, const QString &path, QTextStream &out, QTextStream &err) {
    const auto data = store.exportAll();
    if (!data) {
        err << "quorvel-service: cannot read the database\n";
        return 1;
    }
    const QByteArray json = QJsonDocument(*data).toJson(QJsonDocument::Indented);
    if (path == QLatin1String("-")) {
        out << QString::fromUtf8(json);
        return 0;
    }
    // The export holds device keys and provider passwords.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(json) != json.size() || !file.commit()) {
        err << "quorvel-service: cannot write " << path << '\n';
        return 1;
    }
    err << "quorvel-service: exported to " << path << '\n';
    return 0;
}

int importJson(Store &store, const QString &path, QTextStream &out, QTextStream &err) {
    QFile file(path);
    if (path == QLatin1String("-") ? !file.open(stdin, QIODevice::ReadOnly)
                                   : !file.open(QIODevice::ReadOnly)) {
        err << "quorvel-service: cannot read " << path << '\n';
        return 1;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        err << "quorvel-service: " << path << " is not JSON: " << parseError.errorString() << '\n';
        return 1;
    }
    QString error;
    if (!store.importAll(document.object(), &error)) {
        err << "quorvel-service: import failed: " << error << '\n';
        return 1;
    }
    const auto devices = store.devices();
    out << "imported " << (devices ? devices->size() : 0) << " devices\n";
    return 0;
}

} // namespace admin
