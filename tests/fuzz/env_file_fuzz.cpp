// libFuzzer target for the `.env` reader.
#include "fuzz_support.h"
#include "shared/config/env_file.h"

using fuzz::check;

// Every input is parsed as UTF-8 text, and each check below must hold for any text, so an abort
// marks input the parser mishandles.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHash<QString, QString> values = EnvFile::parse(text);

    // Each line containing '=' adds one, because a bool adds as 0 or 1. This bounds the keys:
    // "A=1\nB\nC=2" allows at most two.
    qsizetype definingLines = 0;
    for (const QString &line : text.split(u'\n'))
        definingLines += line.contains(u'=');
    check(values.size() <= definingLines, "no more keys than lines with a '='");
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString &key = it.key();
        check(!key.isEmpty(), "no empty key");
        check(!key.contains(u'=') && !key.contains(u'\n'), "a key holds no '=' and no line break");
        // A key equal to its trimmed form keeps no leading or trailing whitespace.
        check(key == key.trimmed(), "keys are trimmed");
    }

    // The first definition wins: lines added at the end change no key already defined.
    QString redefined = text + u'\n';
    // The newline added just before guarantees that the first appended "key=changed" line starts
    // on a line of its own, even when the input has no final line break.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        redefined += it.key() + QStringLiteral("=changed\n");
    const QHash<QString, QString> after = EnvFile::parse(redefined);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        check(after.value(it.key()) == it.value(), "a later line never replaces a key");

    // Windows line ends read like Unix ones.
    if (!text.contains(u'\r')) {
        // Only text without '\r' is converted, because an existing "\r\n" would become "\r\r\n"
        // and no longer read like an LF line end.
        QString crlf = text;
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        // QHash equality needs the same keys with the same values.
        check(EnvFile::parse(crlf) == values, "CR LF line ends read like LF ones");
    }
    return 0;
}
