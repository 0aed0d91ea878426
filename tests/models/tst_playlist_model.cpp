/*
 * Checks PlayListModel::fromJson against a table of single JSON items. Each row's bytes are parsed
 * with simdjson into a DOM element and handed to fromJson. The optional result is then compared
 * with the row. The rows fix when an item is taken at all, how the id is turned into text, when
 * the title falls back to "Unknown", and which values of is_protected count as protected.
 */
#include "models/playlist_model.h"
#include "support/test_support.h"

#include <QtTest>

#include <simdjson.h>

class TestPlayListModel : public QObject {
    Q_OBJECT
private slots:
    void fromJson_data();
    void fromJson();
};

void TestPlayListModel::fromJson_data() {
    // taken says whether fromJson returns a value; id, title and isProtected are compared only
    // when it does.
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("isProtected");

    QTest::newRow("all fields")
        << QByteArray(R"({"id":"a1","url":"http://x","name":"Home","is_protected":"0"})") << true
        << "a1"
        << "Home" << false;
    // A whole-number id comes back as its decimal text, so 17 becomes "17".
    QTest::newRow("numeric id") << QByteArray(R"({"id":17,"url":"http://x","name":"N"})") << true
                                << "17"
                                << "N" << false;
    // A real-number id keeps its written form, so 17.0 gives "17.0" and not "17"; with no name the
    // title falls back to "Unknown".
    QTest::newRow("real id keeps its point")
        << QByteArray(R"({"id":17.0,"url":"u"})") << true << "17.0"
        << "Unknown" << false;
    // Only the integer 1 and the string "1" mark an item protected; the rows below show that "0",
    // true, 1.0 and null all leave it unprotected.
    QTest::newRow("protected number")
        << QByteArray(R"({"id":1,"url":"u","is_protected":1})") << true << "1"
        << "Unknown" << true;
    QTest::newRow("protected text")
        << QByteArray(R"({"id":1,"url":"u","is_protected":"1"})") << true << "1"
        << "Unknown" << true;
    QTest::newRow("protected zero")
        << QByteArray(R"({"id":1,"url":"u","is_protected":"0"})") << true << "1"
        << "Unknown" << false;
    QTest::newRow("protected true")
        << QByteArray(R"({"id":1,"url":"u","is_protected":true})") << true << "1"
        << "Unknown" << false;
    QTest::newRow("protected 1.0")
        << QByteArray(R"({"id":1,"url":"u","is_protected":1.0})") << true << "1"
        << "Unknown" << false;
    QTest::newRow("protected null")
        << QByteArray(R"({"id":1,"url":"u","is_protected":null})") << true << "1"
        << "Unknown" << false;
    // An empty name, or a name that is not a string, gives the same "Unknown" title as a missing
    // one.
    QTest::newRow("empty name") << QByteArray(R"({"id":1,"url":"u","name":""})") << true << "1"
                                << "Unknown" << false;
    QTest::newRow("name not text") << QByteArray(R"({"id":1,"url":"u","name":5})") << true << "1"
                                   << "Unknown" << false;
    // A missing id does not reject the item: it is taken with an empty id.
    QTest::newRow("no id") << QByteArray(R"({"url":"u","name":"x"})") << true << ""
                           << "x" << false;
    // A url that is missing, a number or null rejects the item, and so does a top-level value that
    // is not an object.
    QTest::newRow("url missing") << QByteArray(R"({"id":1,"name":"x"})") << false << ""
                                 << "" << false;
    QTest::newRow("url a number") << QByteArray(R"({"id":1,"url":5})") << false << ""
                                  << "" << false;
    QTest::newRow("url null") << QByteArray(R"({"id":1,"url":null})") << false << ""
                              << "" << false;
    QTest::newRow("not an object") << QByteArray(R"("http://x")") << false << ""
                                   << "" << false;
}

void TestPlayListModel::fromJson() {
    QFETCH(QByteArray, item);
    QFETCH(bool, taken);
    simdjson::dom::parser parser;
    // simdjson reads a little past the end of its input, so the bytes are copied into a
    // padded_string, which adds that padding, before parsing.
    const simdjson::padded_string padded(item.constData(), size_t(item.size()));
    simdjson::dom::element element;
    // Every row must be valid JSON, so a failure here points at the table, not at fromJson.
    QCOMPARE(parser.parse(padded).get(element), simdjson::SUCCESS);
    const std::optional<PlayListModel> model = PlayListModel::fromJson(element);
    QCOMPARE(model.has_value(), taken);
    // Rejected rows carry empty expected values that are never compared.
    if (!taken)
        return;
    QTEST(model->id, "id");
    QTEST(model->title, "title");
    QTEST(model->isProtected, "isProtected");
    // Each accepted row has a non-empty url, and the model must keep it.
    QVERIFY(!model->url.isEmpty());
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestPlayListModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playlist_model.moc"
