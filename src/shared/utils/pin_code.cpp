/*
 * Stores and checks the parental-control PIN as a salted PBKDF2-SHA256 digest. digest() draws a
 * fresh 16-byte salt and writes the four "$"-joined parts. matches() parses that text back and
 * refuses any damaged text. It then derives a key from the entry with the stored salt and count
 * and compares the bytes. matchesPinInForce() feeds it the "lock-code" core value and the
 * configured default PIN.
 */
#include "pin_code.h"

#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace pincode {

namespace {

// Used for each new digest. Checks take the count from the stored text instead, so a digest made
// with another count still verifies as long as that count is at most kMaxIterations.
constexpr int kIterations = 60000;
// A stored count beyond this is damage, not a slower digest: reading it would hold the UI for
// seconds, minutes or hours.
constexpr int kMaxIterations = 4 * kIterations;
constexpr int kDigestBytes = 32;
const QLatin1String kScheme("pbkdf2-sha256");

// The same pin, salt and count always give the same 32 bytes, which is what lets matches()
// recompute and compare instead of decrypting.
QByteArray derive(const QString &pin, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt,
                                              iterations, kDigestBytes);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    // Each byte pair is XORed and ORed into diff, so the loop always runs the full length. diff
    // stays 0 only when every byte agrees.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

int maxIterations() {
    return kMaxIterations;
}

QString digest(const QString &pin) {
    // 16 bytes are filled as four 32-bit words from the system generator, then Base64-encoded as
    // the third part.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          salt.size() / 4);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(pin, salt, kIterations).toBase64()));
}

bool matches(const QString &stored, const QString &entry, const QString &defaultPin) {
    if (stored.isEmpty())
        return entry == defaultPin;
    // A stored text of at most four characters is compared as plain text. A digest never falls
    // here, since the scheme name alone has 13 characters.
    if (stored.size() <= 4)
        return entry == stored;
    const QStringList parts = stored.split(u'$');
    // Anything but exactly four parts led by the scheme name matches nothing, not even the default
    // PIN.
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // An unparsable, zero, negative or over-limit (above 240000) count is refused before any
    // hashing is done.
    if (!ok || iterations <= 0 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    // With AbortOnBase64DecodingErrors, a malformed salt or digest fails outright instead of
    // decoding part of the text.
    if (!salt || !expected)
        return false;
    return sameBytes(derive(entry, *salt, iterations), *expected);
}

bool matchesPinInForce(const QString &entry) {
    const QString stored = service<StorageRepository>().getCoreData(QStringLiteral("lock-code"));
    return matches(stored, entry, AppConfig::instance().defaultLockCode);
}

} // namespace pincode
