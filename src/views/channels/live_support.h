#pragma once

#include "repositories/content/catalogue_parser.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class ContentBloc;

// What the live screens share: where a channel's guide comes from, the content state they
// follow, the PIN question and their interface texts.
namespace live {

// A channel's guide (the content repository's, unless a test gives another).
using GuideSource =
    std::function<QCoro::Task<catalogue::ProgramGuide>(QString channelId, bool isOnlyReply)>;
GuideSource repositoryGuide();

// The application's content state.
ContentBloc *appContentBloc();

// Runs `action` at once, or, when `needsPin`, after the parental PIN question was answered
// right; nothing when it is cancelled or `context` is gone by then.
void withPin(bool needsPin, QObject *context, std::function<void()> action);

// The interface text of `key` in the current language, else `fallback`.
QString uiText(const char *key, const char *fallback);

void showToast(const QString &text);

// Where a request to watch a channel reaches the channels screen that is open.
class ChannelRequests : public QObject {
    Q_OBJECT
public:
    static ChannelRequests *instance();
    // The live channel the channels screen's player plays; "" when it plays none.
    QString playing() const { return m_playing; }
    void setPlaying(const QString &channelId) { m_playing = channelId; }
signals:
    // The open channels screen plays the channel in full screen.
    void playRequested(const QString &channelId);

private:
    QString m_playing;
};

// Plays a channel in the channels screen's full-screen player: the screens above an open
// channels screen close, or one opens over the home screen for the channel.
void watchChannel(const QString &channelId);

} // namespace live
