// The quorvel-service program as an operator runs it: options, serving until told to stop,
// the admin commands, and its log.
#include "service_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SERVICE_BIN), arguments);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class TestServiceProgram : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion();
    void badSettingsStopTheStart();
    void servesUntilTerminated();
    void adminCommands();

private:
    QTemporaryDir m_dir;
};

void TestServiceProgram::helpAndVersion() {
    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.code, 0);
    QVERIFY2(version.out.startsWith("quorvel-service "), version.out.constData());
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    for (const char *word : {"--listen", "--database", "--public-url", "--config", "devices",
                             "export", "import", "service_path", "scrambler_alphabet"})
        QVERIFY2(help.out.contains(word), word);
}

void TestServiceProgram::badSettingsStopTheStart() {
    const Run listen = run({QStringLiteral("--listen"), QStringLiteral("nowhere")});
    QCOMPARE(listen.code, 2);
    QVERIFY(listen.err.contains("listen"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_SERVICE_DATABASE"), QStringLiteral("mysql://db"));
    QCOMPARE(run({}, environment).code, 2);
    // A database that cannot be opened: one log line, and a failure.
    const Run database =
        run({QStringLiteral("--database"),
             QStringLiteral("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2")});
    QCOMPARE(database.code, 1);
    const QJsonObject line = QJsonDocument::fromJson(database.err.trimmed()).object();
    QCOMPARE(line.value(QLatin1String("event")).toString(), QStringLiteral("cannot start"));
    QCOMPARE(line.value(QLatin1String("level")).toString(), QStringLiteral("error"));
}

void TestServiceProgram::servesUntilTerminated() {
    const quint16 port = servicetest::freePort();
    QProcess service;
    const QString config = m_dir.filePath(QStringLiteral("service.conf"));
    QVERIFY(servicetest::writeFile(config,
                                   QStringLiteral("listen = 127.0.0.1:%1\ndatabase = sqlite:%2\n")
                                       .arg(port)
                                       .arg(m_dir.filePath(QStringLiteral("served.sqlite")))
                                       .toUtf8()));
    service.start(QStringLiteral(SERVICE_BIN), {QStringLiteral("--config"), config});
    QVERIFY(service.waitForStarted());
    servicetest::WebClient client(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QTRY_COMPARE_WITH_TIMEOUT(client.get(QStringLiteral("/health")).status, 200, 20000);
    QCOMPARE(client.get(QStringLiteral("/mylist")).status, 200);
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    // One JSON object per line.
    const QList<QByteArray> lines = service.readAllStandardError().trimmed().split('\n');
    QStringList events;
    for (const QByteArray &line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QVERIFY2(!object.isEmpty(), line.constData());
        QVERIFY(object.contains(QLatin1String("time")));
        events << object.value(QLatin1String("event")).toString();
    }
    QCOMPARE(events.first(), QStringLiteral("listening"));
    QVERIFY(events.contains(QStringLiteral("request")));
    QCOMPARE(events.last(), QStringLiteral("stopped"));
}

void TestServiceProgram::adminCommands() {
    const QString database =
        QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("admin.sqlite"));
    const QString seed = m_dir.filePath(QStringLiteral("seed.json"));
    const QByteArray seedJson =
        R"({"format":"quorvel-service","devices":[{"id":4,"device_id":"d","mac_address":"02:00:00:00:00:04",)"
        R"("device_key":"13572468","app_type":"windows","app_version":"1.2","playlists":[)"
        R"({"id":9,"name":"N","url":"http://n.example/get.php?username=u&password=pw"}]}]})";
    QVERIFY(servicetest::writeFile(seed, seedJson));
    const Run imported =
        run({QStringLiteral("--database"), database, QStringLiteral("import"), seed});
    QVERIFY2(imported.code == 0, imported.err.constData());
    QVERIFY(imported.out.contains("imported 1 devices"));
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("import"), seed}).code, 1);

    const Run devices = run({QStringLiteral("--database"), database, QStringLiteral("devices")});
    QCOMPARE(devices.code, 0);
    QVERIFY(devices.out.contains("02:00:00:00:00:04"));
    QVERIFY(devices.out.contains("1 devices"));
    QVERIFY(!devices.out.contains("13572468")); // keys are not listed

    const QString exported = m_dir.filePath(QStringLiteral("export.json"));
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("export"), exported}).code,
             0);
    QCOMPARE(QFile(exported).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QFile json(exported);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject data = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(data.value(QLatin1String("devices")).toArray().size(), 1);
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("export")}).code, 2);
    QCOMPARE(run({QStringLiteral("frobnicate")}).code, 2);
}

QTEST_GUILESS_MAIN(TestServiceProgram)
#include "tst_service_program.moc"
