/*
 * Runs the QML widget tests through Qt Quick Test, with Setup preparing the process: once the
 * application exists it points local data into a temporary directory and brings up the services
 * and core storage, and it adds qrc:/qt/qml as an import path for each engine.
 */
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

// Links the statically built QuorvelPlugin so its QML module can be imported.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        testsupport::prepareTestProcess();
        // Texts, the PIN in force and the dialogs read the services and the core box.
        AppConfig::instance().localDataPath = m_dir.filePath("localData");
        QCoro::waitFor(setUpServices());
        QCoro::waitFor(service<StorageRepository>().initCoreStorage());
    }
    void cleanupTestCase() { ServiceRegistry::instance().clear(); }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

private:
    QTemporaryDir m_dir;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_widgets, Setup)

#include "tst_qml_widgets.moc"
