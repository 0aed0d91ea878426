/*
 * Starts the app's playlist flow and connects it to the provider. fetchDeviceRecord posts a
 * scrambled request to the playlist service and unscrambles the reply. load stores the device key
 * and MAC address and passes the languages and playlist arrays to loadData; when there is no
 * record, loadLocalContents replays the saved copy or retries load. loadData applies languages,
 * saves and publishes playlists, then select picks one, opens its storage box, logs in through
 * checkIsXtreme and login, starts the catalogue and asks for the home screen. The AppConfig
 * singleton is written at each step, and m_selectRun keeps an older select run from showing its
 * toast or the home screen.
 */
#include "playlist_repository.h"

#include "blocs/content/content_bloc.h"
#include "blocs/localization/language_strings.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "models/playlist_model.h"
#include "playlist_replies.h"
#include "provider_api.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

// Every warning in this flow goes to this category, so it can be filtered as one.
Q_LOGGING_CATEGORY(lcPlaylist, "quorvel.playlist")

namespace {

using namespace std::chrono_literals;

// The application root offers English only, so the locale's language is always this one.
const QString kLocaleLanguage = QStringLiteral("en");

} // namespace

PlaylistRepository::PlaylistRepository(HttpClient http, StorageRepository &storage,
                                       UtilRepository &util, DataEncodeRepository &encoder)
    : m_http(std::move(http)), m_storage(storage), m_util(util), m_encoder(encoder) {}

// Three steps: the request fields become compact JSON, customEncode scrambles that text, and the
// scrambled text is sent as the only field "data" of a new JSON object.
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
    // The service address is the configured base, a slash and the service path, joined as plain
    // text.
    const QUrl url(config.baseUrl + u'/' + config.playlistServicePath);

    QCoro::Task<HttpResponse> post = m_http.postJson(url, body);
    const HttpResponse response = co_await post;
    // Any failed exchange gives nothing, which sends load to the saved copy.
    if (!response.ok()) {
        qCWarning(lcPlaylist) << "playlist service:" << response.status << response.errorString;
        co_return std::nullopt;
    }

    const std::optional<QString> data = playlist_replies::serviceData(response.body);
    if (!data) {
        qCWarning(lcPlaylist) << "playlist service: reply without data";
        co_return std::nullopt;
    }
    // Only a decode whose status is value yields JSON; any other status is logged with its error
    // and ends the fetch.
    const DataEncodeRepository::Decoded decoded = m_encoder.customDecode(*data);
    if (decoded.status != DataEncodeRepository::Decoded::Status::value) {
        qCWarning(lcPlaylist) << "playlist service: undecodable data" << decoded.error;
        co_return std::nullopt;
    }
    co_return decoded.json;
}

// The record is missing when the fetch failed or when parseDeviceRecord rejects the JSON; both
// cases take the same fallback, which may call load again.
QCoro::Task<> PlaylistRepository::load(AppBlocs blocs) {
    QCoro::Task<std::optional<QByteArray>> fetch = fetchDeviceRecord();
    const std::optional<QByteArray> json = co_await fetch;
    const std::optional<playlist_replies::DeviceRecord> record =
        json ? playlist_replies::parseDeviceRecord(*json) : std::nullopt;
    if (!record) {
        QCoro::Task<> fallback = loadLocalContents(blocs);
        co_await fallback;
        co_return;
    }
    // Device key and MAC address are put in both AppConfig and storage, so that loadLocalContents
    // can restore them when the service is unreachable.
    AppConfig &config = AppConfig::instance();
    config.deviceKey = record->deviceKey;
    m_storage.saveCoreData(QStringLiteral("device-key"), record->deviceKey);
    config.macAddress = record->macAddress;
    m_storage.saveCoreData(QStringLiteral("mac-address"), record->macAddress);

    // The arrays go on as received; an absent array stays absent, so the saved languages or
    // playlists for it are left as they are.
    QCoro::Task<> apply = loadData(blocs, false, Reply{record->languages, record->urls});
    co_await apply;
}

// A saved playlist array is enough to start offline. Without one, the counter allows two retries:
// load fails and the count goes 0 to 1, fails again and goes 1 to 2, fails a third time and finds
// 2, so after three service requests the count is reset and a toast is shown.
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

// The list is saved only after it parses as a list of objects, so a bad reply never replaces the
// saved copy.
void PlaylistRepository::applyLanguages(const QByteArray &json) {
    const std::optional<QList<Language>> languages = LanguageStrings::parseList(json);
    // A list that is not a list of objects is left aside like a missing one.
    if (!languages) {
        qCWarning(lcPlaylist) << "languages: not a list of objects";
        return;
    }
    m_storage.saveCoreData(QStringLiteral("languages"), QString::fromUtf8(json));

    // The saved code is lowercased and kept only if the list has it, ignoring case; an empty or
    // unknown code becomes "en", and the result is saved back and put in AppConfig.
    QString code = m_storage.getCoreData(QStringLiteral("language-code")).toLower();
    if (code.isEmpty() || !LanguageStrings::find(*languages, code, Qt::CaseInsensitive))
        code = kLocaleLanguage;
    m_storage.saveCoreData(QStringLiteral("language-code"), code);
    AppConfig::instance().languageCode = code;
    // Without a list for the code, every text shows its English fallback.
    const Language *language = LanguageStrings::find(*languages, code, Qt::CaseInsensitive);
    LanguageStrings::setData(language ? language->words : QHash<QString, QString>());
}

