/*
 * Tests how DataEncodeRepository scrambles requests and unscrambles replies over the configured
 * 62-symbol alphabet. An encoded request is read here as a split symbol n, a noise-length symbol
 * k, the first n Base64 characters, k noise symbols, then the rest of the Base64. A reply carries
 * the body and noise first, with its two position symbols at the end.
 * testsupport::PlaylistServicePeer plays the other side, so both directions are checked end to
 * end.
 */
#include "repositories/data_encode/data_encode_repository.h"
#include "shared/config/app_config.h"
#include "support/playlist_service_peer.h"
#include "support/test_support.h"

#include <QSet>
#include <QtTest>

using Status = DataEncodeRepository::Decoded::Status;
// Status must be registered as a metatype before it can be a QTest data column.
Q_DECLARE_METATYPE(Status)

class TestDataEncode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void encodeLayout();
    void encodeDrawsTheWholeRange();
    void encodeShortTexts_data();
    void encodeShortTexts();
    void randomString();
    void decode_data();
    void decode();
    void roundTripThroughService_data();
    void roundTripThroughService();

private:
    QString m_alphabet;
    // A marker's value is the index of its symbol in the alphabet.
    QString symbol(int i) const { return m_alphabet.at(i); }
};

void TestDataEncode::initTestCase() {
    m_alphabet = AppConfig::instance().scramblerAlphabet;
    // The index ranges checked below, 0–61 and 2–43, depend on exactly 62 symbols.
    QCOMPARE(m_alphabet.size(), 62);
}

void TestDataEncode::encodeLayout() {
    DataEncodeRepository encoder;
    // The text is 60 bytes of UTF-8, so its Base64 is 60 / 3 × 4 = 80 characters with no padding.
    const QString text = QString(R"({"app_device_id":"%1","v":"1"})").arg(QString(32, u'd'));
    QCOMPARE(text.size(), 60);
    const QString base64 = QString::fromLatin1(text.toUtf8().toBase64());
    QCOMPARE(base64.size(), 80);
    // Split and noise are random, so the layout is checked over many draws.
    for (int round = 0; round < 300; ++round) {
        const QString scrambled = encoder.customEncode(text);
        const int n = int(m_alphabet.indexOf(scrambled.at(0)));
        const int k = int(m_alphabet.indexOf(scrambled.at(1)));
        QVERIFY2(n >= 2 && n <= 43, qPrintable(QString::number(n)));
        QVERIFY(k >= 0 && k <= 61);
        // The length is the two markers, plus the 80 Base64 characters, plus k noise symbols.
        QCOMPARE(scrambled.size(), 2 + 80 + k);
        QCOMPARE(scrambled.mid(2, n), base64.left(n));
        QCOMPARE(scrambled.mid(2 + n + k), base64.mid(n));
        for (QChar c : scrambled.mid(2 + n, k))
            QVERIFY(m_alphabet.contains(c));
    }
}

void TestDataEncode::encodeDrawsTheWholeRange() {
    // n runs from 2 to 43 and k from 0 to 61; after 3000 draws missing an end is (41/42)^3000.
    DataEncodeRepository encoder;
    const QString text(100, u'x');
    QSet<qsizetype> splits, noise;
    for (int round = 0; round < 3000; ++round) {
        const QString scrambled = encoder.customEncode(text);
        splits.insert(m_alphabet.indexOf(scrambled.at(0)));
        noise.insert(m_alphabet.indexOf(scrambled.at(1)));
    }
    // Every split from 2 to 43 should occur, which is 42 values.
    QCOMPARE(splits.size(), 42);
    QVERIFY(splits.contains(2) && splits.contains(43));
    QCOMPARE(noise.size(), 62);
}

void TestDataEncode::encodeShortTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("two bytes") << "{}";
    // Thirty bytes give 40 Base64 characters, fewer than the largest split of 43, and an empty
    // text gives no Base64 at all.
    QTest::newRow("30 bytes") << QString(30, u'a');
}

void TestDataEncode::encodeShortTexts() {
    // Shorter than a request ever is: the split may not pass the end of the Base64 text.
    QFETCH(QString, text);
    DataEncodeRepository encoder;
    testsupport::PlaylistServicePeer service(m_alphabet, "p");
    for (int round = 0; round < 200; ++round) {
        const QString scrambled = encoder.customEncode(text);
        const auto back = service.unscrambleRequest(scrambled);
        QVERIFY(back.has_value());
        QCOMPARE(QString::fromUtf8(*back), text);
    }
}

void TestDataEncode::randomString() {
    DataEncodeRepository encoder;
    // Zero and negative lengths both give an empty string.
    QCOMPARE(encoder.randomString(0), QString());
    QCOMPARE(encoder.randomString(-3), QString());
    QSet<QChar> seen;
    for (int round = 0; round < 100; ++round) {
        const QString noise = encoder.randomString(200);
        QCOMPARE(noise.size(), 200);
        for (QChar c : noise) {
            QVERIFY(m_alphabet.contains(c));
            seen.insert(c);
        }
    }
    // Across 20000 symbols, every one of the 62 should appear.
    QCOMPARE(seen.size(), 62);
}

