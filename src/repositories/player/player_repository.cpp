/*
 * Keeps the playlist's watched, favourite and continue-watching lists and the per-film track
 * choices in the storage's data box. Each list is stored as one joined string that is split,
 * edited and written back whole. The file also builds play addresses: provider streams and
 * catch-up through ProviderApi, or, for M3U playlists, the entry's own catch-up template through
 * m3ucatchup, shifted by the server zone that ServerZones has learned. Each list and track method
 * returns false or empty when there is no data box. Only a reference to storage is held, so
 * storage must outlive the repository.
 */
#include "player_repository.h"

#include "m3u_catchup.h"
#include "server_zones.h"

#include "repositories/playlist/provider_api.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/utils/history_entry.h"
#include "shared/utils/id_list.h"

#include <QDateTime>

#include <cmath>

namespace {

// An empty entry is no entry; any other is stored (the list escapes what it must).
bool isStorable(const QString &entry) {
    return !entry.isEmpty();
}

} // namespace

PlayerRepository::PlayerRepository(StorageRepository &storage) : m_storage(storage) {}

// Rewrites the whole list under `key`; the result is whatever saveStringData reports.
bool PlayerRepository::store(const QString &key, const QStringList &entries) {
    if (!m_storage.dataBox())
        return false;
    return m_storage.saveStringData(key, idlist::join(entries));
}

bool PlayerRepository::watched(ContentsType type, const QString &entry) {
    const QString key = StorageRepository::watchedListKey(type);
    // The key is empty for kinds that have no watched list.
    if (key.isEmpty() || !isStorable(entry) || !m_storage.dataBox())
        return false;
    QStringList entries = idlist::split(m_storage.getStringData(key));
    // Reports success without writing, so an entry keeps its old place instead of moving to the
    // front.
    if (entries.contains(entry))
        return true;
    entries.prepend(entry);
    return store(key, entries);
}

bool PlayerRepository::liked(ContentsType type, const QString &entry) {
    const QString key = StorageRepository::favoriteListKey(type);
    if (key.isEmpty() || !isStorable(entry) || !m_storage.dataBox())
        return false;
    QStringList entries = idlist::split(m_storage.getStringData(key));
    // removeOne takes out only the first copy; a new entry goes last.
    if (!entries.removeOne(entry))
        entries.append(entry);
    return store(key, entries);
}

bool PlayerRepository::setLiked(ContentsType type, const QString &entry, bool liked) {
    const QString key = StorageRepository::favoriteListKey(type);
    if (key.isEmpty() || !isStorable(entry) || !m_storage.dataBox())
        return false;
    QStringList entries = idlist::split(m_storage.getStringData(key));
    // Already being in the asked state counts as success with no write; removal uses removeAll, so
    // duplicates go too.
    if (entries.contains(entry) == liked)
        return true;
    if (liked)
        entries.append(entry);
    else
        entries.removeAll(entry);
    return store(key, entries);
}

bool PlayerRepository::saveToContinueWatching(ContentsType type, const QString &key,
                                              double progress) {
    // Entries are found by the text before their first "-".
    if (!isStorable(key) || key.contains(u'-') || !std::isfinite(progress) || !m_storage.dataBox())
        return false;
    // Any kind other than episod goes to the movies list.
    const QString listKey = type == ContentsType::episod ? QStringLiteral("continue-watch-episods")
                                                         : QStringLiteral("continue-watch-movies");
    QStringList entries = idlist::split(m_storage.getStringData(listKey));
    // Only the first older entry with this key is removed before the new one is put first.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (history::entryKey(entries[i]) == key) {
            entries.removeAt(i);
            break;
        }
    }
    entries.prepend(history::continueEntry(key, progress));
    return store(listKey, entries);
}

namespace {
// One storage value holds every film's choices; tracklang reads and rewrites the whole blob.
const QString kTrackChoicesKey = QStringLiteral("track-choices");
} // namespace

