#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where recordings and downloads go, and the minutes a scheduled recording starts early and
// stops late. Every change is stored at once; a folder that cannot be made or written is
// refused with the reason.
class SettingRecordingWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(int earlyMinutes READ earlyMinutes NOTIFY changed)
    Q_PROPERTY(int lateMinutes READ lateMinutes NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    static constexpr int kMaxEarly = 30;
    static constexpr int kMaxLate = 60;

    explicit SettingRecordingWidgetState(QObject *parent = nullptr);

    QString folder() const;
    int earlyMinutes() const;
    int lateMinutes() const;
    QString error() const { return m_error; }

    // An absolute folder that can be made and written to; "" goes back to the default.
    Q_INVOKABLE bool setFolder(const QString &folder);
    // "+" or "-": one minute within the bounds.
    Q_INVOKABLE void stepEarly(bool more);
    Q_INVOKABLE void stepLate(bool more);

signals:
    void changed();

private:
    QString m_error;
};
