#pragma once

#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "models/record_meta_types.h"
#include "navigation_guard.h"
#include "shared/utils/contents_type.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <vector>

// Opens a channel, movie or series from its card: the PIN first for adult entries, then the
// channels screen on that channel, or the detail page of the movie or series.
class EntryOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    struct Catalogue {
        std::vector<CategoryPtr> channelCategories;
        std::vector<CategoryPtr> movieCategories;
        std::vector<CategoryPtr> seriesCategories;
        std::vector<ChannelPtr> channels;
        std::vector<ContentPtr> movies;
        std::vector<ContentPtr> series;
    };
    using LockedIds = std::function<QStringList()>;

    explicit EntryOpener(QObject *parent = nullptr);

    void setCatalogue(Catalogue catalogue) { m_catalogue = std::move(catalogue); }
    const Catalogue &catalogue() const { return m_catalogue; }
    // The hidden live categories, read when a channel opens (the settings may change them).
    void setLockedIds(LockedIds lockedIds) { m_lockedIds = std::move(lockedIds); }
    QStringList lockedIds() const { return m_lockedIds ? m_lockedIds() : QStringList(); }
    // A screen-wide flag in place of each card's own (the home screen has one for everything).
    void setScreenGuard(NavigationGuard *guard) { m_screenGuard = guard; }

    void openChannel(const ChannelPtr &channel);
    void openContent(ContentsType kind, const ContentPtr &entry);
    // For cards, which know their entry by id.
    Q_INVOKABLE void openChannelById(const QString &id);
    Q_INVOKABLE void openContentById(int kind, const QString &id);

    // Whether the card of `entry` may open its page now.
    bool canOpen(const ContentModel *entry) const;

signals:
    // Select this category and then this channel in the content state, as the channels
    // screen shows them.
    void channelChosen(int categoryIndex, int channelIndex);

private:
    void continueChannel(const ChannelPtr &channel);
    void continueContent(ContentsType kind, const ContentPtr &entry);
    const std::vector<CategoryPtr> &categoriesOf(ContentsType kind) const;

    Catalogue m_catalogue;
    LockedIds m_lockedIds;
    NavigationGuard *m_screenGuard = nullptr;
    // Each card's own flag, by the entry it shows.
    std::map<const ContentModel *, NavigationGuard> m_cardGuards;
};
