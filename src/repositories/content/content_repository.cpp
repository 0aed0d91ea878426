/*
 * Loads the provider's movie, series and live catalogues and their categories, an M3U playlist,
 * programme guides, detail replies and the movie database's cast lists. Each catalogue read
 * belongs to a `Load` made by `beginLoad`, which fixes the data box, the provider address and
 * whether a refresh is due; `readCatalogue` and `readM3uList` then use the stored copy while it is
 * fresh, otherwise fetch, store a good reply and fall back to the older copy, noting the first
 * failure in the load's report. Parsing runs on pool threads through `onWorker`. An M3U list also
 * starts a shared `M3uGuideState`, filled by `refreshM3uGuide` and `learnServerZones` and read by
 * `m3uPrograms` once the first guide is published.
 */
#include "content_repository.h"

#include "channel_sources.h"

#include "logger_setup.h"
#include "repositories/player/m3u_catchup.h"
#include "repositories/player/server_zones.h"
#include "repositories/playlist/playlist_replies.h"
#include "repositories/playlist/provider_api.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "xmltv_reader.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPromise>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>

using catalogue::JsonText;
using catalogue::ListReply;

namespace {

// Category for the guide and catch-up zone messages below.
Q_LOGGING_CATEGORY(lcGuide, "quorvel.guide")

QString cacheKey(ContentsType kind, bool isCategory) {
    // The box key of each catalogue's stored reply; `markRefreshed` compares these keys. An M3U
    // list has one key whatever `isCategory` says, and any other kind gets an empty key, which
    // `savedData` turns into "nothing to read or fetch".
    switch (kind) {
    case ContentsType::movie:
        return isCategory ? QStringLiteral("saved-movie-categories")
                          : QStringLiteral("saved-movies");
    case ContentsType::series:
        return isCategory ? QStringLiteral("saved-series-categories")
                          : QStringLiteral("saved-series");
    case ContentsType::channel:
        return isCategory ? QStringLiteral("saved-channel-categories")
                          : QStringLiteral("saved-channels");
    case ContentsType::m3u:
        return QStringLiteral("saved-m3u-data");
    default:
        return {};
    }
}

// Every reserved character is escaped, so a key or id cannot add path parts or query values:
// "a/b&c" becomes "a%2Fb%26c".
QString encoded(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The movie database's address for `path` (already encoded), with the key as a query value.
QUrl tmdbUrl(const QString &path) {
    // The address and key are read from the configuration at each call.
    const AppConfig &config = AppConfig::instance();
    return QUrl(config.tmdbApiUrl + path + QLatin1String("?api_key=") + encoded(config.tmdbKey) +
                QLatin1String("&language=en-US"));
}

// The playlist text as a JSON text literal, and back.
QByteArray toJsonLiteral(const QByteArray &text) {
    // Wrapping the text in a one-element array lets Qt do the escaping; `mid(1, size - 2)` then
    // drops only the brackets, so `["x\"y"]` gives `"x\"y"` with its quotes.
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Anything that is not one JSON string, a damaged cache entry included, gives no value.
std::optional<QByteArray> fromJsonLiteral(const QByteArray &literal) {
    simdjson::dom::parser parser;
    std::string_view text;
    if (parser.parse(literal.constData(), std::size_t(literal.size())).get(text) !=
        simdjson::SUCCESS)
        return std::nullopt;
    // The view points into the parser's buffer, which ends with this function, so the bytes are
    // copied out.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Runs `work` on a worker thread; the future's result is shared so it is cheap to copy, and
// its records can be moved out of it.
template <class Work> auto onWorker(Work work) {
    using Result = std::invoke_result_t<Work &>;
    // The lambda is mutable so a work object with non-const state can still be called; it runs
    // once on the global pool.
    return QtConcurrent::run(
        [work = std::move(work)]() mutable { return std::make_shared<Result>(work()); });
}

// Categories alone do not count: a list needs at least one movie, series or channel.
bool hasEntries(const M3uCatalogue &catalogue) {
    return !catalogue.movies.empty() || !catalogue.series.empty() || !catalogue.channels.empty();
}

// Tells an M3U list that held no usable entry (reported as empty) from some other page (reported
// as not a playlist).
bool looksLikeM3u(const QByteArray &text) {
    return text.contains("#EXTINF") || text.trimmed().startsWith("#EXTM3U");
}

// What kind of failure a reply that is not a success was.
LoadReport::Failure failureOf(const HttpResponse &response) {
    // Status codes are checked before network errors, so a 403 that also carries an error is still
    // a refusal; a 404 is an error status, and a reply with no status that timed out is
    // `timedOut`.
    if (response.status == 401 || response.status == 403)
        return LoadReport::Failure::refused;
    if (response.status >= 400)
        return LoadReport::Failure::errorStatus;
    if (response.error == QNetworkReply::TimeoutError)
        return LoadReport::Failure::timedOut;
    // The client drops a body past its limit with this error on a reply that was a success.
    if (response.error == QNetworkReply::UnknownContentError)
        return LoadReport::Failure::tooLarge;
    return LoadReport::Failure::unreachable;
}

// The first failure of a load is the one told.
void noteFailure(LoadReport &report, LoadReport::Failure failure, int status) {
    // Later failures of the same load do not overwrite the first: a timeout on categories stays
    // what is told even if channels then come back empty.
    if (report.failure != LoadReport::Failure::none)
        return;
    report.failure = failure;
    report.status = status;
}

} // namespace

ContentRepository::ContentRepository(HttpClient http, StorageRepository &storage,
                                     UtilRepository &util)
    : m_http(std::move(http)), m_storage(storage), m_util(util) {}

// The new load replaces `m_load`; tasks still holding an older load keep reporting into that one.
std::shared_ptr<ContentRepository::Load> ContentRepository::beginLoad() {
    auto load = std::make_shared<Load>();
    // Numbered across the whole run, so a load is never mistaken for another one.
    static quint64 loads = 0;
    load->report.load = ++loads;
    m_load = load;
    load->box = m_storage.dataBox();
    load->api = ProviderApi::current();
    const AppConfig &config = AppConfig::instance();
    // Only an address that names an account can have it refused.
    if (!config.providerUsername.isEmpty() &&
        (config.providerLoginStatus == 401 || config.providerLoginStatus == 403))
        load->loginRefusal = config.providerLoginStatus;
    // Without a data box the refresh time is not read; `savedData` then yields an empty key, so
    // nothing is read or fetched for this load.
    if (!load->box)
        return load;

    bool periodOk = false;
    // The period is in days; a stored 0 makes every load due, since any elapsed hour count is at
    // least 0.
    const QString periodText = m_storage.getCoreData(QString::fromLatin1(kUpdatePeriodKey));
    int period = periodText.trimmed().toInt(&periodOk);
    // An unreadable period counts as the default rather than hiding the catalogue.
    if (!periodOk || period < 0)
        period = 1;

    // The box's own date wins; the shared core date serves a box that has none yet.
    QString date = m_storage.getStringData(load->box, QString::fromLatin1(kUpdateDateKey));
    if (date.isEmpty())
        date = m_storage.getCoreData(QString::fromLatin1(kUpdateDateKey));
    const QDateTime last = QDateTime::fromString(date, QString::fromLatin1(kUpdateDateFormat));
    if (date.isEmpty() || !last.isValid()) {
        load->refreshDue = true;
        return load;
    }
    load->refreshDate = date;
    // Whole hours, rounded down: with a period of 1 day, a refresh 23 h 59 min ago is not due and
    // one 24 h ago is. A stored date in the future gives negative hours, which are never due.
    const qint64 hours = last.secsTo(QDateTime::currentDateTime()) / 3600;
    load->refreshDue = hours >= 24 * qint64(period);
    return load;
}

// Calls that come without a load of their own start one on first use.
std::shared_ptr<ContentRepository::Load> ContentRepository::currentLoad() {
    if (!m_load)
        beginLoad();
    return m_load;
}

bool ContentRepository::refreshDue() const {
    return m_load && m_load->refreshDue;
}

// Works on a copy, so the load's own report is unchanged. Example: a refusal status of 403 noted
// at login plus a timeout during the load, with nothing loaded, reports `refused` with 403 in
// place of the timeout.
LoadReport ContentRepository::endLoad(const std::shared_ptr<Load> &load, bool nothingLoaded) {
    LoadReport report = load->report;
    if (nothingLoaded) {
        // A refused account explains an address that then gave no list either.
        if (load->loginRefusal != 0) {
            report.failure = LoadReport::Failure::refused;
            report.status = load->loginRefusal;
        } else if (report.failure == LoadReport::Failure::none) {
            report.failure = LoadReport::Failure::empty;
        }
        return report;
    }
    return report;
}

// A refresh counts as complete when the M3U list was refreshed, or when all six provider
// catalogues (lists and categories of movies, series and channels) were; each later call in a
// complete load writes the date again.
void ContentRepository::markRefreshed(Load &load, const QString &key) {
    load.refreshed.insert(key);
    const QString m3uKey = cacheKey(ContentsType::m3u, false);
    bool complete = load.refreshed.contains(m3uKey);
    if (!complete) {
        complete = true;
        for (ContentsType kind : {ContentsType::movie, ContentsType::series, ContentsType::channel})
            complete = complete && load.refreshed.contains(cacheKey(kind, true)) &&
                       load.refreshed.contains(cacheKey(kind, false));
    }
    // Only a load that refreshed everything may put the next refresh off for a period.
    if (complete && load.box)
        m_storage.saveStringData(
            load.box, QString::fromLatin1(kUpdateDateKey),
            QDateTime::currentDateTime().toString(QString::fromLatin1(kUpdateDateFormat)));
}

// `cached` always holds the stored copy; `data` holds it only when no refresh is due, so an empty
// `data` means "fetch first".
ContentRepository::SavedData ContentRepository::savedData(const Load &load, ContentsType kind,
                                                          bool isCategory) const {
    SavedData saved;
    saved.key = cacheKey(kind, isCategory);
    if (saved.key.isEmpty() || !load.box) {
        saved.key.clear();
        return saved;
    }
    saved.cached = m_storage.getStringBytes(load.box, saved.key);
    if (!load.refreshDue)
        saved.data = saved.cached;
    return saved;
}

ContentRepository::SavedData ContentRepository::getSavedData(ContentsType kind, bool isCategory) {
    return savedData(*currentLoad(), kind, isCategory);
}

// The request task is held by name before it is awaited, as `getPrograms` does with its future.
QCoro::Task<HttpResponse> ContentRepository::fetch(QUrl url) {
    QCoro::Task<HttpResponse> request = m_http.getInBackground(std::move(url));
    co_return co_await request;
}

// The order is: the stored copy when fresh, then the provider, then the stored copy again when the
// fetch fails. `parse` is copied onto worker threads, so it must be copyable and must touch
// nothing tied to the calling thread.
template <class T, class Parse>
QCoro::Task<std::vector<std::shared_ptr<T>>>
ContentRepository::readCatalogue(std::shared_ptr<Load> load, ContentsType kind, bool isCategory,
                                 QString action, Parse parse) {
    const SavedData saved = savedData(*load, kind, isCategory);
    if (saved.key.isEmpty())
        co_return {};
    // Each parse gets its own copy of the bytes inside the worker lambda, which keeps them alive
    // for as long as `JsonText::of` may point into them.
    const auto parseText = [parse](QByteArray text) {
        return onWorker([parse, text] { return parse(JsonText::of(text)); });
    };

    if (!saved.data.isEmpty()) {
        auto future = parseText(saved.data);
        const auto reply = co_await future;
        if (reply->isList)
            co_return std::move(reply->records);
        // A damaged copy is fetched again rather than shown as an empty catalogue.
    }

    QCoro::Task<HttpResponse> request = fetch(load->api.action(action));
    const HttpResponse response = co_await request;
    if (response.ok()) {
        auto future = parseText(response.body);
        const auto reply = co_await future;
        // Only a non-empty list replaces the stored copy and counts towards the refresh; an empty
        // list is noted as `empty`, and the older copy is then used instead.
        if (reply->isList && reply->received > 0) {
            m_storage.saveStringBytes(load->box, saved.key, response.body);
            markRefreshed(*load, saved.key);
            co_return std::move(reply->records);
        }
        noteFailure(load->report,
                    reply->isList ? LoadReport::Failure::empty : LoadReport::Failure::notAPlaylist,
                    response.status);
    } else {
        noteFailure(load->report, failureOf(response), response.status);
    }
    // The refresh failed or brought nothing: the copy in the box stays in use.
    if (saved.cached.isEmpty() || saved.cached == saved.data)
        co_return {};
    auto future = parseText(saved.cached);
    const auto reply = co_await future;
    // The report tells the stale copy is shown only when it gave records; `cacheDate` is empty
    // when no valid refresh date was stored.
    if (!reply->records.empty()) {
        load->report.cacheUsed = true;
        load->report.cacheDate = load->refreshDate;
    }
    co_return std::move(reply->records);
}

QCoro::Task<std::vector<CategoryPtr>> ContentRepository::getCategories(ContentsType kind) {
    QString action;
    if (kind == ContentsType::movie)
        action = QStringLiteral("get_vod_categories");
    else if (kind == ContentsType::series)
        action = QStringLiteral("get_series_categories");
    else if (kind == ContentsType::channel)
        action = QStringLiteral("get_live_categories");
    else
        co_return {};
    // The titles are looked up here, through `m_util`, and only the finished strings are copied
    // into the worker lambda.
    const VirtualTitles titles =
        catalogue::providerVirtualTitles(kind, [this](const QString &key, const QString &fallback) {
            return m_util.getText(key, fallback);
        });
    auto parse = [kind, titles](JsonText json) {
        simdjson::dom::parser parser;
        return catalogue::readCategories(parser, json, kind, titles);
    };
    QCoro::Task<std::vector<CategoryPtr>> read =
        readCatalogue<CategoryModel>(currentLoad(), kind, true, action, std::move(parse));
    co_return co_await read;
}

QCoro::Task<std::vector<ChannelPtr>> ContentRepository::getChannels() {
    std::shared_ptr<Load> load = currentLoad();
    // The history is read from the store on this thread and shared read-only with the worker, so
    // each parse does not copy it.
    auto history = std::make_shared<const History>(
        catalogue::readHistory(m_storage, load->box, ContentsType::channel));
    auto parse = [history](JsonText json) {
        simdjson::dom::parser parser;
        auto reply = catalogue::readChannels(parser, json, *history);
        // Entries with the same guide id in the same category are folded on the worker, before the
        // records reach the caller.
        channelsources::merge(reply.records, channelsources::Rule::provider);
        return reply;
    };
    QCoro::Task<std::vector<ChannelPtr>> read =
        readCatalogue<ChannelModel>(std::move(load), ContentsType::channel, false,
                                    QStringLiteral("get_live_streams"), std::move(parse));
    co_return co_await read;
}

QCoro::Task<std::vector<ContentPtr>> ContentRepository::getContents(ContentsType kind) {
    QString action;
    if (kind == ContentsType::movie)
        action = QStringLiteral("get_vod_streams");
    else if (kind == ContentsType::series)
        action = QStringLiteral("get_series");
    else
        co_return {};
    std::shared_ptr<Load> load = currentLoad();
    auto history =
        std::make_shared<const History>(catalogue::readHistory(m_storage, load->box, kind));
    auto parse = [kind, history](JsonText json) {
        simdjson::dom::parser parser;
        return catalogue::readContents(parser, json, kind, *history);
    };
    QCoro::Task<std::vector<ContentPtr>> read =
        readCatalogue<ContentModel>(std::move(load), kind, false, action, std::move(parse));
    co_return co_await read;
}

// Empties every stored catalogue, the M3U list and the stored guide, through the store overload
// that takes no box.
void ContentRepository::clearLocalContentsData() {
    for (ContentsType kind : {ContentsType::movie, ContentsType::series, ContentsType::channel}) {
        m_storage.saveStringData(cacheKey(kind, true), QString());
        m_storage.saveStringData(cacheKey(kind, false), QString());
    }
    m_storage.saveStringData(cacheKey(ContentsType::m3u, false), QString());
    m_storage.saveStringData(QString::fromLatin1(kM3uGuideKey), QString());
}

// A guide state is started for every list read, an empty one included; `startM3uGuide` abandons
// the previous one.
QCoro::Task<M3uCatalogue> ContentRepository::parseM3U(QString url) {
    QCoro::Task<M3uCatalogue> read = readM3uList(std::move(url));
    M3uCatalogue catalogue = co_await read;
    startM3uGuide(catalogue);
    co_return catalogue;
}

QCoro::Task<M3uCatalogue> ContentRepository::readM3uList(QString url) {
    const std::shared_ptr<Load> load = currentLoad();
    const SavedData saved = savedData(*load, ContentsType::m3u, false);
    if (saved.key.isEmpty())
        co_return {};
    auto history =
        std::make_shared<const M3uHistory>(catalogue::readM3uHistory(m_storage, load->box));
    const M3uTitles titles =
        catalogue::m3uVirtualTitles([this](const QString &key, const QString &fallback) {
            return m_util.getText(key, fallback);
        });
    // `ok` means the text was decoded and parsed, whether or not it held entries.
    struct Parsed {
        bool ok = false;
        M3uCatalogue catalogue;
        QByteArray literal; // the text to cache, for a fetched playlist
    };
    // From the cached literal (`fromCache`) or the fetched text.
    const auto parseOnWorker = [history, titles](QByteArray bytes, bool fromCache) {
        return onWorker([history, titles, bytes, fromCache] {
            Parsed parsed;
            // Cached bytes are a JSON string literal and are decoded first; fetched bytes are the
            // playlist itself.
            QByteArray text = bytes;
            if (fromCache) {
                const std::optional<QByteArray> decoded = fromJsonLiteral(bytes);
                if (!decoded || decoded->isEmpty())
                    return parsed;
                text = *decoded;
            }
            parsed.catalogue = parseM3uText(
                std::string_view(text.constData(), std::size_t(text.size())), *history, titles);
            parsed.ok = true;
            // Only a list with entries replaces the cached one.
            if (!fromCache && hasEntries(parsed.catalogue))
                parsed.literal = toJsonLiteral(text);
            return parsed;
        });
    };

    if (!saved.data.isEmpty()) {
        auto future = parseOnWorker(saved.data, true);
        const auto parsed = co_await future;
        // A cached list that decodes is returned even with no entries, unlike a fetched one, which
        // must have entries to be kept.
        if (parsed->ok)
            co_return std::move(parsed->catalogue);
    }
    QCoro::Task<HttpResponse> request = fetch(QUrl(url));
    const HttpResponse response = co_await request;
    if (response.ok() && !response.body.isEmpty()) {
        auto future = parseOnWorker(response.body, false);
        const auto parsed = co_await future;
        // A fetched list without entries is neither stored nor marked refreshed, so the next load
        // tries again.
        if (hasEntries(parsed->catalogue)) {
            m_storage.saveStringBytes(load->box, saved.key, parsed->literal);
            markRefreshed(*load, saved.key);
            co_return std::move(parsed->catalogue);
        }
        // A page that is no playlist (an "account expired" notice) keeps the cache and the time.
        noteFailure(load->report,
                    looksLikeM3u(response.body) ? LoadReport::Failure::empty
                                                : LoadReport::Failure::notAPlaylist,
                    response.status);
    } else if (response.ok()) {
        // A success with an empty body counts as a page that is not a playlist.
        noteFailure(load->report, LoadReport::Failure::notAPlaylist, response.status);
    } else {
        noteFailure(load->report, failureOf(response), response.status);
    }
    // As in `readCatalogue`: a copy already parsed above is not parsed again.
    if (saved.cached.isEmpty() || saved.cached == saved.data)
        co_return {};
    auto future = parseOnWorker(saved.cached, true);
    const auto parsed = co_await future;
    if (hasEntries(parsed->catalogue)) {
        load->report.cacheUsed = true;
        load->report.cacheDate = load->refreshDate;
    }
    co_return std::move(parsed->catalogue);
}

QCoro::Task<catalogue::ProgramGuide> ContentRepository::getPrograms(QString channelId,
                                                                    bool isOnlyReply) {
    // An M3U account answers from the guide state built from the list's guide addresses instead of
    // asking the provider.
    if (AppConfig::instance().isM3u) {
        QCoro::Task<catalogue::ProgramGuide> read = m3uPrograms(std::move(channelId), isOnlyReply);
        co_return co_await read;
    }
    QCoro::Task<HttpResponse> request = fetch(ProviderApi::current().guide(channelId));
    const HttpResponse response = co_await request;
    if (!response.ok())
        co_return {};
    // Days of programmes take milliseconds to read (each time is a wall-clock text), and the
    // guide grid asks for a screen of channels at once: read off the UI thread.
    const std::int64_t offset = AppConfig::instance().serverTimeOffset;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // The future is held by name: a temporary in a co_await expression is destroyed twice by
    // this compiler.
    QFuture<catalogue::ProgramGuide> reading =
        QtConcurrent::run([body = response.body, offset, now, isOnlyReply] {
            simdjson::dom::parser parser;
            return catalogue::readPrograms(parser, JsonText::of(body), offset, now, isOnlyReply);
        });
    catalogue::ProgramGuide guide = co_await reading;
    co_return guide;
}

QCoro::Task<ContentRepository::Details> ContentRepository::getDetails(ContentsType kind,
                                                                      QString id) {
    // One snapshot of the provider address serves the request.
    const ProviderApi api = ProviderApi::current();
    QCoro::Task<HttpResponse> request =
        fetch(kind == ContentsType::movie ? api.movieInfo(id) : api.seriesInfo(id));
    const HttpResponse response = co_await request;
    Details details;
    if (!response.ok())
        co_return details;
    simdjson::dom::parser parser;
    details.info = catalogue::readDetails(parser, JsonText::of(response.body), kind);
    // The raw body is kept only when it was a JSON object, so callers never get a body that `info`
    // could not come from.
    if (details.info.valid)
        details.json = response.body;
    co_return details;
}

QString ContentRepository::imageBase() {
    // Picture paths from the cast replies are appended to this prefix.
    return AppConfig::instance().tmdbImageUrl + QLatin1String("/t/p/w220_and_h330_face");
}

QCoro::Task<std::vector<CastPtr>> ContentRepository::getCasts(QString tmdbId) {
    QCoro::Task<HttpResponse> request =
        fetch(tmdbUrl(QLatin1String("/3/movie/") + encoded(tmdbId) + QLatin1String("/credits")));
    const HttpResponse response = co_await request;
    if (!response.ok())
        co_return {};
    simdjson::dom::parser parser;
    // The string must outlive the parse; the records are built before `readCasts` returns.
    const std::string base = imageBase().toStdString();
    co_return catalogue::readCasts(parser, JsonText::of(response.body), base).records;
}

QCoro::Task<std::vector<CastMoviePtr>> ContentRepository::getMoviesOfCast(QString personId) {
    QCoro::Task<HttpResponse> request = fetch(
        tmdbUrl(QLatin1String("/3/person/") + encoded(personId) + QLatin1String("/movie_credits")));
    const HttpResponse response = co_await request;
    if (!response.ok())
        co_return {};
    simdjson::dom::parser parser;
    const std::string base = imageBase().toStdString();
    co_return catalogue::readMoviesOfCast(parser, JsonText::of(response.body), base).records;
}

// Shared by `startM3uGuide`, the refresh and zone tasks and `m3uPrograms`. `ready` finishes at the
// first publish or at `finish`, ending the wait in `m3uPrograms`; `done` finishes only at
// `finish`, telling `m3uGuideDone` that the reading is over. Until something is published, `guide`
// is an empty guide.
struct ContentRepository::M3uGuideState {
    std::vector<ChannelPtr> channels; // the list's live channels, ids rising
    std::shared_ptr<const M3uGuide> guide = std::make_shared<M3uGuide>();
    QPromise<void> promise, finishing;
    QFuture<void> ready, done;
    bool abandoned = false;

    // The futures are taken and the promises started at once, so a waiter sees a running future
    // that only `finish` or `publish` ends.
    M3uGuideState() {
        ready = promise.future();
        promise.start();
        done = finishing.future();
        finishing.start();
    }
    ~M3uGuideState() { finish(); }
    // Safe to call more than once: each promise is finished only if its future is not yet
    // finished.
    void finish() {
        if (!ready.isFinished())
            promise.finish();
        if (!done.isFinished())
            finishing.finish();
    }
    // The guide callers see from now on; the first one ends their wait.
    void publish(std::shared_ptr<const M3uGuide> next) {
        guide = std::move(next);
        if (!ready.isFinished())
            promise.finish();
    }
    void abandon() {
        abandoned = true;
        finish();
    }
    // Ids are positions in the list, so the channels are in id order.
    ChannelPtr find(const QString &id) const {
        bool ok = false;
        const qulonglong position = id.toULongLong(&ok);
        if (!ok)
            return {};
        const auto it =
            std::lower_bound(channels.begin(), channels.end(), position,
                             [](const ChannelPtr &channel, qulonglong wanted) {
                                 return QByteArrayView(channel->id()).toULongLong() < wanted;
                             });
        return it != channels.end() && QByteArrayView((*it)->id()).toULongLong() == position
                   ? *it
                   : ChannelPtr();
    }
};

// Abandoning lets running guide and zone tasks stop at their next check and releases anyone
// waiting on `ready` or `done`.
ContentRepository::~ContentRepository() {
    if (m_m3uGuide)
        m_m3uGuide->abandon();
}

// The previous list's tasks are abandoned so they stop at their next check; the two tasks below
// are started and not awaited.
void ContentRepository::startM3uGuide(const M3uCatalogue &catalogue) {
    if (m_m3uGuide)
        m_m3uGuide->abandon();
    m_m3uGuide = std::make_shared<M3uGuideState>();
    m_m3uGuide->channels = catalogue.channels;
    // Runs on by itself; the state tells it when its results are no longer wanted.
    refreshM3uGuide(m_m3uGuide, catalogue.guideUrls);
    learnServerZones(m_m3uGuide);
}

// `claim` lets only the first list that names an origin ask it, and the servers are asked one
// after another, each reply checked for abandonment.
QCoro::Task<> ContentRepository::learnServerZones(std::shared_ptr<M3uGuideState> state) {
    // The archive paths of an xc entry are in its server's clock: each such server is asked
    // for its zone once a session, one request, a few servers at most. Until it answers (or
    // when it does not) the times are UTC.
    constexpr int kMaxServers = 4;
    std::vector<std::pair<QString, QUrl>> servers;
    for (const ChannelPtr &channel : state->channels) {
        // The limit is checked first, so at most four origins are claimed in one call.
        if (int(servers.size()) == kMaxServers)
            break;
        if (!channel->tvArchived)
            continue;
        const auto account = m3ucatchup::xtreamAccount(channel->catchupType(), channel->m3uUrl());
        if (!account)
            continue;
        const QString origin = QString::fromStdString(account->origin);
        if (!ServerZones::instance().claim(origin))
            continue;
        const ProviderAccount provider{
            origin, QUrl::fromPercentEncoding(QByteArray::fromStdString(account->username)),
            QUrl::fromPercentEncoding(QByteArray::fromStdString(account->password))};
        servers.emplace_back(origin, ProviderApi(provider).login());
    }
    for (const auto &[origin, url] : servers) {
        QCoro::Task<HttpResponse> request = m_http.get(url);
        const HttpResponse response = co_await request;
        if (state->abandoned)
            co_return;
        const auto login =
            response.ok() ? playlist_replies::parseLogin(response.body) : std::nullopt;
        if (!login) {
            qCInfo(lcGuide) << "catch-up times of" << origin << "stay in UTC: its player API"
                            << "gave no clock, status" << response.status;
            continue;
        }
        ServerZones::instance().learn(origin, login->zone);
        qCInfo(lcGuide) << "catch-up times of" << origin << "in its zone" << login->zone.id();
    }
}

// With no list started there is nothing to wait for.
QFuture<void> ContentRepository::m3uGuideDone() const {
    return m_m3uGuide ? m_m3uGuide->done : QtFuture::makeReadyFuture();
}

// The stored guide is read on a worker; with no addresses an empty guide is published. When the
// stored guide covers every address it is published at once, and kept as is unless a refresh is
// due; otherwise each guide is downloaded to a file, read on a worker into a new stored form, and
// published and saved when at least one was read.
QCoro::Task<> ContentRepository::refreshM3uGuide(std::shared_ptr<M3uGuideState> state,
                                                 std::vector<std::string> urls) {
    // However it ends, the reading is done.
    const auto finished = qScopeGuard([state] { state->finish(); });
    // The box is noted so that a guide read while the user switched boxes is not written into the
    // new one.
    const void *box = m_storage.dataBox();
    const QString key = QString::fromLatin1(kM3uGuideKey);
    const QByteArray stored = box ? m_storage.getStringBytes(key) : QByteArray();
    auto storedRead = onWorker([stored] { return M3uGuide(stored); });
    const std::shared_ptr<M3uGuide> kept = co_await storedRead;
    if (state->abandoned)
        co_return;

    if (urls.empty()) {
        // A list without a guide address has no guide; an old one is not kept for it. (A list
        // that could not be read at all says nothing about its guide.)
        state->publish(std::make_shared<M3uGuide>());
        // A list that gave no channels leaves the stored guide alone, as does a box switch during
        // the read.
        if (!state->channels.empty() && !stored.isEmpty() && m_storage.dataBox() == box)
            m_storage.saveStringBytes(key, {});
        co_return;
    }
    const QStringList keptUrls = kept->urls();
    // One missing address is enough to hold back the stored guide, so callers then wait until the
    // whole read ends.
    bool covered = true;
    for (const std::string &url : urls)
        covered = covered && keptUrls.contains(QString::fromStdString(url));
    // The stored guide serves at once while a fresher one is read.
    if (covered)
        state->publish(kept);
    // `refreshDue` reads the current load, the one that read this list.
    if (covered && !refreshDue())
        co_return;

    // The keys are worked out on a worker from a copy of the channel pointers.
    auto keysRead = onWorker([channels = state->channels] {
        std::vector<GuideKeys> keys;
        keys.reserve(channels.size());
        for (const ChannelPtr &channel : channels)
            keys.push_back(GuideKeys::of(*channel));
        return keys;
    });
    const std::shared_ptr<std::vector<GuideKeys>> keys = co_await keysRead;
    if (state->abandoned)
        co_return;

    // The new stored form is written as the guides are read: each guide's section once.
    auto compact =
        std::make_shared<QByteArray>(M3uGuide::kHeader.data(), qsizetype(M3uGuide::kHeader.size()));
    bool fresh = false;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const std::string &address : urls) {
        const QString url = QString::fromStdString(address);
        // The download goes to a file and is read from there: a large guide is never held
        // whole in memory.
        auto file = std::make_shared<QTemporaryFile>();
        bool read = false;
        if (file->open()) {
            file->close();
            QCoro::Task<HttpResponse> download = m_http.getToFile(QUrl(url), file->fileName());
            const HttpResponse response = co_await download;
            if (state->abandoned)
                co_return;
            if (response.ok()) {
                // The lambda holds the temporary file, so it is not removed before the worker has
                // read it.
                auto reading = onWorker([file, url, keys, now, compact] {
                    QFile guide(file->fileName());
                    if (!guide.open(QIODevice::ReadOnly))
                        return xmltv::SourceResult();
                    return xmltv::readSource(guide, url, *keys, now, *compact);
                });
                const std::shared_ptr<xmltv::SourceResult> result = co_await reading;
                if (state->abandoned)
                    co_return;
                read = result->ok;
                if (!read)
                    qCWarning(lcGuide)
                        << "guide" << redactSecrets(url) << "could not be read:" << result->error;
            } else {
                qCWarning(lcGuide) << "guide" << redactSecrets(url)
                                   << "could not be fetched:" << response.errorString;
            }
        }
        // A guide that could not be fetched or read keeps what was stored for it.
        if (read)
            fresh = true;
        else
            compact->append(kept->section(url));
    }
    // With no guide read afresh the stored one is published again; a second publish only swaps in
    // the same guide.
    if (!fresh) {
        state->publish(kept);
        co_return;
    }
    // The buffer is moved into the new guide, so its bytes are not copied.
    auto build = onWorker([compact] { return M3uGuide(std::move(*compact)); });
    const std::shared_ptr<M3uGuide> guide = co_await build;
    if (state->abandoned)
        co_return;
    // As at the start, the new guide is saved only into the box it was read for.
    if (m_storage.dataBox() == box)
        m_storage.saveStringBytes(key, guide->compact());
    state->publish(guide);
}

// The state is taken once, so a new list started during the wait does not change which guide
// answers.
QCoro::Task<catalogue::ProgramGuide> ContentRepository::m3uPrograms(QString channelId,
                                                                    bool isOnlyReply) {
    const std::shared_ptr<M3uGuideState> state = m_m3uGuide;
    if (!state)
        co_return {};
    // Waits for the first published guide, or for the end of the reading when none was published.
    if (!state->ready.isFinished()) {
        QFuture<void> ready = state->ready;
        co_await ready;
    }
    const ChannelPtr channel = state->find(channelId);
    const std::shared_ptr<const M3uGuide> guide = state->guide;
    if (!channel || !guide)
        co_return {};
    // The current time is taken after the wait, so a long wait does not shift the programme on
    // air.
    co_return guide->programs(*channel, QDateTime::currentSecsSinceEpoch(), isOnlyReply);
}
