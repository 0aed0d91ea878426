/*
 * Mirrors the playlist bloc's state as cards for a three-column grid. Each state change rebuilds
 * the card maps and a parallel id list, and marks the playlist whose id is the selected one as
 * connected. Keys go through the shared grid helper: it moves the highlight through select and
 * activates through selectItem. Activation asks the bloc to switch only when the card is not
 * already in use. The device values come from the app config.
 */
#include "playlist_screen_state.h"

#include "blocs/playlist/playlist_bloc.h"
#include "shared/config/app_config.h"
#include "views/app/app_root.h"
#include "views/app/navigator.h"
#include "views/cards/key_navigation.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

PlaylistScreenState::PlaylistScreenState(QObject *parent) : QObject(parent) {
    // Starts on the application's bloc; tests swap it later through setBloc.
    setBloc(AppRoot::instance()->blocs().playList);
}

void PlaylistScreenState::setBloc(PlayListBloc *bloc) {
    // Drops every connection from the old bloc so it no longer triggers rebuilds here.
    if (m_bloc)
        disconnect(m_bloc, nullptr, this, nullptr);
    m_bloc = bloc;
    if (m_bloc)
        connect(m_bloc, &BlocBase::stateChanged, this, &PlaylistScreenState::rebuild);
    // Rebuilds at once so the cards match the new bloc. A null bloc just clears them.
    rebuild();
}

void PlaylistScreenState::rebuild() {
    m_playlists.clear();
    m_ids.clear();
    if (!m_bloc)
        return;
    const PlayListState &state = m_bloc->state();
    m_selectedId = state.selectedPlaylistId.value_or(QString());
    for (const PlayListModel &playlist : state.playlists.value_or(QList<PlayListModel>())) {
        m_ids << playlist.id;
        // A protected playlist never shows its address.
        m_playlists << QVariantMap{{"id", playlist.id},
                                   {"title", playlist.title},
                                   {"subtitle", playlist.isProtected ? QStringLiteral("Protected")
                                                                     : shownAddress(playlist.url)},
                                   {"connected", playlist.id == m_selectedId}};
    }
    // When there are now fewer playlists, a highlight past the end is dropped to -1.
    if (m_selected >= m_ids.size())
        m_selected = -1;
    emit playlistsChanged();
}

QString PlaylistScreenState::shownAddress(const QString &url) {
    static const QString hidden = QStringLiteral("****");
    QUrl address(url);
    // Text that does not parse as a URL is shown unchanged.
    if (!address.isValid())
        return url;
    bool changed = false;
    if (!address.password().isEmpty()) {
        address.setPassword(hidden);
        changed = true;
    }
    QUrlQuery query(address);
    // Decoded items let the key match in any case, so both password=x and PASSWORD=x are hidden.
    // An empty value stays as it is.
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (auto &[key, value] : items)
        if (key.compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            value = hidden;
            changed = true;
        }
    if (!changed)
        return url; // shown exactly as given
    query.setQueryItems(items);
    address.setQuery(query);
    return address.toString();
}

QString PlaylistScreenState::macAddress() const {
    return AppConfig::instance().macAddress;
}
QString PlaylistScreenState::deviceKey() const {
    return AppConfig::instance().deviceKey;
}
QString PlaylistScreenState::siteUrl() const {
    return AppConfig::instance().playlistSiteUrl;
}
QString PlaylistScreenState::playlistPageUrl() const {
    return siteUrl() + QStringLiteral("/mylist");
}

void PlaylistScreenState::select(int index) {
    m_selected = index;
    emit selectedIndexChanged();
    keynav::focusLater(
        this, index, [this] { return m_selected; }, [this](int at) { emit focusRequested(at); });
}

bool PlaylistScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    return keynav::handleGridPage(
        key, isAutoRepeat, m_selected, kColumns, int(m_ids.size()), [this](int at) { select(at); },
        [this] { goBack(); }, [this](int at) { selectItem(at); });
}

void PlaylistScreenState::selectItem(int index) {
    if (index < 0 || index >= m_ids.size() || !m_bloc)
        return;
    // Choosing the playlist already in use does nothing.
    if (m_ids[index] == m_selectedId)
        return;
    m_bloc->selectPlayList(m_ids[index], false);
}

void PlaylistScreenState::goBack() {
    Navigator::instance()->pop();
}

void PlaylistScreenState::openWebsite() const {
    // A failure to open the browser is not reported.
    QDesktopServices::openUrl(QUrl(playlistPageUrl()));
}
