// The guide grid: where programmes land on the timeline (gaps, overlaps, midnight, a change of
// the clock), the keys, what Enter does by the programme's time, the lazy fetching of rows, and
// the reminders with a test clock.

#include "live_test_support.h"
#include "repositories/player/player_repository.h"
#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "support/test_support.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/app/toast_service.h"
#include "views/cards/navigation_guard.h"
#include "views/channels/guide_layout.h"
#include "views/channels/guide_screen_state.h"
#include "views/channels/live_support.h"
#include "views/channels/reminders.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using livetest::channel;
using livetest::FakeGuide;
using livetest::program;
using livetest::SeededContentBloc;

namespace {

constexpr int Down = Qt::Key_Down, Up = Qt::Key_Up, Left = Qt::Key_Left, Right = Qt::Key_Right,
              Enter = Qt::Key_Return, PageDown = Qt::Key_PageDown, PageUp = Qt::Key_PageUp;
constexpr qint64 kHour = 3600;
using Spans = QList<QPair<int, int>>;

// 2026-03-10 00:00 UTC, a Tuesday; the grid's clock stands at 20:10 of that day.
constexpr qint64 kDay0 = 1773100800;
constexpr qint64 kNow = kDay0 + 20 * kHour + 10 * 60;

// Slots as text: "g" for a gap, the programme's index otherwise, with start and stop in
// minutes from `base`.
QString describe(const std::vector<guide::Slot> &cells, qint64 base) {
    QStringList parts;
    for (const guide::Slot &s : cells)
        parts << QStringLiteral("%1:%2-%3")
                     .arg(s.isGap() ? QStringLiteral("g") : QString::number(s.programme))
                     .arg((s.start - base) / 60)
                     .arg((s.stop - base) / 60);
    return parts.join(' ');
}

// Hour-long programmes from `from` to `to`, numbered by their hour.
std::vector<ProgramPtr> hourly(const QString &channel, qint64 from, qint64 to, bool archive) {
    std::vector<ProgramPtr> out;
    for (qint64 t = from; t < to; t += kHour)
        out.push_back(program(QStringLiteral("%1-%2").arg(channel).arg(t), t, t + kHour,
                              archive && t + kHour <= kNow,
                              QStringLiteral("%1 %2").arg(channel).arg((t - kDay0) / kHour)));
    return out;
}

} // namespace

class TestGuide : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void layout_data();
    void layout();
    void daysAndHalfHoursInLocalTime();
    void keysKeepTheTimeAndStopAtTheEnds();
    void pagesOfRowsAndLazyFetching();
    void farRowsLayOutAgainTheSame();
    void enterByTheProgrammesTime();
    void recordKeyByTheProgrammesTime();
    void adultProgrammesStayLockedUntilThePin();
    void opensOnTheRowOfTheChannelsScreensChannel_data();
    void opensOnTheRowOfTheChannelsScreensChannel();
    void remindersFireSurviveARestartAndExpire();

private:
    std::unique_ptr<GuideScreenState> makeGrid(int visibleRows = 5);
    void seedChannels(int count);

    QTemporaryDir m_dir;
    std::unique_ptr<SeededContentBloc> m_bloc;
    std::unique_ptr<QSignalSpy> m_toasts;
    std::unique_ptr<QSignalSpy> m_alerts;
    FakeGuide m_guide;
    std::vector<CategoryPtr> m_categories;
    std::vector<ChannelPtr> m_channels;
};

void TestGuide::initTestCase() {
    QVERIFY(m_dir.isValid());
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir.filePath("localData");
    QCoro::waitFor(setUpServices());
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initCoreStorage()));
    QVERIFY(QCoro::waitFor(service<StorageRepository>().initDataStroage("guide-test")));
    NavigationGuard::setScreenCheck([](const QString &) { return true; });
    ReminderBook::instance()->setClock([] { return kNow; });
}

