#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// The service's half of the scrambled exchange: a request carries its two marker symbols in
// front (how many Base64 characters precede the noise, how many noise symbols follow), a reply
// carries them at the end.
class Scrambler {
public:
    explicit Scrambler(const QString &alphabet); // 62 distinct letters and digits

    // The decoded bytes of a request, or nothing when it is not a scrambled Base64 text.
    std::optional<QByteArray> unscrambleRequest(QByteArrayView message) const;
    // The reply text for ready Base64 (at least two characters): noise of a random length at a
    // random place, the markers at the end. `split` and `noise` fix the choice for tests.
    QByteArray scrambleReply(QByteArrayView base64, int split = -1, int noise = -1) const;
    // What the program sends: markers in front (for tests and tools).
    QByteArray scrambleRequest(QByteArrayView text) const;

private:
    QByteArray randomSymbols(int count) const;

    QByteArray m_alphabet;
    std::array<int, 256> m_position{};
};
