#include "playlist_repository.h"

#include "blocs/content/content_bloc.h"
#include "blocs/localization/language_strings.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "models/playlist_model.h"
#include "provider_api.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/local_time.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <simdjson.h>

Q_LOGGING_CATEGORY(lcPlaylist, "quorvel.playlist")

namespace {

using namespace std::chrono_literals;

// The application root offers English only, so the locale's language is always this one.
const QString kLocaleLanguage = QStringLiteral("en");

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray toBytes(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The fields of the service's reply object. Only the arrays are kept, as received.
struct DeviceRecord {
    QString deviceKey;
    QString macAddress;
    PlaylistRepository::Reply reply;
};

// A text field that may be missing or null ("" then); false when it holds anything else.
bool readOptionalText(simdjson::ondemand::value value, QString *out) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type == simdjson::ondemand::json_type::null)
        return true;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return false;
    *out = toQString(text);
    return true;
}

// An array field kept as its raw JSON text; anything but an array counts as missing.
bool readRawArray(simdjson::ondemand::value value, std::optional<QByteArray> *out) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type != simdjson::ondemand::json_type::array)
        return true;
    simdjson::ondemand::array array;
    std::string_view raw;
    if (value.get_array().get(array) != simdjson::SUCCESS ||
        array.raw_json().get(raw) != simdjson::SUCCESS)
        return false;
    *out = toBytes(raw);
    return true;
}

std::optional<DeviceRecord> parseDeviceRecord(const QByteArray &json) {
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
        document.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;

    DeviceRecord record;
    bool seenKey = false, seenMac = false, seenLanguages = false, seenUrls = false;
    for (auto field : object) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
            field.value().get(value) != simdjson::SUCCESS)
            return std::nullopt;
        bool ok = true;
        // A name given twice counts once, with its first value.
        if (key == "device_key" && !std::exchange(seenKey, true))
            ok = readOptionalText(value, &record.deviceKey);
        else if (key == "mac_address" && !std::exchange(seenMac, true))
            ok = readOptionalText(value, &record.macAddress);
        else if (key == "languages" && !std::exchange(seenLanguages, true))
            ok = readRawArray(value, &record.reply.languages);
        else if (key == "urls" && !std::exchange(seenUrls, true))
            ok = readRawArray(value, &record.reply.urls);
        if (!ok)
            return std::nullopt;
    }
    return record;
}

// The playlists of a `urls` array; nothing when it is no array or one item is unusable, in
// which case nothing is taken or saved.
std::optional<QList<PlayListModel>> parsePlaylists(const QByteArray &json) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::array items;
    if (parser.parse(padded).get_array().get(items) != simdjson::SUCCESS)
        return std::nullopt;
    QList<PlayListModel> playlists;
    for (simdjson::dom::element item : items) {
        std::optional<PlayListModel> playlist = PlayListModel::fromJson(item);
        if (!playlist) {
            qCWarning(lcPlaylist) << "playlists: an item without a text url";
            return std::nullopt;
        }
        playlists.append(std::move(*playlist));
    }
    return playlists;
}

