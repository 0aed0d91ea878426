/*
 * Provides what the live screens share: a guide source bound to the content repository, access to
 * the application's content bloc, PIN-gated actions, translated texts with fallbacks and toasts.
 * It also routes a watch request either to an open channels screen, through the ChannelRequests
 * singleton's signal, or to a new channels screen pushed over the home screen.
 */
#include "live_support.h"

#include "blocs/content/content_bloc.h"
#include "repositories/content/content_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "views/app/app_root.h"
#include "views/app/navigator.h"
#include "views/app/toast_service.h"
#include "views/cards/card_actions.h"

#include <QPointer>

namespace live {

GuideSource repositoryGuide() {
    // The repository is looked up on each request, not when the source is made.
    return [](QString channelId, bool isOnlyReply) {
        return service<ContentRepository>().getPrograms(std::move(channelId), isOnlyReply);
    };
}

ContentBloc *appContentBloc() {
    return AppRoot::instance()->blocs().content;
}

void withPin(bool needsPin, QObject *context, std::function<void()> action) {
    if (!needsPin) {
        action();
        return;
    }
    // The context is held as a guarded pointer, so the action is skipped if the object is
    // destroyed before the PIN is answered.
    CardActions::askPin([context = QPointer<QObject>(context), action = std::move(action)] {
        if (context)
            action();
    });
}

QString uiText(const char *key, const char *fallback) {
    const QString text = QString::fromUtf8(fallback);
    if (!ServiceRegistry::instance().isRegistered<UtilRepository>())
        return text;
    return service<UtilRepository>().getText(QString::fromLatin1(key), text);
}

void showToast(const QString &text) {
    ToastService::instance()->showToast(text);
}

ChannelRequests *ChannelRequests::instance() {
    // A function-local static: one instance, made on the first call and never parented.
    static ChannelRequests requests;
    return &requests;
}

void watchChannel(const QString &channelId) {
    Navigator *navigator = Navigator::instance();
    const QString channels = QStringLiteral("ChannelsScreen");
    // lastIndexOf picks the topmost channels screen. For example, with Home, Channels, Guide and
    // Player stacked, `at` is 1; screens are popped down to depth 2, and the signal reaches the
    // channels screen now on top.
    const int at = int(navigator->screens().lastIndexOf(channels));
    if (at >= 0) {
        while (navigator->depth() > at + 1)
            navigator->pop();
        emit ChannelRequests::instance()->playRequested(channelId);
        return;
    }
    // The bottom of the stack is the home screen once a catalogue is in.
    while (navigator->depth() > 1)
        navigator->pop();
    // No channels screen exists to receive the signal, so the new one gets the channel as a start
    // property instead.
    navigator->push(channels, {{QStringLiteral("startChannelId"), channelId}});
}

} // namespace live
