#pragma once

#include "json_value.h"
#include "packed_text.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// One entry of a channel's programme guide. Title and description stay Base64 as sent.
class ProgramModel {
public:
    enum Key : std::uint8_t {
        kId,
        kTitle,
        kStartTimestamp,
        kStopTimestamp,
        kDescription,
        kTextCount,
        kHasArchive = kTextCount,
        kKeyCount
    };
    using Map = RecordMap<kKeyCount>;
    static const KeyTable kKeys;

    static std::shared_ptr<ProgramModel> fromJson(simdjson::dom::object map,
                                                  RecordArena *arena = nullptr);
    static std::shared_ptr<ProgramModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    ProgramModel(PackedText<kTextCount> text, bool hasArchive)
        : hasArchive(hasArchive), m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view title() const { return m_text[kTitle]; }
    std::string_view startTimestamp() const { return m_text[kStartTimestamp]; }
    std::string_view stopTimestamp() const { return m_text[kStopTimestamp]; }
    std::string_view description() const { return m_text[kDescription]; }

    // The timestamps read as whole seconds; absent when the text is not an integer.
    std::optional<std::int64_t> startSeconds() const;
    std::optional<std::int64_t> stopSeconds() const;
    // On air at `nowSeconds`: strictly after its start and strictly before its stop.
    bool isOnAirAt(std::int64_t nowSeconds) const;

    const bool hasArchive;

private:
    PackedText<kTextCount> m_text;
};

using ProgramPtr = std::shared_ptr<ProgramModel>;

// A live channel.
class ChannelModel {
public:
    enum Key : std::uint8_t {
        kId,
        kTitle,
        kIcon,
        kExtension,
        kCategoryId,
        kM3uUrl,
        kNumber,    // the playlist's own channel number: `num`, or tvg-chno of a list
        kEpgId,     // tvg-id of a list entry
        kTvgName,   // tvg-name of a list entry
        kUserAgent, // HTTP options a list gives for this stream
        kReferrer,
        kCatchupType, // catch-up of a list entry, the header's defaults applied
        kCatchupSource,
        kCatchupDays,
        kTextCount,
        kTvArchive = kTextCount,
        kLiked,
        kWatched,
        kStreamType,
        kAdded,
        kKeyCount
    };
    using Map = RecordMap<kKeyCount>;
    // The provider's own keys: a live stream object is read as it comes.
    static const KeyTable kKeys;

    static std::shared_ptr<ChannelModel> fromJson(simdjson::dom::object map,
                                                  RecordArena *arena = nullptr);
    static std::shared_ptr<ChannelModel> fromJson(const Map &map, RecordArena *arena = nullptr);

    ChannelModel(PackedText<kTextCount> text, bool tvArchived)
        : tvArchived(tvArchived), m_text(std::move(text)) {}

    std::string_view id() const { return m_text[kId]; }
    std::string_view title() const { return m_text[kTitle]; }
    std::string_view icon() const { return m_text[kIcon]; }
    std::string_view extension() const { return m_text[kExtension]; }
    std::string_view categoryId() const { return m_text[kCategoryId]; }
    std::string_view m3uUrl() const { return m_text[kM3uUrl]; }
    std::string_view number() const { return m_text[kNumber]; }
    std::string_view epgId() const { return m_text[kEpgId]; }
    std::string_view tvgName() const { return m_text[kTvgName]; }
    std::string_view userAgent() const { return m_text[kUserAgent]; }
    std::string_view referrer() const { return m_text[kReferrer]; }
    std::string_view catchupType() const { return m_text[kCatchupType]; }
    std::string_view catchupSource() const { return m_text[kCatchupSource]; }
    std::string_view catchupDays() const { return m_text[kCatchupDays]; }

    const bool tvArchived;
    // Changed in place on the UI thread by the content state and the channels screen.
    bool liked = false;
    bool watched = false;
    // The guide from the programme on air on; null until the channels screen sets it.
    std::unique_ptr<std::vector<ProgramPtr>> programs;
    // The same channel from other entries of the list (other servers, other qualities), in
    // list order; this record is its first source. Set when the catalogue is read; valid as
    // long as this record is (they may not own what they point to).
    std::vector<std::shared_ptr<ChannelModel>> otherSources;

    int sourceCount() const { return 1 + int(otherSources.size()); }
    // Source `index` in list order: 0 is this record.
    const ChannelModel &source(int index) const {
        return index <= 0 || index > int(otherSources.size()) ? *this
                                                              : *otherSources[size_t(index - 1)];
    }

private:
    PackedText<kTextCount> m_text;
};

using ChannelPtr = std::shared_ptr<ChannelModel>;
