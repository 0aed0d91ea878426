/*
 * Renders the /mylist HTML pages as UTF-8 bytes from fixed templates filled with QString::arg.
 * layout wraps each page body. notice, hidden and playlistFields build the shared pieces. Every
 * value from a user, the store or a request passes through escape before insertion, while pieces
 * that are already HTML are inserted unescaped. Each form carries the csrf value as a hidden
 * field.
 */
#include "pages.h"

#include "addresses.h"

namespace pages {

namespace {

// The title is escaped here, so callers pass plain text; the body is inserted as is and must
// already be escaped HTML.
QString layout(const QString &title, const QString &body) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1\"><title>%1 · Quorvel</title>"
                          "<link rel=\"stylesheet\" href=\"/mylist/style.css\"></head>"
                          "<body><header><span class=\"logo\">Quorvel</span> playlists</header>"
                          "<main>%2</main></body></html>\n")
        .arg(escape(title), body);
}

// An empty text gives no element at all. Error notices get the classes "notice error" and role
// alert, others role status.
QString notice(const Notice &notice) {
    if (notice.text.isEmpty())
        return {};
    return QStringLiteral("<p class=\"notice%1\" role=\"%2\">%3</p>")
        .arg(notice.error ? QStringLiteral(" error") : QString(),
             notice.error ? QStringLiteral("alert") : QStringLiteral("status"),
             escape(notice.text));
}

// Only the value is escaped; the name is inserted raw, so callers pass fixed names only.
QString hidden(const QString &name, const QString &value) {
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
        .arg(name, escape(value));
}

// The fields shared by the add and the edit form.
QString playlistFields(const FormValues &values, bool editing) {
    // The multi-argument arg fills every marker in one pass, so a user value containing %3 is not
    // filled in again. The password input never receives a value; when editing it only shows the
    // placeholder. %5 and %6 are attribute fragments that are empty when off.
    return QStringLiteral(
               "<label>Name<input name=\"name\" maxlength=\"100\" required value=\"%1\"></label>"
               "<label>Playlist address <small>(M3U list or provider link, http:// or "
               "https://)</small><input name=\"url\" type=\"url\" inputmode=\"url\" "
               "maxlength=\"2048\" value=\"%2\"></label>"
               "<fieldset><legend>or an Xtream-style provider</legend>"
               "<label>Server<input name=\"server\" type=\"url\" inputmode=\"url\" "
               "placeholder=\"http://provider.example:8080\" value=\"%3\"></label>"
               "<label>User name<input name=\"username\" autocomplete=\"off\" value=\"%4\">"
               "</label><label>Password<input name=\"password\" type=\"password\" "
               "autocomplete=\"new-password\"%5></label></fieldset>"
               "<label class=\"check\"><input type=\"checkbox\" name=\"protected\" "
               "value=\"1\"%6> Protected (asks for the parental PIN)</label>")
        .arg(escape(values.name), escape(values.url), escape(values.server), escape(values.user),
             editing ? QStringLiteral(" placeholder=\"unchanged\"") : QString(),
             values.isProtected ? QStringLiteral(" checked") : QString());
}

} // namespace

// toHtmlEscaped covers <, >, & and " but not the single quote, which is replaced as well: O'Brien
// <x> becomes O&#39;Brien &lt;x&gt;.
QString escape(const QString &text) {
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&#39;"));
}

// After a refused attempt the MAC address can be shown again; the device key field never gets a
// value.
QByteArray signIn(const QString &csrf, const Notice &note, const QString &macAddress) {
    const QString body =
        QStringLiteral("<h1>Sign in</h1>%1<p>Enter the MAC address and the device key that "
                       "Quorvel shows on its start screen.</p>"
                       "<form method=\"post\" action=\"/mylist/login\" class=\"card\">%2"
                       "<label>MAC address<input name=\"mac_address\" required "
                       "autocapitalize=\"off\" autocomplete=\"username\" "
                       "placeholder=\"5a:1f:00:3c:9e:21\" value=\"%3\"></label>"
                       "<label>Device key<input name=\"device_key\" required "
                       "inputmode=\"numeric\" autocomplete=\"current-password\" "
                       "type=\"password\"></label>"
                       "<button type=\"submit\">Sign in</button></form>")
            .arg(notice(note), hidden(QStringLiteral("csrf"), csrf), escape(macAddress));
    return layout(QStringLiteral("Sign in"), body).toUtf8();
}

