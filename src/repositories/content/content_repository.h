#pragma once

#include "catalogue_parser.h"
#include "load_report.h"
#include "m3u_guide.h"
#include "m3u_parser.h"
#include "models/cast.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "repositories/playlist/provider_api.h"
#include "shared/utils/contents_type.h"
#include "shared/utils/http_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class Box;
class StorageRepository;
class UtilRepository;

// The one gateway to the catalogue of the selected playlist: the provider's six lists and an
// M3U playlist, each cached in the playlist's data box, the programme guide, and the details
// and cast of movies and series. Parsing and record building of catalogue-sized text run on a
// worker thread; the records come back to the UI thread, where the repository lives. Nothing
// fails towards the caller: every failure gives the empty result.
class ContentRepository {
public:
    ContentRepository(HttpClient http, StorageRepository &storage, UtilRepository &util);
    ~ContentRepository();

    // The local time of the last complete refresh, kept in each playlist's data box (and, from
    // older versions, in the core box) under this key.
    static constexpr const char *kUpdateDateKey = "saved-content-update-date";
    static constexpr const char *kUpdatePeriodKey = "content-update-period";
    static constexpr const char *kUpdateDateFormat = "yyyy-MM-dd HH";

    // One load of the catalogue. It stays bound to the data box and the provider of the
    // playlist it was started for: a reply that arrives after another playlist was chosen goes
    // into its own playlist's box, never into the new one.
    struct Load {
        Box *box = nullptr;
        ProviderApi api{ProviderAccount{}};
        // Decided once when the load starts: the refresh period has passed.
        bool refreshDue = false;
        QString refreshDate;     // the stored time of the last complete refresh
        int loginRefusal = 0;    // 401 or 403 when the provider refused the playlist's account
        QSet<QString> refreshed; // cache keys fetched afresh in this load
        LoadReport report;
    };

    // Starts a load for the selected playlist; every catalogue read until the next one belongs
    // to it.
    std::shared_ptr<Load> beginLoad();
    // What the load came to, `nothingLoaded` when it ended without a single catalogue entry.
    LoadReport endLoad(const std::shared_ptr<Load> &load, bool nothingLoaded);
    bool refreshDue() const;

    // A cache entry: its key ("" for kinds without one), the cached text (as stored) and
    // whether it should be used as it is. `data` is empty when the catalogue must be fetched;
    // `cached` is what the box holds, kept when a refresh fails.
    struct SavedData {
        QString key;
        QByteArray data;
        QByteArray cached;
    };
    SavedData getSavedData(ContentsType kind, bool isCategory);

    QCoro::Task<std::vector<CategoryPtr>> getCategories(ContentsType kind);
    QCoro::Task<std::vector<ChannelPtr>> getChannels();
    QCoro::Task<std::vector<ContentPtr>> getContents(ContentsType kind);
    // Empties the seven cached texts; the next load fetches everything.
    void clearLocalContentsData();

    // The six lists of the M3U playlist at `url` (cached as a JSON text literal). Starts reading
    // the list's guide (see getPrograms) without waiting for it.
    QCoro::Task<M3uCatalogue> parseM3U(QString url);

    // A channel's guide, times in true Unix seconds. isOnlyReply: only replayable entries.
    // For an M3U playlist it comes from the list's XMLTV guide, kept reduced in the data box
    // under kM3uGuideKey and refreshed with the catalogue; while the first guide of a load is
    // being read, the call waits for it.
    QCoro::Task<catalogue::ProgramGuide> getPrograms(QString channelId, bool isOnlyReply = false);
    static constexpr const char *kM3uGuideKey = "saved-m3u-epg";
    // Finishes when the reading of the current M3U guide (started by parseM3U) has ended,
    // stored or not.
    QFuture<void> m3uGuideDone() const;

    // The provider's information about a movie (`movie`) or a series (any other kind): the reply
    // object as received (empty on failure) and the fields the detail page shows.
    struct Details {
        QByteArray json;
        catalogue::ContentDetails info;
        bool isEmpty() const { return !info.valid; }
    };
    QCoro::Task<Details> getDetails(ContentsType kind, QString id);
    QCoro::Task<std::vector<CastPtr>> getCasts(QString tmdbId);
    QCoro::Task<std::vector<CastMoviePtr>> getMoviesOfCast(QString personId);

    // The movie database's picture base address.
    static QString imageBase();

private:
    // The cached text to use for a catalogue: the box's copy, or the provider's reply when the
    // copy is due for a refresh or missing. A reply that fails or is an empty list leaves the
    // cached copy in use. `parse` builds the records on a worker and tells whether the text was
    // a non-empty list.
    template <class T, class Parse>
    QCoro::Task<std::vector<std::shared_ptr<T>>> readCatalogue(std::shared_ptr<Load> load,
                                                               ContentsType kind, bool isCategory,
                                                               QString action, Parse parse);
    QCoro::Task<HttpResponse> fetch(QUrl url);
    std::shared_ptr<Load> currentLoad();
    SavedData savedData(const Load &load, ContentsType kind, bool isCategory) const;
    // A catalogue fetched afresh; once every catalogue of the load is, the time is renewed.
    void markRefreshed(Load &load, const QString &key);

    // The M3U playlist's guide: one state per list load, shared with its reading, which stops
    // touching the repository once the state is abandoned (a newer load, or the end).
    struct M3uGuideState;
    QCoro::Task<M3uCatalogue> readM3uList(QString url);
    void startM3uGuide(const M3uCatalogue &catalogue);
    QCoro::Task<> learnServerZones(std::shared_ptr<M3uGuideState> state);
    QCoro::Task<> refreshM3uGuide(std::shared_ptr<M3uGuideState> state,
                                  std::vector<std::string> urls);
    QCoro::Task<catalogue::ProgramGuide> m3uPrograms(QString channelId, bool isOnlyReply);
    std::shared_ptr<M3uGuideState> m_m3uGuide;

    HttpClient m_http;
    StorageRepository &m_storage;
    UtilRepository &m_util;
    std::shared_ptr<Load> m_load; // the newest load
};