void TestGuide::init() {
    service<StorageRepository>().saveStringData(ReminderBook::kKey, "");
    ReminderBook::instance()->load();
    GuideScreenState::clearCache();
    DialogService::instance()->forgetPin();
    Navigator::instance()->replaceAll("HomeScreen");
    m_guide = FakeGuide();
    m_toasts =
        std::make_unique<QSignalSpy>(ToastService::instance(), &ToastService::toastRequested);
    m_alerts =
        std::make_unique<QSignalSpy>(DialogService::instance(), &DialogService::alertRequested);
    m_categories = {fixture::category("all", "all"), fixture::category("10", "News"),
                    fixture::category("40", "Adult Zone")};
    m_bloc = std::make_unique<SeededContentBloc>();
}

void TestGuide::cleanup() {
    for (const QList<QVariant> &alert : *m_alerts)
        DialogService::instance()->close(alert.at(0).toInt());
    m_bloc.reset();
    QTest::qWait(20);
}

void TestGuide::cleanupTestCase() {
    ReminderBook::instance()->setClock({});
    NavigationGuard::setScreenCheck({});
    ServiceRegistry::instance().clear();
}

void TestGuide::seedChannels(int count) {
    m_channels.clear();
    for (int i = 1; i <= count; ++i)
        m_channels.push_back(channel(
            QStringLiteral("c%1").arg(i), "10",
            i == 4 ? QStringLiteral("XXX Four") : QStringLiteral("Channel %1").arg(i), true));
    m_bloc->seed(m_categories, m_channels, 1); // News
}

std::unique_ptr<GuideScreenState> TestGuide::makeGrid(int visibleRows) {
    auto grid = std::make_unique<GuideScreenState>();
    grid->setGuideSource(m_guide.source());
    grid->setClock([] { return kNow; });
    grid->setTimeZone(QTimeZone::utc());
    grid->setVisibleRows(visibleRows);
    grid->setVisibleSeconds(3 * kHour);
    grid->setContentBloc(m_bloc.get());
    grid->componentComplete();
    return grid;
}

// --- placement ----------------------------------------------------------------------------

void TestGuide::layout_data() {
    // Programmes as (start, stop) in minutes from the window's start; the window is 0-600.
    QTest::addColumn<Spans>("programmes");
    QTest::addColumn<QString>("expected");
    using P = Spans;
    QTest::newRow("back to back") << P{{0, 60}, {60, 120}} << "0:0-60 1:60-120 g:120-600";
    QTest::newRow("a hole is a gap") << P{{0, 60}, {90, 120}}
                                     << "0:0-60 g:60-90 1:90-120 "
                                        "g:120-600";
    QTest::newRow("an overlap starts at the end of the one before")
        << P{{0, 60}, {30, 120}} << "0:0-60 1:60-120 g:120-600";
    QTest::newRow("one covered entirely drops out")
        << P{{0, 120}, {30, 60}, {100, 180}} << "0:0-120 2:120-180 g:180-600";
    QTest::newRow("cut to the window at both ends")
        << P{{-90, 30}, {540, 700}} << "0:0-30 g:30-540 1:540-600";
    QTest::newRow("wholly outside the window") << P{{-120, -60}, {600, 660}} << "g:0-600";
    QTest::newRow("no guide") << P{} << "g:0-600";
    QTest::newRow("out of order in the reply") << P{{60, 120}, {0, 60}}
                                               << "1:0-60 0:60-120 "
                                                  "g:120-600";
    QTest::newRow("no stop after the start") << P{{0, 0}, {10, 5}, {20, 40}}
                                             << "g:0-20 2:20-40 "
                                                "g:40-600";
}

