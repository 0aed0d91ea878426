/*
 * Declares two read-only records: a cast member and a movie they played in. Each holds all its
 * fields as text in one PackedText, indexed by its Key enum. Both are built by fromJson, either
 * from a JSON object or from an already filled slot map, and are handed out as shared pointers.
 */
#pragma once

#include "json_value.h"
#include "packed_text.h"

#include <memory>
#include <string_view>

// A member of a movie's cast. `imageBase` is the image host's picture address prefix.
class CastModel {
public:
    // kKeyCount is not a field: it sizes the map, the builder and the packed text, so any new key
    // must go before it.
    enum Key : std::uint8_t { kId, kName, kImage, kKeyCount };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    static std::shared_ptr<CastModel>
    fromJson(simdjson::dom::object map, std::string_view imageBase, RecordArena *arena = nullptr);
    static std::shared_ptr<CastModel> fromJson(const Map &map, std::string_view imageBase,
                                               RecordArena *arena = nullptr);

    explicit CastModel(PackedText<kKeyCount> text) : m_text(std::move(text)) {}

    // The returned views point into m_text and stay valid only while the record lives.
    std::string_view id() const { return m_text[kId]; }
    std::string_view name() const { return m_text[kName]; }
    std::string_view image() const { return m_text[kImage]; }

private:
    PackedText<kKeyCount> m_text;
};

// A movie in which a cast member played.
class CastMovieModel {
public:
    enum Key : std::uint8_t {
        kId,
        kTitle,
        kImage,
        kOverview,
        kReleaseDate,
        kKey,
        kVoteAverage,
        kKeyCount
    };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    static std::shared_ptr<CastMovieModel>
    fromJson(simdjson::dom::object map, std::string_view imageBase, RecordArena *arena = nullptr);
    static std::shared_ptr<CastMovieModel> fromJson(const Map &map, std::string_view imageBase,
                                                    RecordArena *arena = nullptr);

    explicit CastMovieModel(PackedText<kKeyCount> text) : m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view title() const { return m_text[kTitle]; }
    std::string_view image() const { return m_text[kImage]; }
    std::string_view overview() const { return m_text[kOverview]; }
    std::string_view releaseDate() const { return m_text[kReleaseDate]; }
    std::string_view key() const { return m_text[kKey]; }
    // The vote average is kept as text too, not as a number.
    std::string_view voteAverage() const { return m_text[kVoteAverage]; }

private:
    PackedText<kKeyCount> m_text;
};

using CastPtr = std::shared_ptr<CastModel>;
using CastMoviePtr = std::shared_ptr<CastMovieModel>;
