#pragma once

#include "live_screen_state.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The guide of one channel day by day, opened by the channels screen's "Catch Up": the days
// of the whole guide, the programmes of the selected day (and the one on air), and a past
// programme played from the archive on a player page of its own.
class CatchUpScreenState : public ChannelGuideState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList days READ dayRows NOTIFY listsChanged)
    Q_PROPERTY(QVariantList programs READ programRows NOTIFY listsChanged)
    Q_PROPERTY(int selectedDay READ selectedDay NOTIFY selectionChanged)
    Q_PROPERTY(bool dayColumnActive READ dayColumnActive NOTIFY selectionChanged)

public:
    enum Column { DayColumn = 0, ProgramColumn = 1 };
    Q_ENUM(Column)
    static constexpr const char *kDayPattern = "yyyy-MM-dd";

    explicit CatchUpScreenState(QObject *parent = nullptr);

    QVariantList dayRows() const { return m_dayRows; }
    QVariantList programRows() const;
    const QStringList &days() const { return m_days; }
    const std::vector<ProgramPtr> &shownPrograms() const { return m_shown; }
    int selectedDay() const { return m_selectedDay; }
    bool dayColumnActive() const { return m_dayColumnActive; }

    // The two lines of a day entry: the weekday in the interface language's locale (the
    // default one when Qt has no names for it) and "MMM dd".
    static QVariantMap dayLabels(const QString &day, const QString &languageCode);

    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectDay(int position);
    Q_INVOKABLE void dayScrollMove(int position);
    Q_INVOKABLE void episodscrollMove(int position);
    // A click on a programme (and Enter): plays it when the archive keeps it.
    Q_INVOKABLE void selectProgram(int position);

signals:
    void focusRequested(int column, int index);
    // The view scrolls the list so that `index` is its first row; `eased`: ease in and out.
    void scrollRequested(int column, int index, int milliseconds, bool eased);

private:
    void guideLoaded(const catalogue::ProgramGuide &guide) override;
    void showDay(int position);

    std::vector<ProgramPtr> m_all;
    ProgramPtr m_onAir;
    QStringList m_days;
    QVariantList m_dayRows;
    std::vector<ProgramPtr> m_shown;
    int m_selectedDay = 0;
    bool m_dayColumnActive = true;
};
