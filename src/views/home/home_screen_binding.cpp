// The home screen's wiring to the state containers and the navigator.
#include "home_screen_state.h"

#include "blocs/content/content_bloc.h"
#include "blocs/user/user_bloc.h"
#include "repositories/content/content_repository.h"
#include "shared/config/service_registry.h"
#include "views/app/app_root.h"
#include "views/app/navigator.h"

namespace {

// True only when all six lists of the content state are empty, so a failed load shows its failure
// line only when it left nothing to show.
bool nothingLoaded(const ContentState &state) {
    return state.movieCategories->empty() && state.seriesCategories->empty() &&
           state.channelCategories->empty() && state.movies->empty() && state.series->empty() &&
           state.channels->empty();
}

} // namespace

// Takes the state containers from the application root, and tests call the other overload with
// their own.
void HomeScreenState::attach() {
    attach(AppRoot::instance()->blocs());
}

void HomeScreenState::attach(AppBlocs blocs) {
    setUserBloc(blocs.user);
    ContentBloc *content = blocs.content;
    // Without a content container only the user container is kept, and nothing else is connected.
    if (!content)
        return;
    // Copies the content state's lists into the screen and decides whether the failure line is
    // shown. It runs once when attached and again on each status step listed below.
    const auto feed = [this, content] {
        const ContentState &state = content->state();
        const bool loading = state.status == ContentProcessStatus::LOADING;
        setCatalogue(*state.movies, *state.channels, *state.movieCategories,
                     *state.channelCategories, loading);
        // A finished load without a single entry says what failed.
        const bool failed = !loading && state.status != ContentProcessStatus::INIT &&
                            state.loadReport.failure != LoadReport::Failure::none &&
                            nothingLoaded(state);
        // An empty optional hides the failure line, and setLoadFailure ignores an unchanged value,
        // so a repeated feed of the same failure emits nothing.
        setLoadFailure(failed ? std::optional<LoadReport>(state.loadReport) : std::nullopt);
        // The cached-copy notice is only considered once loading has ended, and tellCachedCopy
        // skips a load it has already reported.
        if (!loading)
            tellCachedCopy(state.loadReport);
    };
    // Only the steps that replace the lists or change their records redraw the rows.
    connect(content, &BlocBase::stateChanged, this, [content, feed] {
        switch (content->state().status) {
        case ContentProcessStatus::INIT:
        case ContentProcessStatus::LOADING:
        case ContentProcessStatus::LOADED:
        case ContentProcessStatus::FAILED:
        case ContentProcessStatus::LIKED:
        case ContentProcessStatus::WATCHED:
        case ContentProcessStatus::CLEARED:
            feed();
            break;
        // Any other status leaves the rows and the failure line as they are.
        default:
            break;
        }
    });
    // Fills the screen from the state as it stands at attach time, without waiting for the next
    // step.
    feed();
    // The category goes to the container first and then the channel, as two separate selectChannel
    // calls.
    connect(this, &HomeScreenState::channelChosen, content, [content](int category, int channel) {
        content->selectChannel(true, category);
        content->selectChannel(false, channel);
    });
    connect(this, &HomeScreenState::watchNowRequested, this, [](const ContentPtr &movie) {
        if (!movie)
            return;
        // The player gets the content kind and the movie record as its properties.
        Navigator::instance()->push(QStringLiteral("PlayerScreen"),
                                    {{QStringLiteral("kind"), int(ContentsType::movie)},
                                     {QStringLiteral("record"), QVariant::fromValue(movie)}});
    });
    // The reload empties the saved catalogue and starts again at the splash screen.
    connect(this, &HomeScreenState::reloadRequested, this, [] {
        // The saved catalogue is cleared before every screen gives way to the splash screen.
        service<ContentRepository>().clearLocalContentsData();
        Navigator::instance()->replaceAll(QStringLiteral("SplashScreen"));
    });
}
