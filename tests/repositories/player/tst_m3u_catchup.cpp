/*
 * Checks how m3ucatchup builds catch-up addresses for one fixed programme, across template
 * placeholders and the named modes (append, shift, the flussonic forms and xc). It also checks how
 * m3ucatchup reads an Xtream account out of a stream address and how it reads an archive-day
 * count. Each test is table driven: a _data function adds rows, and the matching function fetches
 * them and compares them with m3ucatchup's result. The addresses table writes expected times as S,
 * E and N, which the test replaces with the programme's seconds before comparing. That table also
 * requires isArchived to agree with whether an address was built.
 */
#include "repositories/content/xmltv_reader.h"
#include "repositories/player/m3u_catchup.h"
#include "support/test_support.h"

#include <QtTest>

class TestM3uCatchup : public QObject {
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void xtreamInTheServersClock_data();
    void xtreamInTheServersClock();
    void xtreamAccounts_data();
    void xtreamAccounts();
    void archiveDays_data();
    void archiveDays();
};

namespace {

// A programme from 02:30 to 04:00 at UTC+02:00 on a day clocks change in Europe, asked for two
// hours after it began.
m3ucatchup::Programme programme() {
    // Both times carry +0200, so the start is 00:30 UTC and the stop 02:00 UTC, a programme of
    // 5400 seconds. parseTime's result is dereferenced unchecked, so these texts must stay
    // parseable.
    const auto start = xmltv::parseTime(u"20260329023000 +0200");
    const auto stop = xmltv::parseTime(u"20260329040000 +0200");
    // The third field, now, is the start plus 7200 seconds, which is 02:30 UTC; it yields
    // {offset:1} = 7200 and {now:H-M} = 02-30 below.
    return {*start, *stop, *start + 7200};
}

} // namespace

