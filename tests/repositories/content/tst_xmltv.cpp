/*
 * Tests how XMLTV guides are read into the stored guide section and then queried through M3uGuide.
 * xmltv::readSource reads a plain or gzip QIODevice and keeps only the programmes of guide
 * channels that the playlist's GuideKeys match. It writes them into a section, which
 * M3uGuide::join and M3uGuide parse for listings and program guides. A generated guide of 2000
 * channels written in mixed time zones, small hand-built guides and sections written with
 * appendProgramme cover time parsing, the kept window, the matching order, failure handling and
 * the stored text form. On failure the output section is left as it was.
 */
#include "repositories/content/m3u_guide.h"
#include "repositories/content/m3u_parser.h"
#include "repositories/content/xmltv_reader.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDateTime>
#include <QtTest>

namespace {

// The size is passed explicitly because a string_view need not end in a null.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The guide's clock: 2026-10-26 12:00 UTC, the day after clocks went back in Europe.
const qint64 kNow = QDateTime(QDate(2026, 10, 26), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
// The moment they went back: 03:00 summer time (+0200) became 02:00 winter time (+0100).
const qint64 kClockChange = QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC).toSecsSinceEpoch();
constexpr int kGuideChannels = 2000;
// Programmes last three hours, or 10800 seconds, and start on three-hour boundaries.
constexpr int kStep = 3 * 3600;

// How channel i writes its times: fixed offsets, none at all (UTC), or a European zone whose
// offset changes with the clocks.
bool writesNoOffset(int channel) {
    // Channels divisible by 7 use the changing zone even when channel % 6 is 5. Channel 11 writes
    // no offset, but channel 35 does. The no-offset channels take offsets[5], which is 0, so their
    // bare local text really is UTC.
    return channel % 7 != 0 && channel % 6 == 5;
}

int offsetOf(int channel, qint64 utc) {
    if (channel % 7 == 0)
        return utc < kClockChange ? 7200 : 3600;
    // Indexed by channel % 6: for example, channel 2 is at -5h, channel 3 at +5:30 and channel 4
    // at +5:45.
    static const int offsets[] = {0, 3600, -5 * 3600, 5 * 3600 + 1800, 5 * 3600 + 2700, 0};
    return offsets[channel % 6];
}

QString xmltvTime(int channel, qint64 utc) {
    const int offset = offsetOf(channel, utc);
    // The local wall time is UTC shifted by the offset and formatted as if it were UTC.
    QString local = QDateTime::fromSecsSinceEpoch(utc + offset, Qt::UTC).toString("yyyyMMddHHmmss");
    if (writesNoOffset(channel))
        return local; // read as UTC
    // For example, an offset of -18000 gives 300 minutes and the suffix " -0500", and 20700 gives
    // 345 minutes and " +0545".
    const int minutes = std::abs(offset) / 60;
    return local + QString(" %1%2%3")
                       .arg(offset < 0 ? '-' : '+')
                       .arg(minutes / 60, 2, 10, QChar('0'))
                       .arg(minutes % 60, 2, 10, QChar('0'));
}

// The programmes' starts: every three hours from five days before now to two days after.
QList<qint64> starts() {
    QList<qint64> out;
    // kNow lies on a three-hour boundary, so first is exactly five days back and the loop yields 7
    // × 8 = 56 starts.
    const qint64 first = (kNow - 5 * 86400) / kStep * kStep;
    for (qint64 t = first; t < kNow + 2 * 86400; t += kStep)
        out << t;
    return out;
}

QByteArray makeGuide() {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM "
                     "\"xmltv.dtd\">\n<tv generator-info-name=\"test\">\n";
    for (int i = 0; i < kGuideChannels; ++i)
        xml += QString("<channel id=\"c%1\"><display-name lang=\"en\">Channel %1</display-name>"
                       "<display-name>CH%1 HD</display-name><icon src=\"http://i/%1.png\"/>"
                       "</channel>\n")
                   .arg(i)
                   .toUtf8();
    const QList<qint64> times = starts();
    for (int i = 0; i < kGuideChannels; ++i)
        for (qint64 t : times) {
            // Channel 5 lists one programme with a tab and a line break in its text.
            const QString desc =
                i == 5 && t == times[3] ? "Line one\n\tand &amp; two" : QString("About %1").arg(t);
            xml += QString("<programme start=\"%1\" stop=\"%2\" channel=\"c%3\"><title "
                           "lang=\"en\">Show %4</title><desc>%5</desc><category>News</category>"
                           "</programme>\n")
                       .arg(xmltvTime(i, t), xmltvTime(i, t + kStep))
                       .arg(i)
                       .arg(t)
                       .arg(desc)
                       .toUtf8();
        }
    xml += "</tv>\n";
    return xml;
}

// The playlist: channels 0-399 by tvg-id (some in other case), 400-699 by tvg-name, 700-999
// by their title alone; 50 more that no guide channel answers.
std::vector<GuideKeys> playlistKeys() {
    std::vector<GuideKeys> keys;
    for (int j = 0; j < 1000; ++j) {
        ChannelModel::Map map;
        // Odd positions spell the id with a capital C while the guide writes "c", so tvg-id
        // matching must ignore case.
        const std::string id = (j % 2 ? "C" : "c") + std::to_string(j);
        const std::string name = "channel " + std::to_string(j);
        // From position 700 on, the title equals the guide's second display-name. "Other" names no
        // guide channel, so positions below 700 can match only by id or name.
        const std::string title = j >= 700 ? "CH" + std::to_string(j) + " HD" : "Other";
        const std::string position = std::to_string(j);
        // The map views these texts: they live until the record is built.
        map[ChannelModel::kId] = JsonValue::text(position);
        if (j < 400)
            map[ChannelModel::kEpgId] = JsonValue::text(id);
        if (j >= 400 && j < 700)
            map[ChannelModel::kTvgName] = JsonValue::text(name);
        map[ChannelModel::kTitle] = JsonValue::text(title);
        // Each playlist key lines up with the guide channel of the same number, so keys[j] should
        // find channel j.
        keys.push_back(GuideKeys::of(*ChannelModel::fromJson(map)));
    }
    for (int j = 0; j < 50; ++j)
        keys.push_back({"zz" + std::to_string(j), "", ""});
    return keys;
}

// A read and the section it wrote.
struct Read {
    xmltv::SourceResult result;
    QByteArray section;
};

Read read(const QByteArray &bytes, const std::vector<GuideKeys> &keys, qint64 now = kNow) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Read r;
    // readSource fills r.section and reports its outcome in r.result.
    r.result = xmltv::readSource(buffer, "http://guide.test/epg.xml", keys, now, r.section);
    return r;
}

