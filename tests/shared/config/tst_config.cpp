#include "logger_setup.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/env_file.h"
#include "shared/config/service_registry.h"
#include "support/test_support.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Values = QHash<QString, QString>;
Q_DECLARE_METATYPE(Values)

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void envRules_data();
    void envRules();
    void envLoadErrors();
    void envLocation();
    void appConfigKeys_data();
    void appConfigKeys();
    void registryLazySingletons();
    void redaction_data();
    void redaction();
    void rootLoggerIsSilent();
};

void TestConfig::envRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Values>("expected");

    QTest::newRow("plain") << "A=1" << Values{{"A", "1"}};
    QTest::newRow("trimmed key and value")
        << "  A  =  hello world  " << Values{{"A", "hello world"}};
    QTest::newRow("export and double quotes") << "export A=\"x y\"" << Values{{"A", "x y"}};
    QTest::newRow("export only as prefix") << "exportA=1" << Values{{"exportA", "1"}};
    QTest::newRow("single quotes keep $")
        << "B=foo\nA='x $B ${B} y'" << Values{{"A", "x $B ${B} y"}, {"B", "foo"}};
    QTest::newRow("single quotes keep \\n") << "A='a\\nb'" << Values{{"A", "a\\nb"}};
    QTest::newRow("double quotes: \\n is a line break")
        << "A=\"l1\\nl2\"" << Values{{"A", "l1\nl2"}};
    QTest::newRow("double quotes: escaped quote")
        << "A=\"say \\\"hi\\\"\"" << Values{{"A", "say \"hi\""}};
    QTest::newRow("unquoted \\n stays") << "A=l1\\nl2" << Values{{"A", "l1\\nl2"}};
    QTest::newRow("empty quotes") << "A=\"\"\nB=''" << Values{{"A", ""}, {"B", ""}};
    QTest::newRow("comment after value") << "A=value # comment" << Values{{"A", "value"}};
    QTest::newRow("comment line") << "# A=1\nB=2" << Values{{"B", "2"}};
    QTest::newRow("hash inside quotes") << "A=\"x#y\" # c" << Values{{"A", "x#y"}};
    QTest::newRow("hash followed by a quote is kept") << "A=x#'y'" << Values{{"A", "x#'y'"}};
    QTest::newRow("hash in url kept when a quote follows")
        << "A=\"http://h/#frag\"" << Values{{"A", "http://h/#frag"}};
    QTest::newRow("expansion") << "B=foo\nA=$B-bar" << Values{{"A", "foo-bar"}, {"B", "foo"}};
    QTest::newRow("braced expansion")
        << "B=foo\nA=${B}bar" << Values{{"A", "foobar"}, {"B", "foo"}};
    QTest::newRow("expansion inside double quotes")
        << "B=foo\nA=\"$B and ${B}\"" << Values{{"A", "foo and foo"}, {"B", "foo"}};
    QTest::newRow("undefined expands to nothing") << "A=x${NOPE}y$NOPE" << Values{{"A", "xy"}};
    QTest::newRow("only earlier keys expand") << "A=$B\nB=1" << Values{{"A", ""}, {"B", "1"}};
    QTest::newRow("escaped dollar") << "B=foo\nA=\\$B" << Values{{"A", "$B"}, {"B", "foo"}};
    QTest::newRow("lone dollar") << "A=5$ and $" << Values{{"A", "5$ and $"}};
    QTest::newRow("first definition wins") << "A=1\nA=2" << Values{{"A", "1"}};
    QTest::newRow("line without = ignored") << "JUSTTEXT\nA=1\n\n   \n" << Values{{"A", "1"}};
    QTest::newRow("empty key ignored") << "=value\nA=1" << Values{{"A", "1"}};
    QTest::newRow("empty value") << "A=" << Values{{"A", ""}};
    QTest::newRow("value holding =") << "A=k=v&x=y" << Values{{"A", "k=v&x=y"}};
    QTest::newRow("CRLF lines") << "A=1\r\nB=\"two\"\r\n" << Values{{"A", "1"}, {"B", "two"}};
    QTest::newRow("unclosed quote kept") << "A=\"open" << Values{{"A", "\"open"}};
}