void TestM3uCatchup::addresses_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("address"); // S start, E stop, N now; "" none
    const auto row = [](const char *name, const char *mode, const char *source, const char *url,
                        const char *address) {
        QTest::newRow(name) << mode << source << url << address;
    };
    const char *live = "http://a.test/ch.m3u8";
    // Placeholders of the template.
    row("utc, utcend, lutc", "default", "http://arch.test/{utc}/{utcend}/{lutc}", live,
        "http://arch.test/S/E/N");
    row("dollar forms", "default", "http://arch.test/?s=${start}&e=${end}&n=${now}&t=${timestamp}",
        live, "http://arch.test/?s=S&e=E&n=N&t=N");
    row("start and end", "default", "http://arch.test/{start}-{end}", live, "http://arch.test/S-E");
    // The duration is 5400 s; {duration:60} divides it by 60 to give 90 minutes, and ${duration}
    // with no divisor stays in seconds.
    row("duration", "default", "http://arch.test/{duration}/{duration:60}/${duration}", live,
        "http://arch.test/5400/90/5400");
    // The offset is now minus start, 7200 s; divided by 60 it is 120.
    row("offset", "default", "http://arch.test/{offset:1}/{offset:60}/${offset}", live,
        "http://arch.test/7200/120/7200");
    // The calendar parts take the UTC start, 00:30, not the 02:30 wall time the programme was
    // written in.
    row("calendar parts in UTC", "default", "http://arch.test/{Y}/{m}/{d}/{H}/{M}/{S}", live,
        "http://arch.test/2026/03/29/00/30/00");
    // The format letters spell out each time: the start is 00:30:00, utcend is 02:00:00 and now is
    // 02:30, all in UTC.
    row("formatted times", "default",
        "http://arch.test/{utc:Y-m-d-H-M-S}/${start:Y-m-d:H-M}/{utcend:YmdHMS}/${now:H-M}", live,
        "http://arch.test/2026-03-29-00-30-00/2026-03-29:00-30/20260329020000/02-30");
    // {duration:0} is left as written, because a divisor of zero gives no value; unknown names
    // stay in place as well.
    row("unknown placeholders kept", "default", "http://arch.test/{utc}/{foo}/${bar}/{duration:0}",
        live, "http://arch.test/S/{foo}/${bar}/{duration:0}");
    row("template without a mode", "", "http://arch.test/{utc}", live, "http://arch.test/S");
    // A template that starts with "?" has no scheme, so it is appended to the live stream's
    // address.
    row("template without a scheme follows the stream", "default", "?t={utc}", live,
        "http://a.test/ch.m3u8?t=S");
    // Default mode with no template builds nothing, so isArchived must be false for this row.
    row("default without a template", "default", "", live, "");
    // Modes.
    row("append", "append", "?utc={utc}&lutc={lutc}", "http://a.test/ch.m3u8?token=1",
        "http://a.test/ch.m3u8?token=1&utc=S&lutc=N");
    row("append without a template", "append", "", live, "");
    // Shift needs no template: it adds utc and lutc to the stream's own address, joining with "&"
    // when a query is already there. The next row's "Shift" shows the mode is matched regardless
    // of case.
    row("shift", "shift", "", live, "http://a.test/ch.m3u8?utc=S&lutc=N");
    row("shift after a query", "Shift", "", "http://a.test/ch.m3u8?token=1",
        "http://a.test/ch.m3u8?token=1&utc=S&lutc=N");
    // Flussonic keeps the stream's directory and query but replaces index.m3u8 with
    // index-START-DURATION.m3u8, the duration in seconds (5400).
    row("flussonic hls", "flussonic", "", "http://fs.test/ch1/index.m3u8?token=t",
        "http://fs.test/ch1/index-S-5400.m3u8?token=t");
    row("flussonic video list", "flussonic-hls", "", "http://fs.test/ch1/video.m3u8",
        "http://fs.test/ch1/video-S-5400.m3u8");
    // An mpegts stream becomes timeshift_abs-START.ts, which carries no duration.
    row("flussonic mpeg-ts", "flussonic", "", "http://fs.test/ch1/mpegts?token=t",
        "http://fs.test/ch1/timeshift_abs-S.ts?token=t");
    // flussonic-hls and flussonic-ts force their container whatever the stream's own file is.
    row("flussonic-hls of mpeg-ts", "flussonic-hls", "", "http://fs.test/ch1/mpegts?token=t",
        "http://fs.test/ch1/index-S-5400.m3u8?token=t");
    row("flussonic-ts of hls", "flussonic-ts", "", "http://fs.test/live/ch1/index.m3u8",
        "http://fs.test/live/ch1/timeshift_abs-S.ts");
    // fs on a path with no file name adds the HLS file beneath it.
    row("fs, bare stream", "fs", "", "http://fs.test/ch1", "http://fs.test/ch1/index-S-5400.m3u8");
    // A stream file that is neither HLS nor mpegts gives no archive address.
    row("flussonic of another file", "flussonic", "", "http://fs.test/ch1/clip.mp4", "");
    // xc moves the account path under /timeshift and adds the duration in minutes (90) and the
    // start as yyyy-MM-dd:HH-mm. The start is in UTC here because no server offset is passed, and
    // the port is kept.
    row("xc", "xc", "", "http://xc.test:8080/live/user/pass/123.ts",
        "http://xc.test:8080/timeshift/user/pass/90/2026-03-29:00-30/123.ts");
    row("xc without live", "xc", "", "http://xc.test/user/pass/55.m3u8",
        "http://xc.test/timeshift/user/pass/90/2026-03-29:00-30/55.m3u8");
    // An address without the user/pass/id shape gives nothing in xc mode.
    row("xc of another address", "xc", "", "http://xc.test/hls/ch/index.m3u8?x=1", "");
    // An unrecognised mode builds nothing, even with a template.
    row("unknown mode", "vod", "http://arch.test/{utc}", live, "");
}

void TestM3uCatchup::addresses() {
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(QString, url);
    QFETCH(QString, address);
    // The device's zone plays no part.
    testsupport::useLocalZone("QRV-9");
    const m3ucatchup::Programme p = programme();
    QCOMPARE(p.start, QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC).toSecsSinceEpoch());
    // The swaps run S, then E, then N. The numbers hold no letters, so a later swap cannot touch
    // an earlier one, but any other capital S, E or N in an expected address would be replaced
    // too.
    QString expected = address;
    expected.replace("S", QString::number(p.start))
        .replace("E", QString::number(p.stop))
        .replace("N", QString::number(p.now));
    const std::string built =
        m3ucatchup::address(mode.toStdString(), source.toStdString(), url.toStdString(), p);
    QCOMPARE(QString::fromStdString(built), expected);
    // isArchived takes no programme; it must be true exactly for the rows where an address was
    // built.
    QCOMPARE(m3ucatchup::isArchived(mode.toStdString(), source.toStdString(), url.toStdString()),
             !address.isEmpty());
}

