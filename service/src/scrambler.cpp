/*
 * Maps each alphabet symbol to its index, so that one symbol stands for a number from 0 to 61. Two
 * such symbols act as markers around a Base64 text into which random alphabet symbols are
 * inserted: in front for requests, at the end for replies. unscrambleRequest reads the markers,
 * cuts out the noise and decodes strictly. The two scramble methods build each form with random
 * choices from the global generator.
 */
#include "scrambler.h"

#include <QRandomGenerator>

Scrambler::Scrambler(const QString &alphabet) : m_alphabet(alphabet.toLatin1()) {
    // -1 marks bytes outside the alphabet, so an unknown marker symbol makes a request invalid.
    m_position.fill(-1);
    for (int i = 0; i < m_alphabet.size(); ++i)
        m_position[uchar(m_alphabet.at(i))] = i;
}

QByteArray Scrambler::randomSymbols(int count) const {
    QByteArray out(count, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < count; ++i)
        out[i] = m_alphabet.at(random->bounded(int(m_alphabet.size())));
    return out;
}

std::optional<QByteArray> Scrambler::unscrambleRequest(QByteArrayView message) const {
    if (message.size() < 3)
        return std::nullopt;
    const int split = m_position[uchar(message.at(0))];
    const int noise = m_position[uchar(message.at(1))];
    const QByteArrayView rest = message.sliced(2);
    // With split 3 and noise 2, the rest ABCxyDEF keeps ABC, skips xy and keeps DEF; a split and
    // noise larger than the rest are refused.
    if (split < 0 || noise < 0 || split + noise > rest.size())
        return std::nullopt;
    QByteArray base64;
    base64.reserve(rest.size() - noise);
    base64.append(rest.first(split));
    base64.append(rest.sliced(split + noise));
    // Qt skips characters outside the Base64 alphabet unless told to stop at them.
    auto decoded = QByteArray::fromBase64Encoding(
        base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // An empty decoded result also counts as not a request.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return std::move(decoded.decoded);
}

QByteArray Scrambler::scrambleReply(QByteArrayView base64, int split, int noise) const {
    Q_ASSERT(base64.size() >= 2);
    QRandomGenerator *random = QRandomGenerator::global();
    // Both pieces must be non-empty, and a marker can name at most 61.
    const int maxSplit = int(qMin<qsizetype>(61, base64.size() - 1));
    if (split < 1 || split > maxSplit)
        split = 1 + random->bounded(maxSplit);
    if (noise < 0 || noise > 61)
        noise = random->bounded(62);
    QByteArray out;
    out.reserve(base64.size() + noise + 2);
    out.append(base64.first(split));
    out.append(randomSymbols(noise));
    out.append(base64.sliced(split));
    out.append(m_alphabet.at(split));
    out.append(m_alphabet.at(noise));
    return out;
}

QByteArray Scrambler::scrambleRequest(QByteArrayView text) const {
    const QByteArray base64 = text.toByteArray().toBase64();
    QRandomGenerator *random = QRandomGenerator::global();
    // The split is 2 to 43, capped at the Base64 length, so for a short text the noise may come
    // last.
    const int split = int(qMin<qsizetype>(2 + random->bounded(42), base64.size()));
    const int noise = random->bounded(62);
    QByteArray out;
    out.append(m_alphabet.at(split));
    out.append(m_alphabet.at(noise));
    out.append(QByteArrayView(base64).first(split));
    out.append(randomSymbols(noise));
    out.append(QByteArrayView(base64).sliced(split));
    return out;
}
