#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The PIN change: the current PIN, the new one and its confirmation. OK checks them in a fixed
// order; the first failure flags its fields and says why, success stores the new PIN as a
// salted digest and closes the dialog.
class SettingLockWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool currentValid READ currentValid NOTIFY validityChanged)
    Q_PROPERTY(bool newValid READ newValid NOTIFY validityChanged)
    Q_PROPERTY(bool confirmValid READ confirmValid NOTIFY validityChanged)
    Q_PROPERTY(int dialogId MEMBER m_dialogId NOTIFY dialogIdChanged)
public:
    // What the last check found.
    enum Outcome {
        Changed,
        CurrentRequired,
        CurrentWrong,
        NewRequired,
        ConfirmDiffers,
        ConfirmRequired
    };
    Q_ENUM(Outcome)

    explicit SettingLockWidgetState(QObject *parent = nullptr) : QObject(parent) {}

    // The three fields as typed.
    Q_INVOKABLE void setFields(const QString &current, const QString &next, const QString &confirm);
    bool currentValid() const { return m_currentValid; }
    bool newValid() const { return m_newValid; }
    bool confirmValid() const { return m_confirmValid; }

    // OK: checks, then stores and closes, or shows why not with the fields as typed.
    Q_INVOKABLE Outcome changeLockCode();
    // The message of an outcome, in the interface language.
    static QString message(Outcome outcome);

signals:
    void validityChanged();
    void dialogIdChanged();

private:
    QString m_current;
    QString m_new;
    QString m_confirm;
    bool m_currentValid = true;
    bool m_newValid = true;
    bool m_confirmValid = true;
    int m_dialogId = 0;
};
