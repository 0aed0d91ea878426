#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class StorageRepository;

// Device identity, the localisation lookup, the settings getters and time formatters, and the
// toast request that screens show. Lives on the UI thread for the whole run.
class UtilRepository : public QObject {
    Q_OBJECT
public:
    explicit UtilRepository(StorageRepository &storage, QObject *parent = nullptr);

    // Establishes AppConfig::deviceId (from the core box, else from the machine). Always true.
    QCoro::Task<bool> getDeviceId();
    // Where the machine identifier comes from; the default asks the operating system.
    void setMachineIdReader(std::function<QByteArray()> reader);
    // The identifier sent to the playlist service for a machine identifier: an application-own
    // GUID derived from it, "" when there is none.
    static QString deviceIdFromMachineId(QByteArray machineId);

    QString getText(const QString &key, const QString &fallback) const;

    QString getLockCode() const;
    // A Qt date-time pattern: 24-hour or 12-hour clock, both followed by AM/PM.
    QString getTimeFormat() const;
    // 32-bit ARGB.
    quint32 getSubtitleColor(bool background) const;
    double getSubtitleSize() const;
    bool getSubtitleEnabled() const;
    // The preferred track languages: an interface language code, "" for the stream's own
    // choice, or (subtitles) "off".
    QString getAudioLanguage() const;
    QString getSubtitleLanguage() const;
    // Unix seconds (as text) in local time with a Qt pattern; "" when the text is no whole number.
    QString getDateFromStamp(const QString &seconds, const QString &format) const;
    QString getProgramTime(const QString &seconds) const;

    // Asks the screens to show a floating message (the application root hands it to the
    // toast service). bottom < 0: in the middle of the window.
    void showToast(const QString &text, qreal bottom = -1, int seconds = 1, qreal width = 300);

signals:
    void toastRequested(const QString &text, qreal bottom, int seconds, qreal width);

private:
    StorageRepository &m_storage;
    std::function<QByteArray()> m_machineId;
};