void TestGuide::layout() {
    QFETCH(Spans, programmes);
    QFETCH(QString, expected);
    const qint64 base = kDay0;
    // Each record's id is its row in the table, so the slots name them in the table's order.
    std::vector<ProgramPtr> records;
    for (const auto &[start, stop] : programmes)
        records.push_back(
            program(QString::number(records.size()), base + start * 60, base + stop * 60));
    const std::vector<guide::Programme> sorted = guide::programmesOf(records);
    const std::vector<guide::Slot> placed = guide::layoutRow(sorted, base, base + 600 * 60);
    QStringList parts;
    for (const guide::Slot &s : placed)
        parts << QStringLiteral("%1:%2-%3")
                     .arg(s.isGap()
                              ? QStringLiteral("g")
                              : QString::fromUtf8(sorted[std::size_t(s.programme)].record->id()))
                     .arg((s.start - base) / 60)
                     .arg((s.stop - base) / 60);
    QCOMPARE(parts.join(' '), expected);
    // Every time of the window lies in exactly one slot.
    for (qint64 t = base; t < base + 600 * 60; t += 7 * 60) {
        const int at = guide::slotAt(placed, t);
        QVERIFY(placed[std::size_t(at)].start <= t && t < placed[std::size_t(at)].stop);
    }
}

void TestGuide::daysAndHalfHoursInLocalTime() {
    // The autumn change of the clock in Berlin, 2026-10-25: that day has 25 hours, and a
    // programme across the change is as wide as it lasts (three hours, two on the clock).
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());
    const qint64 saturdayNoon =
        QDateTime(QDate(2026, 10, 24), QTime(12, 0), berlin).toSecsSinceEpoch();
    const qint64 sunday = guide::localMidnight(saturdayNoon, 1, berlin);
    QCOMPARE(guide::localMidnight(saturdayNoon, 2, berlin) - sunday, 25 * kHour);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(sunday, berlin).time(), QTime(0, 0));
    const qint64 oneAm = sunday + kHour;
    const std::vector<guide::Programme> night =
        guide::programmesOf({program("n", oneAm, oneAm + 3 * kHour)});
    const std::vector<guide::Slot> placed = guide::layoutRow(night, sunday, sunday + 25 * kHour);
    QCOMPARE(placed[1].stop - placed[1].start, 3 * kHour);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(placed[1].stop, berlin).time(), QTime(3, 0));
    // Across midnight a programme is one slot.
    const std::vector<guide::Slot> late =
        guide::layoutRow(guide::programmesOf({program("l", sunday - 30 * 60, sunday + 30 * 60)}),
                         sunday - kHour, sunday + kHour);
    QCOMPARE(describe(late, sunday - kHour), QString("g:0-30 0:30-90 g:90-120"));
    // Half hours follow the local clock, also where it is 5:30 or 5:45 off UTC.
    struct Case {
        const char *zone;
        QTime local;
        QTime floored;
    };
    for (const Case &c : {Case{"Asia/Kolkata", QTime(20, 44), QTime(20, 30)},
                          Case{"Asia/Kathmandu", QTime(20, 29), QTime(20, 0)},
                          Case{"Europe/Berlin", QTime(2, 59), QTime(2, 30)}}) {
        const QTimeZone zone(c.zone);
        const qint64 t = QDateTime(QDate(2026, 3, 10), c.local, zone).toSecsSinceEpoch();
        QCOMPARE(QDateTime::fromSecsSinceEpoch(guide::halfHourFloor(t, zone), zone).time(),
                 c.floored);
    }
}

// --- keys and fetching --------------------------------------------------------------------

