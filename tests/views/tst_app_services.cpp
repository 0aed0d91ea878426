/*
 * Exercises the services that screens share: the navigation stack, yes/no and PIN dialogs, the
 * dialog button row's keys, window-close takeover, quit with a storage flush, PIN digests, text
 * helpers, toast placement, QR modules and the image disk cache. initTestCase resets AppConfig,
 * points local data at a temporary directory, then sets up the service registry and core storage,
 * so every test that calls service<StorageRepository>() depends on it having run first. Tests that
 * write shared storage keys set them back to empty before returning, so later tests see the
 * default state. Each data-driven test pairs a _data slot that adds columns and rows with a body
 * that fetches them.
 */
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/pin_code.h"
#include "shared/utils/text_utils.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"
#include "views/app/app_exit.h"
#include "views/app/dialog_buttons_state.h"
#include "views/app/dialog_service.h"
#include "views/app/image_cache.h"
#include "views/app/navigator.h"
#include "views/app/qr_image_provider.h"
#include "views/app/toast_service.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in declaration order, and each _data slot feeds the slot of the
// same name without the suffix.
class TestAppServices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void navigatorStack();
    void yesNoAnswers_data();
    void yesNoAnswers();
    void dialogButtonKeys_data();
    void dialogButtonKeys();
    void closeIsTakenOverOnlyWhileItsOwnerLives();
    void quitFlushesTheStoreThenExitsWithZero();
    void pinRule_data();
    void pinRule();
    void pinIsKeptOnlyAsItsDigest();
    void lockAlertRunsActionOnlyOnMatch();
    void timeFromSeconds_data();
    void timeFromSeconds();
    void adultTitles_data();
    void adultTitles();
    void base64Texts_data();
    void base64Texts();
    void toastDistance();
    void qrCodeModules();
    void picturesComeFromDiskOnTheNextVisit();

private:
    // Lives as long as the test object; local data and the image cache are placed under it, and it
    // is removed when the object is destroyed.
    QTemporaryDir m_dir;
};

void TestAppServices::initTestCase() {
    AppConfig::instance().reset();
    // Set before setUpServices and initCoreStorage so the store they open lives inside the
    // temporary directory.
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    // initCoreStorage resolves to a success flag; a false result fails initTestCase, and Qt Test
    // then runs none of the other slots.
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
}

void TestAppServices::cleanupTestCase() {
    // Runs before the test object, and with it m_dir, is destroyed.
    ServiceRegistry::instance().clear();
}

void TestAppServices::navigatorStack() {
    Navigator nav(nullptr);
    QSignalSpy pushes(&nav, &Navigator::pushRequested);
    QSignalSpy pops(&nav, &Navigator::popRequested);
    int closed = 0;
    // replaceAll leaves only the given screen, so two calls in a row still end with a single
    // entry.
    nav.replaceAll("SplashScreen");
    nav.replaceAll("HomeScreen");
    QCOMPARE(nav.screens(), QStringList{"HomeScreen"});
    // The third argument is a close action that runs when this screen is popped; the map travels
    // as the second argument of pushRequested.
    nav.push("PlaylistScreen", {{"x", 1}}, [&] { ++closed; });
    nav.push("Other", {});
    QCOMPARE(nav.depth(), 3);
    QCOMPARE(pushes.count(), 2);
    // pushes[0] is the first push, and index 1 of its arguments is the property map.
    QCOMPARE(pushes[0][1].toMap().value("x").toInt(), 1);
    nav.pop();
    QCOMPARE(closed, 0); // "Other" had no close action
    nav.pop();
    QCOMPARE(closed, 1);
    QCOMPARE(nav.top(), QString("HomeScreen"));
    // A pop at depth 1 is ignored and emits no popRequested, so the count stays at the two real
    // pops.
    nav.pop(); // the first screen stays
    QCOMPARE(nav.depth(), 1);
    QCOMPARE(pops.count(), 2);
    // Replacing the stack drops pending close actions without running them.
    nav.push("PlaylistScreen", {}, [&] { ++closed; });
    nav.replaceAll("SplashScreen");
    QCOMPARE(closed, 1);
    QCOMPARE(nav.screens(), QStringList{"SplashScreen"});
}

