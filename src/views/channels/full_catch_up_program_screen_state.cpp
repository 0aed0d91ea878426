/*
 * Turns a loaded programme guide into a strip of days and the programmes of the selected day, and
 * moves between strip and list by key. guideLoaded keeps every programme, builds the day labels
 * with kDayPattern in the current locale, picks today and filters its programmes; selectDay
 * repeats that filtering for another day. Each new m_shown is handed to the bloc with
 * updatePrograms, so the positions passed to selectProgram match the rows of m_shown.
 * m_dayStripLastUsed records which column the user touched last, and Tab reads it to switch.
 */
#include "full_catch_up_program_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

FullCatchUpProgramScreenState::FullCatchUpProgramScreenState(QObject *parent)
    : ChannelGuideState(true, parent) {}

QVariantList FullCatchUpProgramScreenState::programRows() const {
    QVariantList rows;
    // Each row's title is base64-decoded, and its time reads as the start and stop times joined by
    // " - ".
    for (const ProgramPtr &program : m_shown)
        rows << QVariantMap{{"title", decodeBase64(catalogue::text(program->title()))},
                            {"time", programTime(program->startTimestamp()) +
                                         QStringLiteral(" - ") +
                                         programTime(program->stopTimestamp())}};
    return rows;
}

void FullCatchUpProgramScreenState::guideLoaded(const catalogue::ProgramGuide &guide) {
    m_all = guide.programs;
    const QString pattern = QString::fromLatin1(kDayPattern);
    const QLocale locale;
    m_days = live::guideDays(m_all, pattern, locale);
    m_selectedDay = live::todayPosition(m_days, QDateTime::currentDateTime(), pattern, locale);
    // Only the programmes that start on the day, even the one on air.
    m_shown = m_days.isEmpty()
                  ? std::vector<ProgramPtr>()
                  : live::programmesOfDay(m_all, m_days[m_selectedDay], pattern, locale);
    if (m_bloc)
        m_bloc->updatePrograms(m_shown);
    emit listsChanged();
    emit selectionChanged();
    // After 100 ms, when today lies past the fifth day, the strip is scrolled so that today is the
    // fourth entry: day 7 scrolls so that day 4 comes first.
    QTimer::singleShot(100, this, [this] {
        if (m_selectedDay > 4)
            emit scrollRequested(DayStrip, m_selectedDay - 3, 100);
    });
}

void FullCatchUpProgramScreenState::selectDay(int position) {
    // Positions outside the strip are ignored.
    if (position < 0 || position >= m_days.size())
        return;
    m_shown =
        live::programmesOfDay(m_all, m_days[position], QString::fromLatin1(kDayPattern), QLocale());
    m_selectedDay = position;
    m_dayStripLastUsed = true;
    emit listsChanged();
    emit selectionChanged();
    if (m_bloc)
        m_bloc->updatePrograms(m_shown);
    // After 50 ms the programme list is scrolled back to its top for the new day.
    QTimer::singleShot(50, this, [this] { emit scrollRequested(ProgramList, 0, 300); });
}

void FullCatchUpProgramScreenState::moveDay(int position) {
    selectDay(position);
    // Moves made with keys keep the selected day in view.
    emit focusRequested(DayStrip, m_selectedDay);
}

void FullCatchUpProgramScreenState::selectProgram(int position) {
    // Positions outside the shown programmes are ignored; a valid one marks the list as the column
    // last used.
    if (position < 0 || position >= int(m_shown.size()))
        return;
    if (m_bloc)
        m_bloc->selectProgram(position);
    m_dayStripLastUsed = false;
    emit selectionChanged();
    QTimer::singleShot(50, this, [this, position] {
        // The focus request is dropped if the screen may no longer take focus by the time the
        // delay ends.
        if (mayTakeFocus())
            emit focusRequested(ProgramList, position);
    });
}

void FullCatchUpProgramScreenState::onClickProgram(int position) {
    chooseProgram(m_shown, position, 100);
}

bool FullCatchUpProgramScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // Auto-repeat and keys that arrive while navigation is blocked are swallowed, not passed on.
    if (isAutoRepeat || !canNavigate())
        return true;
    const int count = int(m_shown.size());
    const int selected = selectedProgram();
    switch (key) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Down: {
        // With nothing selected Down takes the first programme; on the last one it stays.
        const int target = selected < 0 ? 0 : selected + 1;
        if (target < count)
            selectProgram(target);
        return true;
    }
    case Qt::Key_Up: {
        // With nothing selected Up also takes the first programme; on the first one the target is
        // -1 and nothing changes.
        const int target = selected < 0 ? 0 : selected - 1;
        if (target >= 0 && target < count)
            selectProgram(target);
        return true;
    }
    case Qt::Key_Right:
        if (m_selectedDay + 1 < m_days.size())
            moveDay(m_selectedDay + 1);
        return true;
    case Qt::Key_Left:
        if (m_selectedDay > 0)
            moveDay(m_selectedDay - 1);
        return true;
    case Qt::Key_Tab:
        // From the strip Tab goes to the list, at the selected programme or the first; from the
        // list it reselects the current day, which marks the strip used and scrolls the list back
        // to its top.
        if (m_dayStripLastUsed)
            selectProgram(std::max(0, selected));
        else
            selectDay(m_selectedDay);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected >= 0)
            onClickProgram(selected);
        return true;
    default:
        // Unhandled keys return false so the view can handle them.
        return false;
    }
}
