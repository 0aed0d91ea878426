/*
 * Reads a provider account out of a playlist address and builds every player API and stream
 * address from it. fromPlaylistAddress tries the query form, then the path form, then the plain
 * form. ProviderApi joins the account's host as given with percent-encoded user name, password,
 * actions and ids. current() rebuilds the account from the AppConfig fields that checkIsXtreme
 * fills when a playlist is selected.
 */
#include "provider_api.h"

#include "shared/config/app_config.h"

#include <QDateTime>
#include <QSet>

namespace {

// QUrl::toPercentEncoding with no exceptions keeps letters, digits and "-._~" and escapes
// everything else as UTF-8, so "a&b/c" becomes "a%26b%2Fc".
QString encoded(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// One part of a query as a web form writes it: "+" is a space, then %XX escapes (UTF-8).
QString decodeQueryPart(QStringView part) {
    // "+" is replaced before the escapes are decoded, so an escaped plus stays a plus: "a+b%2B"
    // becomes "a b+".
    QByteArray bytes = part.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QString hostOf(const QUrl &url) {
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString base = url.scheme() + QLatin1String("://") + host;
    if (url.port() != -1)
        base += u':' + QString::number(url.port());
    return base;
}

ProviderAccount fromQueryForm(const QString &address) {
    ProviderAccount account;
    account.host = hostOf(QUrl(address));

    // The query is everything after the first "?" and before a "#"; an address without "?" gives
    // an empty query and so no fields.
    QStringView query(address);
    const qsizetype mark = query.indexOf(u'?');
    query = mark < 0 ? QStringView() : query.mid(mark + 1);
    const qsizetype fragment = query.indexOf(u'#');
    if (fragment >= 0)
        query = query.left(fragment);

    // One pair per distinct name with its first value, in order of first appearance.
    QSet<QString> seen;
    for (QStringView pair : query.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString name = decodeQueryPart(eq < 0 ? pair : pair.left(eq));
        if (seen.contains(name))
            continue;
        // The name is marked as seen before its value is checked, so "username=&username=bob"
        // leaves the user name empty. Names match in any case: "UserName=x" counts.
        seen.insert(name);
        const QString value = eq < 0 ? QString() : decodeQueryPart(pair.mid(eq + 1));
        if (value.isEmpty())
            continue;
        const QString lower = name.toLower();
        if (lower == QLatin1String("username"))
            account.username = value;
        else if (lower == QLatin1String("password"))
            account.password = value;
    }
    return account;
}

ProviderAccount fromPathForm(const QString &address) {
    ProviderAccount account;
    const QStringList pieces = address.split(QStringLiteral("/playlist/"));
    if (pieces.size() < 2)
        return account;
    account.host = pieces.at(0);
    const QStringList parts = pieces.at(1).split(u'/');
    // The path carries them escaped; keep them as the provider reads them.
    account.username = QUrl::fromPercentEncoding(parts.at(0).toUtf8());
    // No password piece: try the account with an empty password (the login then decides).
    if (parts.size() > 1)
        account.password = QUrl::fromPercentEncoding(parts.at(1).toUtf8());
    return account;
}

} // namespace

ProviderAccount ProviderAccount::fromPlaylistAddress(const QString &address) {
    // The query form is tested first, so an address that has both markers and "/playlist/" is read
    // as a query.
    if (address.contains(QLatin1String("username=")) &&
        address.contains(QLatin1String("password=")))
        return fromQueryForm(address);
    if (address.contains(QLatin1String("/playlist/")))
        return fromPathForm(address);
    // No account can be found, so the whole address becomes the host and the fields stay empty.
    return {address, {}, {}};
}

ProviderAccount ProviderAccount::current() {
    const AppConfig &config = AppConfig::instance();
    return {config.providerHost, config.providerUsername, config.providerPassword};
}

ProviderApi::ProviderApi(ProviderAccount account) : m_account(std::move(account)) {}

ProviderApi ProviderApi::current() {
    return ProviderApi(ProviderAccount::current());
}

QString ProviderApi::playerApiUrl() const {
    return m_account.host + QLatin1String("/player_api.php?username=") +
           encoded(m_account.username) + QLatin1String("&password=") + encoded(m_account.password);
}

QString ProviderApi::withAction(const QString &action) const {
    return playerApiUrl() + QLatin1String("&action=") + encoded(action);
}

QUrl ProviderApi::login() const {
    return QUrl(playerApiUrl());
}

QUrl ProviderApi::action(const QString &action) const {
    return QUrl(withAction(action));
}

QUrl ProviderApi::guide(const QString &streamId) const {
    return QUrl(withAction(QStringLiteral("get_simple_data_table")) + QLatin1String("&stream_id=") +
                encoded(streamId));
}

QUrl ProviderApi::movieInfo(const QString &vodId) const {
    return QUrl(withAction(QStringLiteral("get_vod_info")) + QLatin1String("&vod_id=") +
                encoded(vodId));
}

QUrl ProviderApi::seriesInfo(const QString &seriesId) const {
    return QUrl(withAction(QStringLiteral("get_series_info")) + QLatin1String("&series_id=") +
                encoded(seriesId));
}

QString ProviderApi::stream(const QString &kind, const QString &id,
                            const QString &extension) const {
    // Every piece is encoded, so a "/" in a password becomes "%2F" and cannot add a path segment.
    return m_account.host + u'/' + encoded(kind) + u'/' + encoded(m_account.username) + u'/' +
           encoded(m_account.password) + u'/' + encoded(id) + u'.' + encoded(extension);
}

// The start is written in this machine's local time zone, unescaped, as "yyyy-MM-dd:HH-mm", and
// the minutes as a plain number.
QString ProviderApi::catchUp(const QString &streamId, qint64 startSeconds, qint64 minutes) const {
    const QString start =
        QDateTime::fromSecsSinceEpoch(startSeconds).toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
    return m_account.host + QLatin1String("/streaming/timeshift.php?username=") +
           encoded(m_account.username) + QLatin1String("&password=") + encoded(m_account.password) +
           QLatin1String("&stream=") + encoded(streamId) + QLatin1String("&start=") + start +
           QLatin1String("&duration=") + QString::number(minutes);
}
