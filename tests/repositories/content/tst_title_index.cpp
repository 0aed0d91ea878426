/*
 * Checks the title search. A TitleIndex built over UTF-8 titles must return the ascending
 * positions of the titles that contain the query, ignoring case, and must agree with a plain
 * lower-case-and-contains scan over the same QStrings. TitleIndex::of builds the same index from
 * shared pointers to records that expose title().
 */
#include "repositories/content/title_index.h"
#include "support/test_support.h"

#include <QtTest>

class TestTitleIndex : public QObject {
    Q_OBJECT
private slots:
    void search_data();
    void search();
    void ofRecords();
};

void TestTitleIndex::search_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("found");
    // Mixed case, matches inside words and accented capitals are all covered by this one list.
    const QStringList films{"The Matrix", "matrix reloaded", "Heat", "THE THING", "Ärzte ÉCOLE"};
    QTest::newRow("case ignored") << films << "MATRIX" << QList<int>{0, 1};
    QTest::newRow("inside words") << films << "he" << QList<int>{0, 2, 3};
    // "aaaa" holds the query four times but is listed once, because hits are title positions and
    // not match positions.
    QTest::newRow("one hit per title") << QStringList{"aaaa", "b", "a"} << "a" << QList<int>{0, 2};
    QTest::newRow("non-ASCII folded") << films << "äRZTE école" << QList<int>{4};
    QTest::newRow("no hit") << films << "xyz" << QList<int>{};
    // "bc" exists only where "ab" ends and "cd" begins, so a match must stay within a single
    // title.
    QTest::newRow("not across titles") << QStringList{"ab", "cd"} << "bc" << QList<int>{};
    QTest::newRow("whole title") << QStringList{"ab", "cd"} << "cd" << QList<int>{1};
    // An empty query matches every title, which the reference scan below agrees with.
    QTest::newRow("empty query is everything") << films << "" << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("empty titles") << QStringList{"", "x", ""} << "x" << QList<int>{1};
    QTest::newRow("Cyrillic") << QStringList{"Новости", "Спорт"} << "СПОРТ" << QList<int>{1};
}

void TestTitleIndex::search() {
    QFETCH(QStringList, titles);
    QFETCH(QString, query);
    QFETCH(QList<int>, found);
    // The index is given views of UTF-8 bytes; this vector owns those bytes for the whole test.
    std::vector<std::string> utf8;
    for (const QString &title : titles)
        utf8.push_back(title.toStdString());
    const TitleIndex index(std::vector<std::string_view>(utf8.begin(), utf8.end()));
    QCOMPARE(index.size(), size_t(titles.size()));
    const std::vector<int> hits = index.search(query);
    QCOMPARE(QList<int>(hits.begin(), hits.end()), found);
    // The same answer as lower-casing every title at each keystroke.
    QList<int> plain;
    // Reference answer: the naive scan that the index must reproduce for every row.
    for (int i = 0; i < titles.size(); ++i)
        if (titles[i].toLower().contains(query.toLower()))
            plain << i;
    QCOMPARE(QList<int>(hits.begin(), hits.end()), plain);
}

void TestTitleIndex::ofRecords() {
    struct Record {
        std::string_view title() const { return m_title; }
        std::string m_title;
    };
    const std::vector<std::shared_ptr<Record>> records{std::make_shared<Record>("Alpha"),
                                                       std::make_shared<Record>("beta")};
    const TitleIndex index = TitleIndex::of(records);
    // "A" hits "beta" through its final letter, so both records match once case is ignored.
    QCOMPARE(index.search(u"A"), std::vector<int>({0, 1}));
    QCOMPARE(index.search(u"B"), std::vector<int>({1}));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestTitleIndex test;
    // qExec returns the number of failed tests, which becomes the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_title_index.moc"
