/*
 * Tests the shared Bloc event machinery and three blocs built on it. ProbeBloc's Step handler
 * publishes a "start" state, waits through pause(), then publishes an "end" state. That lets the
 * tests compare concurrent and sequential event order, check that an equal state is not published,
 * and delete a bloc while a handler is suspended. The playlist, localization and user blocs are
 * driven through their public calls against a StorageRepository in a temporary directory. A
 * BlocSpy records each published state so the whole sequence can be compared. init() resets
 * AppConfig and the word table before every test so no test sees another's settings.
 */
#include "blocs/localization/language_strings.h"
#include "blocs/localization/localization_bloc.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "support/bloc_spy.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::BlocSpy;

// A bloc that shows how handlers overlap: each step publishes "start", waits, then "end".
struct ProbeState {
    // The defaulted equality below is what the bloc compares against before publishing, which
    // equalStateIsNotPublished observes through stateChanged.
    QString status = "init";
    int value = 0;
    bool operator==(const ProbeState &) const = default;
};
// One probe event: waitMs is how long the handler stays suspended between its two publishes, value
// is what the "end" state carries.
struct Step {
    QString name;
    int waitMs = 0;
    int value = 0;
};
// Republishes the current state unchanged, so a test can count whether an equal state reaches
// stateChanged.
struct Republish {};

class ProbeBloc;
using ProbeBlocBase = Bloc<ProbeBloc, ProbeState, Step, Republish>;
class ProbeBloc : public ProbeBlocBase {
    Q_OBJECT
public:
    // The order is chosen per test row so one bloc class covers both concurrent and sequential
    // handling.
    explicit ProbeBloc(EventOrder order) : ProbeBlocBase(order) {}
    // Counts handlers that got past their wait. The tests poll it with QTRY_COMPARE because
    // handlers end on the event loop, not inside add().
    int finished = 0;

private:
    // Lets the base reach the private on() overloads to dispatch events to them.
    friend ProbeBlocBase;
    QCoro::Task<> on(Step step) {
        // The start state keeps the current value, so only the end state changes it.
        publish({"start " + step.name, state().value});
        QCoro::Task<bool> wait = pause(std::chrono::milliseconds(step.waitMs));
        // When the wait reports false the handler returns without calling publish or touching
        // finished. After the bloc is deleted this is the only path that leaves it alone.
        if (!co_await wait)
            co_return;
        publish({"end " + step.name, step.value});
        ++finished;
    }
    // Publishes the state exactly as it is, so the bloc's equality check decides whether anything
    // is emitted.
    QCoro::Task<> on(Republish) {
        publish(state());
        co_return;
    }
};

namespace {

// Reduces recorded states to their status strings, in publish order, for one QStringList
// comparison.
QStringList statuses(const QList<ProbeState> &states) {
    QStringList out;
    for (const ProbeState &state : states)
        out << state.status;
    return out;
}

// Same id gives an equal model, so lists built twice from the same ids compare equal in QCOMPARE.
PlayListModel playlist(const QString &id) {
    return {id, "http://x/" + id, "List " + id, false};
}

} // namespace

class TestBlocs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void handlersInterleaveOrQueue_data();
    void handlersInterleaveOrQueue();
    void equalStateIsNotPublished();
    void blocDestroyedWhileHandlerWaits_data();
    void blocDestroyedWhileHandlerWaits();

    void playListUpdateAndSelect();
    void playListSwitchRequestsRestart();

    void languageSwitch();
    void sameLanguageEmitsNothing();
    void unknownLanguageKeepsWordTable_data();
    void unknownLanguageKeepsWordTable();

    void expiryPublishedTwiceForSameDate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageRepository> m_storage;
};

// localDataPath is set before the repository is made and its core storage opened, so each test's
// storage lives in its own fresh temporary directory.
void TestBlocs::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    AppConfig::instance().reset();
    AppConfig::instance().localDataPath = m_dir->filePath("localData");
    m_storage = std::make_unique<StorageRepository>();
    QVERIFY(QCoro::waitFor(m_storage->initCoreStorage()));
    // Cleared here because LanguageStrings is process-wide and the localization tests assert on
    // its contents.
    LanguageStrings::setData({});
}

// Releases the storage while its directory still exists; the next init() replaces m_dir.
void TestBlocs::cleanup() {
    m_storage.reset();
}

void TestBlocs::handlersInterleaveOrQueue_data() {
    QTest::addColumn<EventOrder>("order");
    QTest::addColumn<QStringList>("published");
    // Concurrent: quick's 5 ms wait ends inside slow's 80 ms wait, so both ends appear after both
    // starts, quick first.
    QTest::newRow("concurrent") << EventOrder::concurrent
                                << QStringList{"start slow", "start quick", "end quick",
                                               "end slow"};
    QTest::newRow("sequential") << EventOrder::sequential
                                << QStringList{"start slow", "end slow", "start quick",
                                               "end quick"};
}

