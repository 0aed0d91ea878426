/*
 * Builds catch-up (archive) addresses for M3U entries in two steps. templateFor turns the mode,
 * the source template and the stream address into a template with brace placeholders, and expand
 * fills those placeholders from a Programme's start, stop and now. The URL helpers split an
 * address into views of origin, path and query without copying. flussonic and xtream rewrite the
 * path into each server's archive form. address runs both steps and, for xc, first shifts start
 * and stop by the server's zone offset; xtreamAccount and isArchived reuse the same parsing.
 */
#include "m3u_catchup.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

namespace m3ucatchup {
namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

// Lowercases ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged,
// so mode names match case-insensitively only in ASCII.
std::string lower(string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Strips spaces and tabs only; newlines and carriage returns stay.
string_view trimmed(string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be consumed: " 14 " gives 14, while "7d", "", "+5" or an
// out-of-range number give nothing; a leading "-" is accepted.
std::optional<std::int64_t> wholeNumber(string_view text) {
    text = trimmed(text);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// scheme://authority, the path, and the query with its "?" (the fragment is dropped).
struct UrlParts {
    // Views into the caller's url, so a UrlParts must not outlive that string.
    string_view origin, path, query;
};

std::optional<UrlParts> splitUrl(string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == npos || scheme == 0)
        return std::nullopt;
    const std::size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
    UrlParts parts;
    parts.origin = url.substr(0, authorityEnd);
    if (authorityEnd == npos)
        return parts;
    string_view rest = url.substr(authorityEnd);
    // The fragment is cut before the "?" search, so a "?" inside a fragment is not taken for a
    // query.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t query = rest.find('?');
    parts.path = rest.substr(0, query);
    if (query != npos)
        parts.query = rest.substr(query);
    return parts;
}

// Empty pieces from leading, trailing or doubled slashes are skipped: "/live/u//p/1.ts" gives
// live, u, p, 1.ts.
std::vector<string_view> segments(string_view path) {
    std::vector<string_view> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const string_view piece = path.substr(0, slash);
        if (!piece.empty())
            out.push_back(piece);
        if (slash == npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Left-pads with zeros up to `width` and never cuts longer numbers: 7 at width 2 gives "07", 2024
// at width 2 stays "2024".
void appendPadded(std::string &out, long value, int width) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    for (int n = int(written.ptr - digits); n < width; ++n)
        out += '0';
    out.append(digits, written.ptr);
}

// The UTC calendar parts of `seconds`, each letter of Y m d H M S replaced, others kept.
void appendFormatted(std::string &out, std::int64_t seconds, string_view format) {
    using namespace std::chrono;
    // floor<days> rounds toward the past, so the time of day is never negative. Example: 90061
    // seconds is day 1970-01-02 at 01:01:01, and the format "Y-m-d" yields "1970-01-02".
    const sys_seconds time{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    // Only the six letters are replaced, case-sensitively; "y" or "T" are copied as they stand.
    for (char c : format) {
        switch (c) {
        case 'Y':
            appendPadded(out, int(date.year()), 4);
            break;
        case 'm':
            appendPadded(out, long(unsigned(date.month())), 2);
            break;
        case 'd':
            appendPadded(out, long(unsigned(date.day())), 2);
            break;
        case 'H':
            appendPadded(out, long(clock.hours().count()), 2);
            break;
        case 'M':
            appendPadded(out, long(clock.minutes().count()), 2);
            break;
        case 'S':
            appendPadded(out, long(clock.seconds().count()), 2);
            break;
        default:
            out += c;
        }
    }
}

// Unpadded and signed, so a negative offset prints as, for example, "-30".
void appendNumber(std::string &out, std::int64_t value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// Writes the value of placeholder `name` (with its argument after ":", if any) to `out`; false
// for a name it does not know.
bool appendPlaceholder(std::string &out, string_view name, const Programme &p) {
    // The argument is everything after the first colon: "utc:H:M" formats the start with "H:M".
    string_view argument;
    bool hasArgument = false;
    if (const std::size_t colon = name.find(':'); colon != npos) {
        argument = name.substr(colon + 1);
        name = name.substr(0, colon);
        hasArgument = true;
    }
    std::optional<std::int64_t> time;
    if (name == "utc" || name == "start")
        time = p.start;
    else if (name == "utcend" || name == "end")
        time = p.stop;
    else if (name == "lutc" || name == "now" || name == "timestamp")
        time = p.now;
    if (time) {
        if (hasArgument)
            appendFormatted(out, *time, argument);
        else
            appendNumber(out, *time);
        return true;
    }
    // Integer division cuts toward zero: a 5400-second programme with {duration:60} gives 90. A
    // zero or non-numeric divisor makes the placeholder unknown, so it is left as written.
    // {offset} is negative when now is before the start.
    if (name == "duration" || name == "offset") {
        const std::int64_t seconds = name == "duration" ? p.stop - p.start : p.now - p.start;
        std::int64_t divisor = 1;
        if (hasArgument) {
            const auto given = wholeNumber(argument);
            if (!given || *given == 0)
                return false;
            divisor = *given;
        }
        appendNumber(out, seconds / divisor);
        return true;
    }
    // A bare calendar letter formats the start; with an argument, as in "{Y:x}", it is unknown.
    if (!hasArgument && name.size() == 1 && string_view("YmdHMS").find(name[0]) != npos) {
        appendFormatted(out, p.start, name);
        return true;
    }
    return false;
}

// The stream's address followed by `tail`, whose leading "?" becomes "&" when the address
// already has a query.
std::string joinQuery(string_view url, string_view tail) {
    std::string out(url);
    if (!tail.empty() && tail.front() == '?' && url.find('?') != npos)
        out.append("&").append(tail.substr(1));
    else
        out.append(tail);
    return out;
}

std::string flussonic(string_view url, string_view form) {
    const auto parts = splitUrl(url);
    if (!parts)
        return {};
    string_view stream = parts->path;
    while (!stream.empty() && stream.back() == '/')
        stream.remove_suffix(1);
    const std::size_t slash = stream.rfind('/');
    const string_view file = slash == npos ? string_view() : stream.substr(slash + 1);
    bool isTs = form == "ts";
    std::string list = "index";
    if (file == "mpegts") {
        stream = stream.substr(0, slash);
        isTs = form != "hls";
    } else if (file.ends_with(".m3u8")) {
        stream = stream.substr(0, slash);
        list.assign(file.substr(0, file.size() - 5));
        isTs = form == "ts";
    } else if (file.find('.') != npos) {
        return {}; // some other file: not an address this server archives
    }
    if (stream.empty())
        return {};
    std::string out(parts->origin);
    out.append(stream);
    if (isTs)
        out.append("/timeshift_abs-{utc}.ts");
    else
        out.append("/").append(list).append("-{utc}-{duration}.m3u8");
    // The query is kept so access tokens still reach the archive.
    out.append(parts->query);
    return out;
}

// A player-API stream address: origin, user, password, numeric id, extension.
struct XtreamStream {
    string_view origin, username, password, id, extension;
};

std::optional<XtreamStream> xtreamStream(string_view url) {
    const auto parts = splitUrl(url);
    if (!parts)
        return std::nullopt;
    std::vector<string_view> path = segments(parts->path);
    if (!path.empty() && path.front() == "live")
        path.erase(path.begin());
    if (path.size() != 3)
        return std::nullopt;
    XtreamStream stream{parts->origin, path[0], path[1], path[2], "ts"};
    if (const std::size_t dot = stream.id.rfind('.'); dot != npos) {
        stream.extension = stream.id.substr(dot + 1);
        stream.id = stream.id.substr(0, dot);
    }
    // Stream ids of the player API are numbers.
    if (stream.id.empty() || stream.extension.empty() ||
        stream.id.find_first_not_of("0123456789") != string_view::npos)
        return std::nullopt;
    return stream;
}

std::string xtream(string_view url) {
    const auto stream = xtreamStream(url);
    if (!stream)
        return {};
    std::string out(stream->origin);
    out.append("/timeshift/")
        .append(stream->username)
        .append("/")
        .append(stream->password)
        .append("/{duration:60}/{Y}-{m}-{d}:{H}-{M}/")
        .append(stream->id)
        .append(".")
        .append(stream->extension);
    return out;
}

// The template the mode makes of the stream's address; empty when it cannot.
std::string templateFor(string_view mode, string_view source, string_view url) {
    // The mode is trimmed and lowercased and the source only trimmed; an empty mode with a source
    // is taken as default.
    std::string kind = lower(trimmed(mode));
    source = trimmed(source);
    if (kind.empty() && !source.empty())
        kind = "default";
    if (kind == "default") {
        if (source.empty())
            return {};
        // A source with a scheme is a full address; without one it is joined to the stream's
        // address.
        return source.find("://") == npos ? joinQuery(url, source) : std::string(source);
    }
    if (kind == "append")
        return source.empty() ? std::string() : joinQuery(url, source);
    // shift ignores any source.
    if (kind == "shift" || kind == "timeshift")
        return joinQuery(url, "?utc={utc}&lutc={lutc}");
    if (kind == "flussonic" || kind == "fs")
        return flussonic(url, "");
    if (kind == "flussonic-hls")
        return flussonic(url, "hls");
    if (kind == "flussonic-ts")
        return flussonic(url, "ts");
    if (kind == "xc")
        return xtream(url);
    return {};
}

} // namespace

// Scans left to right. A placeholder's name runs to the first "}" after its "{", so "{a{utc}" is
// one unknown name, copied verbatim. A "{" with no later "}" ends the scan, and the rest is copied
// literally.
std::string expand(std::string_view source, const Programme &programme) {
    std::string out;
    out.reserve(source.size() + 32);
    std::size_t at = 0;
    while (at < source.size()) {
        const std::size_t open = source.find('{', at);
        if (open == npos) {
            out.append(source.substr(at));
            break;
        }
        const std::size_t close = source.find('}', open + 1);
        if (close == npos) {
            out.append(source.substr(at));
            break;
        }
        // "${start}" is "{start}" with a dollar before it.
        const bool dollar = open > at && source[open - 1] == '$';
        // A "$" just before a known placeholder is dropped from the output, so "${start}" with
        // start 100 gives "100".
        out.append(source.substr(at, open - at - (dollar ? 1 : 0)));
        const std::size_t mark = out.size();
        if (!appendPlaceholder(out, source.substr(open + 1, close - open - 1), programme)) {
            // Rolls back anything written before the placeholder failed, then restores its text
            // with any "$": "x${foo}" stays "x${foo}".
            out.resize(mark);
            out.append(source.substr(open - (dollar ? 1 : 0), close + 1 - open + (dollar ? 1 : 0)));
        }
        // The scan resumes after "}", so expanded values are never scanned again.
        at = close + 1;
    }
    return out;
}

// For xc, start and stop move by the zone offset before expansion, so the calendar placeholders
// print the server's wall clock while {duration} is unchanged. With an offset of 3600, a programme
// starting 12:00 UTC is written as 13-00. now is not shifted.
std::string address(std::string_view mode, std::string_view source, std::string_view url,
                    const Programme &programme, std::int64_t xcZoneOffset) {
    const std::string pattern = templateFor(mode, source, url);
    if (pattern.empty())
        return {};
    // The mode is normalised the same way as in templateFor, so "XC " is also treated as xc here.
    if (lower(trimmed(mode)) != "xc")
        return expand(pattern, programme);
    // The server's wall clock: its start written as if it were UTC.
    Programme shifted = programme;
    shifted.start += xcZoneOffset;
    shifted.stop += xcZoneOffset;
    return expand(pattern, shifted);
}

// Parses exactly as xtream does, so the account matches the archive path; the views are copied
// into strings that do not depend on `url`.
std::optional<XtreamAccount> xtreamAccount(std::string_view mode, std::string_view url) {
    if (lower(trimmed(mode)) != "xc")
        return std::nullopt;
    const auto stream = xtreamStream(url);
    if (!stream)
        return std::nullopt;
    return XtreamAccount{std::string(stream->origin), std::string(stream->username),
                         std::string(stream->password)};
}

// Builds the full template; a mode that cannot address this url counts as no archive, while shift
// always yields one.
bool isArchived(std::string_view mode, std::string_view source, std::string_view url) {
    return !templateFor(mode, source, url).empty();
}

// A missing or non-numeric value gives 7, and numbers are clamped to 0–366: "-3" gives 0 and
// "1000" gives 366.
int archiveDays(std::string_view days) {
    const auto value = wholeNumber(days);
    if (!value)
        return 7;
    return int(std::clamp<std::int64_t>(*value, 0, 366));
}

} // namespace m3ucatchup
