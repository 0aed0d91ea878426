#pragma once

#include "models/channel.h"
#include "shared/utils/contents_type.h"
#include "shared/utils/track_languages.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <string_view>

class StorageRepository;

// Playback's repository: the viewing history of the selected playlist (watched, favourite and
// continue-watching lists in its data box) and the parts of play addresses that come from
// settings. Holds no state; used on the UI thread.
class PlayerRepository {
public:
    explicit PlayerRepository(StorageRepository &storage);

    // Puts `entry` first in the kind's watched list unless it is there already (then it keeps
    // its place). False for kinds without a list, or when nothing could be stored.
    bool watched(ContentsType type, const QString &entry);
    // Toggles `entry` in the kind's favourite list: removed when present, else added last.
    bool liked(ContentsType type, const QString &entry);
    // Puts `entry` in the favourite list or takes it out, whichever it was before.
    bool setLiked(ContentsType type, const QString &entry, bool liked);
    // Puts key + "-" + progress (two decimals) first in the continue-watching list of
    // episodes (`episod`) or movies (any other kind), replacing the key's earlier entry.
    bool saveToContinueWatching(ContentsType type, const QString &key, double progress);

    // The audio and subtitle tracks the user picked in the track dialog for a film (movie id,
    // or series id + ":" + episode id); empty choices when none was.
    tracklang::FilmChoices trackChoices(const QString &film) const;
    bool saveTrackChoice(const QString &film, bool subtitle, const tracklang::Choice &choice);

    // The address of a stream: kind "live", "movie" or "series". Live channels take the
    // container of liveExtension(), whatever `extension` says; movies and episodes their own.
    QString getPlayUrl(const QString &kind, const QString &id, const QString &extension) const;
    // The catch-up address of a programme of channel `streamId`; nothing when the programme's
    // timestamps are not integers.
    std::optional<QString> getProgramPlayUrl(const QString &streamId,
                                             const ProgramModel &program) const;
    // The same for a programme of `channel`: for an M3U playlist the channel's own catch-up
    // (nothing when it has none), else the provider's as above.
    std::optional<QString> getProgramPlayUrl(const ChannelModel &channel,
                                             const ProgramModel &program) const;

    // The engine options that open a stream with the HTTP user agent and referrer its M3U
    // entry asks for; empty when it asks for none.
    static QVariantMap streamOptions(std::string_view userAgent, std::string_view referrer);

    // The container of live streams: the stream-format setting ("1" ts, "2" m3u8), else the
    // one taken from the playlist address.
    QString liveExtension() const;

    // What a catch-up request asks for. The provider reads the start as its own wall-clock
    // time: the programme's true start minus the server time offset (written out as device-local
    // time, it shows the provider's clock). Whole minutes, cut toward zero.
    struct CatchupWindow {
        qint64 providerStart = 0;
        qint64 minutes = 0;
    };
    static std::optional<CatchupWindow> catchupWindow(const ProgramModel &program,
                                                      qint64 serverTimeOffset);

private:
    bool store(const QString &key, const QStringList &entries);

    StorageRepository &m_storage;
};
