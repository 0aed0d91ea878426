#include "json_value.h"

#include <charconv>
#include <cstring>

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
    case simdjson::dom::element_type::STRING:
        v.m_kind = Kind::Text;
        v.m_text = element.get_string().value_unsafe();
        break;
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
    JsonValue v;
    v.m_kind = Kind::Text;
    v.m_text = text;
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

JsonValue JsonValue::textFormOf(const JsonValue &value) {
    if (value.isAbsent())
        return text("null");
    JsonValue v = value;
    v.m_asText = true;
    return v;
}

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

std::string_view JsonValue::textForm(std::string &scratch) const {
    char buffer[32];
    std::to_chars_result result{buffer, {}};
    switch (m_kind) {
    case Kind::Absent:
    case Kind::Null:
        return "null";
    case Kind::Text:
        return m_text;
    case Kind::Bool:
        return m_bool ? "true" : "false";
    case Kind::Int:
        result = std::to_chars(buffer, buffer + sizeof buffer, m_int);
        break;
    case Kind::UInt:
        result = std::to_chars(buffer, buffer + sizeof buffer, m_uint);
        break;
    case Kind::Real: {
        result = std::to_chars(buffer, buffer + sizeof buffer, m_real);
        // A real stays recognisable as one: 12.0 is "12.0", not "12".
        const std::string_view digits(buffer, std::size_t(result.ptr - buffer));
        if (digits.find_first_of(".e") == std::string_view::npos) {
            std::memcpy(result.ptr, ".0", 2);
            result.ptr += 2;
        }
        break;
    }
    case Kind::Array:
    case Kind::Object:
        scratch = simdjson::minify(m_element);
        return scratch;
    }
    scratch.assign(buffer, result.ptr);
    return scratch;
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

void readObject(simdjson::dom::object object, std::span<const KeySlot> keys, JsonValue *map) {
    for (const simdjson::dom::key_value_pair field : object) {
        const std::string_view key = field.key;
        for (const KeySlot &k : keys) {
            if (k.key.size() == key.size() &&
                std::memcmp(k.key.data(), key.data(), key.size()) == 0) {
                map[k.slot] = JsonValue::of(field.value);
                break;
            }
        }
    }
}

namespace rules {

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

double real(const JsonValue &value, std::string_view key) {
    if (value.isAbsent())
        return 0.0;
    if (value.kind() != JsonValue::Kind::Real)
        fail(key, "a real number", value);
    return value.realValue();
}

} // namespace rules
