#include "category.h"

const std::array<KeySlot, CategoryModel::kKeyCount> CategoryModel::kKeys = {{
    {"id", kId},
    {"title", kTitle},
}};

std::shared_ptr<CategoryModel> CategoryModel::fromJson(simdjson::dom::object object) {
    Map map;
    readObject(object, kKeys, map.data());
    return fromJson(map);
}

std::shared_ptr<CategoryModel> CategoryModel::fromJson(const Map &map) {
    TextBuilder<kKeyCount> b;
    b.requiredText(kId, map[kId], "id");
    b.title(kTitle, map[kTitle]);
    return std::make_shared<CategoryModel>(b.pack());
}
