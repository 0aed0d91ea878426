// quorvel-demo-server: the playlist service (quorvel-service's code, on a throw-away SQLite
// database) and an Xtream-style provider on loopback, with a small generated catalogue whose
// streams are real media made with ffmpeg at start-up.
//
//   quorvel-demo-server [--service-port N] [--provider-port N] [--env FILE]
//                       [--request-log FILE]
//
// With --env it writes a configuration file that points Quorvel at the service.

#include "repositories/util/util_repository.h"
#include "service.h"
#include "shared/config/app_config.h"
#include "support/xtream_provider_peer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cstdio>

using testsupport::HttpReply;
using testsupport::XtreamProviderPeer;

namespace {

// Sets both the ffmpeg -t of the live clip and the divisor of the live reply's bytesPerSecond, so
// changing it changes both.
constexpr int kLiveSeconds = 30; // the length of the live channels' stream

// Both credentials appear in every stream path, e.g. /live/demo/demo/101.ts, and are what the
// provider's login checks against.
const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo");

// Filled once by makeMedia from files in the work folder, then served from memory by every
// registered path for the whole run.
struct Media {
    QByteArray liveTs;
    QByteArray hlsPlaylist;
    QList<QByteArray> hlsSegments;
    QByteArray movie;
    QList<QByteArray> posters; // PNG
};

// Returns false if ffmpeg cannot be started, runs past 120 s, crashes or exits non-zero. Its
// stderr goes straight to this process's stderr so errors stay visible, and -y lets it overwrite
// files left from an earlier call.
bool ffmpeg(const QStringList &args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A file that cannot be opened gives an empty array, not an error. makeMedia's final check catches
// that only for the live clip, the movie and the segments.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes everything under dir and returns false as soon as a subtitle file, an ffmpeg run or a
// poster fails. On success media holds the live clip, the HLS playlist and segments, the movie and
// eight posters.
bool makeMedia(const QDir &dir, Media *media) {
    const QString ts = dir.filePath("live.ts");
    const QString mkv = dir.filePath("movie.mkv");
    const QString hls = dir.filePath("hls");
    QDir().mkpath(hls);
    // Subtitles in two languages for the movie.
    for (const auto &[lang, line] :
         {std::pair{"en", "Hello from the demo"}, std::pair{"fr", "Bonjour depuis la démo"}}) {
        // The file names en.srt and fr.srt must match the two -i inputs of the movie's ffmpeg run
        // below.
        QFile srt(dir.filePath(QStringLiteral("%1.srt").arg(lang)));
        if (!srt.open(QIODevice::WriteOnly))
            return false;
        // Fifteen cues, each 1.5 s long, starting every 2 s. Entry i=14 runs 00:00:28,000 to
        // 00:00:29,500. arg(i + 1) fills both %1 markers, so the text reads like "Hello from the
        // demo (3)", with the cue number, not the language.
        for (int i = 0; i < 15; ++i)
            srt.write(QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,500\n%4 (%1)\n\n")
                          .arg(i + 1)
                          .arg(i * 2, 2, 10, QChar('0'))
                          .arg(i * 2 + 1, 2, 10, QChar('0'))
                          .arg(QString::fromUtf8(line))
                          .toUtf8());
    }
    // Three ffmpeg runs chained with &&, so the first failure skips the rest. The first makes the
    // 30 s live clip: a test pattern with a 440 Hz tone in MPEG-TS. The second makes a 24 s HLS
    // stream cut about every 4 s; -hls_list_size 0 keeps every segment in index.m3u8. The third
    // builds the movie: video from input 0, the two tones as audio tracks 1 and 2, and the two SRT
    // files as subtitle tracks 3 and 4, each tagged eng or fre in that order.
    const bool ok = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi",
                            "-i", "sine=frequency=440", "-t", QString::number(kLiveSeconds), "-c:v",
                            "mpeg2video", "-q:v", "5", "-c:a", "mp2", "-f", "mpegts", ts}) &&
                    ffmpeg({"-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=640x360:rate=25",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=330",
                            "-t",
                            "24",
                            "-c:v",
                            "mpeg2video",
                            "-q:v",
                            "5",
                            "-c:a",
                            "mp2",
                            "-f",
                            "hls",
                            "-hls_time",
                            "4",
                            "-hls_list_size",
                            "0",
                            "-hls_segment_filename",
                            hls + "/seg%d.ts",
                            hls + "/index.m3u8"}) &&
                    ffmpeg({"-f",
                            "lavfi",
                            "-i",
                            "smptebars=size=640x360:rate=25",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=520",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=260",
                            "-i",
                            dir.filePath("en.srt"),
                            "-i",
                            dir.filePath("fr.srt"),
                            "-t",
                            "30",
                            "-map",
                            "0:v",
                            "-map",
                            "1:a",
                            "-map",
                            "2:a",
                            "-map",
                            "3",
                            "-map",
                            "4",
                            "-c:v",
                            "mpeg4",
                            "-q:v",
                            "5",
                            "-c:a",
                            "mp2",
                            "-c:s",
                            "srt",
                            "-metadata:s:a:0",
                            "language=eng",
                            "-metadata:s:a:1",
                            "language=fre",
                            "-metadata:s:s:0",
                            "language=eng",
                            "-metadata:s:s:1",
                            "language=fre",
                            mkv});
    if (!ok)
        return false;
    media->liveTs = readAll(ts);
    media->movie = readAll(mkv);
    media->hlsPlaylist = readAll(hls + "/index.m3u8");
    // Reads seg0.ts, seg1.ts, … and stops at the first missing index, so it picks up however many
    // segments ffmpeg wrote.
    for (int i = 0; QFile::exists(QStringLiteral("%1/seg%2.ts").arg(hls).arg(i)); ++i)
        media->hlsSegments << readAll(QStringLiteral("%1/seg%2.ts").arg(hls).arg(i));
    // One poster per colour, eight in all. Every poster reference elsewhere takes an index modulo
    // posters.size(), so adding colours gives more variety without other changes.
    const QStringList colours{"0x5b2a86", "0x1f6f8b", "0x99582a", "0x2a9d8f",
                              "0x8d0801", "0x3d405b", "0x6a994e", "0xbc4749"};
    for (int i = 0; i < colours.size(); ++i) {
        const QString png = dir.filePath(QStringLiteral("poster%1.png").arg(i));
        if (!ffmpeg({"-f", "lavfi", "-i",
                     QStringLiteral("color=c=%1:size=300x450,drawgrid=w=60:h=60:t=2:c=white@0.2")
                         .arg(colours[i]),
                     "-frames:v", "1", png}))
            return false;
        media->posters << readAll(png);
    }
    // The HLS playlist and the posters are not checked here; an empty one would be served as an
    // empty body.
    return !media->liveTs.isEmpty() && !media->movie.isEmpty() && !media->hlsSegments.isEmpty();
}

