#pragma once

#include <QString>
#include <QStringList>

// Id lists are stored as one text: ids joined by "," with no empty element. An id holding ","
// or "%" has them written as "%2C" and "%25", so any id survives; lists written before that
// read the same, as their ids hold neither.
namespace idlist {

QStringList split(const QString &text);
QString join(const QStringList &ids);
// The list with `id` added at the end (favourites) unless present.
QString append(const QString &text, const QString &id);
// The list with `id` first and no other copy of it (history, most recent first).
QString prepend(const QString &text, const QString &id);
QString remove(const QString &text, const QString &id);

} // namespace idlist