void TestDataEncode::decode_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QByteArray>("json");

    const QString b64 = "eyJhIjoxfQ=="; // {"a":1}
    const QString A4 = symbol(4), A3 = symbol(3), A0 = symbol(0);
    QTest::newRow("markers 4 and 3")
        << b64.left(4) + "xyz" + b64.mid(4) + A4 + A3 << Status::value << QByteArray(R"({"a":1})");
    QTest::newRow("no noise") << b64.left(4) + b64.mid(4) + A4 + symbol(0) << Status::value
                              << QByteArray(R"({"a":1})");
    QTest::newRow("unpadded") << QString("eyJhIjoxfQ").left(4) + "abc" + QString("IjoxfQ") + A4 + A3
                              << Status::value << QByteArray(R"({"a":1})");
    QTest::newRow("a text") << QString("InR4dCI=").left(2) + QString("InR4dCI=").mid(2) +
                                   symbol(2) + A0
                            << Status::value << QByteArray(R"("txt")");
    // A zero-length first piece yields nothing, not an error.
    QTest::newRow("first piece empty") << b64 + A0 + A3 << Status::nothing << QByteArray();
    // The body is exhausted by the first piece and the noise, so the second piece is empty and the
    // result is nothing.
    QTest::newRow("second piece empty")
        << b64.left(4) + "xyzxyzxy" + A4 + symbol(8) << Status::nothing << QByteArray();
    QTest::newRow("empty message") << "" << Status::error << QByteArray();
    // Two trailing markers are required.
    QTest::newRow("one symbol") << A4 << Status::error << QByteArray();
    QTest::newRow("marker outside alphabet") << b64 + "-" + A3 << Status::error << QByteArray();
    QTest::newRow("padding as marker") << b64 + A4 + "=" << Status::error << QByteArray();
    // A first piece of 9 is longer than the 3-character body.
    QTest::newRow("body shorter than a")
        << QString("eyJ") + symbol(9) + A0 << Status::error << QByteArray();
    // A first piece of 4 plus 20 noise characters is longer than the 12-character body.
    QTest::newRow("body shorter than a+b")
        << b64 + A4 + symbol(20) << Status::error << QByteArray();
    QTest::newRow("character outside Base64")
        << b64.left(4) + "xyz" + "Ijo$xfQ==" + A4 + A3 << Status::error << QByteArray();
    // After the 4 characters are removed as the first piece, the remaining pieces carry wrong
    // Base64 padding.
    QTest::newRow("broken padding")
        << b64.left(4) + "eyJhIjoxfQ=" + A4 + A0 << Status::error << QByteArray();
    QTest::newRow("non-ASCII in body")
        << b64.left(4) + "xyz" + u'\u00e9' + b64.mid(5) + A4 + A3 << Status::error << QByteArray();
    const QString notUtf8 = QString::fromLatin1(QByteArray("\"\xff\xfe\"").toBase64());
    QTest::newRow("not UTF-8") << notUtf8.left(2) + notUtf8.mid(2) + symbol(2) + A0 << Status::error
                               << QByteArray();
    const QString notJson = QString::fromLatin1(QByteArray("{a:1").toBase64());
    QTest::newRow("not JSON") << notJson.left(2) + notJson.mid(2) + symbol(2) + A0 << Status::error
                              << QByteArray();
}

void TestDataEncode::decode() {
    QFETCH(QString, message);
    QFETCH(Status, status);
    QFETCH(QByteArray, json);
    const DataEncodeRepository::Decoded decoded = DataEncodeRepository().customDecode(message);
    QCOMPARE(decoded.status, status);
    QCOMPARE(decoded.json, json);
    // Error text is present exactly when the status is error.
    QCOMPARE(decoded.error.isEmpty(), status != Status::error);
}

void TestDataEncode::roundTripThroughService_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("request") << QByteArray(
        R"({"app_device_id":"0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b","app_type":"windows","version":"1.0"})");
    QTest::newRow("unicode")
        << QString(R"({"name":"Ünïcødé ☃ 日本","k":[1,2.5,null,true]})").toUtf8();
    // A 20000-character string checks that long bodies go through both directions.
    QTest::newRow("large") << QByteArray("[\"" + QByteArray(20000, '7') + "\"]");
}

void TestDataEncode::roundTripThroughService() {
    QFETCH(QByteArray, json);
    DataEncodeRepository encoder;
    testsupport::PlaylistServicePeer service(m_alphabet, "p");
    for (int round = 0; round < 50; ++round) {
        // Request direction: the service side must recover the exact bytes that were encoded.
        const auto request =
            service.unscrambleRequest(encoder.customEncode(QString::fromUtf8(json)));
        QVERIFY(request.has_value());
        QCOMPARE(*request, json);
        const DataEncodeRepository::Decoded reply =
            encoder.customDecode(service.scrambleReply(json));
        QCOMPARE(reply.status, Status::value);
        QCOMPARE(reply.json, json);
    }
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestDataEncode test;
    // qExec's failure count becomes the process exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_data_encode.moc"
