#pragma once

#include <QString>
#include <QtGlobal>

// How one load of a playlist's catalogue went: enough to tell the user what failed, never what
// a reply held.
struct LoadReport {
    enum class Failure {
        none,
        refused,      // the provider refused the account (401 or 403) and the list failed too
        unreachable,  // no connection, or it broke off
        timedOut,     // the address did not answer in time
        errorStatus,  // an HTTP error status
        notAPlaylist, // a reply that is no catalogue (a web page, other JSON, an empty body)
        empty,        // a catalogue without a single entry
        tooLarge,     // a reply past the size limit, dropped
    };

    // Which load this is (counted from 1 in each run), so that it is told about once.
    quint64 load = 0;
    // The first failure of the load.
    Failure failure = Failure::none;
    int status = 0; // its HTTP status, 0 when there was none
    // A refresh failed and the copy in the box was shown in its place.
    bool cacheUsed = false;
    // The time of the last complete refresh ("yyyy-MM-dd HH"), "" when none is known.
    QString cacheDate;

    bool operator==(const LoadReport &) const = default;
};
