#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Catch-up addresses of M3U list entries. An entry names a mode (`catchup` / `catchup-type`)
// and, for some modes, a template (`catchup-source`) whose placeholders take the programme's
// times. Times are Unix seconds; calendar placeholders are written in UTC, so the address does
// not depend on the device's time zone. Plain C++: the list reader uses it too.
namespace m3ucatchup {

struct Programme {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::int64_t now = 0; // when the address is made: {lutc}, {offset}
};

// The address that plays `programme` from the archive of the stream at `url`; empty when the
// mode is unknown or cannot be built from this address.
//   default   the template is the whole address (a template without a scheme is appended)
//   append    the template follows the stream's address
//   shift     the stream's address with utc={utc}&lutc={lutc}
//   flussonic, flussonic-hls, flussonic-ts (also fs): the server's archive paths
//   xc        /timeshift/user/password/minutes/Y-m-d:H-M/id.ext of a player-API address
// A template without a mode is read as `default`.
// `xcZoneOffset`: for `xc`, how far the server's clock is ahead of UTC at the programme's start
// (its archive paths are in its own wall-clock time); other modes ignore it.
std::string address(std::string_view mode, std::string_view source, std::string_view url,
                    const Programme &programme, std::int64_t xcZoneOffset = 0);

// The account in an `xc` entry's address (/live/user/password/id.ext): the server's player API
// tells its time zone. Nothing for another mode or an address of another shape; the parts are
// as they stand in the address (percent-encoded).
struct XtreamAccount {
    std::string origin, username, password;
};
std::optional<XtreamAccount> xtreamAccount(std::string_view mode, std::string_view url);

// The template with its placeholders filled:
//   {utc} {start} ${start}        start          {utcend} {end} ${end}   stop
//   {lutc} {now} ${now} ${timestamp}  now        {duration} ${duration}  stop - start
//   {duration:N} (stop - start) / N              {offset:N} ${offset}    (now - start) / N
//   {Y} {m} {d} {H} {M} {S}       the start's UTC year, month, day, hour, minute, second
//   {utc:Y-m-d-H-M-S} and the other time placeholders with a format: those letters replaced
//   by the time's UTC parts, any other character kept.
// Unknown placeholders are left as they are.
std::string expand(std::string_view source, const Programme &programme);

// Whether an entry with these values can play past programmes at all.
bool isArchived(std::string_view mode, std::string_view source, std::string_view url);

// How many days back the archive reaches: `catchup-days` when it is a whole number, else 7.
int archiveDays(std::string_view days);

} // namespace m3ucatchup
