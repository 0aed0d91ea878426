/*
 * Exercises HttpClient against a loopback HTTP server, in some tests with a FaultProxy in between
 * that drips or cuts the traffic. The tests cover status and error mapping, decompression,
 * redirects, posting JSON, the idle, low-speed and connect limits, refused and non-web addresses,
 * the body size cap, credential hiding in error text, the thread a caller resumes on, and writing
 * bodies to a file. initTestCase_data adds a global background column, so every test function runs
 * once per row. fetch() then picks get() or getInBackground() from it. init starts a fresh server
 * before each run, so handlers and recorded requests never carry over.
 */
#include "shared/utils/http_client.h"
#include "support/fault_proxy.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::FaultProxy;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;

Q_DECLARE_METATYPE(HttpReply)

namespace {

// Every case runs twice: once through get() on this thread and once through
// getInBackground(), whose download thread must keep the same guarantees.
bool inBackground() {
    QFETCH_GLOBAL(bool, background);
    return background;
}

HttpResponse fetch(const HttpClient &client, const QUrl &url) {
    // waitFor runs an event loop until the task finishes, so each test reads its response
    // synchronously.
    QCoro::Task<HttpResponse> task = inBackground() ? client.getInBackground(url) : client.get(url);
    return QCoro::waitFor(task);
}

// A loopback port that accepts no more connections: its listen queue is full and nobody
// takes from it, so a further connect waits without an answer.
class FullListenQueue {
public:
    FullListenQueue() {
        // Any failed step below returns early and leaves m_port at 0, which the test checks before
        // relying on the port.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // sin_port is still 0 here, so bind picks a free port and getsockname reads it back into
        // address.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill the queue; the kernel keeps one more than the backlog.
        for (int i = 0; i < 4; ++i) {
            // The sockets are non-blocking, so connect returns at once even when the queue is full
            // and the handshake cannot finish. They stay open until the destructor closes them,
            // keeping the queue full.
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_clients.push_back(client);
        }
    }
    ~FullListenQueue() {
        for (int client : m_clients)
            ::close(client);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    // -1 and 0 mark a queue whose setup failed.
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_clients;
};

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void replies_data();
    void replies();
    void redirectIsFollowed();
    void postSendsJson();
    void silentPeerEndsAtIdleTimeout_data();
    void silentPeerEndsAtIdleTimeout();
    void drippingPeerEndsAtLowSpeedLimit_data();
    void drippingPeerEndsAtLowSpeedLimit();
    void slowSteadyPeerIsNotCut();
    void cutCompressedBodyIsAnError();
    void unreachablePeerEndsAtConnectTimeout();
    void closedPort();
    void onlyWebAddresses_data();
    void onlyWebAddresses();
    void oversizedBodyIsCutOff();
    void errorTextHidesCredentials();
    void callerResumesOnItsThread();
    void bodyToFile_data();
    void bodyToFile();

private:
    // init recreates the server before every run, and closedPort resets it to free its port.
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void TestHttpClient::initTestCase_data() {
    // QtTest repeats every test function, with all of its own rows, once for each of these two
    // rows.
    QTest::addColumn<bool>("background");
    QTest::newRow("this thread") << false;
    QTest::newRow("download thread") << true;
}

void TestHttpClient::init() {
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->listen());
}

void TestHttpClient::replies_data() {
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");

    // Every byte value from 0 to 255 appears once, to show the body passes through unchanged.
    QByteArray anyBytes;
    for (int i = 0; i < 256; ++i)
        anyBytes += char(i);
    HttpReply packed = HttpReply::json(R"({"packed":true})");
    packed.gzip = true;
    HttpReply binary = HttpReply::json(anyBytes);
    binary.contentType = "application/octet-stream";

    QTest::newRow("200") << HttpReply::json("[1,2]") << true << 200 << QNetworkReply::NoError
                         << QByteArray("[1,2]");
    QTest::newRow("gzip body unpacked")
        << packed << true << 200 << QNetworkReply::NoError << QByteArray(R"({"packed":true})");
    // Deflate as servers send it: with its zlib wrapper (qCompress after its length) and raw.
    const QByteArray zlibWrapped = qCompress(QByteArray("[3,4]")).mid(4);
    HttpReply deflated = HttpReply::json(zlibWrapped);
    deflated.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    // Dropping those 2 header bytes and 4 trailing bytes, six in all, leaves the raw deflate data.
    HttpReply rawDeflated = HttpReply::json(zlibWrapped.mid(2, zlibWrapped.size() - 6));
    rawDeflated.headers = deflated.headers;
    QTest::newRow("deflate body unpacked")
        << deflated << true << 200 << QNetworkReply::NoError << QByteArray("[3,4]");
    QTest::newRow("raw deflate body unpacked")
        << rawDeflated << true << 200 << QNetworkReply::NoError << QByteArray("[3,4]");
    // The body claims gzip but is plain text, so unpacking fails. The expected response keeps
    // status 200 but drops the body and reports ProtocolFailure.
    HttpReply damaged = HttpReply::json("not gzip at all");
    damaged.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    QTest::newRow("damaged gzip body")
        << damaged << false << 200 << QNetworkReply::ProtocolFailure << QByteArray();
    QTest::newRow("any bytes") << binary << true << 200 << QNetworkReply::NoError << anyBytes;
    QTest::newRow("empty") << HttpReply::json({}) << true << 200 << QNetworkReply::NoError
                           << QByteArray();
    // Error statuses still keep the body the server sent.
    QTest::newRow("404 keeps body")
        << HttpReply::withStatus(404) << false << 404 << QNetworkReply::ContentNotFoundError
        << QByteArray("Not Found");
    QTest::newRow("500") << HttpReply::json("{}", 500) << false << 500
                         << QNetworkReply::InternalServerError << QByteArray("{}");
    // A peer that closes without replying gives no status, so status stays 0.
    QTest::newRow("hang up") << HttpReply::hangUp() << false << 0
                             << QNetworkReply::RemoteHostClosedError << QByteArray();
}

void TestHttpClient::replies() {
    QFETCH(HttpReply, reply);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    m_server->setHandler([reply](const HttpRequest &) { return reply; });

    const HttpResponse response = fetch(HttpClient(), QUrl(m_server->baseUrl() + "/x"));
    QCOMPARE(response.ok(), ok);
    QCOMPARE(response.status, status);
    QCOMPARE(response.error, error);
    QCOMPARE(response.body, body);
    // errorString is empty exactly when ok() is true, which this checks for both outcomes.
    QCOMPARE(response.errorString.isEmpty(), ok);
    // init gives each run a fresh server, so first() is this row's own request.
    QVERIFY(m_server->requests().first().header("accept-encoding").contains("gzip"));
}

void TestHttpClient::redirectIsFollowed() {
    // The handler answers /moved with a redirect and any other path with the body. Two recorded
    // requests therefore show the redirect was followed.
    m_server->setHandler([](const HttpRequest &request) {
        return request.path == "/moved" ? HttpReply::redirect("/target?x=1")
                                        : HttpReply::json("arrived");
    });
    const HttpResponse response = fetch(HttpClient(), QUrl(m_server->baseUrl() + "/moved"));
    QVERIFY(response.ok());
    QCOMPARE(response.body, QByteArray("arrived"));
    QCOMPARE(m_server->requests().size(), 2);
    // The redirect target's query string must reach the server unchanged.
    QCOMPARE(m_server->requests().at(1).target, QByteArray("/target?x=1"));
}

void TestHttpClient::postSendsJson() {
    if (inBackground())
        QSKIP("posts are sent from the caller's thread only");
    m_server->setHandler([](const HttpRequest &) { return HttpReply::json("{}"); });
    QCoro::Task<HttpResponse> task =
        HttpClient().postJson(QUrl(m_server->baseUrl() + "/api"), R"({"data":"x"})");
    QVERIFY(QCoro::waitFor(task).ok());
    const HttpRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray(R"({"data":"x"})"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
}

void TestHttpClient::silentPeerEndsAtIdleTimeout_data() {
    QTest::addColumn<HttpReply>("reply");
    // Only 200 of the 5000 bytes are sent, so most of the body is still owed when the peer goes
    // quiet.
    HttpReply stalled = HttpReply::json(QByteArray(5000, 'x'));
    stalled.stallAfter = 200; // the head and a little of the body
    QTest::newRow("no answer") << HttpReply::silent();
    QTest::newRow("stops mid-body") << stalled;
}

void TestHttpClient::silentPeerEndsAtIdleTimeout() {
    QFETCH(HttpReply, reply);
    m_server->setHandler([reply](const HttpRequest &) { return reply; });
    HttpOptions options;
    options.idleTimeout = 300ms;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = fetch(HttpClient(options), QUrl(m_server->baseUrl() + "/x"));
    QCOMPARE(response.error, QNetworkReply::TimeoutError);
    QVERIFY(!response.ok());
    QVERIFY2(response.errorString.contains("no data"), qPrintable(response.errorString));
    // The bound is far above the 300 ms limit to allow for scheduling delays, yet short enough to
    // show that the idle timer ended the wait.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestHttpClient::drippingPeerEndsAtLowSpeedLimit_data() {
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<QString>("reason");
    // Headers move no body: the idle timeout sees a silent peer.
    QTest::newRow("headers dripped") << FaultProxy::Fault::drip << "no data";
    // reason is a substring expected in errorString, and it tells which of the two limits fired.
    QTest::newRow("body dripped") << FaultProxy::Fault::dripBody << "less than 64 bytes";
}

// Bytes that keep coming, one now and then, never let an idle timeout fire.
void TestHttpClient::drippingPeerEndsAtLowSpeedLimit() {
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(QString, reason);
    m_server->setHandler(
        [](const HttpRequest &) { return HttpReply::json(QByteArray(5000, 'x')); });
    FaultProxy proxy(m_server->baseUrl());
    QVERIFY(proxy.listen());
    proxy.setPlan({fault, 0, 100, {}});
    HttpOptions options;
    options.idleTimeout = 300ms;
    options.minBytesPerWindow = 64;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = fetch(HttpClient(options), QUrl(proxy.baseUrl() + "/x"));
    QCOMPARE(response.error, QNetworkReply::TimeoutError);
    // A transfer cut for being too slow leaves no partial body in the response.
    QVERIFY(response.body.isEmpty());
    QVERIFY2(response.errorString.contains(reason), qPrintable(response.errorString));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

// A slow transfer above the low-speed limit runs to its end, however long it takes.
void TestHttpClient::slowSteadyPeerIsNotCut() {
    // 1500 bytes at the proxy's drip pace span several windows. The 800 ms floor below shows the
    // transfer was slow yet not cut.
    const QByteArray body(1500, 'x');
    m_server->setHandler([body](const HttpRequest &) { return HttpReply::json(body); });
    FaultProxy proxy(m_server->baseUrl());
    QVERIFY(proxy.listen());
    proxy.setPlan({FaultProxy::Fault::dripBody, 0, 1, {}});
    HttpOptions options;
    options.idleTimeout = 200ms;
    options.minBytesPerWindow = 8; // in 400 ms: a fiftieth of the pace
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = fetch(HttpClient(options), QUrl(proxy.baseUrl() + "/x"));
    QVERIFY2(response.ok(), qPrintable(response.errorString));
    QCOMPARE(response.body, body);
    QVERIFY2(clock.elapsed() > 800, "the transfer took several windows");
}

// A gzip body cut short, its length stated as cut: only the stream's end tells it is not whole.
void TestHttpClient::cutCompressedBodyIsAnError() {
    m_server->setHandler(
        [](const HttpRequest &) { return HttpReply::json(QByteArray(20'000, 'z') + "end"); });
    FaultProxy proxy(m_server->baseUrl());
    QVERIFY(proxy.listen());
    proxy.setPlan({FaultProxy::Fault::cutGzip, 0, 0, {}});
    const HttpResponse response = fetch(HttpClient(), QUrl(proxy.baseUrl() + "/x"));
    // This maps to the same ProtocolFailure as the damaged gzip row in replies, with no partial
    // body kept.
    QCOMPARE(response.error, QNetworkReply::ProtocolFailure);
    QVERIFY(!response.ok());
    QVERIFY(response.body.isEmpty());
}

void TestHttpClient::unreachablePeerEndsAtConnectTimeout() {
    FullListenQueue queue;
    // Port 0 means the full queue could not be set up, so the test stops rather than connect to
    // some other port.
    QVERIFY(queue.port() != 0);
    HttpOptions options;
    options.connectTimeout = 300ms;
    options.idleTimeout = 60s; // so only the connect limit can end it
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response =
        fetch(HttpClient(options), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(queue.port())));
    QCOMPARE(response.error, QNetworkReply::TimeoutError);
    QVERIFY2(response.errorString.contains("no connection"), qPrintable(response.errorString));
    // Only the 300 ms connect limit can end this wait, so 10 s is a loose upper bound.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TestHttpClient::closedPort() {
    // The port is kept, then the server is destroyed so that the same port refuses connections.
    const quint16 port = m_server->port();
    m_server.reset();
    const HttpResponse response =
        fetch(HttpClient(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QCOMPARE(response.error, QNetworkReply::ConnectionRefusedError);
    // No HTTP reply was ever read, so status stays 0.
    QCOMPARE(response.status, 0);
}

void TestHttpClient::onlyWebAddresses_data() {
    QTest::addColumn<QString>("address");
    // Each address uses a scheme other than http or https, has no scheme at all, or names no host.
    // All of them must fail the same way with no body.
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("resource") << "qrc:/secret";
    QTest::newRow("data") << "data:text/plain,hello";
    QTest::newRow("relative") << "/player_api.php?username=&password=";
    QTest::newRow("empty") << "";
    QTest::newRow("no host") << "http://";
}

void TestHttpClient::onlyWebAddresses() {
    QFETCH(QString, address);
    const HttpResponse response = fetch(HttpClient(), QUrl(address));
    QCOMPARE(response.error, QNetworkReply::ProtocolUnknownError);
    QVERIFY(response.body.isEmpty());
}

void TestHttpClient::oversizedBodyIsCutOff() {
    m_server->setHandler(
        [](const HttpRequest &) { return HttpReply::json(QByteArray(200'000, 'a')); });
    HttpOptions options;
    // The 200000-byte body exceeds this 10000-byte cap. The response then keeps nothing at all
    // rather than the first 10000 bytes.
    options.maxBodyBytes = 10'000;
    const HttpResponse response = fetch(HttpClient(options), QUrl(m_server->baseUrl() + "/big"));
    QCOMPARE(response.error, QNetworkReply::UnknownContentError);
    QVERIFY(response.body.isEmpty());
}

void TestHttpClient::errorTextHidesCredentials() {
    // No handler is set on the fresh server, and the test expects it to answer 404, so the error
    // path builds an error string from this URL.
    const HttpResponse response =
        fetch(HttpClient(),
              QUrl(m_server->baseUrl() + "/player_api.php?username=someone&password=hunter2"));
    QCOMPARE(response.status, 404);
    QVERIFY(!response.errorString.isEmpty());
    // Neither the user name nor the password from the query may appear in the error text.
    QVERIFY2(!response.errorString.contains("hunter2") && !response.errorString.contains("someone"),
             qPrintable(response.errorString));
}

void TestHttpClient::callerResumesOnItsThread() {
    m_server->setHandler([](const HttpRequest &) { return HttpReply::json("[]"); });
    const HttpClient client;
    const QUrl url(m_server->baseUrl() + "/x");
    const bool background = inBackground();
    QThread *resumedOn = nullptr;
    // The lambda captures nothing and takes its arguments by value, so they live in the coroutine
    // frame. A capturing closure could be gone before the coroutine resumes.
    auto request = [](HttpClient client, QUrl url, bool background,
                      QThread **resumedOn) -> QCoro::Task<HttpResponse> {
        QCoro::Task<HttpResponse> task = background ? client.getInBackground(url) : client.get(url);
        HttpResponse response = co_await task;
        *resumedOn = QThread::currentThread();
        co_return response;
    };
    QCoro::Task<HttpResponse> task = request(client, url, background, &resumedOn);
    QVERIFY(QCoro::waitFor(task).ok());
    // Both rows must resume on the test thread, including the one whose download ran on another
    // thread.
    QCOMPARE(resumedOn, QThread::currentThread());
}

// Large bodies go to a file as they arrive; the response keeps none.
void TestHttpClient::bodyToFile_data() {
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("written"); // the file afterwards
    // 3,000,000 bytes cycling from a to z, so any dropped, repeated or reordered chunk changes the
    // file.
    QByteArray large(3'000'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 26);
    HttpReply packed = HttpReply::text(large);
    packed.gzip = true;
    QTest::newRow("large") << HttpReply::text(large) << true << large;
    QTest::newRow("sent compressed, written unpacked") << packed << true << large;
    QTest::newRow("error status") << HttpReply::withStatus(404) << false << QByteArray("Not Found");
    QTest::newRow("hang up") << HttpReply::hangUp() << false << QByteArray();
}

void TestHttpClient::bodyToFile() {
    QFETCH(HttpReply, reply);
    QFETCH(bool, ok);
    QFETCH(QByteArray, written);
    m_server->setHandler([reply](const HttpRequest &) { return reply; });
    QTemporaryDir dir;
    const QString path = dir.filePath("body");
    // The old contents are written first, so each row also shows the file is replaced. After a 404
    // it holds "Not Found", and after a hang-up it is empty.
    testsupport::writeFile(path, "old contents");
    const HttpResponse response =
        QCoro::waitFor(HttpClient().getToFile(QUrl(m_server->baseUrl() + "/x"), path));
    QCOMPARE(response.ok(), ok);
    // The response body stays empty in every row, because the data goes to the file alone.
    QVERIFY(response.body.isEmpty());
    QCOMPARE(testsupport::readFile(path), written);

    // A file that cannot be written is an error, not a silent success.
    const HttpResponse unwritable = QCoro::waitFor(
        HttpClient().getToFile(QUrl(m_server->baseUrl() + "/x"), dir.filePath("no/such/dir")));
    QVERIFY(!unwritable.ok());
    QCOMPARE(unwritable.error, QNetworkReply::UnknownContentError);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestHttpClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_http_client.moc"