void TestGuide::keysKeepTheTimeAndStopAtTheEnds() {
    seedChannels(3);
    // c1 hourly from two days back to two days ahead; c2 in half hours around now; c3 none.
    m_guide.replies["c1"] =
        livetest::guide(hourly("c1", kDay0 - 2 * 24 * kHour, kDay0 + 3 * 24 * kHour, true), kNow);
    std::vector<ProgramPtr> halves;
    for (qint64 t = kDay0 + 18 * kHour; t < kDay0 + 23 * kHour; t += 1800)
        halves.push_back(program(QStringLiteral("h%1").arg(t), t, t + 1800, false,
                                 QStringLiteral("half %1").arg((t - kDay0) / 60)));
    m_guide.replies["c2"] = livetest::guide(halves, kNow);
    m_guide.replies["c3"] = livetest::guide({}, kNow); // a guide with nothing in it
    auto grid = makeGrid();
    QTRY_COMPARE(grid->rowState(1), GuideScreenState::RowState::Loaded);
    QTRY_COMPARE(grid->rowState(2), GuideScreenState::RowState::Loaded);
    QCOMPARE(grid->rowSlots(2).size(), 1u); // no guide: one gap
    // The programme on air is selected first.
    QCOMPARE(grid->selectedRow(), 0);
    QCOMPARE(grid->detailTitle(), QString("c1 20"));
    QCOMPARE(grid->detailStatus(), QString("Live"));
    QCOMPARE(grid->scrollStart(), kDay0 - 2 * 24 * kHour); // as far back as the guide goes

    // Right to 21:00, Down keeps 21:00 (the half hour 21:00-21:30), Up returns to it.
    grid->handleKeyboard(Right, false);
    QCOMPARE(grid->detailTitle(), QString("c1 21"));
    grid->handleKeyboard(Down, false);
    QCOMPARE(grid->detailTitle(), QString("half 1260"));
    grid->handleKeyboard(Right, false); // 21:30
    grid->handleKeyboard(Up, false);
    QCOMPARE(grid->detailTitle(), QString("c1 21"));
    // Down into the row without a guide and back keeps the time too.
    grid->handleKeyboard(Down, false);
    grid->handleKeyboard(Down, false);
    QCOMPARE(grid->detailTitle(), QString("No information"));
    grid->handleKeyboard(Up, false);
    grid->handleKeyboard(Up, false);
    QCOMPARE(grid->detailTitle(), QString("c1 21"));

    // Right across midnight, and the view follows.
    for (int i = 0; i < 3; ++i)
        grid->handleKeyboard(Right, false);
    QCOMPARE(grid->detailTitle(), QString("c1 24"));
    QVERIFY(grid->viewStart() <= kDay0 + 24 * kHour &&
            kDay0 + 24 * kHour < grid->viewStart() + grid->visibleSeconds());
    // Right stops at the window's end: the gap after the guide (3 days ahead) is the last slot.
    for (int i = 0; i < 200; ++i)
        grid->handleKeyboard(Right, false);
    QCOMPARE(grid->selectedSlot(), int(grid->rowSlots(0).size()) - 1);
    QVERIFY(grid->viewStart() + grid->visibleSeconds() <= grid->windowEnd());
    // Left stops at the first programme of the guide; the view never goes before it.
    for (int i = 0; i < 300; ++i)
        grid->handleKeyboard(Left, false);
    QCOMPARE(grid->detailTitle(), QString("c1 -48"));
    QCOMPARE(grid->viewStart(), kDay0 - 2 * 24 * kHour);
    // Held keys do nothing.
    grid->handleKeyboard(Right, true);
    QCOMPARE(grid->detailTitle(), QString("c1 -48"));
}

void TestGuide::pagesOfRowsAndLazyFetching() {
    seedChannels(12);
    for (int i = 1; i <= 12; ++i)
        m_guide.replies[QStringLiteral("c%1").arg(i)] = livetest::guide({}, kNow);
    m_guide.delaysMs["c12"] = 200;
    auto grid = makeGrid(4);
    // The rows in view and two more are asked for; each once.
    QTRY_COMPARE(m_guide.asked.size(), 6);
    QCOMPARE(m_guide.asked, QStringList({"c1", "c2", "c3", "c4", "c5", "c6"}));
    grid->handleKeyboard(PageDown, false);
    QCOMPARE(grid->selectedRow(), 4);
    QCOMPARE(grid->firstRow(), 4);
    QTRY_COMPARE(m_guide.asked.size(), 10);
    grid->handleKeyboard(PageDown, false);
    grid->handleKeyboard(PageDown, false); // the last page: the last row, not past it
    QCOMPARE(grid->selectedRow(), 11);
    QCOMPARE(grid->firstRow(), 8);
    grid->handleKeyboard(PageUp, false);
    QCOMPARE(grid->selectedRow(), 7);
    QCOMPARE(grid->firstRow(), 4);
    for (int i = 0; i < 3; ++i)
        grid->handleKeyboard(PageUp, false);
    QCOMPARE(grid->selectedRow(), 0);
    QCOMPARE(grid->firstRow(), 0);
    // The wheel scrolls rows without moving the selection.
    grid->scrollRows(3);
    QCOMPARE(grid->firstRow(), 3);
    QCOMPARE(grid->selectedRow(), 0);
    // The session keeps the guides: a new grid asks for none of the rows fetched already,
    // and a reply that comes after its grid closed changes nothing.
    const qsizetype asked = m_guide.asked.size();
    grid.reset();
    auto again = makeGrid(4);
    QCOMPARE(again->rowState(0), GuideScreenState::RowState::Loaded);
    QTest::qWait(300);
    QCOMPARE(m_guide.asked.size(), asked);
}

