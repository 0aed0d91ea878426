#include "addresses.h"

#include <QUrl>
#include <QUrlQuery>

namespace addresses {

namespace {

const QString kDots = QStringLiteral("••••••");

// Control characters, line and paragraph separators, and the marks that reorder text
// (a name must read on the page as it is stored).
bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph || u == 0x061C || u == 0x200E ||
           u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Spaces, control characters and the characters an address never holds unencoded.
bool hasForbiddenCharacter(const QString &text) {
    for (QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || QStringView(u"\"<>\\`").contains(c))
            return true;
    return false;
}

bool isPasswordName(const QString &name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("password") || lower == QLatin1String("pass") ||
           lower == QLatin1String("passwd") || lower == QLatin1String("pwd");
}

QString encode(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

std::optional<QString> checkPlaylistAddress(const QString &text, QString *why) {
    const QString address = text.trimmed();
    if (address.isEmpty()) {
        *why = QStringLiteral("Enter the playlist's address.");
        return std::nullopt;
    }
    if (address.size() > 2048 || hasForbiddenCharacter(address)) {
        *why =
            QStringLiteral("The address is too long or holds spaces or characters such as \" < >.");
        return std::nullopt;
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        *why = QStringLiteral("The address must start with http:// or https:// and name a "
                              "server.");
        return std::nullopt;
    }
    return address;
}

std::optional<QString> checkName(const QString &text, QString *why) {
    const QString name = text.trimmed();
    if (name.isEmpty() || name.size() > 100) {
        *why = QStringLiteral("Give the playlist a name of 1 to 100 characters.");
        return std::nullopt;
    }
    for (QChar c : name)
        if (isControl(c)) {
            *why = QStringLiteral("The name holds a control character.");
            return std::nullopt;
        }
    return name;
}

std::optional<QString> xtreamAddress(const QString &server, const QString &user,
                                     const QString &password, QString *why) {
    QString base = server.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const auto checked = checkPlaylistAddress(base, why);
    if (!checked)
        return std::nullopt;
    const QUrl url(base, QUrl::StrictMode);
    if (url.hasQuery() || url.hasFragment()) {
        *why = QStringLiteral("The server address ends at its host, port or path (no \"?\" or "
                              "\"#\").");
        return std::nullopt;
    }
    if (user.isEmpty() || password.isEmpty() || user.size() > 200 || password.size() > 200) {
        *why = QStringLiteral("Enter the provider's user name and password.");
        return std::nullopt;
    }
    return base + QStringLiteral("/get.php?username=") + encode(user) +
           QStringLiteral("&password=") + encode(password) +
           QStringLiteral("&type=m3u_plus&output=ts");
}

std::optional<XtreamParts> xtreamParts(const QString &address) {
    const qsizetype at = address.indexOf(QLatin1String("/get.php?"));
    if (at <= 0)
        return std::nullopt;
    const QUrlQuery query(address.mid(at + 9));
    XtreamParts parts;
    parts.server = address.left(at);
    parts.user = query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    parts.password = query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (parts.user.isEmpty() || parts.password.isEmpty())
        return std::nullopt;
    return parts;
}

QString masked(const QString &address) {
    QString out = address;
    // The user part's password: scheme://user:password@host
    const qsizetype schemeEnd = out.indexOf(QLatin1String("://"));
    if (schemeEnd > 0) {
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = out.indexOf(u'/', authorityStart);
        for (QChar stop : {u'?', u'#'}) {
            const qsizetype at = out.indexOf(stop, authorityStart);
            if (at >= 0 && (authorityEnd < 0 || at < authorityEnd))
                authorityEnd = at;
        }
        if (authorityEnd < 0)
            authorityEnd = out.size();
        const qsizetype atSign = out.lastIndexOf(u'@', authorityEnd - 1);
        if (atSign >= authorityStart) {
            const qsizetype colon = out.indexOf(u':', authorityStart);
            if (colon >= 0 && colon < atSign)
                out.replace(colon + 1, atSign - colon - 1, kDots);
        }
    }
    // The path form: …/playlist/USER/PASSWORD[/…]
    const qsizetype playlist = out.indexOf(QLatin1String("/playlist/"));
    if (playlist >= 0) {
        const qsizetype userEnd = out.indexOf(u'/', playlist + 10);
        if (userEnd >= 0) {
            qsizetype end = userEnd + 1;
            while (end < out.size() && out.at(end) != u'/' && out.at(end) != u'?' &&
                   out.at(end) != u'#')
                ++end;
            if (end > userEnd + 1)
                out.replace(userEnd + 1, end - userEnd - 1, kDots);
        }
    }
    // Query values named like a password.
    const qsizetype question = out.indexOf(u'?');
    if (question >= 0) {
        const qsizetype hash = out.indexOf(u'#', question);
        const QString query = out.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
        QStringList pairs = query.split(u'&');
        for (QString &pair : pairs) {
            const qsizetype equals = pair.indexOf(u'=');
            if (equals > 0 && equals + 1 < pair.size() &&
                isPasswordName(QUrl::fromPercentEncoding(pair.left(equals).toUtf8())))
                pair = pair.left(equals + 1) + kDots;
        }
        out = out.left(question + 1) + pairs.join(u'&') + (hash < 0 ? QString() : out.mid(hash));
    }
    return out;
}

} // namespace addresses