void TestAppServices::yesNoAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // actions in the order they ran, "close" included
    QTest::newRow("yes closes, then runs yes") << "yes"
                                               << "close,yes";
    QTest::newRow("no runs no, then closes") << "no"
                                             << "no,close";
    QTest::newRow("dismissed runs nothing") << "dismiss"
                                            << "";
}

void TestAppServices::yesNoAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    DialogService dialogs(nullptr);
    QStringList order;
    connect(&dialogs, &DialogService::closeRequested, this, [&] { order << "close"; });
    // The returned id addresses this dialog in the later answerYes, answerNo or dismissed call.
    const int id = dialogs.showYesNoAlertDialog(
        300, [&] { order << "yes"; }, "Do you want to exit?", "Exit", [&] { order << "no"; });
    if (answer == "yes")
        dialogs.answerYes(id);
    else if (answer == "no")
        dialogs.answerNo(id);
    else
        dialogs.dismissed(id);
    QCOMPARE(order.join(','), expected);
    // Every outcome, dismissal included, leaves the dialog closed.
    QVERIFY(!dialogs.isOpen(id));
    dialogs.answerYes(id); // a late second answer does nothing
    QCOMPARE(order.join(','), expected);
}

void TestAppServices::dialogButtonKeys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("activated"); // -1: none
    using L = QList<int>;
    // Each row gives the keys pressed in order, the index selected afterwards, and the index
    // reported by activated.
    QTest::newRow("Enter presses the first button") << L{Qt::Key_Return} << 0 << 0;
    QTest::newRow("right, Enter: the second") << L{Qt::Key_Right, Qt::Key_Enter} << 1 << 1;
    // Tab counts as a move to the right; with two buttons, index 1 is as far as it goes.
    QTest::newRow("stops at the last") << L{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Right} << 1 << -1;
    QTest::newRow("back to the first") << L{Qt::Key_Right, Qt::Key_Left, Qt::Key_Return} << 0 << 0;
    // Up counts as a move to the left, and index 0 is as far as it goes.
    QTest::newRow("stops at the first") << L{Qt::Key_Left, Qt::Key_Up} << 0 << -1;
}

void TestAppServices::dialogButtonKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(int, selected);
    QFETCH(int, activated);
    DialogButtonsState buttons;
    // Two buttons, indices 0 and 1; the selection starts at 0, which is why Enter alone presses
    // button 0.
    buttons.setCount(2);
    QSignalSpy pressed(&buttons, &DialogButtonsState::activated);
    for (int key : keys)
        QVERIFY(buttons.handleKeyboard(key, false));
    QCOMPARE(buttons.selected(), selected);
    QCOMPARE(pressed.count(), activated < 0 ? 0 : 1);
    if (activated >= 0)
        QCOMPARE(pressed[0][0].toInt(), activated);
    // A held key neither moves nor presses; other keys are not the row's.
    QVERIFY(buttons.handleKeyboard(Qt::Key_Return, true));
    QVERIFY(!buttons.handleKeyboard(Qt::Key_Escape, false));
    QCOMPARE(pressed.count(), activated < 0 ? 0 : 1);
}

