/*
 * Encodes text into a scrambled Base64 form and decodes such messages back, accepting only UTF-8
 * JSON. Both directions use one 62-symbol alphabet, from the app configuration by default; a
 * symbol's position in it stands for a number. customEncode inserts random alphabet symbols at a
 * random point of the Base64 text and leads with two symbols for that point and the filler length;
 * customDecode reads two marker symbols from the end of the message, cuts out the filler and
 * checks what is left.
 */
#include "data_encode_repository.h"

#include "build_settings.h"
#include "shared/config/app_config.h"

#include <QRandomGenerator>

#include <simdjson.h>

#include <string_view>

namespace {

// The scrambler needs 62 distinct letters and digits; a wrong build setting must not build.
constexpr bool isAlphabet(std::string_view symbols) {
    // Run at compile time by the static_assert below and at run time for a configured alphabet;
    // find(c) != i catches a symbol already seen.
    if (symbols.size() != 62)
        return false;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const char c = symbols[i];
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum || symbols.find(c) != i)
            return false;
    }
    return true;
}
static_assert(isAlphabet(build_settings::scramblerAlphabet),
              "QUORVEL_SCRAMBLER_ALPHABET must hold each of the 62 letters and digits once");

DataEncodeRepository::Decoded failure(QString why) {
    DataEncodeRepository::Decoded result;
    result.status = DataEncodeRepository::Decoded::Status::error;
    result.error = std::move(why);
    return result;
}

} // namespace

DataEncodeRepository::DataEncodeRepository()
    : DataEncodeRepository(AppConfig::instance().scramblerAlphabet) {}

DataEncodeRepository::DataEncodeRepository(QString alphabet) : m_alphabet(std::move(alphabet)) {
    // Q_ASSERT is compiled out of release builds, so the configured alphabet is checked only in
    // debug builds.
    Q_ASSERT(isAlphabet(m_alphabet.toStdString()));
}

QString DataEncodeRepository::randomString(int count) const {
    QString out;
    if (count <= 0 || m_alphabet.isEmpty())
        return out;
    out.reserve(count);
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < count; ++i)
        out += m_alphabet.at(random->bounded(int(m_alphabet.size())));
    return out;
}

QString DataEncodeRepository::customEncode(const QString &text) const {
    const QString base64 = QString::fromLatin1(text.toUtf8().toBase64());
    QRandomGenerator *random = QRandomGenerator::global();
    // n runs from 2 to 43 and k from 0 to 61, so each can be written as one of the 62 symbols.
    int n = random->bounded(42) + 2;
    const int k = random->bounded(62);
    // A text shorter than 31 bytes has fewer Base64 characters than n may ask for; the marker
    // then names the real split point instead of reading past the end.
    n = qMin(n, int(base64.size()));
    QString out;
    out.reserve(2 + base64.size() + k);
    // Layout: symbol for n, symbol for k, the first n Base64 characters, k random symbols, then
    // the rest; e.g. n 4, k 3 on "aGVsbG8=" gives two markers, "aGVs", three random symbols,
    // "bG8=".
    out += m_alphabet.at(n);
    out += m_alphabet.at(k);
    out += QStringView(base64).left(n);
    out += randomString(k);
    out += QStringView(base64).mid(n);
    return out;
}

DataEncodeRepository::Decoded DataEncodeRepository::customDecode(const QString &message) const {
    const qsizetype length = message.size();
    if (length < 2)
        return failure(QStringLiteral("message shorter than its two markers"));
    // a is the length of the first Base64 piece and b the number of filler symbols after it.
    const qsizetype a = m_alphabet.indexOf(message.at(length - 2));
    const qsizetype b = m_alphabet.indexOf(message.at(length - 1));
    if (a < 0 || b < 0)
        return failure(QStringLiteral("marker symbol outside the alphabet"));
    const QStringView body = QStringView(message).left(length - 2);
    // E.g. a 4 and b 3 need a body of at least 7 characters; the second piece is whatever follows
    // position a + b.
    if (a > body.size() || a + b > body.size())
        return failure(QStringLiteral("message shorter than its marked positions"));

    const QStringView first = body.left(a);
    const QStringView second = body.mid(a + b);
    // An empty piece on either side gives the nothing status rather than an error.
    if (first.isEmpty() || second.isEmpty())
        return {Decoded::Status::nothing, {}, {}};

    QByteArray base64;
    base64.reserve(first.size() + second.size());
    for (QStringView piece : {first, second}) {
        for (QChar c : piece) {
            if (c.unicode() > 127)
                return failure(QStringLiteral("not Base64"));
            base64 += char(c.unicode());
        }
    }
    // Qt skips characters outside the Base64 alphabet unless told to stop at them.
    auto decoded = QByteArray::fromBase64Encoding(
        base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return failure(QStringLiteral("not Base64"));
    QByteArray bytes = std::move(decoded.decoded);
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return failure(QStringLiteral("not UTF-8"));

    simdjson::dom::parser parser;
    // simdjson needs padded input, so the bytes are copied into a padded_string; the parse only
    // checks the JSON, and the raw bytes are what is returned.
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS)
        return failure(QStringLiteral("not JSON"));
    return {Decoded::Status::value, std::move(bytes), {}};
}
