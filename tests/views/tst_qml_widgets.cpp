#include "support/test_support.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { testsupport::prepareTestProcess(); }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_widgets, Setup)

#include "tst_qml_widgets.moc"
