/*
 * Reads one playlist entry from a parsed JSON element into a PlayListModel, converting UTF-8 views
 * into QStrings. An entry that is not an object or lacks a text url gives nullopt; the other
 * fields fall back instead of failing.
 */
#include "playlist_model.h"

#include <simdjson.h>

#include <charconv>

namespace {

// QString copies the bytes, so the result outlives the JSON document.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A value written as text: texts as they are, numbers in decimal (a real keeps its point,
// 1.0 gives "1.0"), anything else as its JSON.
QString textForm(const simdjson::dom::element &value) {
    switch (value.type()) {
    case simdjson::dom::element_type::STRING:
        return toQString(value.get_string().value_unsafe());
    case simdjson::dom::element_type::INT64:
        return QString::number(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return QString::number(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: {
        const double real = value.get_double().value_unsafe();
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, real).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        // The 'n' and 'i' checks keep "inf" and "nan" from gaining a ".0", which the '.' and 'e'
        // checks alone would not.
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') &&
            !text.contains(u'i'))
            text += QLatin1String(".0");
        return text;
    }
    default:
        // Booleans, null, lists and maps come out as their minified JSON, so true gives "true".
        return toQString(simdjson::minify(value));
    }
}

} // namespace

std::optional<PlayListModel> PlayListModel::fromJson(const simdjson::dom::element &item) {
    simdjson::dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view url;
    if (object["url"].get_string().get(url) != simdjson::SUCCESS)
        return std::nullopt;

    PlayListModel model;
    model.url = toQString(url);
    simdjson::dom::element value;
    // A missing or null id leaves id at its default; the number 42 becomes "42".
    if (object["id"].get(value) == simdjson::SUCCESS && !value.is_null())
        model.id = textForm(value);
    std::string_view name;
    // A name that is missing, empty or not a text gives "Unknown".
    if (object["name"].get_string().get(name) == simdjson::SUCCESS && !name.empty())
        model.title = toQString(name);
    else
        model.title = QStringLiteral("Unknown");
    // Only a value whose text form is exactly "1" protects the entry: 1 and "1" do, while 1.0,
    // which reads "1.0", and true do not.
    model.isProtected = object["is_protected"].get(value) == simdjson::SUCCESS &&
                        !value.is_null() && textForm(value) == QLatin1String("1");
    return model;
}
