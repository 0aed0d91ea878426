/*
 * Binds a search field to the content state lazily. The first read or search attaches the
 * application's content state, unless a test set one earlier. Every state change, and every switch
 * of `primary`, re-announces the text, because `primary` picks which of the two search titles is
 * shown and written.
 */
#include "search_field_state.h"

#include "app_root.h"
#include "blocs/content/content_bloc.h"

SearchFieldState::SearchFieldState(QObject *parent) : QObject(parent) {}

void SearchFieldState::setContentBloc(ContentBloc *bloc) {
    if (m_bloc)
        disconnect(m_bloc, nullptr, this, nullptr);
    m_bloc = bloc;
    // Set even for a null state, so a test's null state is kept instead of the application's.
    m_attached = true;
    if (m_bloc)
        connect(m_bloc, &BlocBase::stateChanged, this, &SearchFieldState::stateTextChanged);
    emit stateTextChanged();
}

ContentBloc *SearchFieldState::bloc() {
    if (!m_attached)
        setContentBloc(AppRoot::instance()->blocs().content);
    return m_bloc;
}

void SearchFieldState::setPrimary(bool primary) {
    if (m_primary == primary)
        return;
    m_primary = primary;
    emit primaryChanged();
    emit stateTextChanged();
}

QString SearchFieldState::stateText() const {
    ContentBloc *content = const_cast<SearchFieldState *>(this)->bloc();
    if (!content)
        return {};
    return m_primary ? content->state().searchTitle : content->state().secondSearchTitle;
}

void SearchFieldState::search(const QString &text) {
    if (ContentBloc *content = bloc())
        content->searchTitle(m_primary, text);
}