// Rows far from the view let their cells go; asked for again, they come back the same.
void TestGuide::farRowsLayOutAgainTheSame() {
    constexpr int kRows = 150;
    seedChannels(kRows);
    for (int i = 1; i <= kRows; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        m_guide.replies[id] =
            livetest::guide({livetest::program(id, kNow - i * 60, kNow + i * 60)}, kNow);
    }
    auto grid = makeGrid(4);
    const auto slotsOf = [&](int row) {
        QList<qint64> out;
        for (const guide::Slot &s : grid->rowSlots(row))
            out << s.start << s.stop << s.programme;
        return out;
    };
    const auto expected = [&](int row) {
        const qint64 i = row + 1;
        return QList<qint64>{grid->windowStart(), kNow - i * 60,     -1,
                             kNow - i * 60,       kNow + i * 60,     0,
                             kNow + i * 60,       grid->windowEnd(), -1};
    };
    QTRY_COMPARE(slotsOf(0), expected(0));
    while (grid->selectedRow() < kRows - 1) {
        grid->handleKeyboard(PageDown, false);
        const int row = grid->selectedRow();
        QTRY_COMPARE(slotsOf(row), expected(row));
    }
    // Far from the view, the first row still answers with its own cells.
    QCOMPARE(slotsOf(0), expected(0));
    while (grid->selectedRow() > 0) {
        grid->handleKeyboard(PageUp, false);
        for (int row = grid->firstRow(); row < grid->firstRow() + 4; ++row)
            QCOMPARE(slotsOf(row), expected(row));
    }
}

void TestGuide::opensOnTheRowOfTheChannelsScreensChannel_data() {
    QTest::addColumn<QString>("search"); // the channels screen's
    QTest::addColumn<int>("selected");   // its position there
    QTest::addColumn<QString>("channelId");
    QTest::addColumn<int>("row");
    // The grid lists c1 to c8; "channel" leaves out c4 (XXX Four), so c6 is fifth there.
    QTest::newRow("the channel given, with a search text") << "channel" << 4 << "c6" << 5;
    QTest::newRow("the channel given, no search text") << "" << 5 << "c6" << 5;
    QTest::newRow("no channel, no search text: the position") << "" << 2 << "" << 2;
    QTest::newRow("no channel, a search text: the first row") << "channel" << 4 << "" << 0;
}

void TestGuide::opensOnTheRowOfTheChannelsScreensChannel() {
    QFETCH(QString, search);
    QFETCH(int, selected);
    QFETCH(QString, channelId);
    QFETCH(int, row);
    seedChannels(8);
    m_bloc->seed(m_categories, m_channels, 1, selected, search);
    GuideScreenState grid;
    grid.setGuideSource(m_guide.source());
    grid.setClock([] { return kNow; });
    grid.setTimeZone(QTimeZone::utc());
    grid.setVisibleRows(5);
    grid.setVisibleSeconds(3 * kHour);
    if (!channelId.isEmpty())
        grid.setProperty("channelId", channelId); // as the navigation stack hands it over
    grid.setContentBloc(m_bloc.get());
    grid.componentComplete();
    QCOMPARE(grid.channels()->count(), 8);
    QCOMPARE(grid.selectedRow(), row);
}

