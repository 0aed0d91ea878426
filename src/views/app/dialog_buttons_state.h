#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The keys of a dialog's row of buttons (YES and NO, OK and CANCEL): the arrows and Tab move
// the keyboard's choice, Enter presses it. The buttons themselves take no keys.
class DialogButtonsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
public:
    explicit DialogButtonsState(QObject *parent = nullptr) : QObject(parent) {}

    int count() const { return m_count; }
    void setCount(int count);
    int selected() const { return m_selected; }
    void setSelected(int index);

    // Key down; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);

signals:
    void countChanged();
    void selectedChanged();
    // Enter on the button at `index`.
    void activated(int index);

private:
    int m_count = 0;
    int m_selected = 0;
};
