// quorvel-service: the playlist service of Quorvel devices and its /mylist web page.
#include "admin.h"
#include "config.h"
#include "log.h"
#include "service.h"
#include "service_build_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTextStream>

#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal only writes a byte; the event loop reads it and quits.
int signalPipe[2] = {-1, -1};

// Calls only write(2), one of the calls POSIX allows in a signal handler; the notifier on the
// other end then quits the event loop in normal context.
void onSignal(int) {
    const char byte = 1;
    // The result is ignored; a failed write only means this signal does not end the loop.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Connections take descriptors: use what the hard limit allows (the unit sets 65536).
void raiseDescriptorLimit() {
    rlimit limit{};
    // Nothing to do when the limit cannot be read or the soft limit already equals the hard one.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    // The soft limit rises to the hard one but no higher than 65536: a hard limit of 4096 gives
    // 4096, 1048576 gives 65536, unlimited gives 65536. A failing setrlimit is ignored.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 65536 : qMin<rlim_t>(limit.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char **argv) {
    // Installed before QCoreApplication exists, so messages during its setup also become JSON
    // lines.
    servicelog::captureLibraryMessages();
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-service"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(service_build_settings::version));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "The playlist service of Quorvel devices, with the /mylist page where "
            "users add their playlists.\n\nCommands:\n"
            "  serve            run the service (the default)\n"
            "  devices          list the registered devices\n"
            "  export FILE|-    write all devices and playlists as JSON\n"
            "  import FILE|-    read such a file into an empty database\n\n"
            "Settings (file lines `key = value`, or environment QUORVEL_SERVICE_KEY): ") +
        ServiceConfig::keys().join(QStringLiteral(", ")));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configFile(
        QStringLiteral("config"),
        QStringLiteral("Configuration file (default: $QUORVEL_SERVICE_CONFIG, "
                       "~/.config/quorvel-service/service.conf, /etc/quorvel-service.conf)."),
        QStringLiteral("file"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port, e.g. 0.0.0.0:8780 "
                                                   "(default 127.0.0.1:8780)."),
                                    QStringLiteral("address:port"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("sqlite:PATH (default: a file in the user's data folder) or "
                       "postgresql://user@host:port/name."),
        QStringLiteral("url"));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("Address of the web page as users reach it "
                                                      "(https makes the cookies Secure)."),
                                       QStringLiteral("url"));
    parser.addOptions({configFile, listen, database, publicUrl});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("serve, devices, export or import."),
                                 QStringLiteral("[command [file]]"));
    // process() answers --help and --version itself and exits on unknown options.
    parser.process(app);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the options actually given are passed on, under the settings' own key names, so
    // --public-url becomes public_url.
    QList<std::pair<QString, QString>> overrides;
    if (parser.isSet(listen))
        overrides.append({QStringLiteral("listen"), parser.value(listen)});
    if (parser.isSet(database))
        overrides.append({QStringLiteral("database"), parser.value(database)});
    if (parser.isSet(publicUrl))
        overrides.append({QStringLiteral("public_url"), parser.value(publicUrl)});
    // An explicit --config takes precedence over the file that defaultFile picks from the
    // environment.
    const QString file = parser.isSet(configFile) ? parser.value(configFile)
                                                  : ServiceConfig::defaultFile(environment);
    QString error;
    const auto config = ServiceConfig::load(file, environment, overrides, &error);
    if (!config) {
        err << "quorvel-service: " << error << '\n';
        // Exit code 2 marks usage and configuration errors; 1 marks a failure to start or to
        // listen.
        return 2;
    }

    const QStringList arguments = parser.positionalArguments();
    // No positional argument means serve.
    const QString command = arguments.value(0, QStringLiteral("serve"));
    if (command != QLatin1String("serve") && command != QLatin1String("devices") &&
        command != QLatin1String("export") && command != QLatin1String("import")) {
        err << "quorvel-service: unknown command " << command << " (see --help)\n";
        return 2;
    }
    // export and import need exactly one file argument, which may be -.
    if ((command == QLatin1String("export") || command == QLatin1String("import")) &&
        arguments.size() != 2) {
        err << "quorvel-service: " << command << " needs a file name, or - \n";
        return 2;
    }

    // The database is opened and the word tables loaded for every command, so the admin commands
    // also need valid settings and a reachable database.
    auto service = Service::create(*config, &error);
    if (!service) {
        servicelog::error(QStringLiteral("cannot start"), {{"reason", error}});
        return 1;
    }
    // Each admin command returns its own exit code without listening or entering the event loop.
    if (command == QLatin1String("devices"))
        return admin::listDevices(service->store(), out, err);
    if (command == QLatin1String("export"))
        return admin::exportJson(service->store(), arguments.at(1), out, err);
    if (command == QLatin1String("import"))
        return admin::importJson(service->store(), arguments.at(1), out, err);

    // start() returns 0 when no port could be taken.
    if (service->start() == 0) {
        servicelog::error(QStringLiteral("cannot listen"), {{"address", config->listenText()}});
        return 1;
    }
    // Set up only once listening works. If socketpair fails, no handlers are installed, and
    // SIGTERM and SIGINT keep their default action of ending the process without the stopped line.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        // Owned by app, so it is deleted along with it.
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    // Returns when onSignal's byte triggers quit; the stopped line is logged before the service is
    // destroyed at the end of main.
    const int code = app.exec();
    servicelog::info(QStringLiteral("stopped"));
    return code;
}
