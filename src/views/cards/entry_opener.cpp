/*
 * Opens a card's entry in two steps. The open methods find the entry's category and ask
 * catalogue::needsPin. If needed, the PIN dialog runs the matching continue method later, through
 * a QPointer, so an opener destroyed meanwhile does nothing. Channels are located among the listed
 * categories, announced through channelChosen and then shown on the channels screen; movies and
 * series open the detail screen. Every opening goes through a NavigationGuard, either the
 * screen-wide one or one kept per entry, and canOpen reads the same guard.
 */
#include "entry_opener.h"

#include "card_actions.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"

#include <QPointer>
#include <QTimer>

EntryOpener::EntryOpener(QObject *parent)
    : QObject(parent), m_lockedIds([] {
          // No playlist's box yet: nothing is hidden.
          if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
              return QStringList();
          const StorageRepository &storage = service<StorageRepository>();
          return storage.dataBox() ? storage.getLockedCategories(ContentsType::channel)
                                   : QStringList();
      }) {}

const std::vector<CategoryPtr> &EntryOpener::categoriesOf(ContentsType kind) const {
    switch (kind) {
    case ContentsType::channel:
        return m_catalogue.channelCategories;
    case ContentsType::series:
        return m_catalogue.seriesCategories;
    default:
        // Any kind but channel and series, movies included, uses the movie categories.
        return m_catalogue.movieCategories;
    }
}

void EntryOpener::openChannel(const ChannelPtr &channel) {
    if (!channel)
        return;
    const CategoryPtr category =
        catalogue::findCategory(m_catalogue.channelCategories, channel->categoryId());
    if (!catalogue::needsPin(category.get(), channel->title())) {
        continueChannel(channel);
        return;
    }
    // The captured shared pointer keeps the channel alive until the PIN is answered.
    CardActions::askPin([self = QPointer(this), channel] {
        if (self)
            self->continueChannel(channel);
    });
}

void EntryOpener::continueChannel(const ChannelPtr &channel) {
    // A channel whose category is missing or locked has no place in the channels screen.
    const auto position = catalogue::channelPosition(m_catalogue.channelCategories,
                                                     m_catalogue.channels, m_lockedIds(), *channel);
    if (!position)
        return;
    emit channelChosen(position->category, position->channel);
    // The screen opens 100 ms later from the event loop; the timer is tied to this opener and
    // doesn't fire if the opener is gone.
    QTimer::singleShot(100, this, [this] {
        if (m_screenGuard)
            m_screenGuard->open(QStringLiteral("ChannelsScreen"));
        else
            NavigationGuard().open(QStringLiteral("ChannelsScreen"));
    });
}

void EntryOpener::openContent(ContentsType kind, const ContentPtr &entry) {
    if (!entry)
        return;
    const CategoryPtr category = catalogue::findCategory(categoriesOf(kind), entry->categoryId());
    if (!catalogue::needsPin(category.get(), entry->title())) {
        continueContent(kind, entry);
        return;
    }
    CardActions::askPin([self = QPointer(this), kind, entry] {
        if (self)
            self->continueContent(kind, entry);
    });
}

void EntryOpener::continueContent(ContentsType kind, const ContentPtr &entry) {
    // operator[] creates a guard the first time an entry opens, keyed by its raw pointer; these
    // guards are never removed.
    NavigationGuard &guard = m_screenGuard ? *m_screenGuard : m_cardGuards[entry.get()];
    guard.open(QStringLiteral("ContentDetailScreen"),
               {{QStringLiteral("contentsType"), int(kind)},
                {QStringLiteral("content"), QVariant::fromValue(entry)}});
}

// With a screen-wide guard the entry is ignored; an entry that has never opened is free.
bool EntryOpener::canOpen(const ContentModel *entry) const {
    if (m_screenGuard)
        return m_screenGuard->isFree();
    const auto it = m_cardGuards.find(entry);
    return it == m_cardGuards.end() || it->second.isFree();
}

void EntryOpener::openChannelById(const QString &id) {
    const QByteArray key = id.toUtf8();
    // The first channel whose id matches the id's UTF-8 bytes is opened; no match does nothing.
    for (const ChannelPtr &channel : m_catalogue.channels)
        if (channel && channel->id() == std::string_view(key.constData(), size_t(key.size())))
            return openChannel(channel);
}

void EntryOpener::openContentById(int kind, const QString &id) {
    const QByteArray key = id.toUtf8();
    // Any kind but series searches the movies.
    const auto &list =
        ContentsType(kind) == ContentsType::series ? m_catalogue.series : m_catalogue.movies;
    for (const ContentPtr &entry : list)
        if (entry && entry->id() == std::string_view(key.constData(), size_t(key.size())))
            return openContent(ContentsType(kind), entry);
}