// The whole number of a text or a JSON integer.
std::optional<qint64> wholeNumber(const simdjson::dom::element &value) {
    int64_t number = 0;
    if (value.get_int64().get(number) == simdjson::SUCCESS)
        return number;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = toQString(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// A text, or a number written as text (whole numbers without a fraction); nothing for
// anything else.
std::optional<QString> numberOrText(const simdjson::dom::element &value) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS)
        return toQString(text);
    int64_t whole = 0;
    if (value.get_int64().get(whole) == simdjson::SUCCESS)
        return QString::number(whole);
    uint64_t large = 0;
    if (value.get_uint64().get(large) == simdjson::SUCCESS)
        return QString::number(large);
    double real = 0;
    if (value.get_double().get(real) == simdjson::SUCCESS)
        return QString::number(real, 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

} // namespace

PlaylistRepository::PlaylistRepository(HttpClient http, StorageRepository &storage,
                                       UtilRepository &util, DataEncodeRepository &encoder)
    : m_http(std::move(http)), m_storage(storage), m_util(util), m_encoder(encoder) {}

QCoro::Task<std::optional<QByteArray>> PlaylistRepository::fetchDeviceRecord() {
    const AppConfig &config = AppConfig::instance();
    // QJsonObject writes its keys sorted, which is the order the service expects.
    const QJsonObject request{{QStringLiteral("app_device_id"), config.deviceId},
                              {QStringLiteral("app_type"), config.appType},
                              {QStringLiteral("version"), config.appVersion}};
    const QString scrambled = m_encoder.customEncode(
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("data"), scrambled}})
                                .toJson(QJsonDocument::Compact);
    const QUrl url(config.baseUrl + u'/' + config.playlistServicePath);

    QCoro::Task<HttpResponse> post = m_http.postJson(url, body);
    const HttpResponse response = co_await post;
    if (!response.ok()) {
        qCWarning(lcPlaylist) << "playlist service:" << response.status << response.errorString;
        co_return std::nullopt;
    }

    simdjson::dom::parser parser;
    const simdjson::padded_string padded(response.body.constData(), size_t(response.body.size()));
    simdjson::dom::object object;
    std::string_view data;
    if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS ||
        object["data"].get_string().get(data) != simdjson::SUCCESS) {
        qCWarning(lcPlaylist) << "playlist service: reply without data";
        co_return std::nullopt;
    }
    const DataEncodeRepository::Decoded decoded = m_encoder.customDecode(toQString(data));
    if (decoded.status != DataEncodeRepository::Decoded::Status::value) {
        qCWarning(lcPlaylist) << "playlist service: undecodable data" << decoded.error;
        co_return std::nullopt;
    }
    co_return decoded.json;
}

QCoro::Task<> PlaylistRepository::load(AppBlocs blocs) {
    QCoro::Task<std::optional<QByteArray>> fetch = fetchDeviceRecord();
    const std::optional<QByteArray> json = co_await fetch;
    const std::optional<DeviceRecord> record = json ? parseDeviceRecord(*json) : std::nullopt;
    if (!record) {
        QCoro::Task<> fallback = loadLocalContents(blocs);
        co_await fallback;
        co_return;
    }
    AppConfig &config = AppConfig::instance();
    config.deviceKey = record->deviceKey;
    m_storage.saveCoreData(QStringLiteral("device-key"), record->deviceKey);
    config.macAddress = record->macAddress;
    m_storage.saveCoreData(QStringLiteral("mac-address"), record->macAddress);

    QCoro::Task<> apply = loadData(blocs, false, record->reply);
    co_await apply;
}

QCoro::Task<> PlaylistRepository::loadLocalContents(AppBlocs blocs) {
    if (!m_storage.getCoreData(QStringLiteral("playlists")).isEmpty()) {
        AppConfig &config = AppConfig::instance();
        config.deviceKey = m_storage.getCoreData(QStringLiteral("device-key"));
        config.macAddress = m_storage.getCoreData(QStringLiteral("mac-address"));
        QCoro::Task<> apply = loadData(blocs, true, Reply{});
        co_await apply;
        co_return;
    }
    if (m_failedAttempts == 2) {
        m_failedAttempts = 0;
        m_util.showToast(QStringLiteral("Failed to connect server"), -1, 5);
        co_return;
    }
    ++m_failedAttempts;
    QCoro::Task<> retry = load(blocs);
    co_await retry;
}

void PlaylistRepository::applyLanguages(const QByteArray &json) {
    const std::optional<QList<Language>> languages = LanguageStrings::parseList(json);
    // A list that is not a list of objects is left aside like a missing one.
    if (!languages) {
        qCWarning(lcPlaylist) << "languages: not a list of objects";
        return;
    }
    m_storage.saveCoreData(QStringLiteral("languages"), QString::fromUtf8(json));

    QString code = m_storage.getCoreData(QStringLiteral("language-code")).toLower();
    if (code.isEmpty() || !LanguageStrings::find(*languages, code, Qt::CaseInsensitive))
        code = kLocaleLanguage;
    m_storage.saveCoreData(QStringLiteral("language-code"), code);
    AppConfig::instance().languageCode = code;
    // Without a list for the code, every text shows its English fallback.
    const Language *language = LanguageStrings::find(*languages, code, Qt::CaseInsensitive);
    LanguageStrings::setData(language ? language->words : QHash<QString, QString>());
}

