/*
 * Builds a category from JSON through the same slot map and text builder as the other records. The
 * id is read with requiredText, and the title goes through the builder's title step.
 */
#include "category.h"

const KeyTable CategoryModel::kKeys = {
    {"id", kId},
    {"title", kTitle},
};

std::shared_ptr<CategoryModel> CategoryModel::fromJson(simdjson::dom::object object,
                                                       RecordArena *arena) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map, arena);
}

std::shared_ptr<CategoryModel> CategoryModel::fromJson(const Map &map, RecordArena *arena) {
    TextBuilder<kKeyCount> b;
    b.requiredText(kId, map[kId], "id");
    b.title(kTitle, map[kTitle]);
    std::optional<RecordArena> own;
    RecordArena &place = arenaOr(arena, own);
    return place.make<CategoryModel>(b.pack(place));
}
