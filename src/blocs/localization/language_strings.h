#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The interface languages as the playlist service sends them (and the core box keeps them):
// a JSON array of objects with `code`, `name` and `words`.
struct Language {
    QString code; // "" when the item has no text code
    QString name;
    QHash<QString, QString> words; // only the text entries of `words`
};

// The current word table, read by UtilRepository::getText. Empty at start; replaced whole.
class LanguageStrings {
public:
    static const QHash<QString, QString> &data();
    static void setData(QHash<QString, QString> words);

    // The languages of a JSON array of objects; nothing when the text is not such an array.
    static std::optional<QList<Language>> parseList(const QByteArray &json);
    // The first language whose code equals `code` under the given case rule.
    static const Language *find(const QList<Language> &languages, const QString &code,
                                Qt::CaseSensitivity cs);
};
