/*
 * Reads and writes a compact line-based guide text: a header, then for each guide source an "S"
 * line with its escaped address, "C" lines with a channel's id and names, and that channel's "P"
 * lines with tab-separated start, stop, title and description. The constructor indexes the text
 * once by byte offsets into sections and channels, without copying any programme. listings looks a
 * channel up in every section by folded id, then name, then title, and merges what it finds;
 * programs turns that into programme records with replay flags. appendProgramme and sortProgrammes
 * write and normalise the programme lines, while section and join cut whole sections out and
 * reassemble them under one header.
 */
#include "m3u_guide.h"

#include "repositories/player/m3u_catchup.h"

#include <algorithm>
#include <charconv>

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

// The view points into the array, so it is valid only while the array lives unchanged.
string_view view(const QByteArray &bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Calls `each` with every line of `text` (without its line feed).
template <class Each> void forEachLine(string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The pointer to the line's first byte lets callers turn a line into an offset within the
        // whole text. A last line without a line feed is still passed, and a trailing line feed
        // adds no empty line: "a\nb\n" gives "a" and "b".
        each(text.substr(0, end), text.data());
        if (end == npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// The tab-separated fields of a line.
std::vector<string_view> fields(string_view line) {
    // There is always at least one field: "a\t\tb" gives "a", "" and "b", and a line without a tab
    // is its own single field.
    std::vector<string_view> out;
    while (true) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == npos)
            return out;
        line.remove_prefix(tab + 1);
    }
}

std::string unescaped(string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is; an unknown escape keeps only the escaped
        // character, so "\\x" gives "x".
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

std::optional<std::int64_t> number(string_view text) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, trailing characters, a leading '+' and values beyond 64 bits all give no number;
    // "-5" is accepted.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

QString qtext(string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

void appendNumber(std::string &out, std::int64_t value) {
    // 24 bytes hold the longest 64-bit value, the 20 characters of the minimum with its sign.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

} // namespace

std::string GuideKeys::fold(std::string_view text) {
    if (text.empty())
        return {};
    // Folding through QString trims Unicode white space and lowercases non-ASCII letters too.
    return qtext(text).trimmed().toLower().toStdString();
}

GuideKeys GuideKeys::of(const ChannelModel &channel) {
    return {fold(channel.epgId()), fold(channel.tvgName()), fold(channel.title())};
}

void M3uGuide::appendEscaped(std::string &out, std::string_view text) {
    // Runs of plain characters go out in one append each; the four escapes written here are the
    // ones unescaped reverses.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
            continue;
        out.append(text.substr(plain, i - plain));
        out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

void M3uGuide::appendProgramme(std::string &out, std::int64_t start,
                               std::optional<std::int64_t> stop, std::string_view title,
                               std::string_view description) {
    out.append("P\t");
    appendNumber(out, start);
    out += '\t';
    // A missing stop leaves the field empty for sortProgrammes to fill.
    if (stop)
        appendNumber(out, *stop);
    out += '\t';
    appendEscaped(out, title);
    out += '\t';
    appendEscaped(out, description);
    out += '\n';
}

void M3uGuide::sortProgrammes(std::string &lines) {
    struct Line {
        std::int64_t start;
        std::optional<std::int64_t> stop;
        string_view rest; // from the title on
    };
    std::vector<Line> parsed;
    // Any line that is not a programme, has under five fields or has an unreadable start is
    // dropped from the result. The title and description are kept still escaped.
    forEachLine(lines, [&](string_view line, const char *) {
        const std::vector<string_view> f = fields(line);
        if (f.size() < 5 || f[0] != "P")
            return;
        const auto start = number(f[1]);
        if (!start)
            return;
        const std::size_t restAt = std::size_t(f[3].data() - line.data());
        parsed.push_back({*start, number(f[2]), line.substr(restAt)});
    });
    // The stable sort keeps the written order among equal starts, so the first line for a start
    // survives and later ones are skipped below.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const Line &a, const Line &b) { return a.start < b.start; });
    std::string out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (i > 0 && parsed[i].start == parsed[i - 1].start)
            continue;
        std::size_t next = i + 1;
        while (next < parsed.size() && parsed[next].start == parsed[i].start)
            ++next;
        const std::int64_t stop =
            parsed[i].stop ? *parsed[i].stop
                           : (next < parsed.size() ? parsed[next].start : parsed[i].start + 3600);
        out.append("P\t");
        appendNumber(out, parsed[i].start);
        out += '\t';
        appendNumber(out, stop);
        out += '\t';
        out.append(parsed[i].rest);
        out += '\n';
    }
    lines = std::move(out);
}

int M3uGuide::resolve(const GuideKeys &keys, const KeyIndex &ids, const KeyIndex &names) {
    // Empty keys never match; the id wins over the name, the name over the title, and -1 means no
    // channel.
    if (!keys.id.empty())
        if (const auto it = ids.find(keys.id); it != ids.end())
            return it->second;
    for (const std::string *key : {&keys.name, &keys.title})
        if (!key->empty())
            if (const auto it = names.find(*key); it != names.end())
                return it->second;
    return -1;
}

M3uGuide::M3uGuide(QByteArray compact) : m_compact(std::move(compact)) {
    const string_view text = view(m_compact);
    // A text without the header is dropped whole, leaving an empty guide.
    if (!text.starts_with(kHeader)) {
        m_compact.clear();
        return;
    }
    const char *base = text.data();
    forEachLine(text.substr(kHeader.size()), [&](string_view line, const char *at) {
        // Offsets count from the start of m_compact, header included, so they index it directly.
        const std::size_t offset = std::size_t(at - base);
        const std::size_t next = offset + line.size() + 1;
        if (line.starts_with("S\t")) {
            // Each "S" line ends the previous section where it begins, so a section's bytes start
            // with its own "S" line.
            if (!m_sections.empty())
                m_sections.back().end = offset;
            Section section;
            section.url = qtext(unescaped(line.substr(2)));
            section.begin = offset;
            m_sections.push_back(std::move(section));
        } else if (line.starts_with("C\t") && !m_sections.empty()) {
            Section &section = m_sections.back();
            const int index = int(m_channels.size());
            const std::vector<string_view> f = fields(line);
            section.ids.emplace(GuideKeys::fold(unescaped(f[1])), index);
            for (std::size_t i = 2; i < f.size(); ++i)
                section.names.emplace(GuideKeys::fold(unescaped(f[i])), index);
            m_channels.push_back({next, next});
        } else if (line.starts_with("P\t") && !m_channels.empty()) {
            // Each programme line extends the last channel's range past itself; the min holds when
            // the final line lacks a line feed.
            m_channels.back().programmesEnd = std::min(next, text.size());
        }
    });
    if (!m_sections.empty())
        m_sections.back().end = text.size();
}

QStringList M3uGuide::urls() const {
    QStringList out;
    for (const Section &section : m_sections)
        out << section.url;
    return out;
}

// The first section with that address is copied out, or nothing for an unknown address.
QByteArray M3uGuide::section(const QString &url) const {
    for (const Section &section : m_sections)
        if (section.url == url)
            return m_compact.mid(qsizetype(section.begin), qsizetype(section.end - section.begin));
    return {};
}

// The sections are expected as section returns them, each beginning with its "S" line.
QByteArray M3uGuide::join(const std::vector<QByteArray> &sections) {
    qsizetype total = qsizetype(kHeader.size());
    for (const QByteArray &section : sections)
        total += section.size();
    QByteArray out;
    out.reserve(total);
    out.append(kHeader.data(), qsizetype(kHeader.size()));
    for (const QByteArray &section : sections)
        out.append(section);
    return out;
}

std::vector<M3uGuide::Listing> M3uGuide::listings(const GuideKeys &keys) const {
    std::vector<Listing> out;
    const string_view text = view(m_compact);
    for (const Section &section : m_sections) {
        // A channel found in several sections gets its listings from all of them.
        const int index = resolve(keys, section.ids, section.names);
        if (index < 0)
            continue;
        const Channel &channel = m_channels[std::size_t(index)];
        forEachLine(
            text.substr(channel.programmesBegin, channel.programmesEnd - channel.programmesBegin),
            [&](string_view line, const char *) {
                const std::vector<string_view> f = fields(line);
                if (f.size() < 5 || f[0] != "P")
                    return;
                const auto start = number(f[1]);
                const auto stop = number(f[2]);
                // Lines without a readable stop are skipped here, unlike in sortProgrammes.
                if (start && stop)
                    out.push_back({*start, *stop, unescaped(f[3]), unescaped(f[4])});
            });
    }
    // For equal starts the listing met first, from the earlier section, is the one kept.
    std::stable_sort(out.begin(), out.end(),
                     [](const Listing &a, const Listing &b) { return a.start < b.start; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Listing &a, const Listing &b) { return a.start == b.start; }),
              out.end());
    return out;
}

catalogue::ProgramGuide M3uGuide::programs(const ChannelModel &channel, std::int64_t nowSeconds,
                                           bool isOnlyReply) const {
    catalogue::ProgramGuide guide;
    const std::vector<Listing> found = listings(GuideKeys::of(channel));
    if (found.empty())
        return guide;
    guide.hasListings = true;
    // Programmes that have begun, back to the channel's catch-up days, can be replayed.
    const std::int64_t archiveFrom =
        nowSeconds - std::int64_t(m3ucatchup::archiveDays(channel.catchupDays())) * 86400;
    for (const Listing &listing : found) {
        // Title and description enter the record map as Base64 text; the start doubles as the id.
        const QByteArray title =
            QByteArray::fromRawData(listing.title.data(), qsizetype(listing.title.size()))
                .toBase64();
        const QByteArray description =
            QByteArray::fromRawData(listing.description.data(),
                                    qsizetype(listing.description.size()))
                .toBase64();
        const std::string start = std::to_string(listing.start);
        const std::string stop = std::to_string(listing.stop);
        ProgramModel::Map map;
        map[ProgramModel::kId] = JsonValue::text(start);
        map[ProgramModel::kTitle] = JsonValue::text(view(title));
        map[ProgramModel::kDescription] = JsonValue::text(view(description));
        map[ProgramModel::kStartTimestamp] = JsonValue::text(start);
        map[ProgramModel::kStopTimestamp] = JsonValue::text(stop);
        const bool archived =
            channel.tvArchived && listing.start < nowSeconds && listing.start >= archiveFrom;
        map[ProgramModel::kHasArchive] = JsonValue::integer(archived ? 1 : 0);
        ProgramPtr program = ProgramModel::fromJson(map);
        if (!isOnlyReply || program->hasArchive)
            guide.programs.push_back(program);
        // The current programme is searched among all listings, also those filtered out for
        // isOnlyReply.
        if (!guide.currentProgram && program->isOnAirAt(nowSeconds))
            guide.currentProgram = program;
    }
    return guide;
}
