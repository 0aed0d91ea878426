/*
 * Connects the live-channel screens to the recording book. toggle starts a recording with the
 * channel's own headers, or asks to stop it while one runs. follow reloads the playlist's
 * recordings whenever the content bloc reaches LOADED. statusText and onAirWindow feed the status
 * line and the record window. With a one-connection provider, a new recording also offers to move
 * the player to the recorded channel.
 */
#include "recording_actions.h"

#include "blocs/content/content_bloc.h"
#include "repositories/recording/recording_book.h"
#include "shared/config/app_config.h"
#include "shared/utils/catalogue_lookup.h"
#include "shared/utils/text_utils.h"
#include "views/app/dialog_service.h"
#include "views/channels/live_support.h"

namespace recordingui {

recordings::Headers headersOf(const ChannelModel &channel) {
    return {catalogue::text(channel.userAgent()), catalogue::text(channel.referrer())};
}

void follow(ContentBloc *bloc) {
    if (!bloc)
        return;
    RecordingBook *book = RecordingBook::instance();
    // Every state change that ends in LOADED triggers a reload, not only the first one.
    QObject::connect(bloc, &BlocBase::stateChanged, book, [book, bloc] {
        if (bloc->state().status == ContentProcessStatus::LOADED)
            book->followPlaylist();
    });
}

void toggle(const ChannelModel &channel, const QString &title, qint64 until, const QString &url) {
    RecordingBook *book = RecordingBook::instance();
    const QString channelId = catalogue::text(channel.id());
    const QString channelTitle = catalogue::text(channel.title());
    if (book->isRecording(channelId)) {
        DialogService::instance()->showYesNoAlertDialog(
            220,
            [channelId] {
                // The book is fetched again when the user answers. Every running recording of the
                // channel is stopped, not only one.
                RecordingBook *book = RecordingBook::instance();
                for (const auto &r : book->list())
                    if (r.channelId == channelId &&
                        r.state == recordings::Recording::State::recording)
                        book->stop(r.id);
            },
            live::uiText("stop_recording_question", "Stop recording %1?").arg(channelTitle),
            live::uiText("stop_recording", "Stop recording"));
        return;
    }
    // A channel that is not recording cannot start without an address.
    if (url.isEmpty())
        return;
    book->recordNow(channelId, channelTitle, title, url, until, headersOf(channel));
    live::showToast(live::uiText("recording_started", "Recording %1").arg(channelTitle));
    offerOneStream(channelId, channelTitle);
}

void offerOneStream(const QString &channelId, const QString &channelTitle) {
    const QString playing = live::ChannelRequests::instance()->playing();
    // Asked only when the limit is exactly one and the player is playing some other channel.
    if (AppConfig::instance().providerMaxConnections != 1 || playing.isEmpty() ||
        playing == channelId)
        return;
    DialogService::instance()->showYesNoAlertDialog(
        240, [channelId] { live::watchChannel(channelId); },
        live::uiText("one_stream_question",
                     "Your provider allows one stream at a time: the recording and the player "
                     "cannot both have one. Switch the player to %1?")
            .arg(channelTitle),
        live::uiText("one_stream", "One stream at a time"));
}

std::pair<QString, qint64> onAirWindow(const ProgramModel *programme, qint64 now) {
    if (!programme || !programme->isOnAirAt(now))
        return {};
    // The catalogue title is base64-decoded. A programme without a stop time gives 0.
    return {decodeBase64(catalogue::text(programme->title())),
            programme->stopSeconds().value_or(0)};
}

QString statusText(const QString &channelId) {
    const RecordingBook *book = RecordingBook::instance();
    if (!book->isRecording(channelId))
        return {};
    // The first running recording of the channel is the one whose length is shown.
    for (const auto &r : book->list()) {
        if (r.channelId != channelId || r.state != recordings::Recording::State::recording)
            continue;
        return QStringLiteral("REC ") + recordings::lengthText(r.seconds);
    }
    return {};
}

} // namespace recordingui