M3uGuide guideOf(const QByteArray &section) {
    // A single section joined alone gives a guide holding just this source.
    return M3uGuide(M3uGuide::join({section}));
}

ChannelPtr listChannel(const QByteArray &m3u) {
    const M3uCatalogue c = parseM3uText(std::string_view(m3u.constData(), size_t(m3u.size())), {},
                                        {{"", "", ""}, {"", "", ""}, {"", "", ""}});
    // Null when the text yields no channel.
    return c.channels.empty() ? nullptr : c.channels.front();
}

} // namespace

class TestXmltv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void times_data();
    void times();
    void largeGuide_data();
    void largeGuide();
    void damagedGuideFails_data();
    void damagedGuideFails();
    void windowAndMatching();
    void storedForm();
    void programsForChannel();

private:
    QByteArray m_guide;
};

void TestXmltv::initTestCase() {
    // initTestCase runs before every data function, so damagedGuideFails_data can already gzip
    // this guide.
    m_guide = makeGuide();
}

void TestXmltv::times_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // ISO, "" when unreadable
    QTest::newRow("own offset") << "20261216183000 +0100"
                                << "2026-12-16T17:30:00";
    // 18:30 at -0530 is 00:00 UTC on the following day, so the offset can move the date.
    QTest::newRow("behind UTC") << "20261216183000 -0530"
                                << "2026-12-17T00:00:00";
    QTest::newRow("quarter hour") << "20261216183000 +0545"
                                  << "2026-12-16T12:45:00";
    QTest::newRow("with a colon") << "20261216183000 +01:00"
                                  << "2026-12-16T17:30:00";
    QTest::newRow("hours only") << "20261216183000 +01"
                                << "2026-12-16T17:30:00";
    QTest::newRow("no offset is UTC") << "20261216183000"
                                      << "2026-12-16T18:30:00";
    QTest::newRow("named UTC") << "20261216183000 UTC"
                               << "2026-12-16T18:30:00";
    QTest::newRow("no seconds") << "202612161830 +0100"
                                << "2026-12-16T17:30:00";
    QTest::newRow("date only") << "20261216"
                               << "2026-12-16T00:00:00";
    // These two rows straddle the clock change. The later wall time, 02:00 at +0100, is the later
    // instant, so the written offset must be applied rather than a zone rule.
    QTest::newRow("before clocks go back") << "20261025025959 +0200"
                                           << "2026-10-25T00:59:59";
    QTest::newRow("after clocks go back") << "20261025020000 +0100"
                                          << "2026-10-25T01:00:00";
    QTest::newRow("leap day") << "20280229120000 +0000"
                              << "2028-02-29T12:00:00";
    // An impossible calendar day is rejected, not rolled into the next month.
    QTest::newRow("no such day") << "20260229120000 +0000"
                                 << "";
    QTest::newRow("no such month") << "20261316183000 +0100"
                                   << "";
    // Thirteen digits fit none of the accepted lengths of 8, 12 or 14.
    QTest::newRow("odd digits") << "2026121618300 +0100"
                                << "";
    QTest::newRow("dashes") << "2026-12-16 18:30"
                            << "";
    QTest::newRow("unknown zone") << "20261216183000 EST"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestXmltv::times() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto seconds = xmltv::parseTime(text);
    if (utc.isEmpty()) {
        // parseTime returns an empty optional for text it rejects.
        QVERIFY(!seconds);
        return;
    }
    QVERIFY(seconds);
    // ISODate output for a UTC time carries a trailing "Z".
    QCOMPARE(QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate), utc + "Z");
}

