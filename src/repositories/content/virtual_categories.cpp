/*
 * Builds the three virtual categories from fixed ids and the given titles, then rebuilds the list
 * with them ahead of the existing categories, whose order is kept.
 */
#include "virtual_categories.h"

void prependVirtualCategories(std::vector<CategoryPtr> &categories, ContentsType kind,
                              const VirtualTitles &titles) {
    // An empty list gets no virtual categories.
    if (categories.empty())
        return;
    const char *firstId = kind == ContentsType::movie ? "continue-watching" : "recent";
    const std::pair<std::string_view, std::string_view> virtuals[] = {
        {firstId, titles.first}, {"all", titles.all}, {"favorites", titles.favorites}};
    RecordArena arena(256);
    std::vector<CategoryPtr> led;
    led.reserve(categories.size() + 3);
    for (const auto &[id, title] : virtuals) {
        CategoryModel::Map map;
        map[CategoryModel::kId] = JsonValue::text(id);
        map[CategoryModel::kTitle] = JsonValue::text(title);
        led.push_back(CategoryModel::fromJson(map, &arena));
    }
    led.insert(led.end(), categories.begin(), categories.end());
    categories = std::move(led);
}