void TestBlocs::handlersInterleaveOrQueue() {
    QFETCH(EventOrder, order);
    ProbeBloc bloc(order);
    BlocSpy spy(bloc);
    bloc.add(Step{"slow", 80, 1});
    bloc.add(Step{"quick", 5, 2});
    // Both handlers must have finished before the recorded states are complete.
    QTRY_COMPARE(bloc.finished, 2);
    QTEST(statuses(spy.states), "published");
    // The last end wins. Concurrent order: quick ends with 2, then slow ends with 1, so 1.
    // Sequential order: slow ends with 1, then quick ends with 2, so 2.
    QCOMPARE(bloc.state().value, order == EventOrder::concurrent ? 1 : 2);
}

void TestBlocs::equalStateIsNotPublished() {
    ProbeBloc bloc(EventOrder::sequential);
    QSignalSpy changed(&bloc, &BlocBase::stateChanged);
    bloc.add(Republish{});
    // The initial state equals itself, so republishing it emits nothing, even synchronously.
    QCOMPARE(changed.size(), 0);
    bloc.add(Step{"a", 0, 5});
    QTRY_COMPARE(bloc.finished, 1);
    // Even with waitMs 0 the step publishes twice: "start a" with value 0, then "end a" with 5.
    QCOMPARE(changed.size(), 2);
    bloc.add(Republish{});
    // The state is now {"end a", 5}; republishing it is again equal and emits nothing.
    QCOMPARE(changed.size(), 2);
}

void TestBlocs::blocDestroyedWhileHandlerWaits_data() {
    QTest::addColumn<EventOrder>("order");
    QTest::newRow("concurrent") << EventOrder::concurrent;
    QTest::newRow("sequential") << EventOrder::sequential;
}

void TestBlocs::blocDestroyedWhileHandlerWaits() {
    // The handlers resume after the bloc is gone and must not touch it (ASan watches).
    QFETCH(EventOrder, order);
    // Heap-allocated so it can be deleted while both 30 ms waits are pending. The qWait afterwards
    // lets those waits resume after the deletion.
    auto *bloc = new ProbeBloc(order);
    bloc->add(Step{"a", 30, 1});
    bloc->add(Step{"b", 30, 2});
    delete bloc;
    QTest::qWait(120);
    // The same check for UserBloc: both updateExpired handlers are still pending when it is
    // deleted.
    auto *user = new UserBloc;
    user->updateExpired("1767225600");
    user->updateExpired("1767225601");
    delete user;
    QTest::qWait(120);
}

void TestBlocs::playListUpdateAndSelect() {
    PlayListBloc bloc(*m_storage);
    BlocSpy spy(bloc);
    QSignalSpy restart(&bloc, &PlayListBloc::restartRequested);
    QCOMPARE(bloc.state().status, PlayListProcessStatus::INIT);
    // Before any update neither the list nor the selection holds a value.
    QVERIFY(!bloc.state().playlists && !bloc.state().selectedPlaylistId);

    const QList<PlayListModel> lists{playlist("1"), playlist("2")};
    bloc.updatePlayList(lists);
    // True marks the choice made by the start-up flow, which the assertions below show triggers no
    // restart and no stored id.
    bloc.selectPlayList("2", true);
    QTRY_COMPARE(spy.states.size(), 2);
    QCOMPARE(spy.states[0].status, PlayListProcessStatus::UPDATED);
    QCOMPARE(spy.states[0].playlists, lists);
    QVERIFY(!spy.states[0].selectedPlaylistId);
    QCOMPARE(spy.states[1].status, PlayListProcessStatus::SELECTED);
    QCOMPARE(spy.states[1].playlists, lists);
    QCOMPARE(spy.states[1].selectedPlaylistId, QString("2"));
    // The start-up flow's own choice neither restarts nor stores anything here.
    QCOMPARE(restart.size(), 0);
    QCOMPARE(m_storage->getCoreData("recent-playlist-id"), QString());

    // A restart brings the same list again: it is published again, the selection kept.
    bloc.updatePlayList(lists);
    bloc.selectPlayList("2", true);
    QTRY_COMPARE(spy.states.size(), 4);
    QCOMPARE(spy.states[2].status, PlayListProcessStatus::UPDATED);
    QCOMPARE(spy.states[2].selectedPlaylistId, QString("2"));
}

void TestBlocs::playListSwitchRequestsRestart() {
    PlayListBloc bloc(*m_storage);
    BlocSpy spy(bloc);
    QSignalSpy restart(&bloc, &PlayListBloc::restartRequested);
    bloc.updatePlayList({playlist("1"), playlist("2")});
    bloc.selectPlayList("1", true);
    // False is a user switch: it requests a restart and stores the new id. The three states are
    // UPDATED, SELECTED "1" and SELECTED "2".
    bloc.selectPlayList("2", false);
    QTRY_COMPARE(restart.size(), 1);
    QCOMPARE(m_storage->getCoreData("recent-playlist-id"), QString("2"));
    QCOMPARE(spy.states.last().selectedPlaylistId, QString("2"));
    QCOMPARE(spy.states.size(), 3);
}

