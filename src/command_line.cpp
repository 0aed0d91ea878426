/*
 * Turns the program's arguments into a CommandLine without needing an application object, and
 * points the XDG directories at the --data-dir directory. parse registers the options, then checks
 * in a fixed order: a parse error or any positional argument gives an error, help wins over
 * version, and only a run reads --env, --data-dir, --fullscreen and --log.
 */
#include "command_line.h"

#include "build_settings.h"

#include <QCommandLineParser>
#include <QDir>

CommandLine CommandLine::parse(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quorvel, a desktop IPTV player for live TV, catch-up, movies and series."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show the options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption env(QStringLiteral("env"),
                                 QStringLiteral("Read the configuration from FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep everything the program writes under DIR instead of the user's data "
                       "and cache directories."),
        QStringLiteral("DIR"));
    const QCommandLineOption fullScreen(QStringLiteral("fullscreen"),
                                        QStringLiteral("Start in full screen."));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Print diagnostics to standard error (the same as QUORVEL_LOG=1)."));
    parser.addOptions({help, version, env, dataDir, fullScreen, log});

    CommandLine line;
    if (!parser.parse(arguments)) {
        line.action = Action::error;
        line.text = parser.errorText() + QStringLiteral("\nTry 'quorvel --help' for the options.");
        return line;
    }
    // Any positional argument is refused; only the first one is named in the message.
    if (!parser.positionalArguments().isEmpty()) {
        line.action = Action::error;
        line.text = QStringLiteral("Unexpected argument '%1'.\nTry 'quorvel --help' for the "
                                   "options.")
                        .arg(parser.positionalArguments().constFirst());
        return line;
    }
    if (parser.isSet(help)) {
        line.action = Action::help;
        // helpText() names the program from the application object, which does not exist yet
        // (it would say "<executable_name>"); the usage line names the installed command.
        line.text = parser.helpText();
        // The replacement runs only when the text starts with the usage prefix and an option
        // bracket follows; for example "Usage: /usr/bin/quorvel [options]" becomes "Usage: quorvel
        // [options]".
        const qsizetype end = line.text.indexOf(QLatin1Char('['));
        if (line.text.startsWith(QLatin1String("Usage: ")) && end > 0)
            line.text.replace(0, end, QStringLiteral("Usage: quorvel "));
        return line;
    }
    // Checked after help, so "-h -v" prints the help.
    if (parser.isSet(version)) {
        line.action = Action::version;
        line.text = QStringLiteral("quorvel %1").arg(QLatin1String(build_settings::version));
        return line;
    }
    // An unset --env gives an empty string, which main treats as no file.
    line.envFile = parser.value(env);
    if (parser.isSet(dataDir)) {
        const QString dir = parser.value(dataDir);
        // An empty value is refused rather than being resolved to the working directory.
        if (dir.isEmpty()) {
            line.action = Action::error;
            line.text = QStringLiteral("--data-dir needs a directory.");
            return line;
        }
        // Made absolute now, so a later change of the working directory does not move it.
        line.dataDir = QDir(dir).absolutePath();
    }
    line.fullScreen = parser.isSet(fullScreen);
    line.log = parser.isSet(log);
    return line;
}

// Overwrites the three variables with the data, cache and state subdirectories of dir; for example
// "/tmp/q" gives "/tmp/q/data", "/tmp/q/cache" and "/tmp/q/state".
void useDataDirectory(const QString &dir) {
    // Qt's standard locations, fontconfig and Mesa's shader cache all follow these.
    qputenv("XDG_DATA_HOME", QDir(dir).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(dir).filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", QDir(dir).filePath(QStringLiteral("state")).toLocal8Bit());
}
