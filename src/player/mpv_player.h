#pragma once

#include "player/mpv_engine.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

struct mpv_event;
struct mpv_event_property;
class MpvCallbackRelay;

// One audio or subtitle choice. The ids "auto" (the engine chooses) and "no" (none) come first
// in every list; the stream's own tracks follow with their per-type numbers as text.
struct MpvTrack {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString language MEMBER language)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    QString id;
    QString title;
    QString language;
    bool selected = false;

    bool operator==(const MpvTrack &) const = default;
};

// What the engine reads of the current stream; zero or empty where it has not said.
struct StreamFacts {
    int width = 0;
    int height = 0;
    double fps = 0;
    QString videoCodec; // the decoder library's short name, say "h264"
    QString audioCodec;
    double bitrate = 0; // video and audio together, bits per second

    bool operator==(const StreamFacts &) const = default;
};

// A libmpv player. Every request is asynchronous and every engine event is handled on the
// thread that owns the player (the UI thread), so no call waits for the network or the core.
// Read-outs are the last values the engine reported; setters update them at once.
class MpvPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A player is made by the C++ state of the screen that owns it")
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(QString url READ currentUrl NOTIFY currentUrlChanged)
    Q_PROPERTY(QString audioTrack READ audioTrack WRITE setAudioTrack NOTIFY trackSelectionChanged)
    Q_PROPERTY(QString subtitleTrack READ subtitleTrack WRITE setSubtitleTrack NOTIFY
                   trackSelectionChanged)

