/*
 * Reads the dotenv-style configuration file. load tries candidate paths in order and reads the
 * first file that exists, and parse splits its text into lines. parseLine strips carriage returns,
 * comments and a leading "export", then unquotes the value. Single-quoted values are taken
 * literally; double-quoted and unquoted values have $NAME references expanded against keys defined
 * on earlier lines.
 */
#include "env_file.h"

#include "build_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// A '#' and what follows it is a comment unless a quote character comes after it.
QString stripComment(const QString &line) {
    // Finds the last quote on the line, so a '#' inside a quoted value is kept: in A="x#y" # note
    // only " # note" is cut, while in A=x#y the value becomes "x".
    qsizetype lastQuote = -1;
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        if (isQuote(line[i])) {
            lastQuote = i;
            break;
        }
    }
    const qsizetype hash = line.indexOf(u'#', lastQuote + 1);
    return hash < 0 ? line : line.left(hash);
}

QString stripExport(QString key) {
    key = key.trimmed();
    if (key.startsWith(QLatin1String("export ")))
        key = key.mid(7).trimmed();
    return key;
}

// Returns the quote character wrapping the value, or a null QChar. The closing quote is the
// first one after the opening that is not escaped by a backslash.
QChar unwrapQuotes(const QString &value, QString *inner) {
    if (value.size() < 2 || !isQuote(value[0]))
        return {};
    const QChar quote = value[0];
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == quote && value[i - 1] != u'\\') {
            *inner = value.mid(1, i - 1);
            return quote;
        }
    }
    return {};
}

bool isNameStart(QChar c) {
    // Names are ASCII only: a letter or underscore first, then letters, digits or underscores.
    return c == u'_' || (c.isLetter() && c.unicode() < 128);
}
bool isNameChar(QChar c) {
    return isNameStart(c) || (c.isDigit() && c.unicode() < 128);
}

// Replaces $NAME and ${NAME} by earlier values (nothing when undefined); "\$" is a literal "$".
QString expand(const QString &value, const QHash<QString, QString> &earlier) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size() && value[i + 1] == u'$') {
            out += u'$';
            ++i;
            continue;
        }
        if (c != u'$') {
            out += c;
            continue;
        }
        qsizetype start = i + 1;
        const bool braced = start < value.size() && value[start] == u'{';
        if (braced)
            ++start;
        // A '$' not followed by a name start, as in "$1" or "$", is copied as it is.
        if (start >= value.size() || !isNameStart(value[start])) {
            out += c;
            continue;
        }
        qsizetype end = start;
        while (end < value.size() && isNameChar(value[end]))
            ++end;
        // An unclosed brace keeps the '$', and the rest ("{A") is copied by the following
        // iterations.
        if (braced && (end >= value.size() || value[end] != u'}')) {
            out += c;
            continue;
        }
        // A name not defined on an earlier line expands to nothing: with HOME=/h, "${HOME}/x"
        // gives "/h/x".
        out += earlier.value(value.mid(start, end - start));
        // Leaves i on the closing brace or the last name character, so the loop's ++i resumes just
        // after the reference.
        i = braced ? end : end - 1;
    }
    return out;
}

} // namespace

bool EnvFile::parseLine(const QString &rawLine, const QHash<QString, QString> &earlier,
                        QString *key, QString *value) {
    QString line = rawLine;
    // Handles files saved with CRLF line ends.
    if (line.endsWith(u'\r'))
        line.chop(1);
    line = stripComment(line);
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = stripExport(line.left(eq));
    if (key->isEmpty())
        return false;

    const QString raw = line.mid(eq + 1).trimmed();
    QString inner;
    const QChar quote = unwrapQuotes(raw, &inner);
    // Single-quoted values skip expansion; only \' is unescaped.
    if (quote == u'\'') {
        *value = inner.replace(QLatin1String("\\'"), QLatin1String("'"));
        return true;
    }
    if (quote == u'"') {
        // Double-quoted values turn \" and \n into characters before expansion; unquoted values
        // are expanded as they stand.
        inner.replace(QLatin1String("\\\""), QLatin1String("\""));
        inner.replace(QLatin1String("\\n"), QLatin1String("\n"));
    } else {
        inner = raw;
    }
    *value = expand(inner, earlier);
    return true;
}

QHash<QString, QString> EnvFile::parse(const QString &text) {
    QHash<QString, QString> values;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        QString key, value;
        // Each line expands against the keys accepted so far, and a repeated key keeps its first
        // value.
        if (parseLine(line, values, &key, &value) && !values.contains(key))
            values.insert(key, value);
    }
    return values;
}

QStringList EnvFile::candidatePaths() {
    const QString fromEnv = qEnvironmentVariable("QUORVEL_ENV");
    // When set, this variable is the only candidate, so no fallback location is tried.
    if (!fromEnv.isEmpty())
        return {fromEnv};
    QStringList paths;
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty())
        paths << QDir(exeDir).filePath(QStringLiteral(".env"));
    // The user's own configuration, so it can be set without root.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::home().filePath(QStringLiteral(".config"));
    paths << QDir(config).filePath(QStringLiteral("quorvel/.env"));
    // The installed template: next to the program's prefix (an install may be moved), then
    // where the build put it.
    if (!exeDir.isEmpty())
        paths << QDir::cleanPath(QDir(exeDir).filePath(
            QString::fromUtf8(build_settings::installedDataDirFromBin) + QStringLiteral("/.env")));
    const QString installed =
        QDir(QString::fromUtf8(build_settings::installedDataDir)).filePath(QStringLiteral(".env"));
    // Skips the build-time directory when it is the same path as one already listed.
    if (!paths.contains(installed))
        paths << installed;
    return paths;
}

EnvFile::LoadResult EnvFile::load(const QStringList &candidates) {
    LoadResult result;
    for (const QString &path : candidates) {
        // Only a missing path moves on to the next candidate. A file that exists but cannot be
        // opened, or holds only whitespace, ends the search with an error.
        if (!QFileInfo(path).isFile())
            continue;
        result.path = path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("cannot read the configuration file %1: %2")
                               .arg(path, file.errorString());
            return result;
        }
        const QByteArray bytes = file.readAll();
        if (bytes.trimmed().isEmpty()) {
            result.error = QStringLiteral("the configuration file %1 is empty").arg(path);
            return result;
        }
        result.values = parse(QString::fromUtf8(bytes));
        result.ok = true;
        return result;
    }
    // With no file found, path lists every location tried, joined by ", ".
    result.path = candidates.join(QLatin1String(", "));
    result.error =
        QStringLiteral("no configuration file .env found (looked at %1)").arg(result.path);
    return result;
}
