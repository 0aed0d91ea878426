/*
 * Pushes the settings' subtitle look and preferred track languages onto a player, and reopens a
 * player's current address at a chosen position. Without a registered util repository, the
 * subtitle look keeps its built-in defaults and no track languages are set.
 */
#include "player_support.h"

#include "player/mpv_player.h"
#include "shared/utils/track_languages.h"

#include <QColor>
#include <QPointer>

#include <memory>

void applySubtitleSettings(MpvPlayer &player, int horizontalMargin, int bottomMargin) {
    bool visible = true;
    double size = 20;
    QColor color = Qt::white;
    QColor background = QColor::fromRgba(0x61000000);
    // Without the repository, the defaults above stay in force.
    if (serviceReady()) {
        const UtilRepository &util = service<UtilRepository>();
        visible = util.getSubtitleEnabled();
        size = util.getSubtitleSize();
        color = QColor::fromRgba(util.getSubtitleColor(false));
        background = QColor::fromRgba(util.getSubtitleColor(true));
    }
    player.setSubtitleVisible(visible);
    player.setSubtitleFontSize(size);
    player.setSubtitleColor(color);
    player.setSubtitleBackgroundColor(background);
    player.setSubtitleMargins(horizontalMargin, bottomMargin);
}

tracklang::Preferences applyTrackLanguages(MpvPlayer &player) {
    // Before the services exist, the player is left untouched and an empty preference set is
    // returned.
    if (!serviceReady())
        return {};
    const UtilRepository &util = service<UtilRepository>();
    const tracklang::Preferences preferences =
        tracklang::preferences(util.getAudioLanguage(), util.getSubtitleLanguage());
    player.setAudioLanguages(preferences.audio);
    player.setSubtitleLanguages(preferences.subtitles);
    return preferences;
}

void reopenAt(MpvPlayer &player, double position) {
    const QString url = player.currentUrl();
    // With nothing loaded, there is nothing to reopen.
    if (url.isEmpty())
        return;
    player.open(url, player.currentLoadOptions());
    // The seek waits for the new load, or it would land on the file being replaced.
    QPointer<MpvPlayer> target(&player);
    // The lambda captures the connection through a shared pointer, so it can disconnect itself
    // after the first fileLoaded. Later loads then do not seek again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(&player, &MpvPlayer::fileLoaded, &player, [target, position, connection] {
            QObject::disconnect(*connection);
            if (target)
                target->seek(position);
        });
}