void TestM3uCatchup::xtreamInTheServersClock_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("zoneOffset");
    QTest::addColumn<QString>("address");
    // %1 takes the start as the server's clock shows it.
    const char *xc = "http://xc.test/timeshift/user/pass/90/%1/123.ts";
    // 19800 s is +05:30, so 00:30 UTC reads 06:00.
    QTest::newRow("UTC+05:30") << "xc"
                               << "" << 19800 << QString(xc).arg("2026-03-29:06-00");
    // At -3600 the start falls at 23:30 on the day before.
    QTest::newRow("behind UTC, the day before")
        << "xc"
        << "" << -3600 << QString(xc).arg("2026-03-28:23-30");
    // Spaces and capitals around the mode name are ignored.
    QTest::newRow("mode written otherwise") << " XC "
                                            << "" << 7200 << QString(xc).arg("2026-03-29:02-30");
    // Other modes write their calendar parts in UTC whatever the server's zone.
    QTest::newRow("a template's parts stay UTC")
        << "default"
        << "http://arch.test/{Y}-{m}-{d}:{H}-{M}" << 19800 << "http://arch.test/2026-03-29:00-30";
}

void TestM3uCatchup::xtreamInTheServersClock() {
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(int, zoneOffset);
    // The last argument is the server's zone offset in seconds; the addresses test leaves it out.
    const std::string built =
        m3ucatchup::address(mode.toStdString(), source.toStdString(),
                            "http://xc.test/live/user/pass/123.ts", programme(), zoneOffset);
    QTEST(QString::fromStdString(built), "address");
}

void TestM3uCatchup::xtreamAccounts_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("account"); // origin user password, "" none
    QTest::newRow("live path") << "xc"
                               << "http://xc.test:8080/live/jo/pw/7.ts"
                               << "http://xc.test:8080 jo pw";
    // Percent escapes in the user and password stay as written, not decoded.
    QTest::newRow("without live, encoded parts kept") << "xc"
                                                      << "https://xc.test/j%20o/p%26w/7.m3u8"
                                                      << "https://xc.test j%20o p%26w";
    QTest::newRow("another mode") << "default"
                                  << "http://xc.test/live/jo/pw/7.ts"
                                  << "";
    // The last path segment must be a number, or there is no account.
    QTest::newRow("not a stream id") << "xc"
                                     << "http://xc.test/live/jo/pw/news.ts"
                                     << "";
    QTest::newRow("another shape") << "xc"
                                   << "http://xc.test/hls/ch/index.m3u8"
                                   << "";
}

void TestM3uCatchup::xtreamAccounts() {
    QFETCH(QString, mode);
    QFETCH(QString, url);
    const auto account = m3ucatchup::xtreamAccount(mode.toStdString(), url.toStdString());
    // Origin, user and password are joined with spaces so that one text column covers all three;
    // no account gives an empty text, matching the "" rows.
    const QString got = account ? QString::fromStdString(account->origin + ' ' + account->username +
                                                         ' ' + account->password)
                                : QString();
    QTEST(got, "account");
}

void TestM3uCatchup::archiveDays_data() {
    QTest::addColumn<QString>("days");
    QTest::addColumn<int>("expected");
    // The text is trimmed before it is read ("5" from " 5 "); an absent or non-numeric value gives
    // 7, and a negative one is raised to 0.
    QTest::newRow("given") << "3" << 3;
    QTest::newRow("blanks") << " 5 " << 5;
    QTest::newRow("absent") << "" << 7;
    QTest::newRow("not a number") << "x" << 7;
    QTest::newRow("below zero") << "-2" << 0;
}

void TestM3uCatchup::archiveDays() {
    QFETCH(QString, days);
    QFETCH(int, expected);
    QCOMPARE(m3ucatchup::archiveDays(days.toStdString()), expected);
}

QTEST_GUILESS_MAIN(TestM3uCatchup)
#include "tst_m3u_catchup.moc"
