/*
 * Builds the catch-up screen's day column and programme column from a loaded channel guide, and
 * moves through them by keyboard and click. guideLoaded stores every programme, derives the day
 * list and today's position, and fills the day rows and that day's programmes; showDay later swaps
 * in another day's programmes. Both hand the shown list to the content state and ask the view,
 * after a short timer, to scroll. Day moves go through dayScrollMove and programme moves through
 * episodscrollMove, which sets the content state's selected programme. Tab switches which column
 * the arrows move.
 */
#include "catch_up_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "shared/config/app_config.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

CatchUpScreenState::CatchUpScreenState(QObject *parent) : ChannelGuideState(false, parent) {}

QVariantMap CatchUpScreenState::dayLabels(const QString &day, const QString &languageCode) {
    const QDate date = QDate::fromString(day, QString::fromLatin1(kDayPattern));
    // Only the weekday line follows the interface language; the "MMM dd" line below always uses
    // the default locale.
    QLocale names = languageCode.isEmpty() ? QLocale() : QLocale(languageCode);
    if (names.language() == QLocale::C)
        names = QLocale(); // Qt has no date names for that language
    return {{"text", day},
            {"weekday", names.toString(date, QStringLiteral("dddd"))},
            {"date", QLocale().toString(date, QStringLiteral("MMM dd"))}};
}

QVariantList CatchUpScreenState::programRows() const {
    QVariantList rows;
    // Rows keep m_shown's order, so a row's index is the position that selectProgram and
    // episodscrollMove take.
    for (const ProgramPtr &program : m_shown)
        rows << QVariantMap{{"time", programTime(program->startTimestamp())},
                            {"title", decodeBase64(catalogue::text(program->title()))},
                            {"description", decodeBase64(catalogue::text(program->description()))},
                            {"archived", program->hasArchive},
                            // The guide's own programme on air, not the clock at each rebuild.
                            {"live", m_onAir && program == m_onAir}};
    return rows;
}

void CatchUpScreenState::guideLoaded(const catalogue::ProgramGuide &guide) {
    m_all = guide.programs;
    m_onAir = guide.currentProgram;
    // Days are parsed and keyed in the C locale with kDayPattern, so day strings never depend on
    // the user's language; only their labels do.
    const QLocale c = QLocale::c();
    const QString pattern = QString::fromLatin1(kDayPattern);
    m_days = live::guideDays(m_all, pattern, c);
    m_selectedDay = live::todayPosition(m_days, QDateTime::currentDateTime(), pattern, c);
    m_dayRows.clear();
    const QString language = AppConfig::instance().languageCode;
    for (const QString &day : m_days)
        m_dayRows << dayLabels(day, language);
    // The programme on air joins every day's list, whatever day it started.
    m_shown = m_days.isEmpty() ? std::vector<ProgramPtr>()
                               : live::programmesOfDay(m_all, m_days[m_selectedDay], pattern, c,
                                                       QDateTime::currentSecsSinceEpoch());
    // The content state gets the same list the rows show, so a programme index means the same row
    // in both.
    if (m_bloc)
        m_bloc->updatePrograms(m_shown);
    emit listsChanged();
    emit selectionChanged();
    // The delay lets the view lay out the new day rows. From the sixth day on, the list scrolls so
    // the selected day is the fourth row: index 6 makes index 3 the first row.
    QTimer::singleShot(100, this, [this] {
        if (m_selectedDay > 4)
            emit scrollRequested(DayColumn, m_selectedDay - 3, 100, false);
    });
}

void CatchUpScreenState::showDay(int position) {
    // Out-of-range positions, including any position when there are no days, leave the screen
    // unchanged.
    if (position < 0 || position >= m_days.size())
        return;
    m_shown = live::programmesOfDay(m_all, m_days[position], QString::fromLatin1(kDayPattern),
                                    QLocale::c(), QDateTime::currentSecsSinceEpoch());
    m_selectedDay = position;
    emit listsChanged();
    emit selectionChanged();
    if (m_bloc)
        m_bloc->updatePrograms(m_shown);
    // After a day change the programme column returns to its first row, once the view has rebuilt
    // it.
    QTimer::singleShot(50, this, [this] { emit scrollRequested(ProgramColumn, 0, 300, false); });
}

void CatchUpScreenState::selectDay(int position) {
    showDay(position);
}

void CatchUpScreenState::dayScrollMove(int position) {
    if (position < 0 || position >= m_days.size())
        return;
    selectDay(position);
    // The day before the selected one becomes the first row, keeping one day of context; position
    // 0 is clamped so the scroll target stays 0.
    QTimer::singleShot(100, this, [this, position] {
        emit scrollRequested(DayColumn, std::max(0, position - 1), 200, true);
    });
}

void CatchUpScreenState::episodscrollMove(int position) {
    // Without a content state nothing is selected, since the programme selection lives there.
    if (position < 0 || position >= int(m_shown.size()) || !m_bloc)
        return;
    m_bloc->selectProgram(position);
    // From the fourth programme on, two rows stay above the selection: position 5 makes row 3 the
    // first.
    if (position > 2)
        emit scrollRequested(ProgramColumn, position - 2, 800, true);
}

void CatchUpScreenState::selectProgram(int position) {
    chooseProgram(m_shown, position, 50);
}

bool CatchUpScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // Auto-repeated keys are also swallowed, and every key counts as handled, so nothing behind
    // this screen reacts to it.
    if (isAutoRepeat || !canNavigate())
        return true; // a player opened from here is showing
    const int dayCount = int(m_days.size());
    const int programCount = int(m_shown.size());
    const int selected = selectedProgram();
    switch (key) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Tab:
        m_dayColumnActive = !m_dayColumnActive;
        emit selectionChanged();
        if (m_dayColumnActive) {
            emit focusRequested(DayColumn, m_selectedDay);
        } else {
            if (m_bloc)
                m_bloc->selectProgram(-1);
            emit focusRequested(ProgramColumn, -1);
        }
        return true;
    case Qt::Key_Right:
        if (m_dayColumnActive) {
            if (m_selectedDay + 1 < dayCount)
                dayScrollMove(m_selectedDay + 1);
        } else {
            // With no programme selected, Right picks the first programme, while Left does
            // nothing.
            const int target = selected < 0 ? 0 : selected + 1;
            if (target < programCount)
                episodscrollMove(target);
        }
        return true;
    case Qt::Key_Left:
        if (m_dayColumnActive) {
            if (m_selectedDay > 0)
                dayScrollMove(m_selectedDay - 1);
        } else if (selected > 0) {
            episodscrollMove(selected - 1);
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter only plays from the programme column, and only when a programme is selected.
        if (!m_dayColumnActive && selected >= 0)
            selectProgram(selected);
        return true;
    default:
        return false;
    }
}
