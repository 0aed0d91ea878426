/*
 * Keeps a list of ids in one comma-separated text, writing "%" as %25 and "," as %2C so that ids
 * holding commas survive a round trip. Every edit splits the text, changes the list and joins it
 * again, so each edit also drops empty ids and rewrites the escapes.
 */
#include "id_list.h"

#include <algorithm>

namespace idlist {

namespace {

QString escaped(const QString &id) {
    // An id with neither character is returned as it is.
    if (!id.contains(u',') && !id.contains(u'%'))
        return id;
    QString out;
    out.reserve(id.size() + 8);
    for (const QChar c : id) {
        if (c == u'%')
            out += QLatin1String("%25");
        else if (c == u',')
            out += QLatin1String("%2C");
        else
            out += c;
    }
    return out;
}

// Only the two escapes are read back; any other "%" stays as it is.
QString unescaped(QStringView id) {
    if (!id.contains(u'%'))
        return id.toString();
    QString out;
    out.reserve(id.size());
    for (qsizetype i = 0; i < id.size(); ++i) {
        // Near the end the window is shorter than three, so a trailing "%2" is copied as it
        // stands.
        const QStringView next = id.sliced(i, std::min<qsizetype>(3, id.size() - i));
        // The lower-case form "%2c" is read back as a comma too.
        if (next.compare(QLatin1String("%2C"), Qt::CaseInsensitive) == 0) {
            out += u',';
            i += 2;
        } else if (next == QLatin1String("%25")) {
            out += u'%';
            i += 2;
        } else {
            out += id[i];
        }
    }
    return out;
}

} // namespace

QStringList split(const QString &text) {
    QStringList ids;
    for (const QStringView part : QStringView(text).split(u',', Qt::SkipEmptyParts))
        ids << unescaped(part);
    return ids;
}

QString join(const QStringList &ids) {
    QStringList kept;
    kept.reserve(ids.size());
    for (const QString &id : ids)
        if (!id.isEmpty())
            kept << escaped(id);
    return kept.join(u',');
}

QString append(const QString &text, const QString &id) {
    QStringList ids = split(text);
    // A duplicate is not added and an existing id keeps its place.
    if (!ids.contains(id))
        ids << id;
    return join(ids);
}

QString prepend(const QString &text, const QString &id) {
    QStringList ids = split(text);
    ids.removeAll(id);
    // Every copy is removed first, so "b,a" with "a" becomes "a,b".
    ids.prepend(id);
    return join(ids);
}

QString remove(const QString &text, const QString &id) {
    QStringList ids = split(text);
    ids.removeAll(id);
    return join(ids);
}

} // namespace idlist
