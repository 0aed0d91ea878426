/*
 * Fills the category-hiding checklist with the non-virtual categories of the dialog's kind from
 * the content state and ticks the ids the storage repository reports as locked for that kind. On
 * OK it writes the selection back and closes the dialog. Both the read and the write happen only
 * when a storage repository is registered and has a data box. Without one the list loads with
 * nothing ticked, and OK only closes.
 */
#include "lock_category_list_state.h"

#include "blocs/content/content_bloc.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/id_list.h"

namespace {

// "recent", "continue-watching", "all" and "favorites" are views, not categories to hide.
bool isVirtual(std::string_view id) {
    return id == "all" || id == "recent" || id == "continue-watching" || id == "favorites";
}

// The registration check comes first, and && stops there, so service<StorageRepository>() is
// called only once the repository is known to be registered.
bool hasDataBox() {
    return ServiceRegistry::instance().isRegistered<StorageRepository>() &&
           service<StorageRepository>().dataBox();
}

} // namespace

void LockCategoryListState::load() {
    QList<Row> rows;
    if (blocs().content) {
        const ContentState &state = blocs().content->state();
        // Any kind other than movie or series takes the live channel categories.
        const SharedList<CategoryModel> &categories =
            kind() == ContentsType::movie    ? state.movieCategories
            : kind() == ContentsType::series ? state.seriesCategories
                                             : state.channelCategories;
        // Null category pointers are skipped along with the virtual views.
        for (const CategoryPtr &category : *categories)
            if (category && !isVirtual(category->id()))
                rows.append({catalogue::text(category->id()), catalogue::text(category->title())});
    }
    const QStringList hidden =
        hasDataBox() ? service<StorageRepository>().getLockedCategories(kind()) : QStringList();
    setRows(std::move(rows), hidden);
}

void LockCategoryListState::lock() {
    if (hasDataBox())
        service<StorageRepository>().saveStringData(QStringLiteral("locked-channels"),
                                                    idlist::join(selection()));
    closeDialog();
}