void TestGuide::enterByTheProgrammesTime() {
    seedChannels(4);
    for (const char *id : {"c1", "c4"})
        m_guide.replies[id] = livetest::guide(
            hourly(id, kDay0 + 10 * kHour, kDay0 + 30 * kHour, QByteArray(id) == "c1"), kNow);
    Navigator::instance()->push("ChannelsScreen");
    auto grid = makeGrid();
    Navigator::instance()->push("GuideScreen");
    QTRY_COMPARE(grid->rowState(0), GuideScreenState::RowState::Loaded);

    // A programme to come: Enter sets a reminder, and again removes it.
    grid->handleKeyboard(Right, false);
    grid->handleKeyboard(Enter, false);
    QVERIFY(ReminderBook::instance()->contains("c1", kDay0 + 21 * kHour));
    QCOMPARE(m_toasts->last().at(0).toString(), QString("Reminder set"));
    QCOMPARE(grid->detailStatus(), QString("Reminder set"));
    grid->handleKeyboard(Enter, false);
    QVERIFY(ReminderBook::instance()->reminders().empty());

    // A past programme the archive keeps plays on a player page, the content state holding
    // the channel's guide with it selected.
    grid->handleKeyboard(Left, false);
    grid->handleKeyboard(Left, false);
    QCOMPARE(grid->detailStatus(), QString("Catch Up"));
    grid->handleKeyboard(Enter, false);
    QTRY_COMPARE(Navigator::instance()->top(), QString("ProgramPlayerScreen"));
    const ContentState &state = m_bloc->state();
    QCOMPARE((**state.programs)[std::size_t(state.selectedProgramIndex)]->startSeconds(),
             kDay0 + 19 * kHour);
    Navigator::instance()->pop();

    // The programme on air: the screens above the channels screen close and it plays there.
    QSignalSpy played(live::ChannelRequests::instance(), &live::ChannelRequests::playRequested);
    grid->handleKeyboard(Right, false);
    grid->handleKeyboard(Enter, false);
    QCOMPARE(played.count(), 1);
    QCOMPARE(played[0][0].toString(), QString("c1"));
    QCOMPARE(Navigator::instance()->top(), QString("ChannelsScreen"));

    // An adult channel in a category that is not asks for the PIN first, past or on air; a
    // past programme without archive says so.
    auto adult = makeGrid();
    Navigator::instance()->push("GuideScreen");
    QTRY_COMPARE(adult->rowState(3), GuideScreenState::RowState::Loaded);
    for (int i = 0; i < 3; ++i)
        adult->handleKeyboard(Down, false);
    adult->handleKeyboard(Left, false);
    const qsizetype alerts = m_alerts->size();
    adult->handleKeyboard(Enter, false);
    QCOMPARE(m_alerts->size(), alerts + 1);
    QVERIFY(DialogService::instance()->submitPin(m_alerts->last().at(0).toInt(), "5831"));
    QTRY_COMPARE(m_toasts->last().at(0).toString(), QString("Unavailable to play the program"));
    QCOMPARE(Navigator::instance()->top(), QString("GuideScreen"));
}

