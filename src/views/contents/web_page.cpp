/*
 * Builds YouTube watch addresses and opens pages through a replaceable opener held in a
 * function-local static. When no opener is set, QDesktopServices is used, and an invalid address
 * is dropped before either.
 */
#include "web_page.h"

#include <QDesktopServices>

namespace webpage {

namespace {
Opener &customOpener() {
    static Opener opener;
    return opener;
}
} // namespace

QUrl youtubeWatch(const QString &videoId) {
    return QUrl::fromEncoded("https://www.youtube.com/watch?v=" + QUrl::toPercentEncoding(videoId),
                             QUrl::StrictMode);
}

void setOpener(Opener opener) {
    customOpener() = std::move(opener);
}

void open(const QUrl &url) {
    if (!url.isValid())
        return;
    if (customOpener())
        customOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace webpage