public:
    enum class EndReason { None, Eof, Error, Stopped };
    Q_ENUM(EndReason)

    static constexpr double kMaxVolume = 200;

    explicit MpvPlayer(QObject *parent = nullptr);
    explicit MpvPlayer(const MpvPlayerOptions &options, QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Start-up check: makes and releases one engine. Empty when the engine works, else a
    // sentence that says what failed.
    static QString engineError();

    // False when this player's engine could not be made; initError() says why.
    bool isValid() const { return m_handle != nullptr; }
    QString initError() const { return m_initError; }

    // Replaces the play list with this one address at index 0 and starts it. With a video
    // output, the load waits until the video item has its render context. `loadOptions` are
    // engine options for this file only (say "user-agent", "referrer"); a later open() without
    // them goes back to the player's own.
    Q_INVOKABLE void open(const QString &url, const QVariantMap &loadOptions = {});
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePause();
    // Absolute position in seconds; below zero means zero.
    Q_INVOKABLE void seek(double seconds);
    // 0 to 200; anything outside is clamped.
    void setVolume(double volume);
    // "auto", "no" or a track's id; anything else is ignored.
    void setAudioTrack(const QString &id);
    void setSubtitleTrack(const QString &id);

    void setSubtitleVisible(bool visible);
    // Font size in pixels of a 720-pixel-high view; it scales with the view.
    void setSubtitleFontSize(double size);
    void setSubtitleColor(const QColor &color);
    void setSubtitleBackgroundColor(const QColor &color);
    void setSubtitleMargins(int horizontal, int bottom);
    // Track languages the engine prefers when a file offers several, in order (ISO 639
    // codes, say "de", "deu", "ger"); empty: no preference. Takes effect at the next load.
    void setAudioLanguages(const QStringList &languages);
    void setSubtitleLanguages(const QStringList &languages);

    double position() const { return m_position; }
    double duration() const { return m_duration; }
    double volume() const { return m_volume; }
    bool isPaused() const { return m_paused; }
    // Frames are advancing: a file is loaded, not paused, not waiting for data.
    bool isPlaying() const { return m_playing; }
    // Opening, or waiting for the cache to fill.
    bool isBuffering() const { return m_buffering; }
    // The address of the current play list's first entry.
    QString currentUrl() const { return m_url; }
    // The options the current address was opened with.
    QVariantMap currentLoadOptions() const { return m_loadOptions; }
    // "auto", "no" or the selected track's id.
    QString audioTrack() const { return m_audioTrack; }
    QString subtitleTrack() const { return m_subtitleTrack; }
    QList<MpvTrack> audioTracks() const { return m_audioTracks; }
    QList<MpvTrack> subtitleTracks() const { return m_subtitleTracks; }
    StreamFacts streamFacts() const;

    // For a live watchdog: why the current load ended (None while it runs), how long the
    // current buffering spell has lasted (0 when not buffering), and stalled() after
    // `milliseconds` of one spell (0 turns it off).
    EndReason endReason() const { return m_endReason; }
    // The current load reached its end of file short of the size the server announced: the
    // stream broke off (an MPEG-TS file tells its length only at its end, so the length
    // cannot show it). False when the server announced no size.
    bool endedShort() const { return m_endedShort; }
    // Why the current load failed, as far as the engine told: its error code (0 when none),
    // the HTTP status the server answered (0 when unknown) and whether no connection could
    // be made. The status and the connection come from the network layer's log, which may
    // arrive after the end: loadDiagnosed() says when they do.
    int endError() const { return m_endError; }
    int httpStatus() const { return m_httpStatus; }
    bool connectFailed() const { return m_connectFailed; }
    qint64 bufferingDuration() const;
    void setStallTimeout(int milliseconds);
    // How often the network layer has reconnected the playing stream since it last ran
    // smoothly; 0 when it has not.
    int reconnects() const { return m_reconnects; }

    // For MpvVideoItem's renderer.
    MpvHandle handle() const { return m_handle; }
    std::shared_ptr<MpvCallbackRelay> relay() const { return m_relay; }
    bool isVideoOutputReady() const { return m_videoReady; }

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void bufferingChanged(bool buffering);
    void playingChanged(bool playing);
    void pausedChanged(bool paused);
    void volumeChanged(double volume);
    void currentUrlChanged(const QString &url);
    void tracksChanged();
    void trackSelectionChanged();
    void streamFactsChanged();
    // A load failed or broke off; the text is the engine's reason (never the address).
    void errorOccurred(const QString &message);
    void fileLoaded();
    // The first frame after a load or a seek.
    void playbackRestarted();
    void fileEnded(MpvPlayer::EndReason reason);
    // httpStatus() or connectFailed() became known for the current load.
    void loadDiagnosed();
    void stalled();
    void reconnectsChanged();
    // A new video frame waits; the video item redraws.
    void videoFrameReady();
    void videoOutputChanged(bool ready);

private:
    friend class MpvCallbackRelay;
    struct PropertyHandler;
    static const PropertyHandler kProperties[];

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleProperty(quint64 index, const mpv_event_property &property);
    void deliverFrame();
    void setVideoOutputReady(bool ready);
    void startLoad(QString url, QVariantMap loadOptions);
    void endLoad(EndReason reason, int error);
    void reachedEnd();
    static void networkLogLine(const QByteArray &line);
    void diagnose(int httpStatus, bool connectFailed);
    void noteReconnect();
    void setReconnects(int count);
    void setTracks(const QVariant &trackList);
    void setTrackSelection(QString &slot, const QVariant &value);
    void selectTrack(QString &slot, const char *property, const QString &id);
    void setStringProperty(const char *name, const QByteArray &value);
    void updatePlaying();
    void updateBuffering();
    template <typename T> void setFact(T &slot, const T &value);

    MpvHandle m_handle;
    std::shared_ptr<MpvCallbackRelay> m_relay;
    QString m_initError;
    bool m_headless = false;
    bool m_videoReady = false;
    QString m_pendingUrl;
    QVariantMap m_loadOptions;

    quint64 m_loadGeneration = 0;
    qint64 m_entryId = -1;
    bool m_fileActive = false;
    bool m_opening = false;
    bool m_coreIdle = true;
    bool m_pausedForCache = false;
    EndReason m_endReason = EndReason::None;
    qint64 m_fileSize = 0; // as the server announced it; 0 when unknown
    bool m_endedShort = false;
    bool m_endPending = false; // at the end of file, waiting to learn where the stream stood
    int m_endError = 0;
    int m_httpStatus = 0;
    bool m_connectFailed = false;
    bool m_diagnosing = false; // the network layer's log lines may be about this load
    QElapsedTimer m_endClock;
    int m_reconnects = 0;
    QTimer m_reconnectQuiet;     // no reconnect for a while: the stream runs again
    bool m_seekAfterEnd = false; // asked to seek since the end of file

    double m_position = 0;
    double m_duration = 0;
    double m_volume = 100;
    bool m_paused = false;
    bool m_playing = false;
    bool m_buffering = false;
    QString m_url;
    QString m_audioTrack = QStringLiteral("auto");
    QString m_subtitleTrack = QStringLiteral("auto");
    QList<MpvTrack> m_audioTracks;
    QList<MpvTrack> m_subtitleTracks;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    double m_containerFps = 0;
    double m_estimatedFps = 0;
    QString m_videoCodec;
    QString m_audioCodec;
    double m_videoBitrate = 0;
    double m_audioBitrate = 0;

    QElapsedTimer m_bufferingClock;
    QTimer m_stallTimer;
    int m_stallTimeout = 0;
};
