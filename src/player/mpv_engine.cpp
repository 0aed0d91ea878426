#include "player/mpv_engine.h"

#include "player/mpv_node.h"

#include <QCoreApplication>
#include <QObject>

#include <mpv/client.h>
extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Destroys engines on one worker thread; joined at process exit so no core outlives main().
class EngineReaper {
public:
    static EngineReaper &instance() {
        static EngineReaper reaper;
        return reaper;
    }

    void destroy(mpv_handle *handle, std::shared_ptr<void> keepAlive) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({handle, std::move(keepAlive)});
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    ~EngineReaper() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        if (m_worker.joinable())
            m_worker.join();
    }

private:
    struct Job {
        mpv_handle *handle;
        std::shared_ptr<void> keepAlive;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            mpv_terminate_destroy(job.handle);
            job.keepAlive.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::thread m_worker;
    bool m_stopping = false;
};

int setOption(mpv_handle *handle, const char *name, const QByteArray &value) {
    return mpv_set_option_string(handle, name, value.constData());
}

// The quiet engine that receives the network layer's log lines (see setNetworkLogHandler).
struct NetworkLog {
    mpv_handle *handle = nullptr;
    QObject *pump = nullptr; // lives on the application's thread
    std::atomic<bool> pending{false};
    std::function<void(const QByteArray &)> handler; // application's thread only
};

NetworkLog &networkLog() {
    static NetworkLog log;
    return log;
}

void drainNetworkLog() {
    NetworkLog &log = networkLog();
    log.pending.store(false);
    if (!log.handle)
        return;
    for (;;) {
        const mpv_event *event = mpv_wait_event(log.handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        if (event->event_id != MPV_EVENT_LOG_MESSAGE)
            continue;
        const auto *message = static_cast<const mpv_event_log_message *>(event->data);
        if (log.handler && std::strcmp(message->prefix, "ffmpeg") == 0)
            log.handler(QByteArray(message->text).trimmed());
    }
}

void wakeNetworkLog(void *) {
    NetworkLog &log = networkLog();
    if (!log.pending.exchange(true))
        QMetaObject::invokeMethod(log.pump, &drainNetworkLog, Qt::QueuedConnection);
}

void stopNetworkLog() {
    NetworkLog &log = networkLog();
    if (!log.handle)
        return;
    mpv_set_wakeup_callback(log.handle, nullptr, nullptr);
    EngineReaper::instance().destroy(std::exchange(log.handle, nullptr), {});
}

// Made once, before any player's engine, while an application object runs; released with it.
void startNetworkLog() {
    static bool started = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (started || !application)
        return;
    started = true;
    mpv_handle *handle = mpv_create();
    if (!handle)
        return;
    const char *const options[][2] = {{"config", "no"}, {"terminal", "no"}, {"load-scripts", "no"},
                                      {"ytdl", "no"},   {"idle", "yes"},    {"vo", "null"},
                                      {"ao", "null"}};
    for (const auto &option : options)
        mpv_set_option_string(handle, option[0], option[1]);
    if (mpv_initialize(handle) < 0) {
        mpv_terminate_destroy(handle);
        return;
    }
    mpv_request_log_messages(handle, "warn");
    NetworkLog &log = networkLog();
    log.pump = new QObject; // kept to the end: a late wakeup still finds it
    log.pump->moveToThread(application->thread());
    log.handle = handle;
    mpv_set_wakeup_callback(handle, &wakeNetworkLog, nullptr);
    qAddPostRoutine(&stopNetworkLog);
}

} // namespace

void setNetworkLogHandler(std::function<void(const QByteArray &line)> handler) {
    networkLog().handler = std::move(handler);
}

int applyMpvOptions(mpv_handle *handle, const MpvPlayerOptions &options) {
    const QByteArray cacheBytes = QByteArray::number(options.cacheMegabytes) + "MiB";
    std::vector<std::pair<const char *, QByteArray>> plain = {
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"idle", "yes"},
        {"vo", options.headless ? "null" : "libmpv"},
        {"audio-fallback-to-null", "yes"},
        // Software decoding; skip probing the GPU decoder bridges when the render context starts.
        {"hwdec", "no"},
        {"gpu-hwdec-interop", "no"},
        // The picture fills the view whatever its shape; the view is black behind it.
        {"keepaspect", "no"},
        {"background", "#000000"},
        // At the end the last frame stays on screen. Not paused: the engine would pause a moment
        // after reporting the end and could undo the unpause of the next load.
        {"keep-open", "yes"},
        {"keep-open-pause", "no"},
        {"volume-max", "200"},
        {"network-timeout", QByteArray::number(options.networkTimeoutSeconds)},
        {"cache", "yes"},
        {"cache-secs", QByteArray::number(options.cacheSeconds)},
        {"demuxer-max-bytes", cacheBytes},
        {"demuxer-max-back-bytes", "8MiB"},
        // A channel change does not wait for the old stream's connections to close politely
        // (about 0.1 s off every HLS zap).
        {"demuxer-termination-timeout", "0"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"sub-font", "Roboto"},
    };
    if (options.headless || options.silent)
        plain.emplace_back("ao", "null");
    for (const auto &[name, value] : plain)
        if (int error = setOption(handle, name, value); error < 0)
            return error;

    // A live HTTP stream that drops is reopened at once by the stream layer; the map has to
    // reach the stream options, not the demuxer's.
    MpvNodeBuilder reconnect(MpvNodeBuilder::Pairs{
        {"reconnect", QStringLiteral("1")},
        {"reconnect_streamed", QStringLiteral("1")},
        {"reconnect_delay_max", QStringLiteral("4")},
    });
    return mpv_set_option(handle, "stream-lavf-o", MPV_FORMAT_NODE, reconnect.node());
}

MpvHandle createMpvEngine(const MpvPlayerOptions &options, QString *error,
                          std::shared_ptr<void> keepAlive) {
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return MpvHandle();
    };
    if (const unsigned long version = mpv_client_api_version();
        version >> 16 != MPV_CLIENT_API_VERSION >> 16)
        return fail(QStringLiteral("The media engine (libmpv) has client API %1.%2; this build "
                                   "needs %3.x.")
                        .arg(version >> 16)
                        .arg(version & 0xffff)
                        .arg(MPV_CLIENT_API_VERSION >> 16));

    // The program sets it at start; setting it again only when needed keeps this call from
    // touching the locale under other threads' feet.
    if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
        !numeric || std::strcmp(numeric, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");
    startNetworkLog();
    mpv_handle *raw = mpv_create();
    if (!raw)
        return fail(QStringLiteral("The media engine (libmpv) could not be created."));
    MpvHandle handle(raw, [keepAlive = std::move(keepAlive)](mpv_handle *h) mutable {
        EngineReaper::instance().destroy(h, std::move(keepAlive));
    });
    if (int code = applyMpvOptions(raw, options); code < 0)
        return fail(QStringLiteral("The media engine (libmpv) refused its options: %1.")
                        .arg(QString::fromUtf8(mpv_error_string(code))));
    if (int code = mpv_initialize(raw); code < 0)
        return fail(QStringLiteral("The media engine (libmpv) could not start: %1.")
                        .arg(QString::fromUtf8(mpv_error_string(code))));
    // mpv routes the decoder library's messages through the engine that set it up first;
    // once that engine is gone they would go straight to stderr, addresses included.
    av_log_set_level(AV_LOG_QUIET);
    if (error)
        error->clear();
    return handle;
}
