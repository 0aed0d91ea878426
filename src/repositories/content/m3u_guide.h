#pragma once

#include "catalogue_parser.h"
#include "models/channel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a playlist channel is looked up by in a guide: its tvg-id, its tvg-name and its title,
// each trimmed and lower-cased ("" when it has none).
struct GuideKeys {
    std::string id, name, title;

    static GuideKeys of(const ChannelModel &channel);
    // Trimmed and lower-cased (Unicode), as UTF-8.
    static std::string fold(std::string_view text);
};

// The guide of an M3U playlist as the data box keeps it: for each guide address, the guide
// channels that the playlist's channels matched, with their programmes. Compact lines, not
// XML:
//
//   quorvel-guide 1
//   S <tab> address
//   C <tab> channel id <tab> display name <tab> display name ...
//   P <tab> start <tab> stop <tab> title <tab> description      (Unix seconds, UTF-8)
//
// Texts escape "\" "\t" "\n" "\r" as \\ \t \n \r. Programmes of a channel are in time order.
// Immutable once built; the index over the text is made by the constructor, so build it on a
// worker for large guides.
class M3uGuide {
public:
    static constexpr std::string_view kHeader = "quorvel-guide 1\n";

    M3uGuide() = default;
    // An unreadable text gives the empty guide.
    explicit M3uGuide(QByteArray compact);

    const QByteArray &compact() const { return m_compact; }
    bool isEmpty() const { return m_channels.empty(); }
    // The guide addresses it holds sections for, in order.
    QStringList urls() const;
    // One address's section as stored ("" when there is none).
    QByteArray section(const QString &url) const;
    // The stored form of these sections.
    static QByteArray join(const std::vector<QByteArray> &sections);

    struct Listing {
        std::int64_t start = 0, stop = 0;
        std::string title, description;
    };
    // The programmes of the guide channel each section resolves `keys` to, in time order; a
    // start that two sections give is kept once (from the first).
    std::vector<Listing> listings(const GuideKeys &keys) const;

    // A channel's guide as the provider's reads give it: titles and descriptions in Base64,
    // `has_archive` for programmes that have begun within the channel's catch-up days (M3U
    // channels with catch-up), the programme on air at `nowSeconds`.
    catalogue::ProgramGuide programs(const ChannelModel &channel, std::int64_t nowSeconds,
                                     bool isOnlyReply) const;

    // Writing the stored form.
    static void appendEscaped(std::string &out, std::string_view text);
    static void appendProgramme(std::string &out, std::int64_t start,
                                std::optional<std::int64_t> stop, std::string_view title,
                                std::string_view description);
    // Puts a channel's programme lines in time order, keeps one per start, and gives a
    // programme without a stop the next one's start (or an hour).
    static void sortProgrammes(std::string &lines);

    // Where a playlist channel stands among a section's guide channels: tvg-id, then tvg-name,
    // then title against the ids and display names (all folded). -1 when nothing matches.
    using KeyIndex = std::unordered_map<std::string, int>;
    static int resolve(const GuideKeys &keys, const KeyIndex &ids, const KeyIndex &names);

private:
    struct Channel {
        std::size_t programmesBegin = 0, programmesEnd = 0; // byte range of its P lines
    };
    struct Section {
        QString url;
        std::size_t begin = 0, end = 0; // byte range of the section
        KeyIndex ids, names;            // folded key -> index in m_channels
    };

    QByteArray m_compact;
    std::vector<Section> m_sections;
    std::vector<Channel> m_channels;
};
