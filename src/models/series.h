/*
 * Declares the season and episode records. Each keeps its texts in one PackedText indexed by its
 * Key enum and hands them out as string_views into that storage, so a view is valid only while the
 * record lives. The Key values also index the parsed Map, and kKeys links JSON names to them.
 */
#pragma once

#include "json_value.h"
#include "packed_text.h"

#include <memory>
#include <string_view>

// A season of a series.
class SeasonModel {
public:
    // kKeyCount is both the number of keys and the size of the map and of the packed text, so a
    // new key must go before it.
    enum Key : std::uint8_t { kTitle, kCover, kSeasonNumber, kKeyCount };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    static std::shared_ptr<SeasonModel> fromJson(simdjson::dom::object map,
                                                 RecordArena *arena = nullptr);
    static std::shared_ptr<SeasonModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    explicit SeasonModel(PackedText<kKeyCount> text) : m_text(std::move(text)) {}

    std::string_view title() const { return m_text[kTitle]; }
    std::string_view cover() const { return m_text[kCover]; }
    std::string_view seasonNumber() const { return m_text[kSeasonNumber]; }

private:
    PackedText<kKeyCount> m_text;
};

// An episode of a series.
class EpisodModel {
public:
    // Keys below kTextCount are packed as text. The keys from kTextCount on exist only in the Map
    // and become the plain fields below. kLiked equals kTextCount, so the two ranges never overlap
    // and kKeyCount counts both.
    enum Key : std::uint8_t {
        kId,
        kSeriesId,
        kTitle,
        kIcon,
        kSeason,
        kExtension,
        kOverview,
        kM3uUrl,
        kUserAgent, // HTTP options an M3U list gives for this stream
        kReferrer,
        kTextCount,
        kLiked = kTextCount,
        kWatched,
        kProgress,
        kKeyCount
    };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    static std::shared_ptr<EpisodModel> fromJson(simdjson::dom::object map,
                                                 RecordArena *arena = nullptr);
    static std::shared_ptr<EpisodModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    // Takes only the kTextCount texts; liked, watched and progress keep their defaults until
    // fromJson sets them.
    explicit EpisodModel(PackedText<kTextCount> text) : m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view seriesId() const { return m_text[kSeriesId]; }
    std::string_view title() const { return m_text[kTitle]; }
    std::string_view icon() const { return m_text[kIcon]; }
    std::string_view season() const { return m_text[kSeason]; }
    std::string_view extension() const { return m_text[kExtension]; }
    std::string_view overview() const { return m_text[kOverview]; }
    std::string_view m3uUrl() const { return m_text[kM3uUrl]; }
    std::string_view userAgent() const { return m_text[kUserAgent]; }
    std::string_view referrer() const { return m_text[kReferrer]; }

    // Changed in place on the UI thread by the episodes state.
    bool liked = false;
    bool watched = false;
    double progress = 0.0;

private:
    PackedText<kTextCount> m_text;
};

using SeasonPtr = std::shared_ptr<SeasonModel>;
using EpisodPtr = std::shared_ptr<EpisodModel>;