// R on a programme to come schedules its recording (with the margins) and again cancels it;
// on a past one with an archive it copies it from there; on the one on air it records now.
void TestGuide::recordKeyByTheProgrammesTime() {
    QTemporaryDir folder;
    RecordingBook *book = RecordingBook::instance();
    book->setClock([] { return kNow; });
    book->setFolder(folder.path());
    service<StorageRepository>().saveStringData(RecordingBook::kKey, "");
    book->load();
    seedChannels(4);
    m_guide.replies["c1"] =
        livetest::guide(hourly("c1", kDay0 + 10 * kHour, kDay0 + 30 * kHour, true), kNow);
    auto grid = makeGrid();
    Navigator::instance()->push("GuideScreen");
    QTRY_COMPARE(grid->rowState(0), GuideScreenState::RowState::Loaded);

    const qint64 next = kDay0 + 21 * kHour;
    grid->handleKeyboard(Right, false);
    QVERIFY(grid->handleKeyboard(Qt::Key_R, false));
    QCOMPARE(m_toasts->last().at(0).toString(), QString("Recording scheduled"));
    const recordings::Recording *set = book->planned("c1", next, next + kHour);
    QVERIFY(set);
    QCOMPARE(set->state, recordings::Recording::State::scheduled);
    QCOMPARE(set->from, next - 2 * 60);
    QCOMPARE(set->until, next + kHour + 5 * 60);
    QCOMPARE(set->channelTitle, QString("Channel 1"));
    QVERIFY(grid->handleKeyboard(Qt::Key_MediaRecord, false));
    QCOMPARE(m_toasts->last().at(0).toString(), QString("Recording cancelled"));
    QVERIFY(book->list().empty());

    const qint64 past = kDay0 + 19 * kHour;
    grid->handleKeyboard(Left, false);
    grid->handleKeyboard(Left, false);
    QVERIFY(grid->handleKeyboard(Qt::Key_R, false));
    QCOMPARE(book->list().size(), 1u);
    const recordings::Recording copied = book->list().front();
    QCOMPARE(copied.source, recordings::Recording::Source::archive);
    QCOMPARE(copied.from, past);
    QCOMPARE(copied.until, past + kHour);
    QCOMPARE(copied.url, *service<PlayerRepository>().getProgramPlayUrl(
                             "c1", *hourly("c1", past, past + kHour, true).front()));
    QVERIFY(m_toasts->last().at(0).toString().startsWith("Downloading "));

    // On air: recorded now. The provider allows one stream and the player plays another
    // channel: the user is told and may switch the player to the recorded one.
    AppConfig::instance().providerMaxConnections = 1;
    live::ChannelRequests::instance()->setPlaying("c2");
    QSignalSpy asked(DialogService::instance(), &DialogService::yesNoRequested);
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    grid->handleKeyboard(Right, false);
    QVERIFY(grid->handleKeyboard(Qt::Key_R, false));
    QCOMPARE(book->list().size(), 2u);
    const recordings::Recording *now = book->planned("c1", kNow, kNow + 1);
    QVERIFY(now);
    QCOMPARE(now->from, kNow);
    QCOMPARE(now->until, kDay0 + 21 * kHour);
    QCOMPARE(asked.count(), 1);
    QVERIFY(asked[0][2].toString().contains("one stream at a time"));
    QVERIFY(asked[0][2].toString().contains("Channel 1"));
    DialogService::instance()->answerYes(asked[0][0].toInt());
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("ChannelsScreen"));
    QCOMPARE(pushed[0][1].toMap().value("startChannelId").toString(), QString("c1"));
    // An account with more streams, or the recorded channel playing, is not asked about.
    const auto dropLive = [book] {
        for (const recordings::Recording &r : std::vector(book->list()))
            if (r.source == recordings::Recording::Source::live)
                book->remove(r.id);
    };
    for (const auto &[connections, playing] :
         {std::pair{2, QString("c2")}, std::pair{1, QString("c1")}, std::pair{1, QString()}}) {
        dropLive();
        AppConfig::instance().providerMaxConnections = connections;
        live::ChannelRequests::instance()->setPlaying(playing);
        QVERIFY(grid->handleKeyboard(Qt::Key_R, false));
        QVERIFY(book->isRecording("c1"));
        QCOMPARE(asked.count(), 1);
    }
    dropLive();
    AppConfig::instance().providerMaxConnections = 0;
    live::ChannelRequests::instance()->setPlaying(QString());

    for (const recordings::Recording &r : std::vector<recordings::Recording>(book->list()))
        book->remove(r.id);
    book->setClock({});
}