void TestXmltv::largeGuide_data() {
    QTest::addColumn<bool>("gzip");
    QTest::newRow("plain") << false;
    QTest::newRow("gzip") << true;
}

// 2,000 channels over seven days in several zones; the playlist has half of them.
void TestXmltv::largeGuide() {
    QFETCH(bool, gzip);
    const std::vector<GuideKeys> keys = playlistKeys();
    // The same call reads both forms, so compression is recognised from the bytes themselves.
    const Read r = read(gzip ? testsupport::gzip(m_guide) : m_guide, keys);
    const xmltv::SourceResult &result = r.result;
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.bytes, std::size_t(r.section.size()));
    const QList<qint64> times = starts();
    QCOMPARE(result.guideChannels, std::size_t(kGuideChannels));
    // 1000 of the 1050 keys match. Every generated start lies inside the kept window, so all 56
    // programmes of each matched channel are kept.
    QCOMPARE(result.channels, 1000u);
    QCOMPARE(result.programmes, std::size_t(1000 * times.size()));

    const M3uGuide guide = guideOf(r.section);
    QCOMPARE(guide.urls(), QStringList{"http://guide.test/epg.xml"});
    // Every channel's programmes at their true times, whatever zone it wrote them in.
    for (int j : {0, 1, 2, 3, 4, 5, 7, 14, 399, 400, 403, 699, 700, 702, 999}) {
        const std::vector<M3uGuide::Listing> listings = guide.listings(keys[std::size_t(j)]);
        QCOMPARE(listings.size(), std::size_t(times.size()));
        for (qsizetype k = 0; k < times.size(); ++k) {
            QCOMPARE(listings[std::size_t(k)].start, times[k]);
            QCOMPARE(listings[std::size_t(k)].stop, times[k] + kStep);
            QCOMPARE(text(listings[std::size_t(k)].title), QString("Show %1").arg(times[k]));
        }
    }
    QCOMPARE(text(guide.listings(keys[5])[3].description), QString("Line one\n\tand & two"));
    // Channels the guide does not have, and guide channels the playlist does not have.
    QVERIFY(guide.listings(keys.back()).empty());
    // Guide channel 1000 is beyond the playlist's numbers, so its id must not appear as a
    // tab-delimited field of the section.
    QVERIFY(!r.section.contains("\tc1000\t"));
    QVERIFY(!r.section.contains("Channel 1999"));
}

