#pragma once

#include "json_value.h"
#include "packed_text.h"

#include <memory>
#include <string_view>

// A category of live channels, movies or series, or one of the virtual categories.
class CategoryModel {
public:
    enum Key : std::uint8_t { kId, kTitle, kKeyCount };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    // Both throw ModelError when a rule is broken. The record is placed in `arena`, or in an
    // arena of its own.
    static std::shared_ptr<CategoryModel> fromJson(simdjson::dom::object map,
                                                   RecordArena *arena = nullptr);
    static std::shared_ptr<CategoryModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    explicit CategoryModel(PackedText<kKeyCount> text) : m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view title() const { return m_text[kTitle]; }

private:
    PackedText<kKeyCount> m_text;
};

using CategoryPtr = std::shared_ptr<CategoryModel>;
