#pragma once

#include <QString>

#include <optional>

// Playlist addresses as the web page takes them in and shows them.
namespace addresses {

// A usable playlist address (http or https, with a host, no spaces or control characters),
// trimmed; otherwise nothing and `why` tells the user what is wrong.
std::optional<QString> checkPlaylistAddress(const QString &text, QString *why);

// A playlist name: trimmed, 1 to 100 characters, no control characters.
std::optional<QString> checkName(const QString &text, QString *why);

// The address of an Xtream-style provider's playlist, built from its server address, user
// name and password (each percent-encoded into the query).
std::optional<QString> xtreamAddress(const QString &server, const QString &user,
                                     const QString &password, QString *why);

struct XtreamParts {
    QString server;
    QString user;
    QString password;
};
// The parts of an address of the form xtreamAddress builds (get.php with both values).
std::optional<XtreamParts> xtreamParts(const QString &address);

// The address with every password in it replaced by dots: query values named like a
// password, the password of the user part, and the password after "/playlist/USER/".
QString masked(const QString &address);

} // namespace addresses
