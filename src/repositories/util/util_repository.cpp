/*
 * Serves the shared lookups that sit on the storage repository's core data. Most settings getters
 * fall back to a default when the stored text is empty or unreadable. Interface strings are looked
 * up with a fallback, and Unix-second stamps are formatted as text. The device identifier comes
 * from a keyed SHA-256 digest of the machine identifier, shaped as a UUID, and is stored so later
 * runs reuse it. Toasts leave only through the toastRequested signal, which the constructor also
 * wires to the storage repository's writesHeld signal.
 */
#include "util_repository.h"

#include "shared/utils/track_languages.h"

#include "blocs/localization/language_strings.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"

#include <QDateTime>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

namespace {

// This application's own key for deriving the device identifier from the machine's.
constexpr unsigned char kAppKey[16] = {0xbd, 0xfd, 0xa4, 0x8d, 0xfb, 0x62, 0x53, 0x29,
                                       0x31, 0xcb, 0xda, 0xaf, 0x4d, 0x04, 0x93, 0x4c};

constexpr quint32 kSubtitleColor = 0xFFFFFFFF;      // opaque white
constexpr quint32 kSubtitleBackground = 0x61000000; // black, alpha 97 of 255

QLocale displayLocale() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

// The machine identifier reader defaults to the operating system's unique id; setMachineIdReader
// can swap it, and getDeviceId calls it only when no identifier is stored yet.
UtilRepository::UtilRepository(StorageRepository &storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_machineId([] { return QSysInfo::machineUniqueId(); }) {
    // The user hears once that what they change is not on disk yet.
    connect(&storage, &StorageRepository::writesHeld, this, [this] {
        // A bottom of -1 centres the toast in the window; it stays for 5 seconds at a width of
        // 420.
        showToast(getText(QStringLiteral("storage_write_failed"),
                          QStringLiteral("Your changes cannot be saved to disk right now; "
                                         "they are kept and saved as soon as possible")),
                  -1, 5, 420);
    });
}

void UtilRepository::setMachineIdReader(std::function<QByteArray()> reader) {
    m_machineId = std::move(reader);
}

QString UtilRepository::deviceIdFromMachineId(QByteArray machineId) {
    // Braces and surrounding whitespace are dropped first, so "{abc}" and "abc" yield the same
    // device identifier.
    machineId.replace('{', QByteArray()).replace('}', QByteArray());
    machineId = machineId.trimmed();
    if (machineId.isEmpty())
        return {};
    // The machine identifier must not leave the machine as it is: the service gets a keyed
    // digest of it instead, stable for this machine and meaningless for any other program.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, machineId);
    // The machine identifier is the HMAC key and the application key is the message.
    mac.addData(reinterpret_cast<const char *>(kAppKey), sizeof kAppKey);
    // SHA-256 gives 32 bytes; only the first 16 are kept, the size of a UUID.
    QByteArray id = mac.result().left(16);
    // Forces the RFC 4122 version nibble to 4 and, on the next line, the variant bits to 10, so
    // the bytes read as a well-formed random-style UUID.
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces);
}

QCoro::Task<bool> UtilRepository::getDeviceId() {
    AppConfig &config = AppConfig::instance();
    const QString stored = m_storage.getCoreData(QStringLiteral("device-id"));
    // A stored identifier always wins, so the machine is consulted only on the first run.
    if (!stored.isEmpty()) {
        config.deviceId = stored;
        co_return true;
    }
    // With no reader, or an empty machine identifier, the result is "". That empty value is saved,
    // so the next call finds nothing stored and derives it again.
    config.deviceId = deviceIdFromMachineId(m_machineId ? m_machineId() : QByteArray());
    m_storage.saveCoreData(QStringLiteral("device-id"), config.deviceId);
    co_return true;
}

QString UtilRepository::getText(const QString &key, const QString &fallback) const {
    const QHash<QString, QString> &words = LanguageStrings::data();
    const auto it = words.constFind(key);
    // A key that is present with an empty value returns that empty value, not the fallback.
    return it == words.cend() ? fallback : it.value();
}

QString UtilRepository::getLockCode() const {
    const QString stored = m_storage.getCoreData(QStringLiteral("lock-code"));
    return stored.isEmpty() ? AppConfig::instance().defaultLockCode : stored;
}

QString UtilRepository::getTimeFormat() const {
    // Qt's HH keeps 00–23 even when AP is present, so "24-hour" still shows the AM/PM marker, e.g.
    // "14:05 PM".
    return m_storage.getCoreData(QStringLiteral("time-format")) == QLatin1String("24-hour")
               ? QStringLiteral("HH:mm AP")
               : QStringLiteral("hh:mm AP");
}

quint32 UtilRepository::getSubtitleColor(bool background) const {
    const QString stored =
        m_storage.getCoreData(background ? QStringLiteral("subtitle-background-color")
                                         : QStringLiteral("subtitle-color"));
    bool ok = false;
    const qint64 value = stored.toLongLong(&ok);
    // Only the settings panel writes these; anything unreadable falls back to the default.
    if (!ok)
        return background ? kSubtitleBackground : kSubtitleColor;
    // The value is read as signed 64-bit and only its low 32 bits are kept: "4294967295" and "-1"
    // both give 0xFFFFFFFF.
    return quint32(quint64(value) & 0xFFFFFFFFu);
}

double UtilRepository::getSubtitleSize() const {
    bool ok = false;
    const double size = m_storage.getCoreData(QStringLiteral("subtitle-size")).toDouble(&ok);
    // Text that does not parse, or that parses to infinity or NaN, gives the 20.0 default.
    return ok && std::isfinite(size) ? size : 20.0;
}

bool UtilRepository::getSubtitleEnabled() const {
    const QString stored = m_storage.getCoreData(QStringLiteral("subtitle-enabled"));
    // An unset value counts as enabled; any stored text other than "1", such as "0", disables
    // subtitles.
    return stored.isEmpty() || stored == QLatin1String("1");
}

QString UtilRepository::getAudioLanguage() const {
    return m_storage.getCoreData(QString::fromLatin1(tracklang::kAudioKey));
}

QString UtilRepository::getSubtitleLanguage() const {
    return m_storage.getCoreData(QString::fromLatin1(tracklang::kSubtitleKey));
}

QString UtilRepository::getDateFromStamp(const QString &seconds, const QString &format) const {
    bool ok = false;
    const qint64 stamp = seconds.toLongLong(&ok);
    if (!ok)
        return {};
    // The pattern is applied in local time, with English (US) month and AM/PM words whatever the
    // system locale is.
    return displayLocale().toString(QDateTime::fromSecsSinceEpoch(stamp), format);
}

QString UtilRepository::getProgramTime(const QString &seconds) const {
    return getDateFromStamp(seconds, getTimeFormat());
}

void UtilRepository::showToast(const QString &text, qreal bottom, int seconds, qreal width) {
    // Only emits the signal; nothing here displays the toast.
    emit toastRequested(text, bottom, seconds, width);
}