void TestBlocs::languageSwitch() {
    // Two entries share code "fr". The test expects "Rechercher", so the first entry with a
    // matching code supplies the words.
    m_storage->saveCoreData("languages",
                            R"([{"code":"en","name":"English","words":{"search":"Search"}},)"
                            R"({"code":"fr","name":"Français","words":{"search":"Rechercher"}},)"
                            R"({"code":"fr","name":"Second","words":{"search":"Non"}}])");
    AppConfig::instance().languageCode = "en";
    LocalizationBloc bloc(*m_storage);
    BlocSpy spy(bloc);
    bloc.selectLanguage("fr");
    QTRY_COMPARE(spy.states.size(), 2);
    // SELECT is published with an empty code before the words are swapped in; SELECTED then
    // carries the new code.
    QCOMPARE(spy.states[0], (LocalizationState{LocalizationProcessStatus::SELECT, ""}));
    QCOMPARE(spy.states[1], (LocalizationState{LocalizationProcessStatus::SELECTED, "fr"}));
    QCOMPARE(LanguageStrings::data().value("search"), QString("Rechercher"));
    QCOMPARE(AppConfig::instance().languageCode, QString("fr"));
    QCOMPARE(m_storage->getCoreData("language-code"), QString("fr"));
}

// Selecting the current code publishes no state, leaves the word table and stores nothing under
// "language-code".
void TestBlocs::sameLanguageEmitsNothing() {
    m_storage->saveCoreData("languages", R"([{"code":"en","words":{"search":"Search"}}])");
    AppConfig::instance().languageCode = "en";
    LanguageStrings::setData({{"search", "kept"}});
    LocalizationBloc bloc(*m_storage);
    QSignalSpy changed(&bloc, &BlocBase::stateChanged);
    bloc.selectLanguage("en");
    QTest::qWait(20);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(LanguageStrings::data().value("search"), QString("kept"));
    QCOMPARE(m_storage->getCoreData("language-code"), QString());
}

// Rows cover an absent code, a code differing only in letter case, an empty saved list and
// unparsable saved text.
void TestBlocs::unknownLanguageKeepsWordTable_data() {
    QTest::addColumn<QString>("languages");
    QTest::addColumn<QString>("code");
    const QString saved = R"([{"code":"en","words":{"search":"Search"}},)"
                          R"({"code":"fr","words":{"search":"Rechercher"}}])";
    QTest::newRow("no such code") << saved << "de";
    QTest::newRow("letter case counts") << saved << "FR";
    QTest::newRow("nothing saved") << ""
                                   << "fr";
    QTest::newRow("saved text broken") << "[{"
                                       << "fr";
}

void TestBlocs::unknownLanguageKeepsWordTable() {
    QFETCH(QString, languages);
    QFETCH(QString, code);
    m_storage->saveCoreData("languages", languages);
    AppConfig::instance().languageCode = "en";
    LanguageStrings::setData({{"search", "Search"}});
    LocalizationBloc bloc(*m_storage);
    BlocSpy spy(bloc);
    bloc.selectLanguage(code);
    QTest::qWait(20);
    // Only SELECT is published: without a matching entry the bloc never reaches SELECTED, and the
    // word table stays as set above.
    QCOMPARE(spy.states.size(), 1);
    QCOMPARE(spy.states[0].status, LocalizationProcessStatus::SELECT);
    QCOMPARE(LanguageStrings::data().value("search"), QString("Search"));
    // The code is stored and made current all the same.
    QCOMPARE(AppConfig::instance().languageCode, code);
    QCOMPARE(m_storage->getCoreData("language-code"), code);
}

// The same value sent twice still yields four states, because the second update is handled only
// after the first has finished.
void TestBlocs::expiryPublishedTwiceForSameDate() {
    UserBloc bloc;
    BlocSpy spy(bloc);
    bloc.updateExpired("1767225600");
    bloc.updateExpired("1767225600");
    // The second update waits for the first: both pass through EXPIRE_UPDATE.
    QCOMPARE(spy.states.size(), 1);
    QTRY_COMPARE(spy.states.size(), 4);
    // The third state pairs EXPIRE_UPDATE with the value stored by the first update. It differs
    // from EXPIRE_UPDATED and is published, and so is the fourth, which differs from the third.
    const QList<UserState> expected{{UserProcessStatus::EXPIRE_UPDATE, ""},
                                    {UserProcessStatus::EXPIRE_UPDATED, "1767225600"},
                                    {UserProcessStatus::EXPIRE_UPDATE, "1767225600"},
                                    {UserProcessStatus::EXPIRE_UPDATED, "1767225600"}};
    QCOMPARE(spy.states, expected);
}

int main(int argc, char **argv) {
    // The application object provides the event loop that timers, pauses and QTRY polling depend
    // on.
    QCoreApplication app(argc, argv);
    testsupport::prepareTestProcess();
    TestBlocs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blocs.moc"
