#pragma once

#include "live_screen_state.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The last screen of the catch-up chain: a strip of days and the archived programmes of the
// selected day; choosing one plays it on a player page of its own.
class FullCatchUpProgramScreenState : public ChannelGuideState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList days READ days NOTIFY listsChanged)
    Q_PROPERTY(QVariantList programs READ programRows NOTIFY listsChanged)
    Q_PROPERTY(int selectedDay READ selectedDay NOTIFY selectionChanged)
    Q_PROPERTY(bool dayStripLastUsed READ dayStripLastUsed NOTIFY selectionChanged)

public:
    enum Column { DayStrip = 0, ProgramList = 1 };
    Q_ENUM(Column)
    static constexpr const char *kDayPattern = "dd MMM, yyyy";

    explicit FullCatchUpProgramScreenState(QObject *parent = nullptr);

    QStringList days() const { return m_days; }
    QVariantList programRows() const;
    const std::vector<ProgramPtr> &shownPrograms() const { return m_shown; }
    int selectedDay() const { return m_selectedDay; }
    bool dayStripLastUsed() const { return m_dayStripLastUsed; }

    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectDay(int position);
    Q_INVOKABLE void selectProgram(int position);
    // Enter or a click: plays the programme when the archive keeps it.
    Q_INVOKABLE void onClickProgram(int position);

signals:
    // The view gives the entry the keys and keeps it in view.
    void focusRequested(int column, int index);
    // The view scrolls the strip or list so that `index` comes first.
    void scrollRequested(int column, int index, int milliseconds);

private:
    void guideLoaded(const catalogue::ProgramGuide &guide) override;
    void moveDay(int position);

    std::vector<ProgramPtr> m_all;
    QStringList m_days;
    std::vector<ProgramPtr> m_shown;
    int m_selectedDay = 0;
    bool m_dayStripLastUsed = true;
};
