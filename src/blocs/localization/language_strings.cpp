/*
 * Keeps one word table for the whole process, which setData replaces whole. It also turns the
 * language list JSON into Language records with simdjson, and find picks one of those records by
 * code.
 */
#include "language_strings.h"

#include <simdjson.h>

namespace {

// A function-local static, built on first use and shared by every caller.
QHash<QString, QString> &table() {
    static QHash<QString, QString> words;
    return words;
}

QString toQString(std::string_view text) {
    // The view is not null-terminated, so its length is passed explicitly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString textOf(simdjson::dom::object object, const char *key) {
    std::string_view text;
    // A missing key, or a value that is not a string, gives an empty text.
    if (object[key].get_string().get(text) != simdjson::SUCCESS)
        return {};
    return toQString(text);
}

} // namespace

const QHash<QString, QString> &LanguageStrings::data() {
    return table();
}

void LanguageStrings::setData(QHash<QString, QString> words) {
    table() = std::move(words);
}

std::optional<QList<Language>> LanguageStrings::parseList(const QByteArray &json) {
    simdjson::dom::parser parser;
    // simdjson reads only padded input, so the bytes are copied into a padded buffer.
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::array items;
    if (parser.parse(padded).get_array().get(items) != simdjson::SUCCESS)
        return std::nullopt;
    QList<Language> languages;
    for (simdjson::dom::element item : items) {
        simdjson::dom::object object;
        // One item that is not an object rejects the whole list.
        if (item.get_object().get(object) != simdjson::SUCCESS)
            return std::nullopt;
        Language language;
        language.code = textOf(object, "code");
        language.name = textOf(object, "name");
        simdjson::dom::object words;
        if (object["words"].get_object().get(words) == simdjson::SUCCESS) {
            for (simdjson::dom::key_value_pair entry : words) {
                std::string_view text;
                // Values that are not strings are skipped. For a repeated key, the last value
                // stays, since insert replaces.
                if (entry.value.get_string().get(text) == simdjson::SUCCESS)
                    language.words.insert(toQString(entry.key), toQString(text));
            }
        }
        languages.append(std::move(language));
    }
    return languages;
}

const Language *LanguageStrings::find(const QList<Language> &languages, const QString &code,
                                      Qt::CaseSensitivity cs) {
    for (const Language &language : languages)
        if (!language.code.isEmpty() && language.code.compare(code, cs) == 0)
            return &language;
    return nullptr;
}
