// Quorvel: start-up in its fixed order, then the application root.

#include "build_settings.h"
#include "command_line.h"
#include "logger_setup.h"
#include "player/mpv_player.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/env_file.h"
#include "shared/config/service_registry.h"
#include "views/app/app_root.h"
#include "views/app/image_cache.h"
#include "views/app/navigator.h"
#include "views/app/qr_image_provider.h"
#include "views/app/single_instance.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

Q_LOGGING_CATEGORY(lcStart, "quorvel.start")

namespace {

// One line on standard error naming what failed; the program then exits non-zero.
int fail(const QString &what) {
    std::fprintf(stderr, "quorvel: %s\n", qPrintable(what));
    std::fflush(stderr);
    return 1;
}

// With QUORVEL_LOG=1, one line ("frame HomeScreen") when a newly shown screen first reaches
// the screen: the frame swapped after the first scene synchronised since it was shown.
void reportFirstFrames(QQuickWindow *window) {
    struct Pending {
        std::mutex mutex;
        QString shown;  // GUI thread: the screen just shown
        QString synced; // render thread: the scene that holds it is being drawn
    };
    auto pending = std::make_shared<Pending>();
    const auto shown = [pending](const QString &screen) {
        const std::lock_guard lock(pending->mutex);
        pending->shown = screen;
    };
    Navigator *navigator = Navigator::instance();
    QObject::connect(navigator, &Navigator::pushRequested, window,
                     [shown](const QString &screen) { shown(screen); });
    QObject::connect(navigator, &Navigator::replaceAllRequested, window,
                     [shown](const QString &screen) { shown(screen); });
    QObject::connect(navigator, &Navigator::popRequested, window,
                     [shown, navigator] { shown(navigator->top()); });
    // The GUI thread is blocked while the scene synchronises, so what it showed is in it.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [pending] {
            const std::lock_guard lock(pending->mutex);
            if (!pending->shown.isEmpty())
                pending->synced = std::exchange(pending->shown, QString());
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [pending, window] {
            const std::lock_guard lock(pending->mutex);
            if (pending->synced.isEmpty())
                return;
            QMetaObject::invokeMethod(window, [screen = std::exchange(pending->synced, QString())] {
                qCInfo(lcStart).noquote() << "frame" << screen;
            });
        },
        Qt::DirectConnection);
}

void setUpWindow(QQuickWindow *window) {
    window->setTitle(QStringLiteral("Quorvel"));
    const QSize size(1280, 720);
    window->setMinimumSize(size); // equal bounds: the user cannot resize it
    window->setMaximumSize(size);
    window->resize(size);
    if (QScreen *screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window->setFlag(Qt::WindowStaysOnTopHint, false);
}

// What the command line set for this run.
CommandLine g_commandLine;
// One run per data directory; kept for the whole run once claimed.
SingleInstance *g_instance = nullptr;
// Exit status of a run that handed over to the one already running.
constexpr int kHandedOver = -1;

QCoro::Task<int> startUp(QQmlApplicationEngine *engine) {
    AppConfig &config = AppConfig::instance();
    config.appType = QStringLiteral("windows");
    initRootLogger();
    co_await setUpServices();

    const QString appData = g_commandLine.dataDir.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                : g_commandLine.dataDir;
    config.localDataPath = appData + QStringLiteral("/localData");
    if (!QDir().mkpath(config.localDataPath))
        co_return fail(
            QStringLiteral("cannot create the data directory %1").arg(config.localDataPath));
    // A second start on the same data raises the running window instead of failing on its
    // locked boxes.
    g_instance = new SingleInstance(config.localDataPath, QCoreApplication::instance());
    if (!g_instance->claim()) {
        qInfo("another Quorvel runs on %s: asked it to show its window",
              qPrintable(config.localDataPath));
        co_return kHandedOver;
    }

    StorageRepository &storage = service<StorageRepository>();
    const bool coreOpen = co_await storage.initCoreStorage();
    if (!coreOpen)
        co_return fail(QStringLiteral("cannot open the core box: %1").arg(storage.lastError()));

    const QString engineError = MpvPlayer::engineError();
    if (!engineError.isEmpty())
        co_return fail(
            QStringLiteral("the media engine (libmpv) cannot start: %1").arg(engineError));

    const EnvFile::LoadResult env = EnvFile::load();
    if (!env.ok)
        co_return fail(env.error);
    config.applyEnv(env.values);

    const QUrl root(QStringLiteral("qrc:/qt/qml/Quorvel/views/app/MyApp.qml"));
    engine->load(root);
    auto *window = engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window)
        co_return fail(QStringLiteral("cannot create the main window"));
    setUpWindow(window);
    reportFirstFrames(window);
    g_instance->setWindow(window);
    if (g_commandLine.fullScreen) {
        // Full screen lifts the fixed size.
        window->setMinimumSize(QSize(0, 0));
        constexpr int kUnbounded = (1 << 24) - 1; // Qt's own bound of a window's size
        window->setMaximumSize(QSize(kUnbounded, kUnbounded));
        window->showFullScreen();
    } else {
        window->show();
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv) {
    // The command line is read before the application object, which needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    g_commandLine = CommandLine::parse(arguments);
    switch (g_commandLine.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version:
        std::fprintf(stdout, "%s\n", qPrintable(g_commandLine.text.trimmed()));
        return 0;
    case CommandLine::Action::error:
        std::fprintf(stderr, "quorvel: %s\n", qPrintable(g_commandLine.text));
        return 2;
    case CommandLine::Action::run:
        break;
    }
    if (!g_commandLine.envFile.isEmpty())
        qputenv("QUORVEL_ENV",
                QFile::encodeName(QFileInfo(g_commandLine.envFile).absoluteFilePath()));
    if (g_commandLine.log)
        qputenv("QUORVEL_LOG", "1");
    if (!g_commandLine.dataDir.isEmpty())
        useDataDirectory(g_commandLine.dataDir);

    // The video view renders through OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(build_settings::version));
    // Matches the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/assets/icons/hicolor/%1x%1/quorvel.png").arg(size));
    QGuiApplication::setWindowIcon(icon);
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");

    ImageCacheFactory imageCache(ImageCacheFactory::defaultDirectory()); // outlives the engine
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setNetworkAccessManagerFactory(&imageCache);
    engine.addImageProvider(QStringLiteral("qr"), new QrImageProvider); // the engine owns it
    int exitCode = 0;
    QTimer::singleShot(0, &app, [&] {
        QCoro::Task<int> task = startUp(&engine);
        QCoro::connect(std::move(task), &app, [&](int code) {
            if (code == kHandedOver) {
                QCoreApplication::exit(0);
            } else if (code != 0) {
                exitCode = code;
                QCoreApplication::exit(code);
            }
        });
    });
    const int code = app.exec();
    AppRoot::instance()->shutDown();
    ServiceRegistry::instance().clear();
    return exitCode != 0 ? exitCode : code;
}