// Any value that is not an array is converted with toObject(), so a string or number would become
// "{}". Callers pass only arrays and objects.
QByteArray json(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Category holds the category_id string from kLiveCategories. The M3U list maps "1".."4" to
// indices 0..3 by subtracting one.
struct Channel {
    int id;
    QString name;
    QString category;
};
struct Movie {
    int id;
    QString name;
    QString category;
    double rating;
};

// Each pair is a category id and its display name. The provider returns these as category_id and
// category_name; channels and movies refer to them by id.
const QList<std::pair<QString, QString>> kLiveCategories{
    {"1", "News"}, {"2", "Sports"}, {"3", "Music"}, {"4", "Adult Zone"}};
const QList<std::pair<QString, QString>> kMovieCategories{
    {"10", "Action"}, {"11", "Comedy"}, {"12", "Documentary"}, {"13", "XXX Cinema"}};
const QList<std::pair<QString, QString>> kSeriesCategories{{"20", "Drama"}, {"21", "Kids"}};

// Built anew on each call; the order gives the position numbers in the live list and in the M3U
// list.
QList<Channel> channels() {
    return {{101, "Demo News HD", "1"},  {102, "World Report", "1"}, {103, "City 24", "1"},
            {201, "Sport Arena", "2"},   {202, "Goal TV", "2"},      {301, "Hits Channel", "3"},
            {302, "Classic Tunes", "3"}, {401, "Late Night", "4"}};
}

// Ratings are on a ten scale; the VOD list also sends half of each value as rating_5based.
QList<Movie> movies() {
    return {{1001, "The Long Road", "10", 7.8},     {1002, "Steel Harbour", "10", 6.9},
            {1003, "Night Runner", "10", 8.1},      {1004, "Laugh Lines", "11", 7.2},
            {1005, "The Wrong Wedding", "11", 6.4}, {1006, "Deep Blue Planet", "12", 8.6},
            {1007, "Mountains of Fire", "12", 7.7}, {1008, "Midnight Club", "13", 5.0}};
}

// The movie database's id of a demo movie.
int tmdbIdOf(int movieId) {
    // For example, 1001 becomes 71001. The VOD list's tmdb field and the movie database's credits
    // paths both use this value, so they line up.
    return 70000 + movieId;
}

// A small stand-in for the movie database on the provider's port (the .env points its API and
// image hosts there): a few people with pictures, each demo movie's cast, and each person's
// movies, among them titles of the demo catalogue so "Find Movie" finds them.
bool setUpMovieDatabase(XtreamProviderPeer &provider, const QDir &dir, const Media &media) {
    struct Person {
        int id;
        QString name;
        QString colour;
    };
    // Four people; each movie's cast takes three of them in turn.
    const QList<Person> people{{9001, "Ada Marlowe", "0x7b2cbf"},
                               {9002, "Ben Okafor", "0x1d3557"},
                               {9003, "Clara Voss", "0x9d0208"},
                               {9004, "Dev Raman", "0x2d6a4f"}};
    // profile_path and poster_path in the JSON hold only the file part, e.g. /person9001.png. The
    // registered image paths add this prefix to them.
    const QString imagePath = QStringLiteral("/t/p/w220_and_h330_face");
    // A text reply with its content type replaced, so PNG bytes are sent as image/png.
    const auto png = [](const QByteArray &bytes) {
        HttpReply reply = HttpReply::text(bytes);
        reply.contentType = "image/png";
        return reply;
    };
    for (const Person &person : people) {
        // A plain portrait: head and shoulders on the person's colour.
        const QString file = dir.filePath(QStringLiteral("person%1.png").arg(person.id));
        if (!ffmpeg({"-f", "lavfi", "-i",
                     QStringLiteral("color=c=%1:size=220x330,"
                                    "drawbox=x=70:y=60:w=80:h=90:color=0xf1dcc9:t=fill,"
                                    "drawbox=x=35:y=170:w=150:h=160:color=0x333333:t=fill")
                         .arg(person.colour),
                     "-frames:v", "1", file}))
            return false;
        provider.setPath(QStringLiteral("%1/person%2.png").arg(imagePath).arg(person.id),
                         png(readAll(file)));
    }
    // The same posters as the provider's /images paths, registered again under the image prefix so
    // poster_path values in person credits resolve here.
    for (int i = 0; i < media.posters.size(); ++i)
        provider.setPath(QStringLiteral("%1/poster%2.png").arg(imagePath).arg(i),
                         png(media.posters[i]));

    // Who played in which demo movie; the last person has no movies listed at all.
    const QList<Movie> catalogue = movies();
    // Movie m gets people m, m+1 and m+2 modulo four as Roles 1 to 3. So movie 0 has people 0, 1
    // and 2, and movie 1 has 1, 2 and 3. That puts the fourth person in casts even though their
    // own credits list stays empty.
    for (int m = 0; m < catalogue.size(); ++m) {
        QJsonArray cast;
        for (int p = 0; p < 3; ++p) {
            // Index arithmetic only; people must stay non-empty, or the modulo divides by zero.
            const Person &person = people[(m + p) % people.size()];
            cast.append(
                QJsonObject{{"id", person.id},
                            {"name", person.name},
                            {"character", QStringLiteral("Role %1").arg(p + 1)},
                            {"profile_path", QStringLiteral("/person%1.png").arg(person.id)}});
        }
        provider.setPath(
            QStringLiteral("/3/movie/%1/credits").arg(tmdbIdOf(catalogue[m].id)),
            HttpReply::json(json(QJsonObject{{"id", tmdbIdOf(catalogue[m].id)}, {"cast", cast}})));
    }
    for (int p = 0; p < people.size(); ++p) {
        QJsonArray credits;
        // Person 9004 gets an empty cast array but still gets a movie_credits path. Every other
        // person also gets an extra title with id 79000 + p, which matches no catalogue movie.
        if (people[p].id != 9004) {
            for (int m = 0; m < catalogue.size(); ++m) {
                // The inverse of the cast rule above: person p is in movie m exactly when (p − m)
                // mod 4 is 0, 1 or 2. Adding twice the size keeps the left side non-negative,
                // since p − m can be as low as −7. Example: p=0, m=1 gives 7 % 4 = 3, so that
                // movie is skipped.
                if ((p - m + 2 * people.size()) % people.size() > 2)
                    continue; // not in this one's cast
                const Movie &movie = catalogue[m];
                // release_date is made from the movie's index. m=0 gives 2010-01-10 and m=7 gives
                // 2017-08-17. 1 + m % 9 stays a single digit only while the catalogue has fewer
                // than nine movies.
                credits.append(QJsonObject{
                    {"id", tmdbIdOf(movie.id)},
                    {"title", movie.name},
                    {"poster_path",
                     QStringLiteral("/poster%1.png").arg(movie.id % media.posters.size())},
                    {"overview", QStringLiteral("%1 plays in %2.").arg(people[p].name, movie.name)},
                    {"release_date",
                     QStringLiteral("20%1-0%2-1%3").arg(10 + m).arg(1 + m % 9).arg(m % 10)},
                    {"vote_average", movie.rating}});
            }
            // One film the playlist does not carry.
            credits.append(QJsonObject{{"id", 79000 + p},
                                       {"title", QStringLiteral("Glass Tide %1").arg(p + 1)},
                                       {"poster_path", "/poster0.png"},
                                       {"overview", "A film this playlist does not carry."},
                                       {"release_date", "2019-03-08"},
                                       {"vote_average", 7}});
        }
        provider.setPath(
            QStringLiteral("/3/person/%1/movie_credits").arg(people[p].id),
            HttpReply::json(json(QJsonObject{{"id", people[p].id}, {"cast", credits}})));
    }
    return true;
}

// Appends one object per pair to out, with parent_id 0, keeping the list's order.
QString categoriesJson(const QList<std::pair<QString, QString>> &list, QJsonArray *out) {
    for (const auto &[id, name] : list)
        out->append(QJsonObject{{"category_id", id}, {"category_name", name}, {"parent_id", 0}});
    return {};
}

// Serialises the string as a one-element JSON array and strips the brackets. What is left is a
// quoted, escaped JSON string literal, e.g. a"b becomes "a\"b". The seed below pastes such
// literals straight into its JSON.
QByteArray jsonText(const QString &text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// UTF-8 bytes in base64; the provider guide below sends titles and descriptions in this form.
QString b64(const QString &text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The M3U list's guide: the channels from six hours ago to six hours ahead, hour by hour, with
// times written in the local zone's offset.
HttpReply xmltvGuide(qint64 now) {
    // XMLTV time with the local offset in hours and minutes. An offset of +90 minutes gives
    // "+0130", and −300 gives "-0500".
    const auto at = [](qint64 t) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t);
        const int offset = local.offsetFromUtc() / 60;
        return local.toString("yyyyMMddHHmmss") +
               QStringLiteral(" %1%2%3")
                   .arg(offset < 0 ? '-' : '+')
                   .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
                   .arg(std::abs(offset) % 60, 2, 10, QChar('0'));
    };
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"demo\">\n";
    for (const Channel &c : channels())
        xml += QStringLiteral("<channel id=\"ch%1\"><display-name>%2</display-name></channel>\n")
                   .arg(c.id)
                   .arg(c.name.toHtmlEscaped());
    // Rounds down to the hour in epoch seconds, i.e. in UTC. In a zone with a half-hour offset the
    // local start times then fall on the half hour.
    const qint64 hourStart = now - now % 3600;
    for (const Channel &c : channels())
        for (int h = -6; h < 6; ++h) {
            const qint64 start = hourStart + h * 3600;
            // Twelve programmes per channel, h = −6..5, so the last one ends six hours after the
            // current hour began. Names are HTML-escaped so an & or < in a channel name keeps the
            // XML valid.
            xml += QStringLiteral("<programme start=\"%1\" stop=\"%2\" channel=\"ch%3\"><title>"
                                  "%4</title><desc>%5</desc></programme>\n")
                       .arg(at(start), at(start + 3600))
                       .arg(c.id)
                       .arg(QStringLiteral("%1 at %2")
                                .arg(c.name, QDateTime::fromSecsSinceEpoch(start).toString("HH:mm"))
                                .toHtmlEscaped(),
                            QStringLiteral("A programme of %1.").arg(c.name).toHtmlEscaped());
        }
    xml += "</tv>\n";
    HttpReply reply = HttpReply::text(xml.toUtf8());
    reply.contentType = "application/xml";
    return reply;
}

// Registers the login, the three category lists, posters, and every live, movie and series stream
// with its info and guide replies. It then builds the M3U list and XMLTV guide from the same
// channels, movies and shows, so both views of the catalogue agree.
void setUpProvider(XtreamProviderPeer &provider, const Media &media) {
    XtreamProviderPeer::Login login;
    login.username = kUser;
    login.password = kPassword;
    // The account expires one year from start-up; the login also reports the current time and the
    // local zone's offset in seconds.
    login.expDate = QString::number(QDateTime::currentSecsSinceEpoch() + 365 * 86400);
    login.timestampNow = QDateTime::currentSecsSinceEpoch();
    login.zoneOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    provider.setLogin(login);
    const QString base = provider.baseUrl();

    QJsonArray liveCats, vodCats, seriesCats;
    categoriesJson(kLiveCategories, &liveCats);
    categoriesJson(kMovieCategories, &vodCats);
    categoriesJson(kSeriesCategories, &seriesCats);
    provider.setAction("get_live_categories", HttpReply::json(json(liveCats)));
    provider.setAction("get_vod_categories", HttpReply::json(json(vodCats)));
    provider.setAction("get_series_categories", HttpReply::json(json(seriesCats)));

    // Posters and logos.
    for (int i = 0; i < media.posters.size(); ++i) {
        HttpReply png = HttpReply::text(media.posters[i]);
        png.contentType = "image/png";
        provider.setPath(QStringLiteral("/images/poster%1.png").arg(i), png);
    }
    // Wraps the id onto the eight posters: poster(101) uses poster5.png and poster(1003) uses
    // poster3.png.
    const auto poster = [&](int i) {
        return QStringLiteral("%1/images/poster%2.png").arg(base).arg(i % media.posters.size());
    };
    // One reply object is shared by every live .ts path and by the timeshift path.
    HttpReply ts = HttpReply::text(media.liveTs);
    ts.contentType = "video/mp2t";
    // A live channel comes as fast as it plays (its 30 s in 30 s), so a recording of it takes
    // as long as it lasts.
    ts.bytesPerSecond = media.liveTs.size() / kLiveSeconds;
    HttpReply mkv = HttpReply::text(media.movie);
    mkv.contentType = "video/x-matroska";

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonArray live;
    int position = 1;
    for (const Channel &c : channels()) {
        live.append(QJsonObject{{"num", position++},
                                {"name", c.name},
                                {"stream_type", "live"},
                                {"stream_id", c.id},
                                {"stream_icon", poster(c.id)},
                                {"epg_channel_id", QStringLiteral("ch%1").arg(c.id)},
                                {"added", QString::number(now - 86400 * 30)},
                                {"category_id", c.category},
                                {"tv_archive", c.id % 2},
                                {"tv_archive_duration", 3}});
        // With the credentials filled in, this is e.g. /live/demo/demo/101. The .ts path serves
        // the MPEG-TS clip and the .m3u8 path serves the HLS playlist.
        const QString path = QStringLiteral("/live/%1/%2/%3").arg(kUser, kPassword).arg(c.id);
        provider.setPath(path + ".ts", ts);
        HttpReply m3u8 = HttpReply::text(media.hlsPlaylist);
        m3u8.contentType = "application/vnd.apple.mpegurl";
        provider.setPath(path + ".m3u8", m3u8);
        // The segments sit beside the channel's playlist under /live/demo/demo/, so relative names
        // like seg0.ts in it resolve here. The same paths are registered once per channel, each
        // time with the same bytes.
        for (int s = 0; s < media.hlsSegments.size(); ++s) {
            HttpReply seg = HttpReply::text(media.hlsSegments[s]);
            seg.contentType = "video/mp2t";
            provider.setPath(QStringLiteral("/live/%1/%2/seg%3.ts").arg(kUser, kPassword).arg(s),
                             seg);
        }
        // A guide from six hours ago to six hours ahead, hour by hour, in provider time.
        QJsonArray listings;
        // Same hour grid as the XMLTV guide. wall() formats local time with no zone, matching the
        // offset the login reports.
        const qint64 hourStart = now - now % 3600;
        for (int h = -6; h < 6; ++h) {
            const qint64 start = hourStart + h * 3600;
            const auto wall = [](qint64 t) {
                return QDateTime::fromSecsSinceEpoch(t).toString("yyyy-MM-dd HH:mm:ss");
            };
            // Guide ids are the channel id times 100 plus 0..11. Channel 101 gets 10100 to 10111,
            // and the ids never collide across channels. Archive is marked only on odd-id
            // channels, the same ones with tv_archive 1, and only for programmes already over.
            listings.append(QJsonObject{
                {"id", QString::number(c.id * 100 + h + 6)},
                {"title",
                 b64(QStringLiteral("%1 at %2")
                         .arg(c.name, QDateTime::fromSecsSinceEpoch(start).toString("HH:mm")))},
                {"description", b64(QStringLiteral("A programme of %1.").arg(c.name))},
                {"start", wall(start)},
                {"end", wall(start + 3600)},
                {"has_archive", c.id % 2 == 1 && start + 3600 < now ? 1 : 0}});
        }
        // Keyed by the stream id as a string, the same value sent as stream_id in the live list.
        provider.setGuide(QString::number(c.id),
                          HttpReply::json(json(QJsonObject{{"epg_listings", listings}})));
    }
    provider.setAction("get_live_streams", HttpReply::json(json(live)));
    // Catch-up plays the live stream for any programme asked for.
    provider.setPath("/streaming/timeshift.php", ts);

    QJsonArray vod;
    int n = 0;
    for (const Movie &m : movies()) {
        // num counts from 1. added moves three days further back per movie: the first is 3 days
        // old, the eighth 24 days.
        vod.append(QJsonObject{{"num", ++n},
                               {"name", m.name},
                               {"stream_type", "movie"},
                               {"stream_id", m.id},
                               {"stream_icon", poster(m.id)},
                               {"rating", QString::number(m.rating)},
                               {"rating_5based", m.rating / 2},
                               {"added", QString::number(now - 86400 * (n * 3))},
                               {"category_id", m.category},
                               {"container_extension", "mkv"},
                               {"tmdb", QString::number(tmdbIdOf(m.id))}});
        // Every movie path serves the same 30 s MKV, which is why duration_secs below is 30.
        provider.setPath(QStringLiteral("/movie/%1/%2/%3.mkv").arg(kUser, kPassword).arg(m.id),
                         mkv);
        // cover_big uses poster(m.id + 1), so the large cover has a different colour from the
        // list's icon.
        provider.setMovieInfo(
            QString::number(m.id),
            HttpReply::json(json(QJsonObject{
                {"info",
                 QJsonObject{
                     {"movie_image", poster(m.id)},
                     {"plot",
                      QStringLiteral(
                          "%1: a demo film with two audio languages and two subtitle tracks.")
                          .arg(m.name)},
                     {"description",
                      QStringLiteral("%1: a demo film with two audio languages and two subtitle "
                                     "tracks.")
                          .arg(m.name)},
                     {"cover_big", poster(m.id + 1)},
                     {"genre", "Demo"},
                     {"releasedate", "2024-05-01"},
                     {"rating", QString::number(m.rating)},
                     {"youtube_trailer", ""},
                     {"duration_secs", 30}}},
                {"movie_data", QJsonObject{{"stream_id", m.id},
                                           {"name", m.name},
                                           {"container_extension", "mkv"}}}})));
    }
    provider.setAction("get_vod_streams", HttpReply::json(json(vod)));

    QJsonArray series;
    // Each show is an id, a name and a series category id from kSeriesCategories.
    const QList<std::tuple<int, QString, QString>> shows{{501, "The Quiet Valley", "20"},
                                                         {502, "Harbour Lights", "20"},
                                                         {503, "Little Explorers", "21"}};
    for (const auto &[id, name, category] : shows) {
        // num is the id minus 500, giving 1 to 3.
        series.append(QJsonObject{{"num", id - 500},
                                  {"name", name},
                                  {"series_id", id},
                                  {"cover", poster(id)},
                                  {"plot", QStringLiteral("%1, a demo series.").arg(name)},
                                  {"rating", "7.5"},
                                  {"rating_5based", 3.75},
                                  {"last_modified", QString::number(now - 86400)},
                                  {"category_id", category}});
        QJsonObject episodes;
        QJsonArray seasons;
        for (int s = 1; s <= 2; ++s) {
            seasons.append(QJsonObject{{"season_number", s},
                                       {"name", QStringLiteral("Season %1").arg(s)},
                                       {"cover", poster(id + s)}});
            QJsonArray list;
            for (int e = 1; e <= 3; ++e) {
                // Two seasons of three episodes each. Episode ids are show*100 + season*10 +
                // episode, so 501 S2E3 becomes 50123. They stay unique while season and episode
                // stay below 10.
                const int episodeId = id * 100 + s * 10 + e;
                list.append(QJsonObject{{"id", QString::number(episodeId)},
                                        {"episode_num", e},
                                        {"title", QStringLiteral("%1 S%2E%3")
                                                      .arg(name)
                                                      .arg(s, 2, 10, QChar('0'))
                                                      .arg(e, 2, 10, QChar('0'))},
                                        {"container_extension", "mkv"},
                                        {"season", s},
                                        {"info", QJsonObject{{"movie_image", poster(episodeId)},
                                                             {"plot", "An episode of the demo."},
                                                             {"overview", "A demo episode."},
                                                             {"duration_secs", 30}}}});
                provider.setPath(
                    QStringLiteral("/series/%1/%2/%3.mkv").arg(kUser, kPassword).arg(episodeId),
                    mkv);
            }
            // episodes is keyed by season number as a string, "1" and "2", beside the seasons
            // array.
            episodes.insert(QString::number(s), list);
        }
        provider.setSeriesInfo(
            QString::number(id),
            HttpReply::json(json(QJsonObject{
                {"seasons", seasons},
                {"info",
                 QJsonObject{{"name", name},
                             {"cover", poster(id)},
                             {"description", QStringLiteral("%1, a demo series.").arg(name)},
                             {"releasedate", "2023-09-15"},
                             {"plot", QStringLiteral("%1, a demo series.").arg(name)}}},
                {"episodes", episodes}})));
    }
    provider.setAction("get_series", HttpReply::json(json(series)));

    // The same catalogue as a plain M3U list, with an XMLTV guide and catch-up as public
    // lists give them: channels numbered and matched to the guide by tvg-id, the archive
    // reached by appending the programme's times to the stream's address.
    QByteArray m3u = QStringLiteral("#EXTM3U x-tvg-url=\"%1/guide.xml\" catchup=\"append\" "
                                    "catchup-source=\"?utc={utc}&lutc={lutc}\" "
                                    "catchup-days=\"3\"\n")
                         .arg(base)
                         .toUtf8();
    // Channel numbers sent as tvg-chno, from 1 to 8 in channels() order.
    int number = 1;
    // The six-value arg fills %1 to %6, and each later arg takes the lowest marker left. The
    // stream path gets %7 (c.id), tvg-id gets %8 (c.id again), and tvg-chno gets %9 (number).
    // kLiveCategories.value() gives an empty group name for a category id outside 1..4.
    for (const Channel &c : channels())
        m3u += QStringLiteral("#EXTINF:-1 tvg-id=\"ch%8\" tvg-chno=\"%9\" tvg-logo=\"%2\" "
                              "group-title=\"%3\",%1\n%4/live/%5/%6/%7.ts\n")
                   .arg(c.name, poster(c.id), kLiveCategories.value(c.category.toInt() - 1).second,
                        base, kUser, kPassword)
                   .arg(c.id)
                   .arg(c.id)
                   .arg(number++)
                   .toUtf8();
    // A channel the list carries from two servers, the first of which has lost it: the
    // player moves to the second by itself.
    if (const QList<Channel> all = channels(); !all.isEmpty()) {
        // The first channel is listed twice under the same tvg-id, backup101. The first entry's
        // address sits under base + "/gone", where no path is registered; the second uses the real
        // address.
        const Channel &c = all.first();
        for (const QString &server : {base + "/gone", base})
            m3u += QStringLiteral("#EXTINF:-1 tvg-id=\"backup%1\" tvg-logo=\"%2\" "
                                  "group-title=\"%3\",%4 (backup)\n%5/live/%6/%7/%1.ts\n")
                       .arg(c.id)
                       .arg(poster(c.id), kLiveCategories.value(c.category.toInt() - 1).second,
                            c.name, server, kUser, kPassword)
                       .toUtf8();
    }
    // Registered under the name the x-tvg-url header points to.
    provider.setPath("/guide.xml", xmltvGuide(now));
    // %1 fills both the tvg-name and the entry's title.
    for (const Movie &m : movies())
        m3u += QStringLiteral("#EXTINF:-1 tvg-name=\"%1\" tvg-logo=\"%2\" "
                              "group-title=\"Movies\",%1\n%3/movie/%4/%5/%6.mkv\n")
                   .arg(m.name, poster(m.id), base, kUser, kPassword)
                   .arg(m.id)
                   .toUtf8();
    // Each episode entry's address uses the same id formula as the series info, so both point at
    // the same registered path. tvg-name carries S01 E01 style numbering.
    for (const auto &[id, name, category] : shows)
        for (int s = 1; s <= 2; ++s)
            for (int e = 1; e <= 3; ++e)
                m3u += QStringLiteral("#EXTINF:-1 tvg-name=\"%1 S%2 E%3\" tvg-logo=\"%4\" "
                                      "group-title=\"Series\",%1\n%5/series/%6/%7/%8.mkv\n")
                           .arg(name)
                           .arg(s, 2, 10, QChar('0'))
                           .arg(e, 2, 10, QChar('0'))
                           .arg(poster(id), base, kUser, kPassword)
                           .arg(id * 100 + s * 10 + e)
                           .toUtf8();
    HttpReply list = HttpReply::text(m3u);
    list.contentType = "audio/x-mpegurl";
    provider.setPath("/demo.m3u", list);
}

} // namespace

