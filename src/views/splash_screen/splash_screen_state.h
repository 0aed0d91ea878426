#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The first screen and the one every restart passes through: it shows the saved device
// address and key and starts the device's load, which ends by opening the home screen.
class SplashScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString macAddress READ macAddress CONSTANT)
    Q_PROPERTY(QString deviceKey READ deviceKey CONSTANT)
    Q_PROPERTY(bool showDevice READ showDevice CONSTANT)
public:
    explicit SplashScreenState(QObject *parent = nullptr);

    QString macAddress() const { return m_macAddress; }
    QString deviceKey() const { return m_deviceKey; }
    bool showDevice() const { return !m_macAddress.isEmpty() && !m_deviceKey.isEmpty(); }

    // Establishes the device id, then loads the device's record (not awaited by the view).
    Q_INVOKABLE void initState();

private:
    QString m_macAddress;
    QString m_deviceKey;
};
