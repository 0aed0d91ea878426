#include "title_index.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

void appendFolded(std::string &out, std::string_view utf8) {
    if (isAscii(utf8)) {
        for (char c : utf8)
            out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        return;
    }
    const QByteArray lower =
        QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toLower().toUtf8();
    out.append(lower.constData(), std::size_t(lower.size()));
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
    std::string needle = fold(query.toString().remove(QChar(u'\0')).toStdString());
    std::vector<int> found;
    if (needle.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), 0);
        return found;
    }
    const char *base = m_folded.data();
    std::size_t from = 0;
    while (from < m_folded.size()) {
        const void *hit = memmem(base + from, m_folded.size() - from, needle.data(), needle.size());
        if (!hit)
            break;
        const auto at = std::uint32_t(static_cast<const char *>(hit) - base);
        // The title holding the hit; the search goes on after it.
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), at);
        found.push_back(int(next - m_starts.begin()) - 1);
        from = *next;
    }
    return found;
}
