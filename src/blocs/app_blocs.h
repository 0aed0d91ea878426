#pragma once

#include <QPointer>

class ContentBloc;
class EpisodsBloc;
class LocalizationBloc;
class PlayListBloc;
class UserBloc;

// The state containers that the application root creates once and every screen shares. The
// flows a screen starts (the playlist load, the provider login) reach them through this; a
// container that is gone is skipped.
struct AppBlocs {
    QPointer<PlayListBloc> playList = {};
    QPointer<LocalizationBloc> localization = {};
    QPointer<UserBloc> user = {};
    QPointer<ContentBloc> content = {};
    QPointer<EpisodsBloc> episods = {};
};
