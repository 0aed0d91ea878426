// The quorvel-service program as an operator runs it: options, serving until told to stop,
// the admin commands, and its log.
#include "service_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Outcome of one run of the service binary, filled in by run(); code stays -1 and out and err stay
// empty when the process did not finish in time.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Starts SERVICE_BIN with the given arguments and environment and waits up to 30 s for it to end,
// collecting its exit code and both output streams.
Run run(const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SERVICE_BIN), arguments);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    // A crash is reported as -1, so a test comparing against 0, 1 or 2 cannot mistake a signal
    // death for an exit code.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// User and system CPU time of a process so far, in milliseconds.
qint64 cpuMs(qint64 pid) {
    // Reads the kernel's per-process stat line; -1 is returned when the process is gone or the
    // line is too short.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which may hold spaces, start at the state.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fewer than 13 fields after the name means utime and stime are absent.
    if (fields.size() < 13)
        return -1;
    // With the state as fields[0], fields[11] and fields[12] are utime and stime in clock ticks;
    // for example 250 ticks at 100 ticks per second gives 2500 ms.
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// GET /health from `from`; the answer's first bytes once they came within `timeoutMs`.
QByteArray health(const QHostAddress &from, quint16 port, int timeoutMs) {
    QTcpSocket socket;
    // Binding first makes the connection come from this loopback address, so the service sees the
    // bystander rather than the swarm's addresses.
    socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    // Reading stops at the end of the response headers or at the deadline; whatever arrived,
    // possibly nothing, is returned, so callers check its prefix.
    while (!deadline.hasExpired() && !answer.contains("\r\n\r\n")) {
        // At least 1 ms is passed so the last wait before the deadline is never zero or negative.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    return answer;
}

} // namespace

class TestServiceProgram : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion();
    void badSettingsStopTheStart();
    void servesUntilTerminated();
    void adminCommands();
    void slowClientSwarm_data();
    void slowClientSwarm();

private:
    // One temporary directory for every test; each test uses its own file names in it.
    QTemporaryDir m_dir;
};

// Each listed word must appear in the help text: the options, the admin commands and settings
// names.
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
    // Settings errors exit with 2, whether they come from an option or, as with the unsupported
    // scheme below, from the environment.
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
    // The trimmed stderr must be exactly one JSON object; a second line would make the parse fail
    // and both comparisons below would then fail.
    const QJsonObject line = QJsonDocument::fromJson(database.err.trimmed()).object();
    QCOMPARE(line.value(QLatin1String("event")).toString(), QStringLiteral("cannot start"));
    QCOMPARE(line.value(QLatin1String("level")).toString(), QStringLiteral("error"));
}

void TestServiceProgram::servesUntilTerminated() {
    const quint16 port = servicetest::freePort();
    QProcess service;
    const QString config = m_dir.filePath(QStringLiteral("service.conf"));
    // The config file alone supplies the listen address and database, checking that --config is
    // honoured.
    QVERIFY(servicetest::writeFile(config,
                                   QStringLiteral("listen = 127.0.0.1:%1\ndatabase = sqlite:%2\n")
                                       .arg(port)
                                       .arg(m_dir.filePath(QStringLiteral("served.sqlite")))
                                       .toUtf8()));
    service.start(QStringLiteral(SERVICE_BIN), {QStringLiteral("--config"), config});
    QVERIFY(service.waitForStarted());
    servicetest::WebClient client(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // Polled for up to 20 s while the service starts and opens its database.
    QTRY_COMPARE_WITH_TIMEOUT(client.get(QStringLiteral("/health")).status, 200, 20000);
    QCOMPARE(client.get(QStringLiteral("/mylist")).status, 200);
    // A WebSocket upgrade, which the HTTP library itself has words about.
    QTcpSocket upgrade;
    upgrade.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(upgrade.waitForConnected(5000));
    upgrade.write("GET /mylist HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n");
    upgrade.waitForReadyRead(2000);
    upgrade.abort();
    QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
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
    // The "sqlite:" prefix is 7 characters, which mid(7) strips below to reach the file path.
    const QString database =
        QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("admin.sqlite"));
    const QString seed = m_dir.filePath(QStringLiteral("seed.json"));
    // The device's app_type holds a newline followed by a MAC-like text and a terminal escape
    // sequence, and app_version ends in a carriage return, to test how the devices listing prints
    // them.
    const QByteArray seedJson =
        R"({"format":"quorvel-service","devices":[{"id":4,"device_id":"d","mac_address":"02:00:00:00:00:04",)"
        R"("device_key":"13572468","app_type":"win\n7  02:00:00:00:00:99\u001b[2J","app_version":"1.2\r","playlists":[)"
        R"({"id":9,"name":"N","url":"http://n.example/get.php?username=u&password=pw"}]}]})";
    QVERIFY(servicetest::writeFile(seed, seedJson));
    const Run imported =
        run({QStringLiteral("--database"), database, QStringLiteral("import"), seed});
    QVERIFY2(imported.code == 0, imported.err.constData());
    QVERIFY(imported.out.contains("imported 1 devices"));
    // It holds device keys and provider passwords: the owner's alone, with its side files.
    const QString file = database.mid(7);
    // The -wal and -shm files are checked only if they exist; none of the three may carry group or
    // other read or write bits.
    for (const QString &path : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        if (QFile::exists(path))
            QCOMPARE(QFile(path).permissions() &
                         (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                          QFileDevice::WriteOther | QFileDevice::WriteGroup),
                     QFileDevice::Permissions());
    // Importing the same seed into the now filled database is refused with exit code 1.
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("import"), seed}).code, 1);

    const Run devices = run({QStringLiteral("--database"), database, QStringLiteral("devices")});
    QCOMPARE(devices.code, 0);
    QVERIFY(devices.out.contains("02:00:00:00:00:04"));
    QVERIFY(devices.out.contains("1 devices"));
    QVERIFY(!devices.out.contains("13572468")); // keys are not listed
    // What the device sent cannot forge rows or drive the terminal.
    QCOMPARE(devices.out.count('\n'), 3);
    QVERIFY(!devices.out.contains('\x1b'));
    QVERIFY(!devices.out.contains('\r'));
    QVERIFY2(devices.out.contains("win\\n7"), devices.out.constData());

    const QString exported = m_dir.filePath(QStringLiteral("export.json"));
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("export"), exported}).code,
             0);
    // The export file, holding the same secrets, must not be readable by group or others.
    QCOMPARE(QFile(exported).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QFile json(exported);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject data = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(data.value(QLatin1String("devices")).toArray().size(), 1);
    // Export without a target path and an unknown command are both usage errors, exit code 2.
    QCOMPARE(run({QStringLiteral("--database"), database, QStringLiteral("export")}).code, 2);
    QCOMPARE(run({QStringLiteral("frobnicate")}).code, 2);
}

