#pragma once

#include "blocs/app_blocs.h"
#include "models/cast.h"
#include "models/content.h"
#include "models/record_meta_types.h"
#include "models/series.h"
#include "repositories/recording/recording_schedule.h"
#include "shared/utils/contents_type.h"
#include "views/cards/navigation_guard.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The page of one movie or series: the provider's details, the rating, the buttons (play,
// trailer, favourite), and the cast of a movie or the seasons and episodes of a series, with
// their key tables. Opened with "contentsType" and "content" (a ContentPtr in a QVariant).
class ContentDetailScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(
        int contentsType READ contentsTypeValue WRITE setContentsTypeValue NOTIFY contentChanged)
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool isMovie READ isMovie NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY contentChanged)
    Q_PROPERTY(double rating READ rating NOTIFY contentChanged)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY contentChanged)
    Q_PROPERTY(QString dateAdded READ dateAdded NOTIFY contentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY detailsChanged)
    Q_PROPERTY(QString description READ description NOTIFY detailsChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY detailsChanged)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY detailsChanged)
    Q_PROPERTY(QString trailer READ trailer NOTIFY detailsChanged)
    Q_PROPERTY(QVariantList casts READ casts NOTIFY detailsChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY likedChanged)
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY episodsChanged)
    Q_PROPERTY(QVariantList episods READ episods NOTIFY episodsChanged)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY episodsChanged)
    Q_PROPERTY(int selectedEpisod READ selectedEpisod NOTIFY episodsChanged)
    Q_PROPERTY(int selectedCast READ selectedCast NOTIFY selectionChanged)
    Q_PROPERTY(bool isSeasonFocused READ isSeasonFocused NOTIFY selectionChanged)
    Q_PROPERTY(bool isCastFocused READ isCastFocused NOTIFY selectionChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY canNavigateChanged)
    // The movie's download in words ("" when there is none), and each shown episode's, by id.
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY downloadsChanged)
    Q_PROPERTY(QVariantMap episodDownloads READ episodDownloads NOTIFY downloadsChanged)
public:
    // The lists that take the keyboard focus.
    enum Part { SeasonRow = 0, EpisodList = 1, CastRow = 2 };
    Q_ENUM(Part)

    explicit ContentDetailScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    // Made by QML: follows the application's state containers and starts loading.
    void componentComplete() override;
    // Follows these containers and starts loading the details (tests hand their own).
    void open(AppBlocs blocs);

    ContentsType contentsType() const { return m_kind; }
    int contentsTypeValue() const { return int(m_kind); }
    void setContentsTypeValue(int kind);
    QVariant content() const;
    void setContent(const QVariant &content);
    void setRecord(ContentPtr record);
    const ContentPtr &record() const { return m_content; }

    bool isMovie() const { return m_kind == ContentsType::movie; }
    QString title() const;
    QString icon() const;
    double rating() const;
    QString ratingText() const;
    QString dateAdded() const;
    bool isLoading() const { return m_loading; }
    QString description() const { return m_description; }
    QString cover() const { return m_cover; }
    QString releaseDate() const { return m_releaseDate; }
    QString trailer() const { return m_trailer; }
    QVariantList casts() const;
    const std::vector<CastPtr> &castList() const { return m_casts; }
    bool liked() const { return m_liked; }
    QVariantList seasons() const;
    QVariantList episods() const;
    const std::vector<EpisodPtr> &shownEpisods() const { return m_shownEpisods; }
    int selectedSeason() const { return m_selectedSeason; }
    int selectedEpisod() const { return m_selectedEpisod; }
    int selectedCast() const { return m_selectedCast; }
    bool isSeasonFocused() const { return m_seasonFocused; }
    bool isCastFocused() const { return m_castFocused; }
    bool canNavigate() const { return m_guard.isFree(); }
    QString downloadText() const { return m_downloadText; }
    QVariantMap episodDownloads() const { return m_episodDownloads; }

    // Key down on the page; true when used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectSeason(int index);
    Q_INVOKABLE void selectEpisod(int index);
    Q_INVOKABLE void selectCast(int index, bool scroll = false);
    // Watch Now: the movie in the player.
    Q_INVOKABLE void goToNext();
    Q_INVOKABLE void onClickEpisod(int index);
    Q_INVOKABLE void onClickCast(int index);
    // A click on a cast member: that person's movies, without the page's guard.
    Q_INVOKABLE void openCast(int index);
    Q_INVOKABLE void onLike();
    Q_INVOKABLE void openTrailer();
    // Download: the movie, or an episode, into the recordings folder. While it runs it asks
    // whether to stop; once done it says where it is; after a failure it starts again.
    Q_INVOKABLE void download();
    Q_INVOKABLE void downloadEpisod(int index);
    Q_INVOKABLE void goBack();

signals:
    void contentChanged();
    void detailsChanged();
    void likedChanged();
    void episodsChanged();
    void selectionChanged();
    void canNavigateChanged();
    void downloadsChanged();
    // The view gives the entry the keyboard focus, or scrolls its list to it.
    void focusRequested(int part, int index);
    void scrollRequested(int part, int index, int milliseconds);

private:
    QCoro::Task<> loadDetails();
    void readEpisods();
    void requestFocus(int part, int index);
    void leaveCastRow();
    void startDownload(const QString &item, const QString &series, const QString &title,
                       const QString &kind, const QString &id, const QString &extension,
                       const QString &m3uUrl, const recordings::Headers &headers);
    void readDownloads();

    ContentsType m_kind = ContentsType::movie;
    ContentPtr m_content;
    QPointer<ContentBloc> m_contentBloc;
    QPointer<EpisodsBloc> m_episodsBloc;
    bool m_opened = false;
    // Left with goBack: the page still lives for its exit animation, but a reply that arrives
    // now is not for anything on screen.
    bool m_leaving = false;
    // A provider's series shows the episodes state only once it has asked for its own
    // episodes; before that the state may hold another series'.
    bool m_ownEpisodsAsked = true;

    bool m_loading = false;
    bool m_liked = false;
    QString m_description, m_cover, m_releaseDate, m_trailer;
    std::vector<CastPtr> m_casts;
    std::vector<SeasonPtr> m_seasons;
    std::vector<EpisodPtr> m_shownEpisods;
    int m_selectedSeason = 0;
    int m_selectedEpisod = -1;
    int m_selectedCast = -1;
    bool m_seasonFocused = true;
    bool m_castFocused = false;
    NavigationGuard m_guard;
    QString m_downloadText;
    QVariantMap m_episodDownloads;
};
