/*
 * Builds the list of interface languages from JSON word tables. readLanguage reads and checks one
 * file. Languages::load gathers the built-in resource files in name order, then the files of an
 * optional extra folder, and keys each table by its lower-cased code. A later file with the same
 * code replaces an earlier one, so a folder file overrides a built-in language. English is
 * required and goes first; each English key another language lacks becomes a problem line. The
 * first bad file stops the whole load and leaves its message in *error.
 */
#include "languages.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

namespace {

// Returns a fresh object holding only code, name and words, so any other keys in the file are
// dropped.
std::optional<QJsonObject> readLanguage(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot read").arg(path);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A failed parse yields a null document whose object() is empty, so the isObject test below
    // catches both unparsable text and a top-level array.
    const QJsonObject language = document.object();
    // A code is two or three letters with an optional part after - or _ of 2 to 8 letters or
    // digits, e.g. en, pt-BR or zh_Hant.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})?$"));
    if (!document.isObject() ||
        !code.match(language.value(QLatin1String("code")).toString()).hasMatch() ||
        language.value(QLatin1String("name")).toString().isEmpty() ||
        !language.value(QLatin1String("words")).isObject()) {
        *error =
            QStringLiteral("%1: expected {\"code\": …, \"name\": …, \"words\": {…}}").arg(path);
        return std::nullopt;
    }
    const QJsonObject words = language.value(QLatin1String("words")).toObject();
    // Every word must be a string; the first one that is not names its key in the error.
    for (auto it = words.begin(); it != words.end(); ++it)
        if (!it.value().isString()) {
            *error = QStringLiteral("%1: the word of %2 is not a text").arg(path, it.key());
            return std::nullopt;
        }
    return QJsonObject{{"code", language.value(QLatin1String("code"))},
                       {"name", language.value(QLatin1String("name"))},
                       {"words", words}};
}

} // namespace

std::optional<Languages> Languages::load(const QString &extraDir, QString *error) {
    QMap<QString, QJsonObject> byCode;
    QStringList files;
    // Built-in files are listed first, so any folder file read later can replace them.
    for (const QString &name : QDir(QStringLiteral(":/service/languages"))
                                   .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files << QStringLiteral(":/service/languages/") + name;
    // An empty extraDir means built-ins only, but a folder that is named and missing fails the
    // load.
    if (!extraDir.isEmpty()) {
        const QDir dir(extraDir);
        if (!dir.exists()) {
            *error = QStringLiteral("languages_dir %1 does not exist").arg(extraDir);
            return std::nullopt;
        }
        for (const QString &name :
             dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    for (const QString &path : files) {
        const auto language = readLanguage(path, error);
        if (!language)
            return std::nullopt;
        // Lower-casing makes EN and en one key, and the later insert wins.
        byCode.insert(language->value(QLatin1String("code")).toString().toLower(), *language);
    }
    if (!byCode.contains(QStringLiteral("en"))) {
        *error = QStringLiteral("no English word table");
        return std::nullopt;
    }

    Languages languages;
    const QJsonObject english = byCode.value(QStringLiteral("en"));
    const QJsonObject englishWords = english.value(QLatin1String("words")).toObject();
    languages.list.append(english);
    // QMap iterates in key order, so after English the list runs, e.g., de, fr, pt-br.
    for (auto it = byCode.begin(); it != byCode.end(); ++it) {
        if (it.key() == QLatin1String("en"))
            continue;
        languages.list.append(it.value());
        const QJsonObject words = it.value().value(QLatin1String("words")).toObject();
        // Only missing keys are reported; keys a language has beyond English's pass silently.
        for (const QString &key : englishWords.keys())
            if (!words.contains(key))
                languages.problems << QStringLiteral("%1 lacks %2").arg(it.key(), key);
    }
    // Serialized once here, so the compact text need not be rebuilt later.
    languages.json = QJsonDocument(languages.list).toJson(QJsonDocument::Compact);
    return languages;
}