void TestConfig::envRules() {
    QFETCH(QString, text);
    QFETCH(Values, expected);
    QCOMPARE(EnvFile::parse(text), expected);
}

void TestConfig::envLoadErrors() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(".env");
    EnvFile::LoadResult r = EnvFile::load({missing});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(missing), qPrintable(r.error));

    testsupport::writeFile(missing, "  \n\n");
    r = EnvFile::load({missing});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("empty") && r.error.contains(missing), qPrintable(r.error));

    // The first file that exists is the one read, even when it is empty.
    const QString second = dir.filePath("second.env");
    testsupport::writeFile(second, "BASE_URL=http://x\n");
    r = EnvFile::load({dir.filePath("none.env"), missing, second});
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(missing));

    r = EnvFile::load({dir.filePath("none.env"), second, missing});
    QVERIFY(r.ok);
    QCOMPARE(r.path, second);
    QCOMPARE(r.values.value("BASE_URL"), QString("http://x"));

    r = EnvFile::load({dir.filePath("a.env"), dir.filePath("b.env")});
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(dir.filePath("a.env")) && r.error.contains(dir.filePath("b.env")));
}

void TestConfig::envLocation() {
    qputenv("QUORVEL_ENV", "/somewhere/custom.env");
    QCOMPARE(EnvFile::candidatePaths(), QStringList{"/somewhere/custom.env"});
    qunsetenv("QUORVEL_ENV");
    // Beside the program, the user's configuration, then the installed template (next to the
    // program's prefix, then where the build installs it).
    qputenv("XDG_CONFIG_HOME", "/home/someone/.config");
    const QStringList paths = EnvFile::candidatePaths();
    QVERIFY2(paths.size() == 3 || paths.size() == 4, qPrintable(paths.join(' ')));
    QCOMPARE(paths[0], QCoreApplication::applicationDirPath() + "/.env");
    QCOMPARE(paths[1], QStringLiteral("/home/someone/.config/quorvel/.env"));
    QVERIFY(paths[2].endsWith("/share/quorvel/.env"));
    QVERIFY(!paths[2].contains(".."));
    QVERIFY(paths.last().endsWith("/quorvel/.env"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(EnvFile::candidatePaths()[1], QDir::homePath() + "/.config/quorvel/.env");
}

void TestConfig::appConfigKeys_data() {
    QTest::addColumn<Values>("env");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("tmdbApi");
    QTest::addColumn<QString>("tmdbImage");
    QTest::addColumn<QString>("site");

    QTest::newRow("defaults") << Values{{"BASE_URL", "https://svc.example:8443/api/v2"}}
                              << "https://svc.example:8443/api/v2"
                              << "https://api.themoviedb.org"
                              << "https://image.tmdb.org"
                              << "https://svc.example:8443";
    QTest::newRow("no BASE_URL") << Values{} << ""
                                 << "https://api.themoviedb.org"
                                 << "https://image.tmdb.org"
                                 << "";
    QTest::newRow("self-hosted") << Values{{"BASE_URL", "http://127.0.0.1:9000"},
                                           {"TMDB_API_URL", "http://127.0.0.1:9001/"},
                                           {"TMDB_IMAGE_URL", "http://127.0.0.1:9002"},
                                           {"PLAYLIST_SITE_URL", "http://127.0.0.1:9003/"}}
                                 << "http://127.0.0.1:9000"
                                 << "http://127.0.0.1:9001"
                                 << "http://127.0.0.1:9002"
                                 << "http://127.0.0.1:9003";
}

void TestConfig::appConfigKeys() {
    QFETCH(Values, env);
    QFETCH(QString, baseUrl);
    QFETCH(QString, tmdbApi);
    QFETCH(QString, tmdbImage);
    QFETCH(QString, site);
    AppConfig &config = AppConfig::instance();
    config.reset();
    QCOMPARE(&config, &AppConfig::instance());
    config.applyEnv(env);
    QCOMPARE(config.baseUrl, baseUrl);
    QCOMPARE(config.tmdbApiUrl, tmdbApi);
    QCOMPARE(config.tmdbImageUrl, tmdbImage);
    QCOMPARE(config.playlistSiteUrl, site);
    QCOMPARE(config.appType, QString("windows"));
    QCOMPARE(config.defaultLockCode, QString("5831"));
    QCOMPARE(config.scramblerAlphabet.size(), 62);
    QVERIFY(!config.playlistServicePath.isEmpty());
}

void TestConfig::registryLazySingletons() {
    ServiceRegistry &registry = ServiceRegistry::instance();
    registry.clear();
    QVERIFY(!registry.isRegistered<StorageRepository>());
    QCoro::waitFor(setUpServices());
    QVERIFY(registry.isRegistered<StorageRepository>());
    QCOMPARE(&service<AppConfig>(), &AppConfig::instance());
    StorageRepository *first = &service<StorageRepository>();
    QCOMPARE(&service<StorageRepository>(), first);
    // The playlist client is built from the other registered services on first request.
    PlaylistRepository *playlists = &service<PlaylistRepository>();
    QCOMPARE(&service<PlaylistRepository>(), playlists);
    QVERIFY(registry.isRegistered<UtilRepository>());
    QVERIFY(registry.isRegistered<DataEncodeRepository>());
    registry.clear();
    QVERIFY(!registry.isRegistered<AppConfig>());
}

void TestConfig::redaction_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("secret");
    QTest::newRow("query password")
        << "GET http://h/player_api.php?username=bob&password=s3cr3t&action=x"
        << "s3cr3t";
    QTest::newRow("query user") << "GET http://h/player_api.php?username=bob77&password=p"
                                << "bob77";
    QTest::newRow("user info") << "open http://bob:hunter2@h:80/list.m3u"
                               << "hunter2";
    QTest::newRow("stream path") << "play http://h:80/live/bob/pa55w0rd/123.ts"
                                 << "pa55w0rd";
    QTest::newRow("timeshift path") << "http://h/timeshift/bob/topsecret/60/2026-01-01:10-00/5.ts"
                                    << "topsecret";
    QTest::newRow("tmdb key") << "http://api/3/movie/1/credits?api_key=abcdef123"
                              << "abcdef123";
}

void TestConfig::redaction() {
    QFETCH(QString, message);
    QFETCH(QString, secret);
    const QString out = redactSecrets(message);
    QVERIFY2(!out.contains(secret), qPrintable(out));
    QVERIFY(out.contains("***"));
}

// The child run of this program: sets up logging as the program does, then logs at every
// level, through a category and through plain messages.
int logAsTheProgramDoes() {
    initRootLogger();
    qDebug("a debug line");
    qInfo("an info line");
    qWarning("a warning with http://user:secret@example.test/list.m3u");
    qCritical("a critical line");
    static const QLoggingCategory category("quorvel.test");
    qCWarning(category) << "a category line";
    return rootLogLevel() == kLogLevelOff ? 0 : 3;
}

void TestConfig::rootLoggerIsSilent() {
    const auto runChild = [](bool diagnostics) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TST_CONFIG_LOG_CHILD", "1");
        environment.remove("QUORVEL_LOG");
        if (diagnostics)
            environment.insert("QUORVEL_LOG", "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(30000))
            qWarning("the child did not finish");
        return std::pair(child.exitCode(), child.readAllStandardError());
    };
    // Nothing at all reaches standard error without QUORVEL_LOG.
    const auto [silentCode, silent] = runChild(false);
    QCOMPARE(silentCode, 0);
    QVERIFY2(silent.isEmpty(), silent.constData());
    // The same run with QUORVEL_LOG=1 writes its lines, credentials redacted: the child does log.
    const auto [loudCode, loud] = runChild(true);
    QCOMPARE(loudCode, 0);
    QVERIFY2(loud.contains("a warning with") && loud.contains("a category line"), loud.constData());
    QVERIFY2(!loud.contains("secret"), loud.constData());
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet("TST_CONFIG_LOG_CHILD")) {
        QCoreApplication app(argc, argv);
        return logAsTheProgramDoes();
    }
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_config.moc"
