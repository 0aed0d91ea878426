#include "player/mpv_player.h"

#include "player/mpv_callback_relay.h"
#include "player/mpv_node.h"

#include <QPointer>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Replies to loads carry this tag and the load's generation.
constexpr quint64 kLoadTag = quint64(1) << 63;
// So do the replies that tell where the stream stood at its end of file.
constexpr quint64 kEndPositionTag = quint64(1) << 62;
// The last packet of a complete file lies this close to its end (a few kilobytes in practice).
constexpr qint64 kShortEndBytes = 256 * 1024;
// Events handled per queued drain before the rest goes back to the event loop.
constexpr int kEventsPerDrain = 256;

double doubleOf(const mpv_event_property &property) {
    return property.format == MPV_FORMAT_DOUBLE ? *static_cast<const double *>(property.data) : 0;
}

bool flagOf(const mpv_event_property &property) {
    return property.format == MPV_FORMAT_FLAG && *static_cast<const int *>(property.data) != 0;
}

QVariant nodeOf(const mpv_event_property &property) {
    return property.format == MPV_FORMAT_NODE
               ? mpvNodeToVariant(*static_cast<const mpv_node *>(property.data))
               : QVariant();
}

qint64 int64Of(const mpv_event_property &property) {
    return property.format == MPV_FORMAT_INT64 ? *static_cast<const int64_t *>(property.data) : 0;
}

QString stringOf(const mpv_event_property &property) {
    return property.format == MPV_FORMAT_STRING
               ? QString::fromUtf8(*static_cast<const char *const *>(property.data))
               : QString();
}

bool isTrackId(const QString &id) {
    if (id == QLatin1String("auto") || id == QLatin1String("no"))
        return true;
    bool ok = false;
    return id.toLongLong(&ok) > 0 && ok;
}

QString trackIdText(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("auto") : QStringLiteral("no");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QString:
        return value.toString();
    default:
        return QStringLiteral("auto");
    }
}

// "auto" and "no" lead every track list.
QList<MpvTrack> choicesWithoutTracks() {
    MpvTrack automatic;
    automatic.id = QStringLiteral("auto");
    MpvTrack none;
    none.id = QStringLiteral("no");
    return {automatic, none};
}

MpvPlayer::EndReason reasonOf(int reason) {
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return MpvPlayer::EndReason::Eof;
    case MPV_END_FILE_REASON_ERROR:
        return MpvPlayer::EndReason::Error;
    default:
        return MpvPlayer::EndReason::Stopped;
    }
}

// The network layer's log names neither engine nor address: a line goes to the players whose
// load may have caused it.
std::vector<MpvPlayer *> &livePlayers() {
    static std::vector<MpvPlayer *> players;
    return players;
}

// A failure's log lines may come this long after its end.
constexpr qint64 kDiagnosisGraceMs = 2000;

// "http: HTTP error 404 Not Found" gives 404; 0 when the line says no status.
int httpStatusOf(const char *text) {
    const char *at = std::strstr(text, "HTTP error ");
    if (!at)
        return 0;
    const int status = std::atoi(at + std::strlen("HTTP error "));
    return status >= 100 && status < 600 ? status : 0;
}

// "tcp: Connection to tcp://host:port failed: Connection refused", a name that does not
// resolve, a connect that times out.
// "http: Will reconnect at 1234 in 2 second(s), error=…": the stream layer reopens a stream
// that dropped.
bool isReconnect(const char *text) {
    return std::strstr(text, "Will reconnect at ") != nullptr;
}

bool isConnectFailure(const char *text) {
    return std::strncmp(text, "tcp: ", 5) == 0 &&
           (std::strstr(text, "failed") || std::strstr(text, "Failed"));
}

template <typename T, typename Signal>
void change(MpvPlayer *player, T &slot, const T &value, Signal signal) {
    if (slot == value)
        return;
    slot = value;
    emit(player->*signal)(value);
}

} // namespace

template <typename T> void MpvPlayer::setFact(T &slot, const T &value) {
    if (slot == value)
        return;
    slot = value;
    emit streamFactsChanged();
}

struct MpvPlayer::PropertyHandler {
    const char *name;
    mpv_format format;
    void (*apply)(MpvPlayer &, const mpv_event_property &);
};