void TestAppServices::closeIsTakenOverOnlyWhileItsOwnerLives() {
    AppExit appExit(nullptr);
    QList<int> codes;
    // Each exit code is recorded here instead of ending the process.
    appExit.setExitAction([&](int code) { codes << code; });
    int asked = 0;
    auto home = std::make_unique<QObject>();
    // While home lives, closing the window runs this handler instead.
    appExit.takeOverClose(home.get(), [&] { ++asked; });
    QVERIFY(!appExit.windowClosing()); // the window stays, its owner asks instead
    QCOMPARE(asked, 1);
    QVERIFY(codes.isEmpty());

    // A screen made later takes over; the earlier one letting go changes nothing.
    QObject later;
    appExit.takeOverClose(&later, [&] { asked += 10; });
    appExit.releaseClose(home.get());
    QVERIFY(!appExit.windowClosing());
    QCOMPARE(asked, 11);
    appExit.releaseClose(&later);

    // Without an owner (the splash screen, say) the window closes and the program ends.
    appExit.takeOverClose(home.get(), [&] { ++asked; });
    // Destroying the owner ends its takeover without any releaseClose, so AppExit must follow the
    // QObject's lifetime.
    home.reset();
    QVERIFY(appExit.windowClosing());
    QCOMPARE(asked, 11);
    // A plain window close exits with code 0.
    QCOMPARE(codes, QList<int>{0});
}

void TestAppServices::quitFlushesTheStoreThenExitsWithZero() {
    // A value large enough that its write is still queued when quit() is called.
    const QByteArray value(32 * 1024 * 1024, 'q');
    StorageRepository &storage = service<StorageRepository>();
    // The core box's file on disk; its size is read before the write and again inside the exit
    // action.
    const QString path = storage.coreBox()->filePath();
    AppExit appExit(nullptr);
    qint64 sizeAtExit = -1;
    QList<int> codes;
    appExit.setExitAction([&](int code) {
        codes << code;
        // Read only when the exit action runs, which is after quit has done its flushing.
        sizeAtExit = QFileInfo(path).size();
    });
    const qint64 before = QFileInfo(path).size();
    storage.saveCoreData("quit-check", QString::fromLatin1(value));
    appExit.quit();
    QCOMPARE(codes, QList<int>{0});
    // 32 × 1024 × 1024 = 33,554,432 bytes; the file must have grown by at least that much before
    // exit, which shows the queued write reached the disk.
    QVERIFY2(sizeAtExit >= before + value.size(),
             qPrintable(QStringLiteral("%1 bytes on disk at exit").arg(sizeAtExit)));
    // An empty value returns the key to its unset state for later tests.
    storage.saveCoreData("quit-check", "");
}

void TestAppServices::pinRule_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("matches");
    // A fresh digest with a random salt; the rows rely only on it matching 1234.
    const QString digest1234 = pincode::digest("1234");
    // With nothing stored, only the default passed as the third argument of matches is accepted.
    QTest::newRow("default accepted") << ""
                                      << "5831" << true;
    QTest::newRow("default: other rejected") << ""
                                             << "1234" << false;
    QTest::newRow("default: empty rejected") << ""
                                             << "" << false;
    QTest::newRow("digest: new PIN") << digest1234 << "1234" << true;
    QTest::newRow("digest: default no longer") << digest1234 << "5831" << false;
    QTest::newRow("digest: prefix rejected") << digest1234 << "123" << false;
    // A stored value that is not in digest form is compared directly with the entry.
    QTest::newRow("older plain PIN") << "0042"
                                     << "0042" << true;
    QTest::newRow("older plain PIN: default rejected") << "0042"
                                                       << "5831" << false;
    // Text in digest form whose fields cannot be parsed matches nothing, not even the default.
    QTest::newRow("garbage stored text") << "pbkdf2-sha256$x$y$z"
                                         << "5831" << false;
}

void TestAppServices::pinRule() {
    QFETCH(QString, stored);
    QFETCH(QString, entry);
    QFETCH(bool, matches);
    QCOMPARE(pincode::matches(stored, entry, "5831"), matches);
}

