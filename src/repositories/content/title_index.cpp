/*
 * Lower-cases each title once into one shared buffer, with a start offset per title, so a query
 * lower-cased the same way can be found with memmem over that buffer. The constructor fills
 * m_folded and m_starts together, leaving one more start than there are titles. search maps each
 * hit offset back to its title by walking m_starts forward, which works because memmem returns
 * hits in increasing order.
 */
#include "title_index.h"

#include <QChar>
#include <QString>

#include <cstring>
#include <numeric>

namespace {

// Appends the UTF-8 form of `code`.
void appendUtf8(std::string &out, char32_t code) {
    // Example: 'é' is U+00E9, below 0x800, so it becomes the two bytes 0xC3 0xA9.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Lower case, code point by code point, without building a QString per title. ASCII goes
// straight through; bytes that are not valid UTF-8 are kept as they are.
void appendFolded(std::string &out, std::string_view utf8) {
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            out += lead >= 'A' && lead <= 'Z' ? char(lead - 'A' + 'a') : char(lead);
            ++p;
            continue;
        }
        // 0xF0 and up means four bytes, 0xE0 three, 0xC0 two; a stray continuation byte (0x80 to
        // 0xBF) gets 0, so it fails the check below and is copied unchanged.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        // A sequence cut off by the end of the text, or with a following byte that is not
        // 10xxxxxx, is not decoded; only its lead byte is copied and the scan resumes one byte
        // later.
        bool valid = length > 0 && end - p >= length;
        for (int i = 1; valid && i < length; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (!valid) {
            out += char(lead);
            ++p;
            continue;
        }
        appendUtf8(out, QChar::toLower(code));
        p += length;
    }
}

} // namespace

TitleIndex::TitleIndex(const std::vector<std::string_view> &titles) {
    std::size_t bytes = 0;
    for (std::string_view title : titles)
        bytes += title.size() + 1;
    m_folded.reserve(bytes);
    m_starts.reserve(titles.size() + 1);
    for (std::string_view title : titles) {
        m_starts.push_back(std::uint32_t(m_folded.size()));
        appendFolded(m_folded, title);
        // The NUL ends each title, and the needle has its NULs removed, so no match can run across
        // two titles.
        m_folded += '\0';
    }
    m_starts.push_back(std::uint32_t(m_folded.size()));
}

std::string TitleIndex::fold(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    appendFolded(out, utf8);
    return out;
}

std::vector<int> TitleIndex::search(QStringView query) const {
    const QByteArray typed = query.toUtf8();
    std::string needle = fold(std::string_view(typed.constData(), std::size_t(typed.size())));
    std::erase(needle, '\0');
    std::vector<int> found;
    // An empty query, or one made only of NULs, returns every position from 0 to size() - 1.
    if (needle.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), 0);
        return found;
    }
    const char *base = m_folded.data();
    std::size_t from = 0;
    std::size_t title = 0;
    while (from < m_folded.size()) {
        const void *hit = memmem(base + from, m_folded.size() - from, needle.data(), needle.size());
        if (!hit)
            break;
        const auto at = std::uint32_t(static_cast<const char *>(hit) - base);
        // Hits come in order: the title holding this one is at or after the last.
        while (m_starts[title + 1] <= at)
            ++title;
        found.push_back(int(title));
        // The next search starts at the next title's beginning, so a title is listed once however
        // many hits it holds; e.g. needle "a" in "banana" is reported once.
        from = m_starts[++title];
    }
    return found;
}
