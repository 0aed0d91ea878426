#pragma once

// Shared pieces of the live screens' tests: a content state that takes a catalogue as it is,
// a guide that answers from a table (late when asked to), and small records.

#include "blocs/content/content_bloc.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"
#include "support/catalogue_fixture.h"
#include "views/channels/live_support.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>

namespace livetest {

// The application's content state, with a way to put a catalogue and selections into it.
class SeededContentBloc : public ContentBloc {
public:
    SeededContentBloc()
        : ContentBloc(service<ContentRepository>(), service<PlayerRepository>(),
                      service<StorageRepository>()) {}

    void seed(const std::vector<CategoryPtr> &categories, const std::vector<ChannelPtr> &channels,
              int category = -1, int channel = -1, const QString &search = {}) {
        publish(state().copyWith(ContentProcessStatus::LOADED,
                                 {.channelCategories = makeSharedList(categories),
                                  .channels = makeSharedList(channels),
                                  .searchTitle = search,
                                  .selectedChannelCategoryIndex = category,
                                  .selectedChannelIndex = channel}));
    }
    void setStatus(ContentProcessStatus status) { publish(state().copyWith(status)); }
};

// A guide per channel id; a channel may answer late. Records what was asked.
class FakeGuide {
public:
    QHash<QString, catalogue::ProgramGuide> replies;
    QHash<QString, int> delaysMs;
    QStringList asked;

    live::GuideSource source() {
        return [this](QString id, bool isOnlyReply) {
            return reply(this, std::move(id), isOnlyReply);
        };
    }

private:
    static QCoro::Task<catalogue::ProgramGuide> reply(FakeGuide *self, QString id,
                                                      bool isOnlyReply) {
        self->asked << (isOnlyReply ? id + QStringLiteral(" archived") : id);
        const int delay = self->delaysMs.value(id);
        if (delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        co_return self->replies.value(id);
    }
};

inline ProgramPtr program(const QString &id, qint64 start, qint64 stop, bool archive = true,
                          const QString &title = QStringLiteral("Show")) {
    return fixture::record<ProgramModel>(
        {{"id", id},
         {"title", QString::fromLatin1(title.toUtf8().toBase64())},
         {"description", QString::fromLatin1(QByteArray("About it").toBase64())},
         {"start_timestamp", QString::number(start)},
         {"stop_timestamp", QString::number(stop)},
         {"has_archive", archive ? 1 : 0}});
}

// A reply as the repository builds it: the list and the entry on air at `now`.
inline catalogue::ProgramGuide guide(std::vector<ProgramPtr> programs, qint64 now) {
    catalogue::ProgramGuide reply;
    reply.hasListings = true;
    for (const ProgramPtr &p : programs)
        if (!reply.currentProgram && p->isOnAirAt(now))
            reply.currentProgram = p;
    reply.programs = std::move(programs);
    return reply;
}

inline ChannelPtr channel(const QString &id, const QString &category, const QString &title,
                          bool archive = false, const QString &m3uUrl = {}) {
    return fixture::record<ChannelModel>({{"stream_id", id},
                                          {"category_id", category},
                                          {"name", title},
                                          {"tv_archive", archive ? 1 : 0},
                                          {"m3u_url", m3uUrl}});
}

inline QStringList ids(const std::vector<ChannelPtr> &channels) {
    QStringList out;
    for (const ChannelPtr &c : channels)
        out << QString::fromUtf8(c->id());
    return out;
}

} // namespace livetest
