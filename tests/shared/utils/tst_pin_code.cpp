#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/pin_code.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A stored digest of `pin` in the program's form, naming `iterations` (derived with one).
QString digestWith(const QString &pin, const QString &iterations) {
    const QByteArray salt = "0123456789abcdef";
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, 1, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations, QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

} // namespace

class TestPinCode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void iterationCount_data();
    void iterationCount();

private:
    QTemporaryDir m_dir;
};

void TestPinCode::initTestCase() {
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
}

void TestPinCode::cleanupTestCase() {
    service<StorageRepository>().saveCoreData("lock-code", "");
    ServiceRegistry::instance().clear();
}

void TestPinCode::iterationCount_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accepted"); // whether "1234" opens the lock
    const QString pastTheBound = QString::number(pincode::maxIterations() + 1);
    QTest::newRow("the program's own") << pincode::digest("1234") << true;
    // Before the bound existed these took hours to derive, with the UI frozen; now they are
    // refused at once, like a wrong PIN.
    QTest::newRow("past the bound") << digestWith("1234", pastTheBound) << false;
    QTest::newRow("largest int") << digestWith("1234", "2147483647") << false;
    QTest::newRow("beyond int") << digestWith("1234", "99999999999") << false;
    QTest::newRow("zero") << digestWith("1234", "0") << false;
    QTest::newRow("negative") << digestWith("1234", "-5") << false;
}

void TestPinCode::iterationCount() {
    QFETCH(QString, stored);
    QFETCH(bool, accepted);
    service<StorageRepository>().saveCoreData("lock-code", stored);
    QCOMPARE(pincode::matchesPinInForce("1234"), accepted);
    // A damaged digest does not bring the default PIN back, however often it is asked.
    for (int attempt = 0; attempt < (accepted ? 1 : 3); ++attempt)
        QVERIFY(!pincode::matchesPinInForce(AppConfig::instance().defaultLockCode));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPinCode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pin_code.moc"
