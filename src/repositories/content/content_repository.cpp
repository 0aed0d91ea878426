#include "content_repository.h"

#include "repositories/playlist/provider_api.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>

using catalogue::JsonText;
using catalogue::ListReply;

namespace {

QString cacheKey(ContentsType kind, bool isCategory) {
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

QString encoded(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The movie database's address for `path` (already encoded), with the key as a query value.
QUrl tmdbUrl(const QString &path) {
    const AppConfig &config = AppConfig::instance();
    return QUrl(config.tmdbApiUrl + path + QLatin1String("?api_key=") + encoded(config.tmdbKey) +
                QLatin1String("&language=en-US"));
}

// The playlist text as a JSON text literal, and back.
QByteArray toJsonLiteral(const QByteArray &text) {
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QByteArray> fromJsonLiteral(const QByteArray &literal) {
    simdjson::dom::parser parser;
    std::string_view text;
    if (parser.parse(literal.constData(), std::size_t(literal.size())).get(text) !=
        simdjson::SUCCESS)
        return std::nullopt;
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Runs `work` on a worker thread; the future's result is shared so it is cheap to copy, and
// its records can be moved out of it.
template <class Work> auto onWorker(Work work) {
    using Result = std::invoke_result_t<Work &>;
    return QtConcurrent::run(
        [work = std::move(work)]() mutable { return std::make_shared<Result>(work()); });
}

bool hasEntries(const M3uCatalogue &catalogue) {
    return !catalogue.movies.empty() || !catalogue.series.empty() || !catalogue.channels.empty();
}

bool looksLikeM3u(const QByteArray &text) {
    return text.contains("#EXTINF") || text.trimmed().startsWith("#EXTM3U");
}

// What kind of failure a reply that is not a success was.
LoadReport::Failure failureOf(const HttpResponse &response) {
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
    if (report.failure != LoadReport::Failure::none)
        return;
    report.failure = failure;
    report.status = status;
}

} // namespace

ContentRepository::ContentRepository(HttpClient http, StorageRepository &storage,
                                     UtilRepository &util)
    : m_http(std::move(http)), m_storage(storage), m_util(util) {}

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
    if (!load->box)
        return load;

    bool periodOk = false;
    const QString periodText = m_storage.getCoreData(QString::fromLatin1(kUpdatePeriodKey));
    int period = periodText.trimmed().toInt(&periodOk);
    // An unreadable period counts as the default rather than hiding the catalogue.
    if (!periodOk || period < 0)
        period = 1;

    QString date = m_storage.getStringData(load->box, QString::fromLatin1(kUpdateDateKey));
    if (date.isEmpty())
        date = m_storage.getCoreData(QString::fromLatin1(kUpdateDateKey));
    const QDateTime last = QDateTime::fromString(date, QString::fromLatin1(kUpdateDateFormat));
    if (date.isEmpty() || !last.isValid()) {
        load->refreshDue = true;
        return load;
    }
    load->refreshDate = date;
    const qint64 hours = last.secsTo(QDateTime::currentDateTime()) / 3600;
    load->refreshDue = hours >= 24 * qint64(period);
    return load;
}

std::shared_ptr<ContentRepository::Load> ContentRepository::currentLoad() {
    if (!m_load)
        beginLoad();
    return m_load;
}

bool ContentRepository::refreshDue() const {
    return m_load && m_load->refreshDue;
}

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

QCoro::Task<HttpResponse> ContentRepository::fetch(QUrl url) {
    QCoro::Task<HttpResponse> request = m_http.getInBackground(std::move(url));
    co_return co_await request;
}

template <class T, class Parse>
QCoro::Task<std::vector<std::shared_ptr<T>>>
ContentRepository::readCatalogue(std::shared_ptr<Load> load, ContentsType kind, bool isCategory,
                                 QString action, Parse parse) {
    const SavedData saved = savedData(*load, kind, isCategory);
    if (saved.key.isEmpty())
        co_return {};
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
    auto history = std::make_shared<const History>(
        catalogue::readHistory(m_storage, load->box, ContentsType::channel));
    auto parse = [history](JsonText json) {
        simdjson::dom::parser parser;
        return catalogue::readChannels(parser, json, *history);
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

void ContentRepository::clearLocalContentsData() {
    for (ContentsType kind : {ContentsType::movie, ContentsType::series, ContentsType::channel}) {
        m_storage.saveStringData(cacheKey(kind, true), QString());
        m_storage.saveStringData(cacheKey(kind, false), QString());
    }
    m_storage.saveStringData(cacheKey(ContentsType::m3u, false), QString());
}

QCoro::Task<M3uCatalogue> ContentRepository::parseM3U(QString url) {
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
    struct Parsed {
        bool ok = false;
        M3uCatalogue catalogue;
        QByteArray literal; // the text to cache, for a fetched playlist
    };
    // From the cached literal (`fromCache`) or the fetched text.
    const auto parseOnWorker = [history, titles](QByteArray bytes, bool fromCache) {
        return onWorker([history, titles, bytes, fromCache] {
            Parsed parsed;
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
        if (parsed->ok)
            co_return std::move(parsed->catalogue);
    }
    QCoro::Task<HttpResponse> request = fetch(QUrl(url));
    const HttpResponse response = co_await request;
    if (response.ok() && !response.body.isEmpty()) {
        auto future = parseOnWorker(response.body, false);
        const auto parsed = co_await future;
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
        noteFailure(load->report, LoadReport::Failure::notAPlaylist, response.status);
    } else {
        noteFailure(load->report, failureOf(response), response.status);
    }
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
    QCoro::Task<HttpResponse> request = fetch(ProviderApi::current().guide(channelId));
    const HttpResponse response = co_await request;
    if (!response.ok())
        co_return {};
    simdjson::dom::parser parser;
    co_return catalogue::readPrograms(parser, JsonText::of(response.body),
                                      AppConfig::instance().serverTimeOffset,
                                      QDateTime::currentSecsSinceEpoch(), isOnlyReply);
}

QCoro::Task<ContentRepository::Details> ContentRepository::getDetails(ContentsType kind,
                                                                      QString id) {
    const ProviderApi api = ProviderApi::current();
    QCoro::Task<HttpResponse> request =
        fetch(kind == ContentsType::movie ? api.movieInfo(id) : api.seriesInfo(id));
    const HttpResponse response = co_await request;
    Details details;
    if (!response.ok())
        co_return details;
    simdjson::dom::parser parser;
    details.info = catalogue::readDetails(parser, JsonText::of(response.body), kind);
    if (details.info.valid)
        details.json = response.body;
    co_return details;
}

QString ContentRepository::imageBase() {
    return AppConfig::instance().tmdbImageUrl + QLatin1String("/t/p/w220_and_h330_face");
}

QCoro::Task<std::vector<CastPtr>> ContentRepository::getCasts(QString tmdbId) {
    QCoro::Task<HttpResponse> request =
        fetch(tmdbUrl(QLatin1String("/3/movie/") + encoded(tmdbId) + QLatin1String("/credits")));
    const HttpResponse response = co_await request;
    if (!response.ok())
        co_return {};
    simdjson::dom::parser parser;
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
