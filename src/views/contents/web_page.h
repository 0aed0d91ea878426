#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The system's web-page opener, for trailers; tests put their own in its place.
namespace webpage {

// YouTube's watch page of a video; the id is percent-encoded, so it cannot change the address.
QUrl youtubeWatch(const QString &videoId);

using Opener = std::function<bool(const QUrl &)>;
// An empty opener restores the system's.
void setOpener(Opener opener);
// Opens the page in the browser; a page that cannot be opened is ignored.
void open(const QUrl &url);

} // namespace webpage
