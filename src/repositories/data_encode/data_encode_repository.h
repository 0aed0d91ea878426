#pragma once

#include <QByteArray>
#include <QString>

// The scrambler of the playlist-service exchange. Outgoing: Base64 of the text with noise
// symbols inserted after n characters, the markers A[n] and A[k] in front. Incoming: the same
// idea with the two markers at the end. Stateless.
class DataEncodeRepository {
public:
    struct Decoded {
        enum class Status { value, nothing, error };
        Status status = Status::error;
        QByteArray json; // the decoded JSON text (valid UTF-8 and JSON) when status is value
        QString error;   // why, when status is error
    };

    // The alphabet is a build setting; tests may give another one.
    DataEncodeRepository();
    explicit DataEncodeRepository(QString alphabet);

    QString customEncode(const QString &text) const;
    Decoded customDecode(const QString &message) const;
    QString randomString(int count) const;

    const QString &alphabet() const { return m_alphabet; }

private:
    QString m_alphabet;
};