// Observed properties; the index in this table is the observation's reply id.
const MpvPlayer::PropertyHandler MpvPlayer::kProperties[] = {
    {"time-pos", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         change(&p, p.m_position, doubleOf(e), &MpvPlayer::positionChanged);
     }},
    {"duration", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         change(&p, p.m_duration, doubleOf(e), &MpvPlayer::durationChanged);
     }},
    {"pause", MPV_FORMAT_FLAG,
     [](MpvPlayer &p, const mpv_event_property &e) {
         change(&p, p.m_paused, flagOf(e), &MpvPlayer::pausedChanged);
         p.updatePlaying();
     }},
    {"core-idle", MPV_FORMAT_FLAG,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.m_coreIdle = e.format != MPV_FORMAT_FLAG || flagOf(e);
         p.updatePlaying();
     }},
    {"paused-for-cache", MPV_FORMAT_FLAG,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.m_pausedForCache = flagOf(e);
         p.updatePlaying();
         p.updateBuffering();
     }},
    {"eof-reached", MPV_FORMAT_FLAG,
     [](MpvPlayer &p, const mpv_event_property &e) {
         // The file stays open at its end (last frame on screen), so no END_FILE comes.
         if (!p.m_fileActive)
             return;
         if (flagOf(e))
             p.reachedEnd();
         else if (std::exchange(p.m_endPending, false)) {
             // Back from the end before its position came: nothing ended.
         } else if (p.m_endReason == EndReason::Eof && std::exchange(p.m_seekAfterEnd, false)) {
             // Seeking back from the end plays again. Without a seek of ours the flag can
             // still flap (a load that starts at a position past what its server delivers),
             // which is the same end, not a new one.
             p.m_endReason = EndReason::None;
             p.m_endedShort = false;
             p.updatePlaying();
         }
     }},
    {"file-size", MPV_FORMAT_INT64,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.m_fileSize = e.format == MPV_FORMAT_INT64 ? *static_cast<const int64_t *>(e.data) : 0;
     }},
    {"volume", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         if (e.format == MPV_FORMAT_DOUBLE)
             change(&p, p.m_volume, doubleOf(e), &MpvPlayer::volumeChanged);
     }},
    {"track-list", MPV_FORMAT_NODE,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setTracks(nodeOf(e)); }},
    {"aid", MPV_FORMAT_NODE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.setTrackSelection(p.m_audioTrack, nodeOf(e));
     }},
    {"sid", MPV_FORMAT_NODE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.setTrackSelection(p.m_subtitleTrack, nodeOf(e));
     }},
    {"playlist/0/filename", MPV_FORMAT_STRING,
     [](MpvPlayer &p, const mpv_event_property &e) {
         // Until the engine has taken the latest load (and while it waits for the video
         // output) the address given to open() stands; a report about the file before it
         // must not bring the old address back.
         const QString url = stringOf(e);
         if (!url.isEmpty() && p.m_pendingUrl.isEmpty() && p.m_entryId >= 0)
             change(&p, p.m_url, url, &MpvPlayer::currentUrlChanged);
     }},
    // The stream's facts; each goes back to unknown when the engine stops reporting it.
    {"video-params/w", MPV_FORMAT_INT64,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_videoWidth, int(int64Of(e))); }},
    {"video-params/h", MPV_FORMAT_INT64,
     [](MpvPlayer &p, const mpv_event_property &e) {
         p.setFact(p.m_videoHeight, int(int64Of(e)));
     }},
    {"container-fps", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_containerFps, doubleOf(e)); }},
    {"estimated-vf-fps", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) {
         // Measured frame by frame: it wanders; two decimals are all that is shown.
         p.setFact(p.m_estimatedFps, std::round(doubleOf(e) * 100) / 100);
     }},
    {"video-format", MPV_FORMAT_STRING,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_videoCodec, stringOf(e)); }},
    {"audio-codec-name", MPV_FORMAT_STRING,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_audioCodec, stringOf(e)); }},
    {"video-bitrate", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_videoBitrate, doubleOf(e)); }},
    {"audio-bitrate", MPV_FORMAT_DOUBLE,
     [](MpvPlayer &p, const mpv_event_property &e) { p.setFact(p.m_audioBitrate, doubleOf(e)); }},
};

