#pragma once

#include <QVariant>

#include <mpv/client.h>

#include <deque>
#include <vector>

// Debian's libmpv has no Qt helper header: these are the few conversions the player needs.

// Maps an mpv node onto QVariant: strings, flags (bool), int64 (qlonglong), doubles, byte
// arrays, arrays (QVariantList) and maps (QVariantMap). MPV_FORMAT_NONE gives an invalid QVariant.
QVariant mpvNodeToVariant(const mpv_node &node);

// Builds an mpv node tree from a QVariant and keeps every string and list it points at alive
// for as long as the builder lives. Maps keep their keys' order when given as a list of pairs.
class MpvNodeBuilder {
public:
    using Pairs = std::vector<std::pair<QByteArray, QVariant>>;

    explicit MpvNodeBuilder(const QVariant &value);
    // A map whose entries stay in the given order (mpv reads named command arguments from it).
    explicit MpvNodeBuilder(const Pairs &map);
    MpvNodeBuilder(const MpvNodeBuilder &) = delete;
    MpvNodeBuilder &operator=(const MpvNodeBuilder &) = delete;

    mpv_node *node() { return &m_root; }

private:
    void fill(mpv_node &node, const QVariant &value);
    void fillMap(mpv_node &node, const Pairs &pairs);
    char *keep(const QByteArray &text);

    mpv_node m_root{};
    std::deque<QByteArray> m_strings;
    std::deque<std::vector<mpv_node>> m_nodes;
    std::deque<std::vector<char *>> m_keys;
    std::deque<mpv_node_list> m_lists;
    std::deque<mpv_byte_array> m_bytes;
};
