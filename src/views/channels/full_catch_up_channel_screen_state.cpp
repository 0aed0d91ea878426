/*
 * Builds the tiles of one category's archived channels from the content state and opens the
 * programme screen for a chosen channel. Setting the category id reruns contentChanged, which
 * looks up the category, filters its channels by id, the second search title and the archive flag,
 * and reloads the model and its selection. Selecting and Enter both pass the position to the
 * bloc's selectChannel with false; leaving clears that search and the selection.
 */
#include "full_catch_up_channel_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "live_lists.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"

FullCatchUpChannelScreenState::FullCatchUpChannelScreenState(QObject *parent)
    : CatchUpGridState(2, 3, parent) {}

void FullCatchUpChannelScreenState::setCategoryId(const QString &id) {
    // An unchanged id returns here, so the list is rebuilt only when the category really changes.
    if (m_categoryId == id)
        return;
    m_categoryId = id;
    contentChanged();
}

QString FullCatchUpChannelScreenState::heading() const {
    // With no category found the heading is just the count, and no space goes before the bracket:
    // "News" with 4 tiles gives "News(4)".
    const QString title = m_category ? catalogue::text(m_category->title()) : QString();
    return title + QLatin1Char('(') + QString::number(m_model.count()) + QLatin1Char(')');
}

void FullCatchUpChannelScreenState::contentChanged() {
    // While the state is loading only the loading flag is updated and the tiles shown stay as they
    // are.
    if (!m_bloc)
        return;
    const ContentState &state = m_bloc->state();
    setLoading(state.status == ContentProcessStatus::LOADING);
    if (loading())
        return;
    // The local UTF-8 bytes back the string_view passed to findCategory, so they must live until
    // the lookup is done.
    const QByteArray id = m_categoryId.toUtf8();
    m_category = catalogue::findCategory(*state.channelCategories,
                                         std::string_view(id.constData(), std::size_t(id.size())));
    live::ChannelQuery query;
    // Only the category's own channels, never a virtual category's.
    query.categoryId = m_category ? m_category->id() : std::string_view();
    query.search = state.secondSearchTitle;
    query.archiveOnly = true;
    std::vector<ChannelPtr> shown;
    // A missing category, or one whose id is "all", "recent" or "favorites", leaves the tiles
    // empty.
    if (m_category && query.categoryId != "all" && query.categoryId != "recent" &&
        query.categoryId != "favorites")
        shown = live::channelsOf(*state.channels, query);
    m_model.setChannels(std::move(shown));
    // The selection is taken back from the bloc's selectedChannelIndex.
    setSelected(state.selectedChannelIndex);
    emit listsChanged();
}

void FullCatchUpChannelScreenState::selectChannel(int position) {
    // A position with no channel behind it is ignored.
    if (!m_bloc || !m_model.at(position))
        return;
    m_bloc->selectChannel(false, position);
    focusLater(position);
}

void FullCatchUpChannelScreenState::onClickChannel(int position) {
    const ChannelPtr channel = m_model.at(position);
    if (!channel || !m_bloc)
        return;
    m_bloc->selectChannel(false, position);
    openPrograms(channel);
}

// Unlike onClickChannel, the bloc is not told, so its selection stays where it was.
void FullCatchUpChannelScreenState::goToPrograms(int position) {
    if (const ChannelPtr channel = m_model.at(position))
        openPrograms(channel);
}

void FullCatchUpChannelScreenState::openPrograms(const ChannelPtr &channel) {
    if (!canNavigate())
        return;
    // The PIN is asked only for an adult-titled channel outside an adult-titled category, so
    // channels inside an adult category open without a second question.
    const bool pin = isAdult(catalogue::text(channel->title())) &&
                     !(m_category && isAdult(catalogue::text(m_category->title())));
    // A second Enter or click while the first still opens finds the flag taken.
    live::withPin(pin, this, [this, channel] {
        open(QStringLiteral("FullCatchUpProgramScreen"),
             {{"channelId", catalogue::text(channel->id())}});
    });
}

void FullCatchUpChannelScreenState::leaving() {
    if (m_bloc) {
        // Both calls pass false, the channel side that contentChanged and selectChannel use.
        m_bloc->clearSearch(false);
        m_bloc->selectChannel(false, -1);
    }
}
