/*
 * Turns the language settings into engine track preferences and keeps a per-film memory of tracks
 * picked by hand. isoCodes() expands a code to the ISO 639 forms a track may carry, and
 * preferences() applies it to both settings. loadOptions() turns one film's remembered choices
 * into per-file engine options. The memory is a compact JSON array of objects keyed by "film".
 * rememberChoice() rewrites it with the touched film in front, and choicesOf() reads one film's
 * entry back.
 */
#include "shared/utils/track_languages.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tracklang {

QList<Language> builtInLanguages() {
    return {{QStringLiteral("en"), QStringLiteral("English")},
            {QStringLiteral("de"), QStringLiteral("Deutsch")},
            {QStringLiteral("es"), QStringLiteral("Español")},
            {QStringLiteral("fr"), QStringLiteral("Français")}};
}

QStringList isoCodes(const QString &code) {
    // Two-letter code, then the three-letter forms (terminology, bibliographic) files use.
    static const QHash<QString, QStringList> forms{
        {"en", {"en", "eng"}},        {"de", {"de", "deu", "ger"}}, {"es", {"es", "spa"}},
        {"fr", {"fr", "fra", "fre"}}, {"it", {"it", "ita"}},        {"pt", {"pt", "por"}},
        {"nl", {"nl", "nld", "dut"}}, {"pl", {"pl", "pol"}},        {"tr", {"tr", "tur"}},
        {"ru", {"ru", "rus"}},        {"ar", {"ar", "ara"}},        {"el", {"el", "ell", "gre"}},
    };
    // Case and surrounding spaces are ignored: " DE " gives "de", "deu", "ger", while an unknown
    // "ja" gives just "ja".
    const QString key = code.trimmed().toLower();
    if (key.isEmpty())
        return {};
    return forms.value(key, {key});
}

Preferences preferences(const QString &audioSetting, const QString &subtitleSetting) {
    Preferences preferences;
    preferences.audio = isoCodes(audioSetting);
    // "off" only sets the flag and leaves subtitles empty. Any other value, "" included, goes
    // through isoCodes(), so "" gives an empty list.
    if (subtitleSetting == QLatin1String(kOff))
        preferences.subtitlesOff = true;
    else
        preferences.subtitles = isoCodes(subtitleSetting);
    return preferences;
}

QVariantMap loadOptions(const FilmChoices &choices) {
    QVariantMap options;
    // For each track the language wins over the id. A choice with neither adds no key, leaving the
    // preferences in charge.
    if (!choices.audio.language.isEmpty())
        options.insert(QStringLiteral("alang"), choices.audio.language);
    else if (!choices.audio.id.isEmpty())
        options.insert(QStringLiteral("aid"), choices.audio.id);
    if (!choices.subtitle.language.isEmpty()) {
        // On, whatever the settings say: the language was picked for this film.
        options.insert(QStringLiteral("slang"), choices.subtitle.language);
        options.insert(QStringLiteral("sid"), QStringLiteral("auto"));
    } else if (!choices.subtitle.id.isEmpty()) {
        options.insert(QStringLiteral("sid"), choices.subtitle.id);
    }
    return options;
}

namespace {

const QString kFilm = QStringLiteral("film");

QString slotName(bool subtitle, bool language) {
    return subtitle ? (language ? QStringLiteral("subtitleLanguage") : QStringLiteral("subtitleId"))
                    : (language ? QStringLiteral("audioLanguage") : QStringLiteral("audioId"));
}

QJsonArray entriesOf(const QByteArray &stored) {
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    return document.isArray() ? document.array() : QJsonArray();
}

Choice choiceIn(const QJsonObject &entry, bool subtitle) {
    return {entry.value(slotName(subtitle, true)).toString(),
            entry.value(slotName(subtitle, false)).toString()};
}

} // namespace

QByteArray rememberChoice(const QByteArray &stored, const QString &film, bool subtitle,
                          const Choice &choice, int limit) {
    // A missing or non-array store reads as empty, so its content is replaced by this one entry.
    QJsonArray entries = entriesOf(stored);
    QJsonObject entry{{kFilm, film}};
    // Only the first entry for the film is taken out. Its other track's slots are kept, so
    // remembering audio leaves a stored subtitle choice in place.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].toObject().value(kFilm).toString() == film) {
            entry = entries.takeAt(i).toObject();
            break;
        }
    }
    // Both slots of this track are cleared first, so an entry never holds a language and an id for
    // the same track. An empty choice just forgets it.
    entry.remove(slotName(subtitle, true));
    entry.remove(slotName(subtitle, false));
    if (!choice.language.isEmpty())
        entry.insert(slotName(subtitle, true), choice.language);
    else if (!choice.id.isEmpty())
        entry.insert(slotName(subtitle, false), choice.id);
    // The touched film goes to the front, and the oldest entries fall off the end. With a limit of
    // 500, a 501st film drops the last one. A limit below 1 still keeps this entry.
    entries.prepend(entry);
    while (entries.size() > std::max(1, limit))
        entries.removeLast();
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

FilmChoices choicesOf(const QByteArray &stored, const QString &film) {
    const QJsonArray entries = entriesOf(stored);
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // The first matching entry wins. A film with no entry gets two empty choices.
        if (entry.value(kFilm).toString() == film)
            return {choiceIn(entry, false), choiceIn(entry, true)};
    }
    return {};
}

} // namespace tracklang
