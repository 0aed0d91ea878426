/*
 * Lists the channel categories that hold archived channels, the first step of the catch-up chain,
 * and opens the channel screen for one. contentChanged drops locked categories, keeps those that
 * some archived channel names as its own and whose title matches the search, and gives the model a
 * count for each. Selections go to the bloc's selectChannel with true, the category side; leaving
 * clears that side's search.
 */
#include "full_catch_up_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"

#include <unordered_set>

FullCatchUpScreenState::FullCatchUpScreenState(QObject *parent) : CatchUpGridState(3, 4, parent) {}

void FullCatchUpScreenState::contentChanged() {
    if (!m_bloc)
        return;
    const ContentState &state = m_bloc->state();
    setLoading(state.status == ContentProcessStatus::LOADING);
    if (loading())
        return;
    QStringList locked;
    // Without a registered storage repository or its data box, no category counts as locked.
    if (ServiceRegistry::instance().isRegistered<StorageRepository>() &&
        service<StorageRepository>().dataBox())
        locked = service<StorageRepository>().getLockedCategories(ContentsType::channel);
    // Only categories with an archived channel of their own; the virtual ones drop out.
    std::unordered_set<std::string_view> archived;
    // Null channels are skipped; the set holds views of ids owned by the state's channels, which
    // outlive this local set.
    for (const ChannelPtr &channel : *state.channels)
        if (channel && channel->tvArchived)
            archived.insert(channel->categoryId());
    std::vector<CategoryPtr> shown;
    for (const CategoryPtr &category : live::unlockedCategories(*state.channelCategories, locked))
        if (archived.contains(category->id()) &&
            live::titleMatches(category->title(), state.searchTitle))
            shown.push_back(category);
    std::vector<int> counts = live::categoryCounts(shown, *state.channels, true);
    m_model.setCategories(std::move(shown), std::move(counts));
    setSelected(state.selectedChannelCategoryIndex);
    emit listsChanged();
}

void FullCatchUpScreenState::selectCategory(int position) {
    // A position with no category behind it is ignored.
    if (!m_bloc || !m_model.at(position))
        return;
    m_bloc->selectChannel(true, position);
    setSelected(position);
    focusLater(position);
}

void FullCatchUpScreenState::enter(int position) {
    const CategoryPtr category = m_model.at(position);
    // Only this key path asks for a PIN, for an adult-titled category; onClickCategory itself asks
    // none.
    live::withPin(isAdult(catalogue::text(category->title())), this,
                  [this, position] { onClickCategory(position); });
}

void FullCatchUpScreenState::onClickCategory(int position) {
    const CategoryPtr category = m_model.at(position);
    if (!m_bloc || !category)
        return;
    // The bloc records the category position before the channel screen is opened with the
    // category's id.
    m_bloc->selectChannel(true, position);
    open(QStringLiteral("FullCatchUpChannelScreen"),
         {{"categoryId", catalogue::text(category->id())}});
}

void FullCatchUpScreenState::leaving() {
    if (m_bloc)
        m_bloc->clearSearch(true);
}
