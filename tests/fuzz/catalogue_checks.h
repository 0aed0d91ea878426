#pragma once

// What the catalogue targets check against the reply itself, read here with a parser of their
// own: the elements of a list and the text form of an element's id.

#include "fuzz_support.h"
#include "repositories/content/catalogue_parser.h"

#include <simdjson.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

// The elements of a JSON list, nothing when the text is not one.
inline std::optional<std::vector<simdjson::dom::element>>
listElements(simdjson::dom::parser &parser, std::string_view text) {
    simdjson::dom::array list;
    if (parser.parse(text.data(), text.size()).get(list) != simdjson::SUCCESS)
        return std::nullopt;
    return std::vector<simdjson::dom::element>(list.begin(), list.end());
}

// The value of `key` in an object as a reader sees it: a key given twice keeps its last value.
inline std::optional<simdjson::dom::element> lastField(simdjson::dom::element item,
                                                       std::string_view key) {
    simdjson::dom::object map;
    if (item.get(map) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<simdjson::dom::element> found;
    for (const simdjson::dom::key_value_pair field : map)
        if (field.key == key)
            found = field.value;
    return found;
}

// The text form of an id as the records promise it, for the kinds whose form is plain: a text
// as it is, a whole number in decimal, "null" for an absent or null value. Nothing for the
// other kinds, which the targets do not pin down.
inline std::optional<std::string> plainTextForm(std::optional<simdjson::dom::element> value) {
    if (!value || value->is_null())
        return std::string("null");
    std::string_view text;
    if (value->get_string().get(text) == simdjson::SUCCESS)
        return std::string(text);
    std::int64_t number = 0;
    if (value->get_int64().get(number) == simdjson::SUCCESS)
        return std::to_string(number);
    std::uint64_t unsignedNumber = 0;
    if (value->get_uint64().get(unsignedNumber) == simdjson::SUCCESS)
        return std::to_string(unsignedNumber);
    return std::nullopt;
}

// The records of a reply list line up with its elements: as many as were built, each built
// element in order; `idKey` names the provider field the record's id comes from. Only
// categories may have an empty id (records without a category belong to "").
template <class Record>
void checkListReply(const catalogue::ListReply<Record> &reply,
                    const std::optional<std::vector<simdjson::dom::element>> &elements,
                    std::string_view idKey, std::size_t leading = 0, bool idsMayBeEmpty = false) {
    check(reply.isList == elements.has_value(), "a reply is read as a list exactly when it is one");
    if (!elements) {
        check(reply.records.empty() && reply.received == 0 && reply.skipped == 0,
              "a reply that is no list gives nothing");
        return;
    }
    check(reply.received == elements->size(), "every element of the list is counted");
    const std::size_t own = reply.records.size() - (reply.records.size() > leading ? leading : 0);
    check(own + reply.skipped == reply.received, "each element is built or counted as skipped");
    check(own <= elements->size(), "no more records than elements");

    // Built records keep the list's order; each id is the text form of its element's id.
    std::size_t at = 0;
    for (std::size_t r = reply.records.size() - own; r < reply.records.size(); ++r) {
        const std::string_view id = reply.records[r]->id();
        check(idsMayBeEmpty || !id.empty(), "no record with an empty id");
        bool matched = false;
        while (at < elements->size() && !matched) {
            const std::optional<std::string> expected =
                plainTextForm(lastField((*elements)[at], idKey));
            simdjson::dom::object map;
            const bool isObject = (*elements)[at].get(map) == simdjson::SUCCESS;
            matched = isObject && (!expected || *expected == id);
            ++at;
        }
        check(matched, "a record's id is the text form of its element's id, in list order");
    }
}

} // namespace fuzz