QCoro::Task<> PlaylistRepository::loadData(AppBlocs blocs, bool fromSavedCopy, Reply reply) {
    if (fromSavedCopy) {
        const QByteArray languages = m_storage.getCoreBytes(QStringLiteral("languages"));
        if (!languages.isEmpty())
            reply.languages = languages;
        const QByteArray urls = m_storage.getCoreBytes(QStringLiteral("playlists"));
        if (!urls.isEmpty())
            reply.urls = urls;
    }
    if (reply.languages)
        applyLanguages(*reply.languages);
    if (!reply.urls)
        co_return;

    const std::optional<QList<PlayListModel>> playlists = parsePlaylists(*reply.urls);
    if (!playlists)
        co_return;
    m_storage.saveCoreData(QStringLiteral("playlists"), QString::fromUtf8(*reply.urls));
    if (blocs.playList)
        blocs.playList->updatePlayList(*playlists);

    QCoro::Task<> settle = QCoro::sleepFor(50ms);
    co_await settle;
    QCoro::Task<> choose = select(blocs);
    co_await choose;
}

QCoro::Task<> PlaylistRepository::select(AppBlocs blocs) {
    const quint64 run = ++m_selectRun;
    if (!blocs.playList)
        co_return;
    const std::optional<QList<PlayListModel>> playlists = blocs.playList->state().playlists;
    if (!playlists || playlists->isEmpty())
        co_return;

    QString wanted = m_storage.getCoreData(QStringLiteral("recent-playlist-id"));
    if (wanted.isEmpty())
        wanted = playlists->first().id;
    PlayListModel chosen = playlists->first();
    for (const PlayListModel &playlist : *playlists) {
        if (playlist.id == wanted) {
            chosen = playlist;
            break;
        }
    }

    setStreamFormat(chosen.url);
    m_storage.saveCoreData(QStringLiteral("recent-playlist-id"), chosen.id);
    QCoro::Task<bool> open = m_storage.initDataStroage(chosen.id);
    if (!co_await open) {
        // Everything after this reads and writes the data box; without it nothing can go on.
        // The user hears why and gets the playlist screen, to choose another playlist.
        const QString reason = m_storage.lastError();
        qCWarning(lcPlaylist) << "cannot open the playlist's box:" << reason;
        if (run == m_selectRun) {
            m_util.showToast(QStringLiteral("Cannot open the playlist: %1").arg(reason), -1, 6,
                             600);
            if (blocs.playList)
                emit blocs.playList->playlistsRequested();
        }
        co_return;
    }
    if (blocs.playList)
        blocs.playList->selectPlayList(chosen.id, true);

    QCoro::Task<bool> check = checkIsXtreme(blocs, chosen.url);
    const bool xtreme = co_await check;
    AppConfig::instance().isM3u = !xtreme;
    // Started, not awaited: the splash screen stays until the catalogue is in, and at the
    // latest for the home delay (a slow provider's home screen then shows it loading).
    QTimer home;
    home.setSingleShot(true);
    if (blocs.content) {
        const QPointer<ContentBloc> content = blocs.content;
        bool loading = false;
        const auto follow = [content, &loading, &home] {
            if (!content)
                return;
            const ContentProcessStatus status = content->state().status;
            if (status == ContentProcessStatus::LOADING)
                loading = true;
            else if (loading && (status == ContentProcessStatus::LOADED ||
                                 status == ContentProcessStatus::FAILED))
                home.start(0);
        };
        QObject::connect(content.data(), &BlocBase::stateChanged, &home, follow);
        home.start(m_homeDelay);
        content->loadContents(xtreme ? QString() : chosen.url);
        follow();
    } else {
        home.start(m_homeDelay);
    }
    QCoro::Task<> wait = qCoro(home).waitForTimeout();
    co_await wait;
    // A playlist chosen meanwhile runs its own start-up and opens the home screen itself.
    if (blocs.playList && run == m_selectRun)
        emit blocs.playList->homeRequested();
}