QByteArray playlists(const Store::Device &device, const QList<Store::Playlist> &list,
                     const QString &csrf, const Notice &note, const FormValues &add) {
    QString items;
    // The index decides the disabled buttons: Up on the first item, Down on the last, both when
    // there is only one playlist.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Store::Playlist &playlist = list.at(i);
        // The same id fills every %1 (element id and edit link) and the hidden id field shared by
        // the move and remove forms.
        const QString id = QString::number(playlist.id);
        items +=
            QStringLiteral(
                "<li class=\"card playlist\" id=\"playlist-%1\"><div class=\"title\">"
                "<span class=\"name\">%2</span>%3</div><div class=\"address\">%4</div>"
                "<div class=\"actions\">"
                "<form method=\"post\" action=\"/mylist/move\">%5%6"
                "<button name=\"direction\" value=\"up\"%7 title=\"Move up\">↑ Up</button>"
                "<button name=\"direction\" value=\"down\"%8 title=\"Move down\">↓ Down"
                "</button></form>"
                "<a class=\"button\" href=\"/mylist/edit?id=%1\">Edit</a>"
                "<form method=\"post\" action=\"/mylist/remove\">%5%6"
                "<button class=\"danger\">Remove</button></form></div></li>")
                .arg(id, escape(playlist.name),
                     playlist.isProtected ? QStringLiteral("<span class=\"badge\">Protected</span>")
                                          : QString(),
                     escape(addresses::masked(playlist.url)), hidden(QStringLiteral("csrf"), csrf),
                     hidden(QStringLiteral("id"), id),
                     i == 0 ? QStringLiteral(" disabled") : QString(),
                     i + 1 == list.size() ? QStringLiteral(" disabled") : QString());
    }
    // With no playlists, the empty item list becomes one placeholder item.
    if (list.isEmpty())
        items = QStringLiteral("<li class=\"empty\">No playlists yet. Add one below; Quorvel "
                               "shows it at its next start.</li>");
    // The csrf field %2 goes into both the sign-out and the add form; add holds the refused
    // values, or is empty for a blank form.
    const QString body =
        QStringLiteral(
            "<div class=\"device\"><span>Device <strong>%1</strong></span>"
            "<form method=\"post\" action=\"/mylist/logout\">%2<button class=\"link\">Sign out"
            "</button></form></div>%3<h1>Your playlists</h1><ol class=\"playlists\">%4</ol>"
            "<h2>Add a playlist</h2><form method=\"post\" action=\"/mylist/add\" "
            "class=\"card\">%2%5<button type=\"submit\">Add playlist</button></form>")
            .arg(escape(device.macAddress), hidden(QStringLiteral("csrf"), csrf), notice(note),
                 items, playlistFields(add, false));
    return layout(QStringLiteral("Your playlists"), body).toUtf8();
}

QByteArray edit(const Store::Playlist &playlist, const QString &csrf, const Notice &note,
                const FormValues &values) {
    // The heading uses the stored name while the fields show values, which after a refusal may
    // hold a different name.
    const QString body =
        QStringLiteral("<p><a href=\"/mylist\">← Back to your playlists</a></p><h1>Edit %1</h1>"
                       "%2<form method=\"post\" action=\"/mylist/edit\" class=\"card\">%3%4%5"
                       "<p class=\"hint\">Passwords are shown as dots. Leave them as they are to "
                       "keep them; when the server changes, the password must be typed again."
                       "</p><button type=\"submit\">Save</button></form>")
            .arg(escape(playlist.name), notice(note), hidden(QStringLiteral("csrf"), csrf),
                 hidden(QStringLiteral("id"), QString::number(playlist.id)),
                 playlistFields(values, true));
    return layout(QStringLiteral("Edit playlist"), body).toUtf8();
}

QByteArray message(const QString &title, const QString &text) {
    const QString body = QStringLiteral("<h1>%1</h1><p>%2</p><p><a class=\"button\" "
                                        "href=\"/mylist\">Back to your playlists</a></p>")
                             .arg(escape(title), escape(text));
    // The raw title is passed because layout escapes it itself.
    return layout(title, body).toUtf8();
}

} // namespace pages
