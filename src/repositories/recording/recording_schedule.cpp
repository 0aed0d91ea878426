/*
 * Turns the recording list into the compact JSON kept in the box and back, and holds the list's
 * plain rules: file names, length text, the default folder and what the schedule asks for at a
 * given time. The JSON keeps states and sources as names, not numbers. The name tables below map
 * those names to enum values by position.
 */
#include "recording_schedule.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace recordings {
namespace {

// Each name's index must equal its enum value in Recording::State; nameOf and valueOf convert by
// position, so reordering either side would silently misread saved lists.
constexpr const char *kStates[] = {"scheduled", "recording", "done", "failed", "missed"};
// Same rule as kStates, against Recording::Source.
constexpr const char *kSources[] = {"live", "archive", "download"};

template <class Enum, std::size_t N> QString nameOf(Enum value, const char *const (&names)[N]) {
    return QString::fromLatin1(names[std::size_t(value)]);
}

// A name found in no table gives `fallback`: an unknown or absent state reads as failed, an
// unknown source as live.
template <class Enum, std::size_t N>
Enum valueOf(const QString &name, const char *const (&names)[N], Enum fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return Enum(i);
    return fallback;
}

} // namespace

QByteArray encode(const std::vector<Recording> &list) {
    QJsonArray out;
    for (const Recording &r : list)
        out.append(QJsonObject{{"id", r.id},
                               {"channelId", r.channelId},
                               {"channelTitle", r.channelTitle},
                               {"title", r.title},
                               {"url", r.url},
                               {"userAgent", r.headers.userAgent},
                               {"referrer", r.headers.referrer},
                               {"from", r.from},
                               {"until", r.until},
                               {"source", nameOf(r.source, kSources)},
                               {"path", r.path},
                               {"state", nameOf(r.state, kStates)},
                               {"reason", r.reason},
                               {"bytes", r.bytes},
                               {"total", r.total},
                               {"seconds", r.seconds},
                               {"resume", r.resume},
                               {"gaps", r.gaps},
                               {"gapSeconds", r.gapSeconds}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::vector<Recording> decode(const QByteArray &json) {
    std::vector<Recording> list;
    // Text that is not a JSON array yields an empty array here, so a broken box decodes to an
    // empty list rather than an error.
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = value.toObject();
        Recording r;
        r.id = o.value("id").toString();
        r.channelId = o.value("channelId").toString();
        r.channelTitle = o.value("channelTitle").toString();
        r.title = o.value("title").toString();
        r.url = o.value("url").toString();
        r.headers.userAgent = o.value("userAgent").toString();
        r.headers.referrer = o.value("referrer").toString();
        r.from = o.value("from").toInteger();
        r.until = o.value("until").toInteger();
        r.source = valueOf(o.value("source").toString(), kSources, Recording::Source::live);
        r.path = o.value("path").toString();
        r.state = valueOf(o.value("state").toString(), kStates, Recording::State::failed);
        r.reason = o.value("reason").toString();
        r.bytes = o.value("bytes").toInteger();
        r.total = o.value("total").toInteger();
        r.seconds = o.value("seconds").toDouble();
        r.resume = o.value("resume").toDouble();
        r.gaps = o.value("gaps").toInt();
        r.gapSeconds = o.value("gapSeconds").toDouble();
        // A zero `from` or a window ending before it starts marks an entry that cannot be
        // scheduled or listed; it is dropped, so ids in the result are never empty.
        if (!r.id.isEmpty() && r.from > 0 && r.until >= r.from)
            list.push_back(std::move(r));
    }
    return list;
}

namespace {

// The parts joined with " - ", without what some file system or shell treats as its own, and
// cut (whole characters kept) to leave `room` bytes of a 180-byte name.
QString safeName(const QStringList &given, qsizetype room) {
    QStringList parts;
    for (const QString &part : given)
        if (!part.simplified().isEmpty())
            parts.append(part.simplified());
    QString name = parts.join(QStringLiteral(" - "));
    // Replacement runs after joining, so a separator inside a title also becomes '_', e.g. "A/B"
    // gives "A_B".
    for (QChar &c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    const qsizetype maxBytes = 180 - room;
    // Chops one UTF-16 unit at a time, or two when the last is a low surrogate, so a pair is never
    // split.
    while (name.toUtf8().size() > maxBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name.trimmed();
}

} // namespace

QString fileName(const QString &channelTitle, const QString &title, const QDateTime &start) {
    const QString date = start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    // The titles give way to " - ", the date and ".ts".
    const QString name = safeName({channelTitle, title}, 3 + 15 + 3);
    // With no usable titles the name is the date alone, e.g. "2024-05-01 2030.ts" in form.
    return (name.isEmpty() ? date : name + QStringLiteral(" - ") + date) + QStringLiteral(".ts");
}

QString downloadName(const QString &series, const QString &title, const QString &extension) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString ext =
        plain.match(extension).hasMatch() ? extension.toLower() : QStringLiteral("mp4");
    // Episode titles often carry the series' name already.
    const bool named = title.simplified().startsWith(series.simplified(), Qt::CaseInsensitive);
    const QString name = safeName({named ? QString() : series, title}, 1 + ext.size());
    return (name.isEmpty() ? QStringLiteral("Download") : name) + u'.' + ext;
}

QString lengthText(double seconds) {
    // Negative or fractional input is clamped and truncated: -5 gives "0:00", 3723.9 gives
    // "1:02:03", 123 gives "2:03".
    const qint64 s = std::max<qint64>(0, qint64(seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

QString defaultFolder() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Some systems report the home folder itself as the movies location; then ~/Videos is used
    // instead.
    if (videos.isEmpty() || videos == QDir::homePath())
        videos = QDir::homePath() + QStringLiteral("/Videos");
    return videos + QStringLiteral("/Quorvel");
}

Due due(const std::vector<Recording> &list, qint64 now) {
    Due out;
    for (const Recording &r : list) {
        // Only scheduled entries count; running, finished and failed ones never start, go missed
        // or wake the timer.
        if (r.state != Recording::State::scheduled)
            continue;
        // The checks go in order: with now 100, a window 50–200 starts late, 50–100 is missed, and
        // 150–300 only moves nextWake to 150 if nothing earlier is ahead.
        if (r.until <= now)
            out.missed.push_back(r.id);
        else if (r.from <= now)
            out.start.push_back(r.id);
        else if (out.nextWake == 0 || r.from < out.nextWake)
            out.nextWake = r.from;
    }
    return out;
}

} // namespace recordings