MpvPlayer::MpvPlayer(QObject *parent) : MpvPlayer(MpvPlayerOptions(), parent) {}

MpvPlayer::MpvPlayer(const MpvPlayerOptions &options, QObject *parent)
    : QObject(parent), m_relay(std::make_shared<MpvCallbackRelay>(this)),
      m_headless(options.headless), m_videoReady(options.headless) {
    m_stallTimer.setSingleShot(true);
    // A coarse timer may fire a little early; "longer than the timeout" must hold.
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stallTimer, &QTimer::timeout, this, &MpvPlayer::stalled);
    // Longer than the stream layer's longest pause between reconnects (4 s).
    m_reconnectQuiet.setSingleShot(true);
    m_reconnectQuiet.setInterval(6000);
    connect(&m_reconnectQuiet, &QTimer::timeout, this, [this] {
        if (!m_buffering)
            setReconnects(0);
    });
    m_audioTracks = m_subtitleTracks = choicesWithoutTracks();

    m_handle = createMpvEngine(options, &m_initError, m_relay);
    if (!m_handle)
        return;
    mpv_handle *handle = m_handle.get();
    for (size_t i = 0; i < std::size(kProperties); ++i)
        mpv_observe_property(handle, i, kProperties[i].name, kProperties[i].format);
    mpv_set_wakeup_callback(handle, &MpvCallbackRelay::wakeup, m_relay.get());
    MpvCallbackRelay::wakeup(m_relay.get());
    if (livePlayers().empty())
        setNetworkLogHandler(&MpvPlayer::networkLogLine);
    livePlayers().push_back(this);
}

MpvPlayer::~MpvPlayer() {
    std::erase(livePlayers(), this);
    m_relay->detach();
    if (m_handle) {
        // The video item's renderer may keep the engine a little longer: stop it now.
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(m_handle.get(), 0, stop);
    }
}

QString MpvPlayer::engineError() {
    MpvPlayerOptions options;
    options.headless = true;
    QString error;
    createMpvEngine(options, &error);
    return error;
}

void MpvPlayer::open(const QString &url, const QVariantMap &loadOptions) {
    if (!m_handle) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(m_initError);
                emit fileEnded(EndReason::Error);
            },
            Qt::QueuedConnection);
        return;
    }
    // Opening starts playback. Sent now, even when the load itself has to wait, so a pause()
    // right after open() still wins (requests run in the order they were made).
    play();
    m_endReason = EndReason::None;
    m_endedShort = false;
    m_endPending = false;
    m_seekAfterEnd = false;
    m_fileActive = false;
    m_opening = true;
    m_endError = 0;
    m_httpStatus = 0;
    m_connectFailed = false;
    m_diagnosing = false;
    setReconnects(0);
    change(this, m_position, 0.0, &MpvPlayer::positionChanged);
    change(this, m_duration, 0.0, &MpvPlayer::durationChanged);
    change(this, m_url, url, &MpvPlayer::currentUrlChanged);
    m_loadOptions = loadOptions;
    updatePlaying();
    updateBuffering();
    if (!m_videoReady) {
        // Loading before the render context exists would leave the file without video.
        m_pendingUrl = url;
        return;
    }
    startLoad(url, loadOptions);
}

void MpvPlayer::startLoad(QString url, QVariantMap loadOptions) {
    m_pendingUrl.clear();
    m_diagnosing = true;
    ++m_loadGeneration;
    m_entryId = -1;
    MpvNodeBuilder::Pairs arguments{
        {"name", QStringLiteral("loadfile")},
        {"url", url},
        {"flags", QStringLiteral("replace")},
    };
    // A node map: values reach the engine as they are, whatever characters they hold.
    if (!loadOptions.isEmpty())
        arguments.emplace_back("options", loadOptions);
    MpvNodeBuilder command(arguments);
    if (int error =
            mpv_command_node_async(m_handle.get(), kLoadTag | m_loadGeneration, command.node());
        error < 0)
        endLoad(EndReason::Error, error);
}

