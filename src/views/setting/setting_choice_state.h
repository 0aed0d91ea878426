#pragma once

#include "blocs/app_blocs.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

// The choice panels: the interface language, the clock format, the live stream container and
// the catalogue update period, the preferred audio and subtitle languages. One row is chosen
// (ticked) and one highlighted (keys); both start at the current value. OK stores the chosen value
// and closes; CANCEL only closes.
class SettingChoiceState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Panel panel READ panel WRITE setPanel NOTIFY panelChanged)
    Q_PROPERTY(QStringList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)
    Q_PROPERTY(int dialogId MEMBER m_dialogId NOTIFY dialogIdChanged)
public:
    enum Panel {
        Language,
        TimeFormat,
        StreamFormat,
        UpdatePeriod,
        AudioLanguage,
        SubtitleLanguage
    };
    Q_ENUM(Panel)

    explicit SettingChoiceState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    // Takes the language state from `blocs` and reads the current value.
    void attach(AppBlocs blocs);

    Panel panel() const { return m_panel; }
    void setPanel(Panel panel);
    QStringList rows() const { return m_rows; }
    int chosen() const { return m_chosen; }
    int highlighted() const { return m_highlighted; }
    // The language codes, row by row (language panels; "" Original, "off" Off).
    QStringList codes() const { return m_codes; }

    // Arrow down and up move the highlight within the rows; Enter and Space choose the
    // highlighted row. True when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Highlights a row; it gets the keyboard focus 50 ms later.
    Q_INVOKABLE void selectItem(int index);
    // A tap: the row becomes the chosen one, the highlight stays.
    Q_INVOKABLE void onClick(int index);
    // After the list's first layout: a chosen row past the eighth is shown with three above it.
    Q_INVOKABLE void afterFirstLayout();
    // OK. The language panel hands the chosen code to the language state (and does nothing
    // without a chosen language); the others store their key.
    Q_INVOKABLE void ok();
    Q_INVOKABLE void cancel();
    // The update period of row `index`: "0", "1" or "2" days.
    void setPeriod(int index);

signals:
    void panelChanged();
    void rowsChanged();
    void chosenChanged();
    void highlightedChanged();
    void dialogIdChanged();
    void focusRequested(int index);
    void scrollRequested(int index, int milliseconds);

private:
    void load();
    void setChosen(int index);
    void close();

    Panel m_panel = TimeFormat;
    AppBlocs m_blocs;
    QStringList m_rows;
    QStringList m_codes;
    int m_chosen = -1;
    int m_highlighted = -1;
    int m_dialogId = 0;
};
