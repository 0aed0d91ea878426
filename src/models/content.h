#pragma once

#include "json_value.h"
#include "packed_text.h"
#include "series.h"

#include <memory>
#include <string_view>
#include <vector>

// A movie or a series; the list holding it says which.
class ContentModel {
public:
    enum Key : std::uint8_t {
        kId,
        kCategoryId,
        kTitle,
        kIcon,
        kRating,
        kRating5,
        kExtension,
        kAdded,
        kM3uUrl,
        kTrailer,
        kTmdb,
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

    static std::shared_ptr<ContentModel> fromJson(simdjson::dom::object map,
                                                  RecordArena *arena = nullptr);
    static std::shared_ptr<ContentModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    explicit ContentModel(PackedText<kTextCount> text) : m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view categoryId() const { return m_text[kCategoryId]; }
    std::string_view title() const { return m_text[kTitle]; }
    std::string_view icon() const { return m_text[kIcon]; }
    std::string_view rating() const { return m_text[kRating]; }
    std::string_view rating5() const { return m_text[kRating5]; }
    std::string_view extension() const { return m_text[kExtension]; }
    std::string_view added() const { return m_text[kAdded]; }
    std::string_view m3uUrl() const { return m_text[kM3uUrl]; }
    std::string_view trailer() const { return m_text[kTrailer]; }
    std::string_view tmdb() const { return m_text[kTmdb]; }
    std::string_view userAgent() const { return m_text[kUserAgent]; }
    std::string_view referrer() const { return m_text[kReferrer]; }

    // Changed in place on the UI thread by the content state.
    bool liked = false;
    bool watched = false;
    double progress = 0.0;
    // Set only for the series of an M3U playlist, by its parser; null otherwise. (Pointers keep
    // the hundred thousand movies that never have them small.)
    std::unique_ptr<std::vector<SeasonPtr>> seasons;
    std::unique_ptr<std::vector<EpisodPtr>> episods;

private:
    PackedText<kTextCount> m_text;
};

using ContentPtr = std::shared_ptr<ContentModel>;
