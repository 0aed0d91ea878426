/*
 * Builds small category, content and channel records for screen tests. Each record starts as a
 * QJsonObject, which is turned into compact JSON, parsed with simdjson and handed to the model's
 * own fromJson, so the records go through the same key handling as real data. Flags that fromJson
 * is not given are set on the result afterwards.
 */
#pragma once

#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

// Small catalogue records for screen tests, built through fromJson from the records' own keys.
namespace fixture {

// fromJson must read the object before this returns, since the parser that owns its memory is
// local to this call.
template <class Record> std::shared_ptr<Record> record(const QJsonObject &fields) {
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    simdjson::dom::parser parser;
    simdjson::dom::object map = parser.parse(json.constData(), size_t(json.size())).get_object();
    return Record::fromJson(map);
}

inline CategoryPtr category(const QString &id, const QString &title) {
    return record<CategoryModel>({{"id", id}, {"title", title}});
}

inline ContentPtr movie(const QString &id, const QString &categoryId, const QString &title,
                        const QString &added = "0", double progress = 0, bool watched = false,
                        bool liked = false, const QString &rating5 = "4.5") {
    ContentPtr made = record<ContentModel>({{"id", id},
                                            {"category_id", categoryId},
                                            {"title", title},
                                            {"added", added},
                                            {"rating5", rating5}});
    // History marks change in place on the real records too.
    made->progress = progress;
    made->watched = watched;
    made->liked = liked;
    return made;
}

inline ChannelPtr channel(const QString &id, const QString &categoryId, const QString &title,
                          bool liked = false, bool archive = false, bool watched = false) {
    // Channels are keyed by stream_id and name, and the archive flag goes in as tv_archive 1 or 0.
    ChannelPtr made = record<ChannelModel>({{"stream_id", id},
                                            {"category_id", categoryId},
                                            {"name", title},
                                            {"tv_archive", archive ? 1 : 0}});
    made->liked = liked;
    made->watched = watched;
    return made;
}

} // namespace fixture
