#pragma once

#include "models/category.h"
#include "models/channel.h"

#include <string>
#include <string_view>
#include <vector>

// Lists carry the same channel several times: another server, another quality. Those entries
// become one channel whose first entry stays the record (its id keeps favourites, history and
// numbers working) and the others its `otherSources`, in list order.
namespace channelsources {

enum class Rule {
    // A list: the same tvg-id anywhere in the list; without one, the same title in the same
    // group once quality words and marks are dropped.
    list,
    // A provider: the same guide id in the same category.
    provider,
};

// The title as it names the channel: lower case, without "HD", "FHD", "(720p)", "[Geo-blocked]",
// "Ⓢ" and the like, spaces single. Empty when nothing is left.
std::string sameChannelTitle(std::string_view title);

// Folds repeated channels into their first entry; a merged channel is liked or watched when
// any of its entries is. Keeps the order of the first entries.
void merge(std::vector<ChannelPtr> &channels, Rule rule);

// Drops categories (other than the virtual ones, whose ids are not groups) left without a
// channel after a merge.
void dropEmptyCategories(std::vector<CategoryPtr> &categories,
                         const std::vector<ChannelPtr> &channels);

} // namespace channelsources
