#pragma once

#include "models/category.h"
#include "shared/utils/contents_type.h"

#include <string>
#include <vector>

// Titles of the three virtual categories that lead a non-empty category list.
struct VirtualTitles {
    std::string first; // "continue-watching" for movies, "recent" for series and live
    std::string all;
    std::string favorites;
};

// Puts "continue-watching" (movies) or "recent" (series, live), "all" and "favorites" before
// the categories of `kind`, unless the list is empty.
void prependVirtualCategories(std::vector<CategoryPtr> &categories, ContentsType kind,
                              const VirtualTitles &titles);
