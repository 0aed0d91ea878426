#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of this run.
struct CommandLine {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    QString text;    // the help or version text, or the error message
    QString envFile; // --env
    QString dataDir; // --data-dir, absolute
    bool fullScreen = false;
    bool log = false;

    // Reads the arguments (the program name first). Needs no application object.
    static CommandLine parse(const QStringList &arguments);
};

// Points the user's data and cache directories of this process (Qt's and the libraries')
// at `dir`, so a run with --data-dir writes nothing elsewhere. Call before the application
// object is made.
void useDataDirectory(const QString &dir);
