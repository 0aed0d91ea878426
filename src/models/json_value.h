#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Why a record could not be built from its map.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value of a record's map: what the JSON reader gave for a key, or what a producer put
// there. Texts are views: they must live until the record is built (records copy them).
class JsonValue {
public:
    enum class Kind : std::uint8_t { Absent, Null, Bool, Int, UInt, Real, Text, Array, Object };

    JsonValue() = default;
    static JsonValue of(simdjson::dom::element element);
    static JsonValue text(std::string_view text);
    static JsonValue integer(std::int64_t value);
    static JsonValue boolean(bool value);
    static JsonValue real(double value);
    // The value's text form, given as a text: producers copy some provider fields "as text".
    static JsonValue textFormOf(const JsonValue &value);

    Kind kind() const { return m_kind; }
    // A key whose value is null counts as absent.
    bool isAbsent() const { return m_kind == Kind::Absent || m_kind == Kind::Null; }
    // A JSON text, or a value standing for its text form.
    bool isText() const { return m_kind == Kind::Text || m_asText; }
    bool isNumber() const {
        return m_kind == Kind::Int || m_kind == Kind::UInt || m_kind == Kind::Real;
    }
    bool isObject() const { return m_kind == Kind::Object; }
    bool isArray() const { return m_kind == Kind::Array; }

    // Valid for the matching kinds only.
    std::string_view textValue() const { return {m_chars, m_length}; }
    std::int64_t intValue() const { return m_int; }
    std::uint64_t uintValue() const { return m_uint; }
    double realValue() const { return m_real; }
    bool boolValue() const { return m_bool; }
    simdjson::dom::element element() const { return m_element; }

    // Equal to the number 1 (1 and 1.0, not the text "1").
    bool isNumberOne() const;
    // The text form: a text unchanged, 12 as "12", 7.5 as "7.5", absent as "null". Returns a
    // view of the text itself or of `scratch`.
    std::string_view textForm(std::string &scratch) const;
    // The same for anything but a list or a map, written to `digits` when it is formatted.
    using Digits = char[32];
    std::string_view scalarTextForm(Digits &digits) const;
    // "a text", "a number" ... for messages.
    const char *kindName() const;

private:
    // Small: record maps hold one per key and are filled for every element of a catalogue.
    Kind m_kind = Kind::Absent;
    bool m_asText = false;
    std::uint32_t m_length = 0; // of a text
    union {
        bool m_bool;
        std::int64_t m_int = 0;
        std::uint64_t m_uint;
        double m_real;
        const char *m_chars;
    };
    simdjson::dom::element m_element; // of a list or map
};

// Where a JSON key goes in a record map.
struct KeySlot {
    std::string_view key;
    std::uint8_t slot;
};

// The keys a record reads, grouped by length: most keys of a provider object are told apart by
// their length alone, so a field costs one or two comparisons.
class KeyTable {
public:
    KeyTable(std::initializer_list<KeySlot> keys);
    // The slot of `key`; -1 when the table does not name it.
    int slotOf(std::string_view key) const {
        if (key.empty() || key.size() >= kLongest)
            return -1;
        // Keys of one length are told apart by their last letter before any full comparison;
        // keys are short, so a plain loop beats a call to memcmp.
        for (std::size_t i = m_byLength[key.size()]; i < m_byLength[key.size() + 1]; ++i) {
            const char *known = m_keys[i].key.data();
            if (known[key.size() - 1] != key.back())
                continue;
            std::size_t at = 0;
            while (at < key.size() && known[at] == key[at])
                ++at;
            if (at == key.size())
                return m_keys[i].slot;
        }
        return -1;
    }

private:
    static constexpr std::size_t kLongest = 32;
    std::vector<KeySlot> m_keys;                         // shortest first
    std::array<std::uint8_t, kLongest + 1> m_byLength{}; // first key of each length
};

// Fills `map` from the fields of `object` named in `keys`; other fields are ignored. A key that
// stands twice keeps its last value.
void readObject(simdjson::dom::object object, const KeyTable &keys, JsonValue *map);

template <std::size_t N> using RecordMap = std::array<JsonValue, N>;

namespace rules {

// Flags read from a map must be booleans; absent gives false.
bool flag(const JsonValue &value, std::string_view key);
// Must be a real number; absent gives 0.0.
double real(const JsonValue &value, std::string_view key);
[[noreturn]] void fail(std::string_view key, std::string_view expected, const JsonValue &value);

} // namespace rules
