#pragma once

#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/track_languages.h"

#include <QString>

class MpvPlayer;

// The repositories exist once the program has set up its services; before that (and in
// tests that do without them) texts fall back to English and settings to their defaults.
inline bool serviceReady() {
    return ServiceRegistry::instance().isRegistered<UtilRepository>();
}

inline QString playerText(const char *key, const char *fallback) {
    const QString text = QString::fromUtf8(fallback);
    return serviceReady() ? service<UtilRepository>().getText(QString::fromLatin1(key), text)
                          : text;
}

// Subtitle look from the settings, read once when a player view is made.
void applySubtitleSettings(MpvPlayer &player, int horizontalMargin, int bottomMargin);
// The preferred track languages of the settings, handed to the engine for its next loads.
tracklang::Preferences applyTrackLanguages(MpvPlayer &player);
// Opens the player's address again and seeks to `position` once it has loaded.
void reopenAt(MpvPlayer &player, double position);
