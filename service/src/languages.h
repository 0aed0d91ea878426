#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

// The interface languages sent to every device: the built-in word tables (English first),
// with files of a folder adding languages or replacing one by its code.
struct Languages {
    QJsonArray list;      // [{code, name, words}], English first
    QByteArray json;      // the same, compact, as it goes into the reply
    QStringList problems; // keys English has that another language lacks, and the like

    static std::optional<Languages> load(const QString &extraDir, QString *error);
};