void TestAppServices::pinIsKeptOnlyAsItsDigest() {
    // The stored text is the scheme, the rounds, the salt and PBKDF2 of the PIN with that salt;
    // the PIN itself appears nowhere in it (compared as digests: a random salt may happen to
    // spell any four digits).
    const QString stored = pincode::digest("1234");
    const QStringList parts = stored.split('$');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QString("pbkdf2-sha256"));
    const int rounds = parts[1].toInt();
    // Only a lower bound is checked, so the round count can grow without breaking this test.
    QVERIFY(rounds >= 10000);
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    // The salt is 16 raw bytes once base64 is decoded; the key length of 32 equals the size of a
    // SHA-256 output.
    QCOMPARE(salt.size(), 16);
    const QByteArray kept = QByteArray::fromBase64(parts[3].toLatin1());
    QCOMPARE(kept, QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "1234", salt,
                                                      rounds, 32));
    // A PIN one digit off must give a different key, so the equality above cannot hold trivially.
    QVERIFY(kept != QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "1235", salt,
                                                       rounds, 32));
    // A second digest of the same PIN takes another salt.
    QVERIFY(pincode::digest("1234").split('$').value(2) != parts[2]);
}

void TestAppServices::lockAlertRunsActionOnlyOnMatch() {
    DialogService dialogs(nullptr);
    QSignalSpy alerts(&dialogs, &DialogService::alertRequested);
    int opened = 0;
    // The alert's arguments checked here are the widget name at index 1, two sizes at 3 and 4, and
    // at 5 the title, upper-cased and without its colon.
    const int id = dialogs.showLockAlert("Parent control:", [&] { ++opened; });
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts[0][1].toString(), QString("PinCodeWidget"));
    QCOMPARE(alerts[0][3].toReal(), 400.0);
    QCOMPARE(alerts[0][4].toReal(), 300.0);
    QCOMPARE(alerts[0][5].toString(), QString("PARENT CONTROL"));
    // A wrong PIN returns false and runs no action; the dialog stays open for another try.
    QVERIFY(!dialogs.submitPin(id, "0000"));
    QCOMPARE(opened, 0);
    QVERIFY(dialogs.isOpen(id));
    QVERIFY(dialogs.submitPin(id, "5831"));
    QCOMPARE(opened, 1);
    QVERIFY(!dialogs.isOpen(id));

    // Once a digest is stored under lock-code, the default stops working and only the new PIN
    // opens.
    service<StorageRepository>().saveCoreData("lock-code", pincode::digest("2468"));
    const int second = dialogs.showLockAlert("Parent control", [&] { ++opened; });
    QVERIFY(!dialogs.submitPin(second, "5831"));
    QVERIFY(dialogs.submitPin(second, "2468"));
    QCOMPARE(opened, 2);
    // Cleared so later tests see the default PIN again.
    service<StorageRepository>().saveCoreData("lock-code", "");
}

void TestAppServices::timeFromSeconds_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Below an hour the text is minutes : seconds; from 3600 on, an hours field is put in front,
    // each field padded to two digits.
    QTest::newRow("0") << 0ll << "00 : 00";
    QTest::newRow("61") << 61ll << "01 : 01";
    QTest::newRow("3599") << 3599ll << "59 : 59";
    QTest::newRow("3600") << 3600ll << "01 : 00 : 00";
    QTest::newRow("36000 + 62") << 36062ll << "10 : 01 : 02";
}

void TestAppServices::timeFromSeconds() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(getTimeStrFromSeconds(seconds), text);
}

void TestAppServices::adultTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("adult");
    QTest::newRow("plain") << "News 24" << false;
    QTest::newRow("word") << "Adult Movies" << true;
    // The match is a case-insensitive substring test, so a longer word that contains it counts.
    QTest::newRow("inside a longer word") << "Adulthood Stories" << true;
    QTest::newRow("xxx any case") << "Channel XxX" << true;
    QTest::newRow("porn") << "PORNO" << true;
    // A word broken by a space does not match; whitespace is not skipped.
    QTest::newRow("near miss") << "Adul t" << false;
}

void TestAppServices::adultTitles() {
    QFETCH(QString, title);
    QFETCH(bool, adult);
    QCOMPARE(isAdult(title), adult);
}

