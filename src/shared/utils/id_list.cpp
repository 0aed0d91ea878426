#include "id_list.h"

namespace idlist {

QStringList split(const QString &text) {
    if (text.isEmpty())
        return {};
    return text.split(u',', Qt::SkipEmptyParts);
}

QString join(const QStringList &ids) {
    QStringList kept;
    kept.reserve(ids.size());
    for (const QString &id : ids)
        if (!id.isEmpty())
            kept << id;
    return kept.join(u',');
}

QString append(const QString &text, const QString &id) {
    QStringList ids = split(text);
    if (!ids.contains(id))
        ids << id;
    return join(ids);
}

QString prepend(const QString &text, const QString &id) {
    QStringList ids = split(text);
    ids.removeAll(id);
    ids.prepend(id);
    return join(ids);
}

QString remove(const QString &text, const QString &id) {
    QStringList ids = split(text);
    ids.removeAll(id);
    return join(ids);
}

} // namespace idlist
