/*
 * Streams an XMLTV guide, gzipped or plain, through QXmlStreamReader and keeps only the programmes
 * of guide channels that some playlist channel may match by id, name or title. readSource collects
 * the wanted keys, then in one pass turns each wanted guide channel into a Candidate whose
 * programmes are appended as stored lines. After the pass M3uGuide::resolve picks the candidates
 * actually used, and those are written to the output as a section: an S line with the address,
 * then per channel its C line and P lines, each candidate's text freed as it is written. parseTime
 * turns XMLTV times into seconds since the Unix epoch in UTC.
 */
#include "xmltv_reader.h"

#include "shared/utils/gunzip_device.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace xmltv {
namespace {

// A guide channel that some playlist channel may resolve to, and its programmes so far.
struct Candidate {
    QString id;
    QStringList names;
    // Appended in document order; sorted before writing when needsSort is set.
    std::string lines; // P lines of the stored form
    // The latest start seen; starting at the minimum makes the first programme always count as in
    // order.
    std::int64_t lastStart = std::numeric_limits<std::int64_t>::min();
    bool needsSort = false; // out of order, or a programme without a stop
};

// Reads `count` decimal digits from `at` as a number, or -1 if any is not a digit; e.g. "2026" at
// 0 with count 4 gives 2026. The caller keeps the range inside the text.
int digitsAt(QStringView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

// The channels' programme texts are small blocks among live ones: freed, their pages stay with
// the process unless handed back, and the guide's copy would be held twice at its peak.
constexpr std::size_t kReleaseStep = std::size_t(8) << 20;

void releaseFreedPages() {
#if defined(__GLIBC__)
    // malloc_trim exists only in glibc; elsewhere nothing is handed back.
    malloc_trim(0);
#endif
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// The texts of `element`'s children named `name`, each trimmed; other children skipped.
void readChildTexts(QXmlStreamReader &xml, QStringView name, QStringList &out) {
    // Consumes children up to the parent's end tag; text of nested elements is included in each
    // child's text.
    while (xml.readNextStartElement()) {
        if (xml.name() == name)
            out << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else
            xml.skipCurrentElement();
    }
}

} // namespace

std::optional<std::int64_t> parseTime(QStringView text) {
    text = text.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    // YYYYMMDD at least, then hours, minutes and seconds in pairs.
    if (digits < 8 || digits > 14 || digits % 2)
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 4, 2), day = digitsAt(text, 6, 2);
    const int hour = digits >= 10 ? digitsAt(text, 8, 2) : 0;
    const int minute = digits >= 12 ? digitsAt(text, 10, 2) : 0;
    const int second = digits >= 14 ? digitsAt(text, 12, 2) : 0;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // year_month_day::ok rejects impossible days such as a 30th of February; a second of 60
    // passes, as a leap second.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    QStringView zone = text.mid(digits).trimmed();
    std::int64_t offset = 0;
    // "+0100" and "+01:00" both compact to "0100", giving 3600 seconds, which is subtracted so the
    // result is UTC; "+01" alone is read as one hour.
    if (!zone.isEmpty() && (zone[0] == u'+' || zone[0] == u'-')) {
        const int sign = zone[0] == u'-' ? -1 : 1;
        QString compact = zone.mid(1).toString();
        compact.remove(u':');
        if (compact.size() != 4 && compact.size() != 2)
            return std::nullopt;
        const int hours = digitsAt(compact, 0, 2);
        const int minutes = compact.size() == 4 ? digitsAt(compact, 2, 2) : 0;
        if (hours < 0 || minutes < 0 || hours > 14 || minutes > 59)
            return std::nullopt;
        offset = sign * (hours * 3600 + minutes * 60);
    } else if (!zone.isEmpty() && zone.compare(u"Z", Qt::CaseInsensitive) != 0 &&
               zone.compare(u"UTC", Qt::CaseInsensitive) != 0 &&
               zone.compare(u"GMT", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // sys_days counts days since the epoch; a time of 18:30:00 at +0100 then adds 66600 and
    // subtracts 3600 from that day's seconds.
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

SourceResult readSource(QIODevice &device, const QString &url,
                        const std::vector<GuideKeys> &channels, std::int64_t now, QByteArray &out) {
    SourceResult result;
    std::unordered_set<std::string> wantedIds, wantedNames;
    // Ids go into one set, names and titles both into the other; guide text is folded with
    // GuideKeys::fold before each lookup against these sets.
    for (const GuideKeys &keys : channels) {
        if (!keys.id.empty())
            wantedIds.insert(keys.id);
        if (!keys.name.empty())
            wantedNames.insert(keys.name);
        if (!keys.title.empty())
            wantedNames.insert(keys.title);
    }

    // If the gunzip stream cannot be opened, the read ends with an error and nothing appended.
    GunzipDevice source(&device);
    if (!source.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read the guide");
        return result;
    }
    QXmlStreamReader xml(&source);
    std::vector<Candidate> candidates;
    QHash<QString, int> byId; // guide channel id -> candidate, -1 for one nobody wants
    // Stores a new Candidate only when the id or any display name is wanted and returns its index,
    // else -1; the caller records either in byId so each guide id is decided once.
    const auto candidateFor = [&](const QString &id, const QStringList &names) {
        bool wanted = wantedIds.contains(GuideKeys::fold(utf8(id)));
        for (const QString &name : names)
            wanted = wanted || wantedNames.contains(GuideKeys::fold(utf8(name)));
        if (!wanted)
            return -1;
        candidates.push_back({id, names, {}});
        return int(candidates.size()) - 1;
    };

    // With kDaysBack 7 and kDaysAhead 3 the window is now - 604800 to now + 259200 seconds.
    const std::int64_t from = now - kDaysBack * 86400;
    const std::int64_t to = now + kDaysAhead * 86400;
    // Programmes come channel by channel: the last look-up usually answers the next one.
    QString lastChannel;
    int lastIndex = -1;
    bool haveLast = false;
    QStringList titles, descriptions;
    std::string title, description;

    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"programme") {
            ++result.readProgrammes;
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView channel = attributes.value(QLatin1String("channel"));
            // Consecutive programmes of one channel reuse lastIndex; haveLast is cleared after
            // each channel element because that element may change what byId holds.
            if (!haveLast || channel != lastChannel) {
                lastChannel = channel.toString();
                const auto found = byId.constFind(lastChannel);
                // A programme of a channel the document never declared counts by its id.
                lastIndex = found != byId.constEnd() ? *found : candidateFor(lastChannel, {});
                if (found == byId.constEnd())
                    byId.insert(lastChannel, lastIndex);
                haveLast = true;
            }
            // Programmes of unwanted channels skip time parsing. Kept: start before `to` and, with
            // a stop, stop after both `from` and start; without a stop, start at or after `from`.
            // E.g. start now - 8 days, stop now - 6 days is kept.
            const auto start =
                lastIndex < 0 ? std::nullopt : parseTime(attributes.value(QLatin1String("start")));
            const auto stop =
                start ? parseTime(attributes.value(QLatin1String("stop"))) : std::nullopt;
            // One without a stop gets the next one's start later; begun before the kept days,
            // it cannot be told to reach them.
            if (!start || *start >= to ||
                (stop ? *stop <= from || *stop <= *start : *start < from)) {
                xml.skipCurrentElement();
                continue;
            }
            titles.clear();
            descriptions.clear();
            // Only the first title and first desc are taken; other children are skipped, leaving
            // the reader past the programme's end tag.
            while (xml.readNextStartElement()) {
                const QStringView child = xml.name();
                if (child == u"title" && titles.isEmpty())
                    titles << xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (child == u"desc" && descriptions.isEmpty())
                    descriptions << xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
            // lastIndex is not negative here: a negative one leaves start empty, and the programme
            // was skipped above.
            Candidate &candidate = candidates[std::size_t(lastIndex)];
            // Only a start equal to the latest seen counts as a repeat; the children were already
            // read, so the reader is past the element either way.
            if (*start == candidate.lastStart)
                continue; // given twice
            candidate.needsSort = candidate.needsSort || *start < candidate.lastStart || !stop;
            // Keeping the maximum means one out-of-order programme does not make every later one
            // look out of order.
            candidate.lastStart = std::max(candidate.lastStart, *start);
            title = titles.isEmpty() ? std::string() : utf8(titles.front().trimmed());
            description = descriptions.isEmpty() ? std::string() : utf8(descriptions.front());
            M3uGuide::appendProgramme(candidate.lines, *start, stop, title, description);
            // This count includes candidates dropped later; it is reset and recounted from the
            // written lines below.
            ++result.programmes;
        } else if (name == u"channel") {
            ++result.guideChannels;
            const QString id = xml.attributes().value(QLatin1String("id")).toString().trimmed();
            QStringList names;
            readChildTexts(xml, u"display-name", names);
            // A first declaration decides the id; a repeat adds names to a kept candidate, or, for
            // an id first found unwanted, creates one when its new names are wanted. An id first
            // seen on a programme is stored in byId the same way, so a later channel element can
            // still add names.
            const auto found = byId.constFind(id);
            if (found == byId.constEnd()) {
                byId.insert(id, candidateFor(id, names));
            } else if (*found >= 0) {
                candidates[std::size_t(*found)].names << names;
            } else if (const int index = candidateFor(id, names); index >= 0) {
                byId.insert(id, index); // declared again with names that are wanted
            }
            haveLast = false;
        }
    }
    // A failure of the gzip stream is reported ahead of an XML error; in both cases nothing has
    // been appended to `out` yet.
    if (source.failed()) {
        result.error = source.failure();
        return result;
    }
    if (xml.hasError()) {
        result.error = xml.errorString();
        return result;
    }

    // Each playlist channel takes one guide channel; the others are dropped.
    M3uGuide::KeyIndex ids, names;
    // Every candidate's folded id and names map to its index so that M3uGuide::resolve can pick
    // one candidate per playlist channel.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        ids.emplace(GuideKeys::fold(utf8(candidates[i].id)), int(i));
        for (const QString &n : candidates[i].names)
            names.emplace(GuideKeys::fold(utf8(n)), int(i));
    }
    std::vector<bool> used(candidates.size(), false);
    for (const GuideKeys &keys : channels)
        if (const int index = M3uGuide::resolve(keys, ids, names); index >= 0)
            used[std::size_t(index)] = true;

    // Section layout: an S line with the escaped address, then for each used candidate a C line of
    // id and names separated by tabs, followed by its P lines.
    std::string head = "S\t";
    M3uGuide::appendEscaped(head, utf8(url));
    head += '\n';
    std::vector<std::string> channelLines(candidates.size());
    std::size_t total = head.size();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate &candidate = candidates[i];
        if (!used[i]) {
            // Swapping with an empty string releases the buffer at once, which clear() would keep.
            std::string().swap(candidate.lines);
            continue;
        }
        if (candidate.needsSort)
            M3uGuide::sortProgrammes(candidate.lines);
        std::string &line = channelLines[i];
        line = "C\t";
        M3uGuide::appendEscaped(line, utf8(candidate.id));
        for (const QString &n : candidate.names) {
            line += '\t';
            M3uGuide::appendEscaped(line, utf8(n));
        }
        line += '\n';
        total += line.size() + candidate.lines.size();
    }
    // The exact total is reserved first, so appending never reallocates and copies the growing
    // guide; begin marks where this section starts.
    out.reserve(out.size() + qsizetype(total));
    const qsizetype begin = out.size();
    out.append(head.data(), qsizetype(head.size()));
    result.programmes = 0;
    std::size_t freed = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!used[i])
            continue;
        std::string &lines = candidates[i].lines;
        out.append(channelLines[i].data(), qsizetype(channelLines[i].size()));
        out.append(lines.data(), qsizetype(lines.size()));
        // Recounted from the newlines of the written lines, so only programmes of used candidates
        // are counted.
        result.programmes += std::size_t(std::count(lines.begin(), lines.end(), '\n'));
        freed += lines.size();
        std::string().swap(lines);
        ++result.channels;
        // Every 8 MiB of freed candidate text the pages are handed back, keeping the peak near one
        // copy of the kept programmes.
        if (freed >= kReleaseStep) {
            releaseFreedPages();
            freed = 0;
        }
    }
    // Only this section's size, not what `out` held before.
    result.bytes = std::size_t(out.size() - begin);
    result.ok = true;
    return result;
}

// Reads the whole document token by token and discards it; gives 0 when the stream cannot be
// opened. When the parser stops at an error, that token is counted too.
std::size_t countTokens(QIODevice &device) {
    GunzipDevice source(&device);
    if (!source.open(QIODevice::ReadOnly))
        return 0;
    QXmlStreamReader xml(&source);
    std::size_t tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return tokens;
}

} // namespace xmltv
