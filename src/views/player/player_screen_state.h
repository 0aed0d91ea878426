#pragma once

#include "blocs/app_blocs.h"
#include "models/content.h"
#include "models/record_meta_types.h"
#include "models/series.h"
#include "player/mpv_engine.h"
#include "player_control_bar_state.h"
#include "player_episod_list_state.h"
#include "shared/utils/contents_type.h"
#include "shared/utils/track_languages.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "player/mpv_player.h"

// What the page reads of a movie or an episode.
struct PlayItem {
    QString id;
    QString title;
    QString extension;
    QString m3uUrl;
    QString categoryId;
    QString seriesId;
    QString season;
    double progress = 0;
    QVariantMap streamOptions; // HTTP options an M3U list gives for the stream

    static PlayItem from(const ContentModel &movie);
    static PlayItem from(const EpisodModel &episod);
};

// The page that plays one movie or one episode: the address, the resume question, the played
// fraction kept at the two moments, skipping through the category or the season, the episode
// strip. Pushed with the item as a record ("record": a ContentPtr or EpisodPtr in a QVariant)
// or as plain values (contentId, title, extension, m3uUrl, categoryId, seriesId, progress, or
// a ready "url"). The lists to skip through come from the state containers by setters.
class PlayerScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int kind READ kindValue WRITE setKindValue NOTIFY kindChanged)
    Q_PROPERTY(QVariant record WRITE setRecord READ record NOTIFY itemChanged)
    Q_PROPERTY(QString url MEMBER m_givenUrl NOTIFY itemChanged)
    // A recording plays: its resume point is its own, not the catalogue's; no neighbours.
    Q_PROPERTY(QString recordingId MEMBER m_recordingId NOTIFY itemChanged)
    Q_PROPERTY(QString contentId READ contentId WRITE setContentId NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY itemChanged)
    Q_PROPERTY(QString extension MEMBER m_givenExtension NOTIFY itemChanged)
    Q_PROPERTY(QString m3uUrl MEMBER m_givenM3uUrl NOTIFY itemChanged)
    Q_PROPERTY(QString categoryId MEMBER m_givenCategoryId NOTIFY itemChanged)
    Q_PROPERTY(QString seriesId MEMBER m_givenSeriesId NOTIFY itemChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY itemChanged)
    Q_PROPERTY(MpvPlayer *player READ player NOTIFY playerChanged)
    Q_PROPERTY(PlayerControlBarState *controlBar READ controlBar CONSTANT)
    Q_PROPERTY(PlayerEpisodListState *episodList READ episodList CONSTANT)
    Q_PROPERTY(bool episodListOpen READ episodListOpen NOTIFY episodListOpenChanged)

public:
    explicit PlayerScreenState(QObject *parent = nullptr);
    ~PlayerScreenState() override;

    // For tests: runs for every instance made by QML, before it opens anything, instead of
    // attaching the application's state containers.
    static void setCreatedHook(std::function<void(PlayerScreenState *)> hook);
    // Takes the lists to skip through from the state containers and reports progress, watched
    // marks and the chosen episode to them.
    void attach(const AppBlocs &blocs);

    void classBegin() override {}
    // Opens the stream once QML has set the properties.
    void componentComplete() override;

    ContentsType kind() const { return m_kind; }
    int kindValue() const { return int(m_kind); }
    // Anything but an episode plays as a movie.
    void setKind(ContentsType kind);
    void setKindValue(int kind) { setKind(ContentsType(kind)); }
    QVariant record() const { return m_record; }
    void setRecord(const QVariant &record);
    void setMovie(ContentPtr movie) { setRecord(QVariant::fromValue(std::move(movie))); }
    void setEpisod(EpisodPtr episod) { setRecord(QVariant::fromValue(std::move(episod))); }
    QString contentId() const { return m_item.id; }
    void setContentId(const QString &id) { m_givenId = id; }
    QString title() const { return m_item.title; }
    void setTitle(const QString &title) { m_givenTitle = title; }
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The lists to skip through: the content state's movies, or the series state's episodes
    // of the selected season.
    void setMovies(std::vector<ContentPtr> movies) { m_movies = std::move(movies); }
    void setEpisods(std::vector<EpisodPtr> episods);
    // For tests: the options of the page's player.
    void setPlayerOptions(const MpvPlayerOptions &options) { m_options = options; }

    MpvPlayer *player() const { return m_player; }
    PlayerControlBarState *controlBar() { return &m_controlBar; }
    PlayerEpisodListState *episodList() { return &m_episodList; }
    bool episodListOpen() const { return m_episodListOpen; }
    const PlayItem &item() const { return m_item; }
    QString playAddress() const { return m_address; }
    bool resumeAsked() const { return m_resumeAsked; }

    // Makes the player, reads the subtitle settings and opens the item.
    void start();
    Q_INVOKABLE void init();
    Q_INVOKABLE void showResumeAlert();
    Q_INVOKABLE void addToContinue();
    // `episodIndex` >= 0 picks that episode of the season directly.
    Q_INVOKABLE void onSkip(bool next, int episodIndex = -1);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void showEpisods();
    // The strip's report: -1 closed, else the chosen position.
    Q_INVOKABLE void onEpisodListResult(int position);
    Q_INVOKABLE void refresh() { emit rebuilt(); }

signals:
    void kindChanged();
    void itemChanged();
    void playerChanged();
    void episodListOpenChanged();
    void rebuilt();
    void closed();
    // For the state containers: the played fraction of `key` (movie id, or series id + ":"
    // + episode id), the item marked watched, the season's episode now selected.
    void continueProgress(ContentsType kind, const QString &key, double progress);
    void watchedContent(ContentsType kind, const QString &entry);
    void episodSelected(int position);

private:
    void ensurePlayer();
    // The key of the item in the continue-watching list and the remembered track choices.
    QString filmKey() const;
    void rememberTrack(bool subtitle, const QString &language, const QString &id);
    void checkSubtitleLanguage();
    QString addressOf(const PlayItem &item) const;
    void openCurrent();
    void onPosition(double seconds);
    void updateControlBar();
    std::vector<EpisodPtr> seasonEpisods() const;
    void setEpisodListOpen(bool open);

    ContentsType m_kind = ContentsType::movie;
    QVariant m_record;
    PlayItem m_item;
    QString m_givenUrl;
    QString m_recordingId;
    QString m_givenId;
    QString m_givenTitle;
    QString m_givenExtension;
    QString m_givenM3uUrl;
    QString m_givenCategoryId;
    QString m_givenSeriesId;
    double m_progress = 0;
    bool m_progressGiven = false;
    std::vector<ContentPtr> m_movies;
    std::vector<EpisodPtr> m_episods;

    MpvPlayerOptions m_options;
    QPointer<MpvPlayer> m_player;
    QString m_address;
    bool m_resumeAsked = false;
    tracklang::Preferences m_languages; // the settings' track languages
    // A subtitle language is preferred and this load has no remembered choice: once its
    // tracks are known, subtitles go off when none is in that language.
    bool m_subtitleCheckArmed = false;
    bool m_loaded = false;
    bool m_started = false;
    bool m_episodListOpen = false;
    PlayerControlBarState m_controlBar;
    PlayerEpisodListState m_episodList;
};