void TestServiceProgram::slowClientSwarm_data() {
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<bool>("healthMeanwhile");
    QTest::addColumn<QString>("maxConnections"); // "" for the default
    // More connections from one address than the service has descriptors.
    QTest::newRow("one address") << 1 << 150 << true << QString();
    // Several addresses, each within its own cap, together over the descriptors.
    QTest::newRow("many addresses") << 5 << 32 << false << QString();
    // A cap above the file limit: accepting runs out of descriptors.
    QTest::newRow("descriptors run out") << 5 << 32 << false << QStringLiteral("1000");
}

// Clients that open connections and send a header line every 1.5 s, never finishing: the
// service, with a low file limit, neither runs out of descriptors into a busy loop nor stops
// answering others.
void TestServiceProgram::slowClientSwarm() {
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, healthMeanwhile);
    QFETCH(QString, maxConnections);
    const quint16 port = servicetest::freePort();
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Request logging is turned off so the swarm does not flood the captured log.
    environment.insert(QStringLiteral("QUORVEL_SERVICE_LOG_REQUESTS"), QStringLiteral("false"));
    if (!maxConnections.isEmpty())
        environment.insert(QStringLiteral("QUORVEL_SERVICE_MAX_CONNECTIONS"), maxConnections);
    service.setProcessEnvironment(environment);
    // Runs in the child before the service starts, setting both soft and hard descriptor limits to
    // 128.
    service.setChildProcessModifier([] {
        const rlimit limit{128, 128};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    service.start(QStringLiteral(SERVICE_BIN),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                   QStringLiteral("--database"),
                   QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("swarm.sqlite"))});
    QVERIFY(service.waitForStarted());
    // Kills the service on every exit from the test, including an early return from a failed
    // check.
    const auto stop = qScopeGuard([&service] {
        service.kill();
        service.waitForFinished(10000);
    });
    const QHostAddress bystander(QStringLiteral("127.0.0.200"));
    QTRY_VERIFY_WITH_TIMEOUT(health(bystander, port, 1000).startsWith("HTTP/1.1 200"), 20000);

    std::vector<std::unique_ptr<QTcpSocket>> swarm;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < perAddress; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + a)));
            socket->connectToHost(QHostAddress::LocalHost, port);
            // The headers are left without the closing blank line, so the request never completes.
            socket->write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            swarm.push_back(std::move(socket));
        }
    QTimer drip;
    // Only sockets still connected get a header; those the service closed are skipped.
    QObject::connect(&drip, &QTimer::timeout, [&swarm] {
        for (const auto &socket : swarm)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Slow: 1\r\n");
    });
    drip.start(1500);
    // One drip period lets the connections establish before measurement starts.
    QTest::qWait(1500); // the swarm is in

    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = cpuMs(service.processId());
    if (healthMeanwhile)
        for (int probe = 0; probe < 3; ++probe) {
            const QByteArray answer = health(bystander, port, 1000);
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
            QTest::qWait(1000);
        }
    else
        QTest::qWait(4000);
    const qint64 cpu = cpuMs(service.processId()) - cpuBefore;
    // Idle but for the drip: far below one core.
    QVERIFY2(cpu * 4 < wall.elapsed(),
             qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(wall.elapsed())));

    // Once the swarm is gone every descriptor is back and others are served again.
    drip.stop();
    // Destroying the sockets closes every swarm connection; within 10 s the service must free
    // their descriptors and answer the bystander.
    swarm.clear();
    QTRY_VERIFY_WITH_TIMEOUT(health(bystander, port, 1000).startsWith("HTTP/1.1 200"), 10000);
    // The service must still be running, not crashed or exited, after the swarm.
    QCOMPARE(service.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestServiceProgram)
#include "tst_service_program.moc"
