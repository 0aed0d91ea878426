/*
 * Implements the tagged value that record maps hold, the key table that routes JSON fields into
 * map slots, and the checks that reject a field of the wrong kind. readObject looks each field of
 * an object up in a KeyTable and stores JsonValue::of its value. The builders then read those
 * values through textForm, scalarTextForm and isNumberOne. rules::fail turns a wrong kind into a
 * ModelError naming the key, the expected kind and the kind found.
 */
#include "json_value.h"

#include <charconv>
#include <cstring>

// Texts keep pointers into the parsed document and lists and maps keep the element, so the value
// is usable only while that document lives.
JsonValue JsonValue::of(simdjson::dom::element element) {
    JsonValue v;
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY:
        v.m_kind = Kind::Array;
        v.m_element = element;
        break;
    case simdjson::dom::element_type::OBJECT:
        v.m_kind = Kind::Object;
        v.m_element = element;
        break;
    case simdjson::dom::element_type::INT64:
        v.m_kind = Kind::Int;
        // value_unsafe is sound in each case because the switch has already matched the element's
        // type.
        v.m_int = element.get_int64().value_unsafe();
        break;
    case simdjson::dom::element_type::UINT64:
        v.m_kind = Kind::UInt;
        v.m_uint = element.get_uint64().value_unsafe();
        break;
    case simdjson::dom::element_type::DOUBLE:
        v.m_kind = Kind::Real;
        v.m_real = element.get_double().value_unsafe();
        break;
    case simdjson::dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        v.m_kind = Kind::Text;
        v.m_chars = text.data();
        v.m_length = std::uint32_t(text.size());
        break;
    }
    case simdjson::dom::element_type::BOOL:
        v.m_kind = Kind::Bool;
        v.m_bool = element.get_bool().value_unsafe();
        break;
    case simdjson::dom::element_type::NULL_VALUE:
        v.m_kind = Kind::Null;
        break;
    }
    return v;
}

JsonValue JsonValue::text(std::string_view text) {
    if (text.size() > UINT32_MAX)
        throw ModelError("text too long");
    JsonValue v;
    v.m_kind = Kind::Text;
    v.m_chars = text.data();
    v.m_length = std::uint32_t(text.size());
    return v;
}

JsonValue JsonValue::integer(std::int64_t value) {
    JsonValue v;
    v.m_kind = Kind::Int;
    v.m_int = value;
    return v;
}

JsonValue JsonValue::boolean(bool value) {
    JsonValue v;
    v.m_kind = Kind::Bool;
    v.m_bool = value;
    return v;
}

JsonValue JsonValue::real(double value) {
    JsonValue v;
    v.m_kind = Kind::Real;
    v.m_real = value;
    return v;
}

// Keeps the kind and payload but marks the value as text, so isText accepts it while textForm
// still formats the number; absent or null becomes the literal text "null".
JsonValue JsonValue::textFormOf(const JsonValue &value) {
    if (value.isAbsent())
        return text("null");
    JsonValue v = value;
    v.m_asText = true;
    return v;
}

// The text "1" is Kind::Text and falls to the default, giving false.
bool JsonValue::isNumberOne() const {
    switch (m_kind) {
    case Kind::Int:
        return m_int == 1;
    case Kind::UInt:
        return m_uint == 1;
    case Kind::Real:
        return m_real == 1.0;
    default:
        return false;
    }
}

// Lists and maps are minified into scratch. Digits written to the local buffer are copied into
// scratch because that buffer dies on return. Texts and the literal words are returned as views
// directly.
std::string_view JsonValue::textForm(std::string &scratch) const {
    if (m_kind == Kind::Array || m_kind == Kind::Object) {
        scratch = simdjson::minify(m_element);
        return scratch;
    }
    Digits digits;
    const std::string_view text = scalarTextForm(digits);
    if (text.data() != digits)
        return text;
    scratch.assign(text);
    return scratch;
}

std::string_view JsonValue::scalarTextForm(Digits &digits) const {
    char *const end = digits + sizeof digits;
    switch (m_kind) {
    case Kind::Absent:
    case Kind::Null:
    case Kind::Array:
    case Kind::Object:
        return "null";
    case Kind::Text:
        return textValue();
    case Kind::Bool:
        return m_bool ? "true" : "false";
    case Kind::Int:
        return {digits, std::size_t(std::to_chars(digits, end, m_int).ptr - digits)};
    case Kind::UInt:
        return {digits, std::size_t(std::to_chars(digits, end, m_uint).ptr - digits)};
    case Kind::Real: {
        // Stopping two bytes short keeps room for the ".0" appended below.
        char *written = std::to_chars(digits, end - 2, m_real).ptr;
        // A real stays recognisable as one: 12.0 is "12.0", not "12".
        if (std::string_view(digits, std::size_t(written - digits)).find_first_of(".e") ==
            std::string_view::npos) {
            std::memcpy(written, ".0", 2);
            written += 2;
        }
        return {digits, std::size_t(written - digits)};
    }
    }
    return "null";
}

const char *JsonValue::kindName() const {
    switch (m_kind) {
    case Kind::Absent:
        return "nothing";
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return "a boolean";
    case Kind::Int:
    case Kind::UInt:
    case Kind::Real:
        return "a number";
    case Kind::Text:
        return "a text";
    case Kind::Array:
        return "a list";
    case Kind::Object:
        return "a map";
    }
    return "?";
}

// A stable sort by length lets m_byLength[n] hold the index of the first key of length n or more,
// so keys of length n span m_byLength[n] to m_byLength[n+1]. For "id", "num" and "name", lengths 0
// to 2 map to 0, 3 to 1, 4 to 2, and 5 onward to 3.
KeyTable::KeyTable(std::initializer_list<KeySlot> keys) : m_keys(keys) {
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const KeySlot &a, const KeySlot &b) {
        return a.key.size() < b.key.size();
    });
    std::size_t next = 0;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        while (next < m_keys.size() && m_keys[next].key.size() < length)
            ++next;
        m_byLength[length] = std::uint8_t(next);
    }
    // A key of 32 characters or more throws, since slotOf never looks such lengths up.
    if (!m_keys.empty() && m_keys.back().key.size() >= kLongest)
        throw std::logic_error("record key too long");
}

// `map` must have room for every slot the table names; slots the object does not name stay as the
// caller left them, Absent in a fresh map.
void readObject(simdjson::dom::object object, const KeyTable &keys, JsonValue *map) {
    for (const simdjson::dom::key_value_pair field : object) {
        const int slot = keys.slotOf(field.key);
        if (slot >= 0)
            map[slot] = JsonValue::of(field.value);
    }
}

namespace rules {

// Gives messages such as "liked: expected a boolean, got a number".
void fail(std::string_view key, std::string_view expected, const JsonValue &value) {
    std::string message(key);
    message.append(": expected ").append(expected).append(", got ").append(value.kindName());
    throw ModelError(message);
}

bool flag(const JsonValue &value, std::string_view key) {
    if (value.isAbsent())
        return false;
    if (value.kind() != JsonValue::Kind::Bool)
        fail(key, "a boolean", value);
    return value.boolValue();
}

// Only a JSON real passes: the integer 1 is Kind::Int and throws.
double real(const JsonValue &value, std::string_view key) {
    if (value.isAbsent())
        return 0.0;
    if (value.kind() != JsonValue::Kind::Real)
        fail(key, "a real number", value);
    return value.realValue();
}

} // namespace rules