void MpvPlayer::play() {
    if (!m_handle)
        return;
    change(this, m_paused, false, &MpvPlayer::pausedChanged);
    // A pause and a play the engine takes before it reports the pause leave its values where
    // they were, so it reports nothing: what is known now decides.
    updatePlaying();
    int flag = 0;
    mpv_set_property_async(m_handle.get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause() {
    if (!m_handle)
        return;
    change(this, m_paused, true, &MpvPlayer::pausedChanged);
    updatePlaying();
    int flag = 1;
    mpv_set_property_async(m_handle.get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::togglePause() {
    m_paused ? play() : pause();
}

void MpvPlayer::seek(double seconds) {
    if (!m_handle || std::isnan(seconds))
        return;
    if (m_endReason == EndReason::Eof)
        m_seekAfterEnd = true;
    MpvNodeBuilder command(MpvNodeBuilder::Pairs{
        {"name", QStringLiteral("seek")},
        {"target", std::max(0.0, seconds)},
        {"flags", QStringLiteral("absolute")},
    });
    mpv_command_node_async(m_handle.get(), 0, command.node());
}

void MpvPlayer::setVolume(double volume) {
    if (!m_handle || std::isnan(volume))
        return;
    // mpv takes values past volume-max through the property, so clamp here.
    double clamped = std::clamp(volume, 0.0, kMaxVolume);
    change(this, m_volume, clamped, &MpvPlayer::volumeChanged);
    mpv_set_property_async(m_handle.get(), 0, "volume", MPV_FORMAT_DOUBLE, &clamped);
}

void MpvPlayer::setAudioTrack(const QString &id) {
    selectTrack(m_audioTrack, "aid", id);
}

void MpvPlayer::setSubtitleTrack(const QString &id) {
    selectTrack(m_subtitleTrack, "sid", id);
}

void MpvPlayer::selectTrack(QString &slot, const char *property, const QString &id) {
    if (!m_handle || !isTrackId(id))
        return;
    if (slot != id) {
        slot = id;
        emit trackSelectionChanged();
    }
    setStringProperty(property, id.toUtf8());
}

void MpvPlayer::setSubtitleVisible(bool visible) {
    setStringProperty("sub-visibility", visible ? "yes" : "no");
}

void MpvPlayer::setSubtitleFontSize(double size) {
    if (size > 0)
        setStringProperty("sub-font-size", QByteArray::number(size));
}

void MpvPlayer::setSubtitleColor(const QColor &color) {
    if (color.isValid())
        setStringProperty("sub-color", color.name(QColor::HexArgb).toLatin1());
}

void MpvPlayer::setSubtitleBackgroundColor(const QColor &color) {
    // A non-transparent background colour makes libass draw a box behind the text.
    if (color.isValid())
        setStringProperty("sub-back-color", color.name(QColor::HexArgb).toLatin1());
}

void MpvPlayer::setSubtitleMargins(int horizontal, int bottom) {
    setStringProperty("sub-margin-x", QByteArray::number(std::max(0, horizontal)));
    setStringProperty("sub-margin-y", QByteArray::number(std::max(0, bottom)));
}

void MpvPlayer::setAudioLanguages(const QStringList &languages) {
    setStringProperty("alang", languages.join(u',').toUtf8());
}

void MpvPlayer::setSubtitleLanguages(const QStringList &languages) {
    setStringProperty("slang", languages.join(u',').toUtf8());
}

StreamFacts MpvPlayer::streamFacts() const {
    StreamFacts facts;
    facts.width = m_videoWidth;
    facts.height = m_videoHeight;
    facts.fps = m_containerFps > 0 ? m_containerFps : m_estimatedFps;
    facts.videoCodec = m_videoCodec;
    facts.audioCodec = m_audioCodec;
    facts.bitrate = m_videoBitrate + m_audioBitrate;
    return facts;
}

void MpvPlayer::setStringProperty(const char *name, const QByteArray &value) {
    if (!m_handle)
        return;
    const char *data = value.constData();
    mpv_set_property_async(m_handle.get(), 0, name, MPV_FORMAT_STRING, &data);
}

qint64 MpvPlayer::bufferingDuration() const {
    return m_buffering ? m_bufferingClock.elapsed() : 0;
}

void MpvPlayer::setStallTimeout(int milliseconds) {
    m_stallTimeout = std::max(0, milliseconds);
    m_stallTimer.stop();
    if (m_buffering && m_stallTimeout > 0)
        m_stallTimer.start(int(std::max<qint64>(0, m_stallTimeout - bufferingDuration())));
}

void MpvPlayer::drainEvents() {
    m_relay->eventsTaken();
    QPointer<MpvPlayer> self(this);
    for (int i = 0; i < kEventsPerDrain; ++i) {
        const mpv_event *event = mpv_wait_event(m_handle.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        handleEvent(*event);
        // A slot may have deleted the player (deleteLater is the safe way, but be sure).
        if (!self)
            return;
    }
    MpvCallbackRelay::wakeup(m_relay.get());
}

void MpvPlayer::handleEvent(const mpv_event &event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        if (event.reply_userdata < std::size(kProperties))
            kProperties[event.reply_userdata].apply(
                *this, *static_cast<const mpv_event_property *>(event.data));
        break;
    case MPV_EVENT_COMMAND_REPLY: {
        if (event.reply_userdata != (kLoadTag | m_loadGeneration))
            break;
        if (event.error < 0) {
            endLoad(EndReason::Error, event.error);
            break;
        }
        const QVariantMap result =
            mpvNodeToVariant(static_cast<const mpv_event_command *>(event.data)->result).toMap();
        m_entryId = result.value(QStringLiteral("playlist_entry_id"), -1).toLongLong();
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        if (event.reply_userdata != (kEndPositionTag | m_loadGeneration) ||
            !std::exchange(m_endPending, false) || !m_fileActive)
            break;
        // Where the last packet handed to the decoders came from in the stream.
        const auto *reply = static_cast<const mpv_event_property *>(event.data);
        const qint64 position = event.error >= 0 && reply->format == MPV_FORMAT_INT64
                                    ? *static_cast<const int64_t *>(reply->data)
                                    : -1;
        m_endedShort = position >= 0 && m_fileSize - position > kShortEndBytes;
        endLoad(EndReason::Eof, 0);
        break;
    }
    case MPV_EVENT_START_FILE:
        if (static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id == m_entryId) {
            m_fileActive = true;
            updatePlaying();
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        if (m_fileActive) {
            m_diagnosing = false; // the network layer's later complaints are the stream's own
            emit fileLoaded();
        }
        break;

    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_fileActive) {
            m_opening = false;
            updateBuffering();
            emit playbackRestarted();
        }
        break;
    case MPV_EVENT_END_FILE: {
        // Only the end of our own load counts; a replaced file ends with reason stop.
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (m_entryId < 0 || end->playlist_entry_id != m_entryId)
            break;
        m_fileActive = false;
        if (end->reason == MPV_END_FILE_REASON_REDIRECT && end->playlist_insert_num_entries > 0) {
            // A playlist address expanded into its entries; the first of them is ours now.
            m_entryId = end->playlist_insert_id;
            break;
        }
        endLoad(reasonOf(end->reason), end->error);
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::reachedEnd() {
    if (m_endReason != EndReason::None)
        return;
    if (m_fileSize <= 0) {
        endLoad(EndReason::Eof, 0);
        return;
    }
    // A stream that broke off ends like a complete one; how far it got tells them apart.
    m_endPending = true;
    mpv_get_property_async(m_handle.get(), kEndPositionTag | m_loadGeneration, "stream-pos",
                           MPV_FORMAT_INT64);
}

void MpvPlayer::networkLogLine(const QByteArray &line) {
    const char *text = line.constData();
    const int status = httpStatusOf(text);
    const bool connect = isConnectFailure(text);
    const bool reconnect = isReconnect(text);
    if (!status && !connect && !reconnect)
        return;
    // A copy: a slot may make or delete players.
    const std::vector<QPointer<MpvPlayer>> players(livePlayers().begin(), livePlayers().end());
    if (reconnect) {
        for (const QPointer<MpvPlayer> &player : players)
            if (player)
                player->noteReconnect();
        return;
    }
    for (const QPointer<MpvPlayer> &player : players)
        if (player)
            player->diagnose(status, connect);
}

void MpvPlayer::noteReconnect() {
    // Only a stream that is playing reconnects; one that opens is the diagnosis's.
    if (!m_fileActive || m_opening || m_endReason != EndReason::None)
        return;
    setReconnects(m_reconnects + 1);
    m_reconnectQuiet.start();
}

void MpvPlayer::setReconnects(int count) {
    if (count == m_reconnects)
        return;
    m_reconnects = count;
    if (count == 0)
        m_reconnectQuiet.stop();
    emit reconnectsChanged();
}

void MpvPlayer::diagnose(int httpStatus, bool connectFailed) {
    // Only a load that is opening, or failed a moment ago, can be the one the line is about.
    const bool failedJustNow = m_endReason == EndReason::Error && m_endClock.isValid() &&
                               m_endClock.elapsed() < kDiagnosisGraceMs;
    if (!m_diagnosing || (m_endReason != EndReason::None && !failedJustNow))
        return;
    if (m_httpStatus || m_connectFailed)
        return; // the first reason of a load stands
    m_httpStatus = httpStatus;
    m_connectFailed = connectFailed;
    if (m_endReason != EndReason::None)
        emit loadDiagnosed();
}

void MpvPlayer::endLoad(EndReason reason, int error) {
    if (m_endReason != EndReason::None)
        return;
    m_endReason = reason;
    m_endError = error < 0 ? error : 0;
    m_endClock.start();
    m_opening = false;
    setReconnects(0);
    updatePlaying();
    updateBuffering();
    if (reason == EndReason::Error)
        emit errorOccurred(error < 0 ? QString::fromUtf8(mpv_error_string(error))
                                     : QStringLiteral("playback failed"));
    else
        m_diagnosing = false;
    emit fileEnded(reason);
}

void MpvPlayer::deliverFrame() {
    m_relay->frameTaken();
    emit videoFrameReady();
}

void MpvPlayer::setVideoOutputReady(bool ready) {
    if (m_videoReady == ready)
        return;
    m_videoReady = ready;
    emit videoOutputChanged(ready);
    if (ready && !m_pendingUrl.isEmpty())
        startLoad(std::exchange(m_pendingUrl, QString()), m_loadOptions);
}

void MpvPlayer::setTracks(const QVariant &trackList) {
    QList<MpvTrack> audio = choicesWithoutTracks();
    QList<MpvTrack> subtitles = audio;
    const QVariantList entries = trackList.toList();
    for (const QVariant &entry : entries) {
        const QVariantMap fields = entry.toMap();
        const QString type = fields.value(QStringLiteral("type")).toString();
        QList<MpvTrack> *target = type == QLatin1String("audio") ? &audio
                                  : type == QLatin1String("sub") ? &subtitles
                                                                 : nullptr;
        if (!target)
            continue;
        target->append({QString::number(fields.value(QStringLiteral("id")).toLongLong()),
                        fields.value(QStringLiteral("title")).toString(),
                        fields.value(QStringLiteral("lang")).toString(),
                        fields.value(QStringLiteral("selected")).toBool()});
    }
    if (audio == m_audioTracks && subtitles == m_subtitleTracks)
        return;
    m_audioTracks = audio;
    m_subtitleTracks = subtitles;
    emit tracksChanged();
}

void MpvPlayer::setTrackSelection(QString &slot, const QVariant &value) {
    const QString id = trackIdText(value);
    if (slot == id)
        return;
    slot = id;
    emit trackSelectionChanged();
}

void MpvPlayer::updatePlaying() {
    const bool playing = m_fileActive && !m_paused && !m_coreIdle && !m_pausedForCache &&
                         m_endReason == EndReason::None;
    change(this, m_playing, playing, &MpvPlayer::playingChanged);
}

void MpvPlayer::updateBuffering() {
    const bool buffering =
        m_endReason == EndReason::None && (m_opening || (m_fileActive && m_pausedForCache));
    if (buffering == m_buffering)
        return;
    m_buffering = buffering;
    if (buffering) {
        m_bufferingClock.start();
        if (m_stallTimeout > 0)
            m_stallTimer.start(m_stallTimeout);
    } else {
        m_stallTimer.stop();
        // Data flows again after a reconnect.
        if (m_reconnects > 0 && !m_reconnectQuiet.isActive())
            setReconnects(0);
    }
    emit bufferingChanged(buffering);
}
