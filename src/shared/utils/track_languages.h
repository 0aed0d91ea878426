#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The preferred audio and subtitle languages of the settings, and what they ask of the engine.
// Stored in the core box as an interface language code ("de"), "" for the stream's own choice
// ("Original") and, for subtitles only, "off".
namespace tracklang {

inline constexpr char kAudioKey[] = "audio-language";
inline constexpr char kSubtitleKey[] = "subtitle-language";
inline constexpr char kOff[] = "off";

struct Language {
    QString code;
    QString name;
};

// The interface languages the program's word tables ship with, in their own names; the
// settings offer these when the playlist service has sent no list.
QList<Language> builtInLanguages();

// The ISO 639 forms a track may be tagged with: "de" gives "de", "deu", "ger". A code the
// table does not know stands for itself; an empty code gives nothing.
QStringList isoCodes(const QString &code);

struct Preferences {
    QStringList audio;     // engine's alang: empty for no preference
    QStringList subtitles; // engine's slang
    bool subtitlesOff = false;
};
Preferences preferences(const QString &audioSetting, const QString &subtitleSetting);

// A track picked in the track dialog for one film: its language, or its id when it has none.
struct Choice {
    QString language;
    QString id;
    bool isEmpty() const { return language.isEmpty() && id.isEmpty(); }
    bool operator==(const Choice &) const = default;
};
struct FilmChoices {
    Choice audio;
    Choice subtitle;
    bool operator==(const FilmChoices &) const = default;
};

// The per-file engine options that bring a film's remembered choices back; they win over the
// preferences for that file only.
QVariantMap loadOptions(const FilmChoices &choices);

// The stored list of remembered choices (a JSON array, newest first) with `film`'s entry
// changed; at most `limit` films are kept. `subtitle` says which of the two is `choice`.
QByteArray rememberChoice(const QByteArray &stored, const QString &film, bool subtitle,
                          const Choice &choice, int limit = 500);
FilmChoices choicesOf(const QByteArray &stored, const QString &film);

} // namespace tracklang
