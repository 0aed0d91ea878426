/*
 * Converts between mpv nodes and QVariant. mpvNodeToVariant walks a node tree recursively.
 * MpvNodeBuilder works the other way: fill() picks a node format from the variant's type. Each
 * string, byte array, child vector and list the tree points at is stored in the builder's deques,
 * whose elements keep their addresses as more are appended. The tree at m_root therefore stays
 * valid while the builder lives.
 */
#include "player/mpv_node.h"

QVariant mpvNodeToVariant(const mpv_node &node) {
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        list.reserve(node.u.list->num);
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(mpvNodeToVariant(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        // A map node keeps keys and values in parallel arrays of num entries. For a repeated key,
        // the last value wins, because QVariantMap::insert replaces.
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]),
                       mpvNodeToVariant(node.u.list->values[i]));
        return map;
    }
    case MPV_FORMAT_BYTE_ARRAY:
        // The data may hold NUL bytes, so the given size is used instead of a terminator.
        return QByteArray(static_cast<const char *>(node.u.ba->data), qsizetype(node.u.ba->size));
    default:
        return {};
    }
}

MpvNodeBuilder::MpvNodeBuilder(const QVariant &value) {
    fill(m_root, value);
}

MpvNodeBuilder::MpvNodeBuilder(const Pairs &map) {
    fillMap(m_root, map);
}

char *MpvNodeBuilder::keep(const QByteArray &text) {
    m_strings.push_back(text);
    // QByteArray data is always NUL-terminated; mpv only reads it.
    return m_strings.back().data();
}

void MpvNodeBuilder::fillMap(mpv_node &node, const Pairs &pairs) {
    // values and keys are sized before filling, so pointers into them stay fixed. Nested fills add
    // new deque elements rather than growing these vectors.
    auto &values = m_nodes.emplace_back(pairs.size());
    auto &keys = m_keys.emplace_back(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        keys[i] = keep(pairs[i].first);
        fill(values[i], pairs[i].second);
    }
    // Children's lists are pushed before this one, and deque push_back keeps earlier elements in
    // place, so &m_lists.back() stays valid for the parent.
    m_lists.push_back({int(pairs.size()), values.data(), keys.data()});
    node.format = MPV_FORMAT_NODE_MAP;
    node.u.list = &m_lists.back();
}

void MpvNodeBuilder::fill(mpv_node &node, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        node.format = MPV_FORMAT_FLAG;
        node.u.flag = value.toBool() ? 1 : 0;
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        node.format = MPV_FORMAT_INT64;
        node.u.int64 = value.toLongLong();
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        node.format = MPV_FORMAT_DOUBLE;
        node.u.double_ = value.toDouble();
        return;
    case QMetaType::QByteArray: {
        m_strings.push_back(value.toByteArray());
        m_bytes.push_back({m_strings.back().data(), size_t(m_strings.back().size())});
        node.format = MPV_FORMAT_BYTE_ARRAY;
        node.u.ba = &m_bytes.back();
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A QStringList becomes an array whose items are string nodes, through the default case
        // below.
        const QVariantList list = value.toList();
        auto &values = m_nodes.emplace_back(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            fill(values[size_t(i)], list[i]);
        m_lists.push_back({int(list.size()), values.data(), nullptr});
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &m_lists.back();
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Pairs pairs;
        // A QVariantHash goes through toMap, so its entries come out in key order, not in the
        // hash's order.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            pairs.emplace_back(it.key().toUtf8(), it.value());
        fillMap(node, pairs);
        return;
    }
    default:
        // An invalid QVariant becomes MPV_FORMAT_NONE. Any other unlisted type, such as QString,
        // is sent as its UTF-8 text.
        if (!value.isValid()) {
            node.format = MPV_FORMAT_NONE;
            return;
        }
        node.format = MPV_FORMAT_STRING;
        node.u.string = keep(value.toString().toUtf8());
        return;
    }
}