// Order matters. The media must exist before the provider can serve it, and the provider must
// listen before its baseUrl goes into the catalogue and the seed. The service starts last, once
// its database has been seeded.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Defaults are 18780 for the service and 18781 for the provider; both are bound only on
    // 127.0.0.1.
    QCommandLineOption servicePort("service-port", "Port of the playlist service.", "port",
                                   "18780");
    QCommandLineOption providerPort("provider-port", "Port of the provider.", "port", "18781");
    QCommandLineOption envFile("env", "Write a configuration file for Quorvel here.", "file");
    QCommandLineOption requestLog(
        "request-log", "Append the path and query of every provider request to this file.", "file");
    parser.addOptions({servicePort, providerPort, envFile, requestLog});
    parser.process(app);

    // QTemporaryDir deletes the work folder with its media and database when main returns.
    QTemporaryDir work;
    Media media;
    std::fprintf(stderr, "demo server: making media with ffmpeg...\n");
    if (!work.isValid() || !makeMedia(QDir(work.path()), &media)) {
        std::fprintf(stderr, "demo server: could not make the demo media (is ffmpeg installed?)\n");
        return 1;
    }

    XtreamProviderPeer provider;
    // The port text is converted with toUInt. It is kept as text only for the error message.
    if (!provider.listen(quint16(parser.value(providerPort).toUInt()))) {
        std::fprintf(stderr, "demo server: port %s is taken\n",
                     qPrintable(parser.value(providerPort)));
        return 1;
    }
    setUpProvider(provider, media);
    // Set up after setUpProvider but before setUpMovieDatabase; the connection sees only requests
    // arriving once the event loop runs.
    if (parser.isSet(requestLog)) {
        // Parented to app, so it is closed and freed with the application. Append mode keeps lines
        // from earlier runs.
        auto *log = new QFile(parser.value(requestLog), &app);
        if (!log->open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "demo server: cannot write %s\n",
                         qPrintable(parser.value(requestLog)));
            return 1;
        }
        // log is the context object, so the connection ends when the file is destroyed. Flushing
        // after each line lets the file be read while the server runs.
        QObject::connect(&provider.server(), &testsupport::LoopbackHttpServer::requestReceived, log,
                         [log](const testsupport::HttpRequest &request) {
                             log->write(request.target + '\n');
                             log->flush();
                         });
    }
    if (!setUpMovieDatabase(provider, QDir(work.path()), media)) {
        std::fprintf(stderr, "demo server: could not make the cast pictures\n");
        return 1;
    }

    // The real playlist service, in this process, on a database of its own in the work folder,
    // seeded with this machine's device (as the program derives its id) and two playlists.
    const AppConfig &appConfig = AppConfig::instance();
    // %1 to %3 are replaced with JSON string literals from jsonText, so the values come out quoted
    // and escaped. Playlist 1 is the provider's own playlist address; playlist 2 is the M3U list,
    // marked protected.
    const QString seed =
        QStringLiteral(R"({"format":"quorvel-service","devices":[{"id":1,"device_id":%1,)"
                       R"("mac_address":"5a:1f:00:3c:9e:21","device_key":"483920","playlists":[)"
                       R"({"id":1,"name":"Demo Xtream","url":%2,"is_protected":false},)"
                       R"({"id":2,"name":"Demo M3U","url":%3,"is_protected":true}]}]})")
            .arg(QString::fromUtf8(
                     jsonText(UtilRepository::deviceIdFromMachineId(QSysInfo::machineUniqueId()))),
                 QString::fromUtf8(jsonText(provider.playlistAddress())),
                 QString::fromUtf8(jsonText(provider.baseUrl() + "/demo.m3u")));
    QString error;
    // No config file and an empty environment, so only these overrides apply. They set the listen
    // address, an SQLite file in the work folder, and two values from the app's own configuration.
    // On failure load leaves its reason in error.
    const auto serviceConfig =
        ServiceConfig::load({}, QProcessEnvironment(),
                            {{"listen", "127.0.0.1:" + parser.value(servicePort)},
                             {"database", "sqlite:" + work.filePath("service.sqlite")},
                             {"scrambler_alphabet", appConfig.scramblerAlphabet},
                             {"service_path", appConfig.playlistServicePath},
                             {"log_requests", "false"}},
                            &error);
    // If loading or creation fails, error already holds the reason, which the message below
    // prints.
    std::unique_ptr<Service> playlistService =
        serviceConfig ? Service::create(*serviceConfig, &error) : nullptr;
    // The seed is imported into the store before start(), so the first request already sees the
    // device and both playlists.
    if (!playlistService || !playlistService->store().importAll(
                                QJsonDocument::fromJson(seed.toUtf8()).object(), &error)) {
        std::fprintf(stderr, "demo server: the playlist service did not start: %s\n",
                     qPrintable(error));
        return 1;
    }
    // start() returns the bound port, and 0 if it could not listen. The URL below uses the
    // returned value.
    const quint16 port = playlistService->start();
    if (port == 0) {
        std::fprintf(stderr, "demo server: port %s is taken\n",
                     qPrintable(parser.value(servicePort)));
        return 1;
    }
    const QString serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Truncate replaces any earlier file. BASE_URL and PLAYLIST_SITE_URL point at the service; the
    // movie database's API and image URLs both point at the provider.
    if (parser.isSet(envFile)) {
        QFile env(parser.value(envFile));
        if (!env.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "demo server: cannot write %s\n",
                         qPrintable(parser.value(envFile)));
            return 1;
        }
        // Uses the application version when one is set, otherwise 0.1.0.
        env.write(QStringLiteral("BASE_URL=%1\nAPP_VERSION=%2\nTMDB_KEY=demo\nTMDB_API_URL=%3\n"
                                 "TMDB_IMAGE_URL=%3\nPLAYLIST_SITE_URL=%1\n")
                      .arg(serviceUrl,
                           QCoreApplication::applicationVersion().isEmpty()
                               ? QStringLiteral("0.1.0")
                               : QCoreApplication::applicationVersion(),
                           provider.baseUrl())
                      .toUtf8());
    }
    std::fprintf(stderr, "demo server: playlist service at %s, provider at %s\n",
                 qPrintable(serviceUrl), qPrintable(provider.baseUrl()));
    // Both servers answer only while this event loop runs; it returns when the application quits.
    return app.exec();
}
