#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Reader for the `.env` configuration file.
class EnvFile {
public:
    struct LoadResult {
        bool ok = false;
        QString path;  // the file read, or the paths looked at when none was found
        QString error; // one line for the user when !ok
        QHash<QString, QString> values;
    };

    // Parses the text of a `.env` file; the first definition of a key wins.
    static QHash<QString, QString> parse(const QString &text);
    // Parses one line against the keys defined before it; false when the line defines nothing.
    static bool parseLine(const QString &line, const QHash<QString, QString> &earlier, QString *key,
                          QString *value);

    // Candidate locations, in order: $QUORVEL_ENV when set, else beside the executable, then
    // the installed data directory.
    static QStringList candidatePaths();
    // Loads the first candidate that exists. A missing or empty file is an error.
    static LoadResult load(const QStringList &candidates = candidatePaths());
};