// With fromSavedCopy, saved bytes replace the reply's fields, but only when they are not empty.
// Languages are applied before playlists, and a missing or unparsable playlist array ends the run
// before select.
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

    const std::optional<QList<PlayListModel>> playlists =
        playlist_replies::parsePlaylists(*reply.urls);
    if (!playlists)
        co_return;
    // Saving comes after the parse, so the saved copy is one that parsed when it was written.
    m_storage.saveCoreData(QStringLiteral("playlists"), QString::fromUtf8(*reply.urls));
    if (blocs.playList)
        blocs.playList->updatePlayList(*playlists);

    // select reads the playlists back from the bloc's state rather than from this list, after a
    // pause of 50 ms.
    QCoro::Task<> settle = QCoro::sleepFor(50ms);
    co_await settle;
    QCoro::Task<> choose = select(blocs);
    co_await choose;
}

QCoro::Task<> PlaylistRepository::select(AppBlocs blocs) {
    // The run number is taken before any early return, so even a select that does nothing makes an
    // older run stale.
    const quint64 run = ++m_selectRun;
    if (!blocs.playList)
        co_return;
    const std::optional<QList<PlayListModel>> playlists = blocs.playList->state().playlists;
    if (!playlists || playlists->isEmpty())
        co_return;

    // The saved recent id wins when a playlist has it. An id that no playlist has leaves the first
    // one chosen, because chosen starts as the first entry.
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

    // Stream format and the recent id are set before the box is opened, so a playlist whose box
    // fails is still remembered as the recent one.
    setStreamFormat(chosen.url);
    m_storage.saveCoreData(QStringLiteral("recent-playlist-id"), chosen.id);
    QCoro::Task<bool> open = m_storage.initDataStroage(chosen.id);
    if (!co_await open) {
        // Everything after this reads and writes the data box; without it nothing can go on.
        // The user hears why and gets the playlist screen, to choose another playlist.
        const QString reason = m_storage.lastError();
        qCWarning(lcPlaylist) << "cannot open the playlist's box:" << reason;
        // A newer select run has already taken over, so only the newest run tells the user.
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
    // A failed login counts as an M3U playlist.
    AppConfig::instance().isM3u = !xtreme;
    // Started, not awaited: the splash screen stays until the catalogue is in, and at the
    // latest for the home delay (a slow provider's home screen then shows it loading).
    QTimer home;
    // The timer is local to the coroutine frame, which lives until the wait below ends; the
    // lambda's references to loading and home stay valid for that long. The connection's context
    // is home, so it is dropped when the frame ends.
    home.setSingleShot(true);
    if (blocs.content) {
        const QPointer<ContentBloc> content = blocs.content;
        bool loading = false;
        // The timer fires at once only after LOADING was seen and then LOADED or FAILED. A
        // catalogue that never reports LOADING leaves the wait at the full delay: with the default
        // 10 000 ms and a catalogue done in 3 s, home opens at about 3 s.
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
        // A player API loads its catalogue without an address, so an empty string is passed; an
        // M3U playlist passes its own address.
        content->loadContents(xtreme ? QString() : chosen.url);
        // Called once by hand to catch a LOADING status set during loadContents, before any
        // stateChanged would reach the lambda.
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

// The value compared is all the text after the first "output=", up to a later "output=" or the
// end, with no stop at "&". For example, "...&output=hls" gives "m3u8", and an address without the
// marker gives "ts".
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

// The account goes into AppConfig before login, because login reads the player API address from
// there.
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

// Status and connection count are written before any check. A failed login therefore leaves its
// status and 0 connections, not the values of the previous playlist.
QCoro::Task<bool> PlaylistRepository::login(AppBlocs blocs) {
    const QUrl url(AppConfig::instance().playerApiUrl);
    QCoro::Task<HttpResponse> request = m_http.get(url);
    const HttpResponse response = co_await request;
    // Kept so that a playlist that then loads nothing can say the account was refused.
    AppConfig::instance().providerLoginStatus = response.status;
    AppConfig::instance().providerMaxConnections = 0;
    if (!response.ok()) {
        qCWarning(lcPlaylist) << "login:" << response.status << response.errorString;
        co_return false;
    }

    const std::optional<playlist_replies::Login> reply =
        playlist_replies::parseLogin(response.body);
    if (!reply)
        co_return false;

    // Only a login that succeeds as a whole replaces the offset.
    AppConfig::instance().serverTimeOffset = reply->serverTimeOffset;
    AppConfig::instance().providerMaxConnections = reply->maxConnections;
    // Without a date the account is unlimited; an earlier playlist's date must not stay.
    if (blocs.user)
        blocs.user->updateExpired(reply->expiry.value_or(QString()));
    co_return true;
}