void TestXmltv::damagedGuideFails_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray small = "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
                             "<programme start=\"20261026100000\" stop=\"20261026110000\" "
                             "channel=\"a\"><title>T</title></programme></tv>";
    // Dropping the last 20 bytes leaves the closing tags unfinished.
    QTest::newRow("cut off") << small.left(small.size() - 20);
    // A gzip stream of the large guide cut short, so decompression ends early.
    QTest::newRow("gzip cut off") << testsupport::gzip(m_guide).left(200000);
    QTest::newRow("not xml") << QByteArray("#EXTM3U\n#EXTINF:-1,x\nhttp://a\n");
    QTest::newRow("gzip of garbage") << QByteArray("\x1f\x8b\x08\x00garbage-garbage", 19);
    QTest::newRow("empty") << QByteArray();
}

void TestXmltv::damagedGuideFails() {
    QFETCH(QByteArray, bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The preset text must survive, which shows a failed read does not write into the output
    // section.
    QByteArray out = "kept";
    const xmltv::SourceResult result = xmltv::readSource(
        buffer, "http://guide.test/epg.xml", {{"a", "", ""}, {"c1", "", ""}}, kNow, out);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(out, QByteArray("kept"));
}

// Seven days back to three ahead; tvg-id first, then tvg-name, then the title; undeclared
// channels by id; programmes given out of order or without a stop.
void TestXmltv::windowAndMatching() {
    const auto at = [](qint64 utc) {
        // Times are written with +0000, so the tests below can state them directly in UTC seconds.
        return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toString("yyyyMMddHHmmss") + " +0000";
    };
    const auto programme = [&](const char *channel, qint64 start, qint64 stop, const char *title) {
        return QString("<programme start=\"%1\" %2 channel=\"%3\"><title>%4</title></programme>")
            .arg(at(start), stop ? QString("stop=\"%1\"").arg(at(stop)) : QString(),
                 QString::fromLatin1(channel), QString::fromLatin1(title))
            .toUtf8();
    };
    const qint64 day = 86400;
    QByteArray xml = "<tv><channel id=\"byId\"><display-name>Shared</display-name></channel>"
                     "<channel id=\"byName\"><display-name>Shared</display-name>"
                     "<display-name>Named</display-name></channel>"
                     "<channel id=\"byTitle\"><display-name>Title Only</display-name></channel>"
                     "<channel id=\"nobody\"><display-name>Nobody</display-name></channel>";
    // This one ends exactly where the kept window opens, so it is dropped. The next overlaps the
    // opening and is kept.
    xml += programme("byId", kNow - 7 * day - 3600, kNow - 7 * day, "too old");
    xml += programme("byId", kNow - 7 * day - 1800, kNow - 7 * day + 1800, "oldest kept");
    xml += programme("byId", kNow + 3 * day - 1800, kNow + 3 * day + 1800, "latest kept");
    // This one starts exactly where the window closes and is dropped, while "latest kept" starts
    // before the close.
    xml += programme("byId", kNow + 3 * day, kNow + 3 * day + 3600, "too far");
    // These are listed out of order, and "second again" repeats a start already given. Only the
    // first programme at a start is kept, as the expected titles show.
    xml += programme("byName", kNow + 3600, kNow + 7200, "second");
    xml += programme("byName", kNow, 0, "first, no stop");
    xml += programme("byName", kNow + 3600, kNow + 7200, "second again");
    // Begun before the kept days without a stop (its end cannot be told), and one that ends as
    // it starts: neither is kept.
    xml += programme("byTitle", kNow - 8 * day, 0, "old, no stop");
    xml += programme("byTitle", kNow - 60, kNow - 60, "no length");
    xml += programme("byTitle", kNow, kNow + 60, "titled");
    // No channel element declares this id, yet a key with the same id still matches it.
    xml += programme("undeclared", kNow, kNow + 60, "by id only");
    // Declared, but no key matches it, so its programmes are not stored.
    xml += programme("nobody", kNow, kNow + 60, "dropped");
    xml += "</tv>";
    // The first resolves by id even though its title names another guide channel.
    const std::vector<GuideKeys> keys = {{"byid", "", "named"},
                                         {"missing", "named", ""},
                                         {"", "", "title only"},
                                         {"UNDECLARED", "", ""}};
    std::vector<GuideKeys> folded = keys;
    // The hand-written keys are already lower case. The fourth is passed through GuideKeys::fold
    // because its literal is upper case.
    folded[3].id = GuideKeys::fold("UNDECLARED");
    const Read r = read(xml, folded);
    QVERIFY2(r.result.ok, qPrintable(r.result.error));
    // The matched channels are byId, byName, byTitle and undeclared.
    QCOMPARE(r.result.channels, 4u);
    const M3uGuide guide = guideOf(r.section);
    const auto titles = [&](const GuideKeys &k) {
        QStringList out;
        for (const M3uGuide::Listing &l : guide.listings(k))
            out << text(l.title);
        return out;
    };
    QCOMPARE(titles(folded[0]), QStringList({"oldest kept", "latest kept"}));
    QCOMPARE(titles(folded[1]), QStringList({"first, no stop", "second"}));
    // A programme without a stop ends when the next one starts.
    QCOMPARE(guide.listings(folded[1])[0].stop, kNow + 3600);
    QCOMPARE(titles(folded[2]), QStringList{"titled"});
    QCOMPARE(titles(folded[3]), QStringList{"by id only"});
    QVERIFY(!r.section.contains("nobody"));
}

// The stored form keeps what it holds through tabs, line breaks and backslashes, and several
// guides merge for one channel.
void TestXmltv::storedForm() {
    // A section holds a source line ("S", then the URL), then for each channel a "C" line with id
    // and name, each field separated by a tab.
    std::string first = "S\thttp://a/1.xml\nC\tone\tOne\n";
    // The title and description hold a tab, a line break, a backslash and a carriage return.
    // appendProgramme must escape them so that they cannot break the line format.
    M3uGuide::appendProgramme(first, 100, 200, "Tab\there", "Line\nbreak \\ and\r");
    M3uGuide::appendProgramme(first, 300, 400, "Later", "");
    // This channel has another id, but its name matches the key's title regardless of case, so
    // both guides feed one channel.
    std::string second = "S\thttp://a/2.xml\nC\tother-id\tONE\n";
    // Its start repeats the first guide's 300, and the first guide's programme wins. That leaves
    // three listings, at 100, 300 and 500.
    M3uGuide::appendProgramme(second, 300, 400, "Later again", "");
    M3uGuide::appendProgramme(second, 500, 600, "Last", "");
    const M3uGuide guide(
        M3uGuide::join({QByteArray::fromStdString(first), QByteArray::fromStdString(second)}));
    QCOMPARE(guide.urls(), QStringList({"http://a/1.xml", "http://a/2.xml"}));
    // section() returns a source's text exactly as it was joined.
    QCOMPARE(guide.section("http://a/2.xml"), QByteArray::fromStdString(second));
    const std::vector<M3uGuide::Listing> listings = guide.listings({"one", "", "one"});
    QCOMPARE(listings.size(), 3u);
    QCOMPARE(text(listings[0].title), QString("Tab\there"));
    QCOMPARE(text(listings[0].description), QString("Line\nbreak \\ and\r"));
    QCOMPARE(text(listings[1].title), QString("Later")); // the first guide's
    QCOMPARE(text(listings[2].title), QString("Last"));
    // Text that is not in section form gives an empty guide, and compacting it stays empty.
    QVERIFY(M3uGuide(QByteArray("something else")).isEmpty());
    QVERIFY(M3uGuide(QByteArray("something else")).compact().isEmpty());
}

// What the channels and catch-up screens read: Base64 texts, the programme on air, archive
// marks within the channel's catch-up days.
void TestXmltv::programsForChannel() {
    std::string section = "S\thttp://a/1.xml\nC\tone\tOne\n";
    const qint64 day = 86400;
    // Four days back lies outside the three catch-up days, so this programme has no archive mark.
    M3uGuide::appendProgramme(section, kNow - 4 * day, kNow - 4 * day + 3600, "Too old", "");
    M3uGuide::appendProgramme(section, kNow - 2 * day, kNow - 2 * day + 3600, "Past", "d");
    // This programme is on air at kNow, from ten minutes before to ten minutes after. It is the
    // current one and can be replayed because it has already begun.
    M3uGuide::appendProgramme(section, kNow - 600, kNow + 600, "Now é", "");
    // It has not yet started, so it cannot be replayed.
    M3uGuide::appendProgramme(section, kNow + 600, kNow + 1200, "Next", "");
    const M3uGuide guide(M3uGuide::join({QByteArray::fromStdString(section)}));

    const ChannelPtr archived = listChannel("#EXTINF:-1 tvg-id=\"one\" catchup=\"shift\" "
                                            "catchup-days=\"3\",One\nhttp://a/1.m3u8\n");
    const ChannelPtr plain = listChannel("#EXTINF:-1,One\nhttp://a/1.m3u8\n");
    // The catchup attributes alone decide tvArchived.
    QVERIFY(archived && archived->tvArchived && plain && !plain->tvArchived);

    // With false, every listing is returned; with true, only replayable ones are returned, which
    // here are "Past" and "Now é".
    const catalogue::ProgramGuide all = guide.programs(*archived, kNow, false);
    QVERIFY(all.hasListings);
    QCOMPARE(all.programs.size(), 4u);
    // Titles are stored as Base64 of their UTF-8 text.
    QCOMPARE(QByteArray::fromBase64(QByteArray(all.programs[2]->title().data(),
                                               qsizetype(all.programs[2]->title().size()))),
             QString("Now é").toUtf8());
    QCOMPARE(all.currentProgram, all.programs[2]);
    // Timestamps are decimal epoch seconds in text form.
    QCOMPARE(text(all.programs[3]->startTimestamp()), QString::number(kNow + 600));
    QCOMPARE(text(all.programs[3]->stopTimestamp()), QString::number(kNow + 1200));
    QCOMPARE((QList<bool>{all.programs[0]->hasArchive, all.programs[1]->hasArchive,
                          all.programs[2]->hasArchive, all.programs[3]->hasArchive}),
             (QList<bool>{false, true, true, false}));

    const catalogue::ProgramGuide replayable = guide.programs(*archived, kNow, true);
    QCOMPARE(replayable.programs.size(), 2u);
    QCOMPARE(replayable.currentProgram, replayable.programs[1]);

    // Matched by title; without catch-up nothing is replayable.
    const catalogue::ProgramGuide unarchived = guide.programs(*plain, kNow, false);
    QCOMPARE(unarchived.programs.size(), 4u);
    for (const ProgramPtr &p : unarchived.programs)
        QVERIFY(!p->hasArchive);
    const ChannelPtr unknown = listChannel("#EXTINF:-1,Other\nhttp://a/2.m3u8\n");
    // "Other" matches no guide channel, so hasListings is false.
    QVERIFY(!guide.programs(*unknown, kNow, false).hasListings);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestXmltv test;
    // The exit status is the number of failed tests.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xmltv.moc"