void TestAppServices::base64Texts_data() {
    QTest::addColumn<QString>("base64");
    QTest::addColumn<QString>("text");
    // The input is built by encoding the expected text as UTF-8, so decoding must read the bytes
    // as UTF-8 to give the ü back.
    QTest::newRow("utf8") << QString::fromLatin1(
                                 QString("Nachrichten für Kinder").toUtf8().toBase64())
                          << "Nachrichten für Kinder";
    QTest::newRow("empty") << ""
                           << "";
    // Input that is not base64 decodes to an empty string.
    QTest::newRow("not base64") << "%%%"
                                << "";
}

void TestAppServices::base64Texts() {
    QFETCH(QString, base64);
    QFETCH(QString, text);
    QCOMPARE(decodeBase64(base64), text);
}

void TestAppServices::toastDistance() {
    // A negative distance asks for a default, which is 330 for a height of 720; a non-negative
    // distance comes back unchanged.
    QCOMPARE(ToastService::bottomDistance(-1, 720), 330.0);
    QCOMPARE(ToastService::bottomDistance(50, 720), 50.0);
    ToastService toasts(nullptr);
    QSignalSpy spy(&toasts, &ToastService::toastRequested);
    toasts.showToast("Failed to connect server");
    QCOMPARE(spy[0][2].toInt(), 1000);
    QCOMPARE(spy[0][3].toReal(), 300.0);
}

void TestAppServices::picturesComeFromDiskOnTheNextVisit() {
    // A logo host that sends no freshness headers, as most do.
    testsupport::LoopbackHttpServer host;
    QVERIFY(host.listen());
    host.setHandler([](const testsupport::HttpRequest &) {
        testsupport::HttpReply reply = testsupport::HttpReply::withStatus(200);
        reply.contentType = "image/png";
        // 8 header bytes plus 64 filler bytes, 72 in all, which each visit must receive in full.
        reply.body = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
        return reply;
    });
    // Every manager this factory creates shares the cache directory under the temporary directory.
    ImageCacheFactory factory(m_dir.filePath("images"));
    const QUrl logo(host.baseUrl() + "/logo/1.png");
    for (int visit = 0; visit < 3; ++visit) {
        // Each screen's engine makes its own manager; the disk cache is shared.
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        QNetworkReply *reply = manager->get(QNetworkRequest(logo));
        // QTRY_VERIFY spins the event loop until the reply finishes or the timeout passes.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll().size(), 72);
        delete reply;
    }
    // Only the first visit reaches the server; the second and third are served from the disk cache
    // even though the reply carried no freshness headers.
    QCOMPARE(host.requests().size(), 1);
}

void TestAppServices::qrCodeModules() {
    const auto rows = QrImageProvider::modules("http://127.0.0.1:8080/mylist");
    // 21 modules is the side of the smallest QR version.
    QVERIFY(rows.size() >= 21);
    QCOMPARE((rows.size() - 21) % 4, 0); // versions grow by four modules
    for (const auto &row : rows)
        QCOMPARE(row.size(), rows.size());
    // Finder patterns: a dark 7-module ring at three corners, light just inside it.
    const int n = int(rows.size());
    for (const auto &[x0, y0] : {std::pair{0, 0}, std::pair{n - 7, 0}, std::pair{0, n - 7}}) {
        for (int i = 0; i < 7; ++i) {
            QVERIFY(rows[y0][x0 + i] && rows[y0 + 6][x0 + i]);
            QVERIFY(rows[y0 + i][x0] && rows[y0 + i][x0 + 6]);
        }
        // (1,1) lies on the light ring inside the border, and (3,3) in the dark centre block.
        QVERIFY(!rows[y0 + 1][x0 + 1] && rows[y0 + 3][x0 + 3]);
    }
    // Different text must give a different matrix, so the output really depends on its input.
    QVERIFY(QrImageProvider::modules("other text") != rows);
}

int main(int argc, char **argv) {
    // Provides the event loop that signals, timers, coroutines and network replies need.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestAppServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_services.moc"