QString PlaylistRepository::streamFormatOf(const QString &address) {
    const QString marker = QStringLiteral("output=");
    const qsizetype start = address.indexOf(marker);
    if (start < 0)
        return QStringLiteral("ts");
    const qsizetype from = start + marker.size();
    const qsizetype next = address.indexOf(marker, from);
    const QStringView format = QStringView(address).mid(from, next < 0 ? -1 : next - from);
    return format == QLatin1String("hls") || format == QLatin1String("m3u8")
               ? QStringLiteral("m3u8")
               : QStringLiteral("ts");
}

void PlaylistRepository::setStreamFormat(const QString &address) {
    AppConfig::instance().streamFormat = streamFormatOf(address);
}

QCoro::Task<bool> PlaylistRepository::checkIsXtreme(AppBlocs blocs, QString address) {
    const ProviderAccount account = ProviderAccount::fromPlaylistAddress(address);
    AppConfig &config = AppConfig::instance();
    config.providerHost = account.host;
    config.providerUsername = account.username;
    config.providerPassword = account.password;
    config.playerApiUrl = ProviderApi(account).playerApiUrl();
    QCoro::Task<bool> attempt = login(blocs);
    const bool loggedIn = co_await attempt;
    // A playlist without a provider login has no account: the previous provider's expiry goes.
    if (!loggedIn && blocs.user)
        blocs.user->updateExpired(QString());
    co_return loggedIn;
}

QCoro::Task<bool> PlaylistRepository::login(AppBlocs blocs) {
    const QUrl url(AppConfig::instance().playerApiUrl);
    QCoro::Task<HttpResponse> request = m_http.get(url);
    const HttpResponse response = co_await request;
    // Kept so that a playlist that then loads nothing can say the account was refused.
    AppConfig::instance().providerLoginStatus = response.status;
    if (!response.ok()) {
        qCWarning(lcPlaylist) << "login:" << response.status << response.errorString;
        co_return false;
    }

    simdjson::dom::parser parser;
    const simdjson::padded_string padded(response.body.constData(), size_t(response.body.size()));
    simdjson::dom::object reply, userInfo, serverInfo;
    if (parser.parse(padded).get_object().get(reply) != simdjson::SUCCESS)
        co_return false;
    if (reply["user_info"].get_object().get(userInfo) != simdjson::SUCCESS ||
        reply["server_info"].get_object().get(serverInfo) != simdjson::SUCCESS)
        co_return false;

    std::string_view timeNow;
    if (serverInfo["time_now"].get_string().get(timeNow) != simdjson::SUCCESS)
        co_return false;
    // The provider's wall clock read as this device's local time.
    const std::optional<qint64> providerClock = localDateTimeToSecs(toQString(timeNow));
    simdjson::dom::element stampValue;
    if (!providerClock || serverInfo["timestamp_now"].get(stampValue) != simdjson::SUCCESS)
        co_return false;
    const std::optional<qint64> stamp = wholeNumber(stampValue);
    if (!stamp)
        co_return false;

    QString expiry;
    simdjson::dom::element expValue;
    if (userInfo["exp_date"].get(expValue) == simdjson::SUCCESS && !expValue.is_null()) {
        // Some panels send the date as a number: it reads as the same number written as text.
        const std::optional<QString> text = numberOrText(expValue);
        if (!text)
            co_return false;
        expiry = *text;
    }

    // Only a login that succeeds as a whole replaces the offset.
    AppConfig::instance().serverTimeOffset = *stamp - *providerClock;
    // Without a date the account is unlimited; an earlier playlist's date must not stay.
    if (blocs.user)
        blocs.user->updateExpired(expiry);
    co_return true;
}