void TestGuide::adultProgrammesStayLockedUntilThePin() {
    seedChannels(4);
    for (const char *id : {"c1", "c4"})
        m_guide.replies[id] =
            livetest::guide(hourly(id, kDay0 + 10 * kHour, kDay0 + 30 * kHour, true), kNow);
    auto grid = makeGrid();
    Navigator::instance()->push("GuideScreen");
    QTRY_COMPARE(grid->rowState(3), GuideScreenState::RowState::Loaded);
    QVERIFY(!grid->rowLocked(0));
    QCOMPARE(grid->detailTitle(), QString("c1 20"));
    QVERIFY(!grid->detailDescription().isEmpty());
    // "XXX Four": its titles and descriptions are not shown, the PIN not asked for by looking.
    for (int i = 0; i < 3; ++i)
        grid->handleKeyboard(Down, false);
    QCOMPARE(grid->selectedRow(), 3);
    QVERIFY(grid->rowLocked(3));
    QCOMPARE(grid->detailTitle(), QString("Locked"));
    QCOMPARE(grid->detailDescription(), QString());
    // A cancelled PIN keeps it locked; the right one opens it for the rest of the session.
    grid->handleKeyboard(Left, false);
    const qsizetype alerts = m_alerts->size();
    grid->handleKeyboard(Enter, false);
    QCOMPARE(m_alerts->size(), alerts + 1);
    DialogService::instance()->dismissed(m_alerts->last().at(0).toInt());
    QVERIFY(grid->rowLocked(3));
    QSignalSpy redrawn(grid.get(), &GuideScreenState::gridChanged);
    grid->handleKeyboard(Enter, false);
    QVERIFY(DialogService::instance()->submitPin(m_alerts->last().at(0).toInt(), "5831"));
    QVERIFY(!grid->rowLocked(3));
    QVERIFY(!redrawn.isEmpty());
    QCOMPARE(grid->detailTitle(), QString("c4 19"));
    auto later = makeGrid();
    QVERIFY(!later->rowLocked(3));
}

// --- reminders ----------------------------------------------------------------------------

void TestGuide::remindersFireSurviveARestartAndExpire() {
    ReminderBook &book = *ReminderBook::instance();
    qint64 clock = kNow;
    book.setClock([&clock] { return clock; });
    const Reminder news{"c1", "Channel 1", "Late News", kNow + 10 * 60, kNow + 40 * 60};
    const Reminder film{"c2", "Channel 2", "Film", kNow + 2 * kHour, kNow + 4 * kHour};
    QVERIFY(book.toggle(film));
    QVERIFY(book.toggle(news));
    // A restart reads them back from the playlist's box, in order of start.
    book.load();
    QCOMPARE(book.reminders(), (std::vector<Reminder>{news, film}));

    // A minute before the start the offer shows; the reminder is used up.
    QSignalSpy offers(&book, &ReminderBook::offerChanged);
    clock = news.start - ReminderBook::kLeadSeconds;
    book.load(); // plans anew with the clock moved
    QTRY_VERIFY(book.offering());
    QVERIFY(book.offerText().contains("Late News"));
    QVERIFY(book.offerText().contains("Channel 1"));
    QCOMPARE(book.reminders(), (std::vector<Reminder>{film}));
    // Enter takes it: the channels screen opens over the home screen with the channel.
    QSignalSpy pushed(Navigator::instance(), &Navigator::pushRequested);
    book.acceptOffer();
    QVERIFY(!book.offering());
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed[0][0].toString(), QString("ChannelsScreen"));
    QCOMPARE(pushed[0][1].toMap().value("startChannelId").toString(), QString("c1"));

    // A reminder whose programme began while the program was not running is dropped on
    // loading, and the box forgets it.
    clock = film.start + 60;
    book.load();
    QVERIFY(book.reminders().empty());
    QVERIFY(!book.offering());
    QCOMPARE(service<StorageRepository>().getStringData(ReminderBook::kKey), QString("[]"));
    book.setClock([] { return kNow; });
}

QTEST_GUILESS_MAIN(TestGuide)
#include "tst_guide.moc"