tracklang::FilmChoices PlayerRepository::trackChoices(const QString &film) const {
    if (film.isEmpty() || !m_storage.dataBox())
        return {};
    return tracklang::choicesOf(m_storage.getStringBytes(kTrackChoicesKey), film);
}

bool PlayerRepository::saveTrackChoice(const QString &film, bool subtitle,
                                       const tracklang::Choice &choice) {
    if (film.isEmpty() || choice.isEmpty() || !m_storage.dataBox())
        return false;
    const QByteArray stored = tracklang::rememberChoice(m_storage.getStringBytes(kTrackChoicesKey),
                                                        film, subtitle, choice);
    return m_storage.saveStringData(kTrackChoicesKey, QString::fromUtf8(stored));
}

QString PlayerRepository::liveExtension() const {
    // Any value other than "1" or "2", including none, falls back to the configured stream format.
    const QString setting = m_storage.getCoreData(QStringLiteral("stream-format"));
    if (setting == u"1")
        return QStringLiteral("ts");
    if (setting == u"2")
        return QStringLiteral("m3u8");
    return AppConfig::instance().streamFormat;
}

QString PlayerRepository::getPlayUrl(const QString &kind, const QString &id,
                                     const QString &extension) const {
    return ProviderApi::current().stream(kind, id, kind == u"live" ? liveExtension() : extension);
}

std::optional<QString> PlayerRepository::getProgramPlayUrl(const QString &streamId,
                                                           const ProgramModel &program) const {
    // Example: start 36000, stop 41400 and offset 3600 give a provider start of 32400 and 90
    // minutes.
    const auto window = catchupWindow(program, AppConfig::instance().serverTimeOffset);
    if (!window)
        return std::nullopt;
    return ProviderApi::current().catchUp(streamId, window->providerStart, window->minutes);
}

std::optional<QString> PlayerRepository::getProgramPlayUrl(const ChannelModel &channel,
                                                           const ProgramModel &program) const {
    // Non-M3U playlists use the channel id as the provider's stream id.
    if (!AppConfig::instance().isM3u)
        return getProgramPlayUrl(QString::fromUtf8(channel.id()), program);
    const auto start = program.startSeconds();
    const auto stop = program.stopSeconds();
    // A channel not marked tvArchived gets nothing, even when its template could be built.
    if (!start || !stop || !channel.tvArchived)
        return std::nullopt;
    // An xc server's archive is addressed in its own clock when its player API told it.
    qint64 zoneOffset = 0;
    // Only xc entries whose origin's zone has been learned get an offset; every other case stays
    // at 0, which is UTC.
    if (const auto account = m3ucatchup::xtreamAccount(channel.catchupType(), channel.m3uUrl()))
        zoneOffset =
            ServerZones::instance().offsetAt(QString::fromStdString(account->origin), *start);
    const std::string url =
        m3ucatchup::address(channel.catchupType(), channel.catchupSource(), channel.m3uUrl(),
                            {*start, *stop, QDateTime::currentSecsSinceEpoch()}, zoneOffset);
    if (url.empty())
        return std::nullopt;
    return QString::fromStdString(url);
}

// Each option is set only when its value is non-empty.
QVariantMap PlayerRepository::streamOptions(std::string_view userAgent, std::string_view referrer) {
    QVariantMap options;
    if (!userAgent.empty())
        options.insert(QStringLiteral("user-agent"), QString::fromUtf8(userAgent));
    if (!referrer.empty())
        options.insert(QStringLiteral("referrer"), QString::fromUtf8(referrer));
    return options;
}

std::optional<PlayerRepository::CatchupWindow>
PlayerRepository::catchupWindow(const ProgramModel &program, qint64 serverTimeOffset) {
    const auto start = program.startSeconds();
    const auto stop = program.stopSeconds();
    if (!start || !stop)
        return std::nullopt;
    // The minutes are cut toward zero, so a 119-second programme asks for 1 minute.
    return CatchupWindow{*start - serverTimeOffset, (*stop - *start) / 60};
}
