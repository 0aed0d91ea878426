/*
 * Turns a season's episodes into title and icon maps for the strip, moves the highlight on arrow
 * keys or taps, and asks the view to scroll so the highlight stays in sight. The view must call
 * afterFirstLayout once the strip is laid out, because only then is the playing episode
 * highlighted. Escape, Enter, a tap and close all end in reported, and -1 means no episode was
 * picked.
 */
#include "player_episod_list_state.h"

#include "player_rules.h"

#include <QVariantMap>

void PlayerEpisodListState::setEpisods(const std::vector<EpisodPtr> &episods) {
    m_episods.clear();
    for (const EpisodPtr &episod : episods)
        m_episods << QVariantMap{{"title", episod ? QString::fromUtf8(episod->title()) : QString()},
                                 {"icon", episod ? QString::fromUtf8(episod->icon()) : QString()}};
    // A shorter list pulls the highlight back to its last item, and an empty list sets it to -1,
    // since count() - 1 is then -1.
    if (m_index >= count())
        setIndex(count() - 1);
    emit episodsChanged();
}

void PlayerEpisodListState::setIndex(int index) {
    if (m_index == index)
        return;
    m_index = index;
    emit indexChanged();
}

void PlayerEpisodListState::afterFirstLayout() {
    // A playing position past the end of the list, or -1, leaves no highlight. Position 8 scrolls
    // to 6, while 5 or less asks for no scroll.
    setIndex(m_selectedEpisodIndex < count() ? m_selectedEpisodIndex : -1);
    if (const int target = playback::episodOpeningScrollTarget(m_index); target >= 0)
        emit scrollRequested(target, 300);
}

bool PlayerEpisodListState::handleKeyboard(int key, bool isAutoRepeat) {
    // Held keys are swallowed without moving, so one press moves exactly one step.
    if (isAutoRepeat)
        return true;
    switch (key) {
    case Qt::Key_Escape:
        emit reported(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit reported(m_index);
        return true;
    case Qt::Key_Right:
        if (m_index < count() - 1)
            episodscrollMove(m_index + 1);
        return true;
    case Qt::Key_Left:
        if (m_index > 0)
            episodscrollMove(m_index - 1);
        return true;
    default:
        return false;
    }
}

void PlayerEpisodListState::episodscrollMove(int index) {
    if (index >= 0)
        setIndex(index);
    // Runs even for index -1, so gaining focus scrolls to the kept highlight again. Index 5
    // scrolls to 3, and 2 or less sends no request.
    if (const int target = playback::episodScrollTarget(m_index); target >= 0)
        emit scrollRequested(target, 300);
}

void PlayerEpisodListState::selectEpisod(int position) {
    // Taps outside the list are ignored and report nothing.
    if (position < 0 || position >= count())
        return;
    setIndex(position);
    emit reported(position);
}
