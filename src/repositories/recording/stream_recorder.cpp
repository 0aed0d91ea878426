#include "stream_recorder.h"

#include <QMetaObject>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace {

QString avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int interrupted(void *stop) {
    return static_cast<std::atomic<bool> *>(stop)->load() ? 1 : 0;
}

bool isDiskFull(int code) {
    return code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT);
}

// What FFmpeg hands out, given back however the recording ends.
struct Contexts {
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    AVPacket *packet = av_packet_alloc();
    ~Contexts() {
        av_packet_free(&packet);
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }
};

// The user agent and referrer a source asks for, as FFmpeg's HTTP client sends them.
void sourceHeaders(AVDictionary **settings, const StreamRecorder::Options &options) {
    if (!options.userAgent.isEmpty())
        av_dict_set(settings, "user_agent", options.userAgent.toUtf8().constData(), 0);
    if (!options.referrer.isEmpty())
        av_dict_set(settings, "referer", options.referrer.toUtf8().constData(), 0);
}

int openInput(AVFormatContext **input, const StreamRecorder::Options &options,
              std::atomic<bool> *stop) {
    *input = avformat_alloc_context();
    if (!*input)
        return AVERROR(ENOMEM);
    // Only reading listens to stop: the file is always finished and closed.
    (*input)->interrupt_callback = {interrupted, stop};
    AVDictionary *settings = nullptr;
    av_dict_set(&settings, "rw_timeout",
                std::to_string(qint64(options.silenceSeconds) * 1000000).c_str(), 0);
    sourceHeaders(&settings, options);
    int code = avformat_open_input(input, options.url.toUtf8().constData(), nullptr, &settings);
    av_dict_free(&settings);
    if (code >= 0 && (code = avformat_find_stream_info(*input, nullptr)) < 0)
        avformat_close_input(input);
    return code;
}

// The input's streams that the file takes, in order.
std::vector<int> wantedStreams(const AVFormatContext *input, const AVOutputFormat *format) {
    std::vector<int> wanted;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters *in = input->streams[i]->codecpar;
        if ((in->codec_type == AVMEDIA_TYPE_VIDEO || in->codec_type == AVMEDIA_TYPE_AUDIO ||
             in->codec_type == AVMEDIA_TYPE_SUBTITLE) &&
            avformat_query_codec(format, in->codec_id, FF_COMPLIANCE_NORMAL) == 1)
            wanted.push_back(int(i));
    }
    return wanted;
}

// A source that comes back must bring the same streams, or the file could not go on.
std::vector<AVCodecID> codecsOf(const AVFormatContext *input, const std::vector<int> &wanted) {
    std::vector<AVCodecID> codecs;
    for (int i : wanted)
        codecs.push_back(input->streams[i]->codecpar->codec_id);
    return codecs;
}

// Input stream → output stream, -1 for those left out.
std::vector<int> mappingOf(const AVFormatContext *input, const std::vector<int> &wanted) {
    std::vector<int> mapping(input->nb_streams, -1);
    for (size_t out = 0; out < wanted.size(); ++out)
        mapping[size_t(wanted[out])] = int(out);
    return mapping;
}

double secondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// False when stopped while waiting.
bool sleepUnlessStopped(int seconds, const std::atomic<bool> &stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !stop.load();
}

// The file's times: each source's packets are moved onto one line that only goes forward, so a
// source that came back (its clock started anew) or jumped follows on without a hole.
class Timeline {
public:
    explicit Timeline(const AVFormatContext *output)
        : m_output(output), m_last(output->nb_streams, AV_NOPTS_VALUE) {}

    // The next packet will set the shift.
    void rejoin() { m_joining = true; }

    // Rescales the packet to its output stream and shifts it; false for one the file cannot
    // take (before the line's end on its own stream, or without a time at a join).
    bool place(AVPacket *packet, AVRational from, int target) {
        const AVRational to = m_output->streams[target]->time_base;
        av_packet_rescale_ts(packet, from, to);
        packet->stream_index = target;
        packet->pos = -1;
        const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (dts == AV_NOPTS_VALUE)
            return !m_joining && m_end != AV_NOPTS_VALUE;
        const int64_t at = av_rescale_q(dts, to, AV_TIME_BASE_Q) + m_shift;
        // A jump back or far ahead is a new clock, not the same one going on.
        if (m_end != AV_NOPTS_VALUE && (m_joining || at < m_end - kBack || at > m_end + kAhead)) {
            m_shift += m_end - at;
            m_joining = false;
        }
        const int64_t shift = av_rescale_q(m_shift, AV_TIME_BASE_Q, to);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += shift;
        const int64_t placed = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        int64_t &last = m_last[size_t(target)];
        if (last != AV_NOPTS_VALUE && placed <= last)
            return false;
        last = placed;
        m_end = std::max(
            m_end == AV_NOPTS_VALUE ? INT64_MIN : m_end,
            av_rescale_q(placed + std::max<int64_t>(packet->duration, 0), to, AV_TIME_BASE_Q));
        return true;
    }

private:
    // Wider than any source's spread of sound ahead of pictures.
    static constexpr int64_t kBack = 5 * int64_t(AV_TIME_BASE);
    static constexpr int64_t kAhead = 60 * int64_t(AV_TIME_BASE);
    const AVFormatContext *m_output;
    std::vector<int64_t> m_last;    // each output stream's last decoding time, its own units
    int64_t m_end = AV_NOPTS_VALUE; // where the line has got to, AV_TIME_BASE units
    int64_t m_shift = 0;            // added to the source's times, AV_TIME_BASE units
    bool m_joining = false;
};

} // namespace

StreamRecorder::StreamRecorder(QObject *parent) : QObject(parent) {}

StreamRecorder::~StreamRecorder() {
    stop();
    join();
}

bool StreamRecorder::start(Options options) {
    if (m_running.load())
        return false;
    join();
    m_running = true;
    m_bytes = 0;
    m_seconds = 0;
    m_total = 0;
    m_gaps = 0;
    m_gapSeconds = 0;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_worker = std::thread([this, options = std::move(options)] { run(options); });
    return true;
}

void StreamRecorder::stop() {
    if (m_stop)
        m_stop->store(true);
}

void StreamRecorder::join() {
    if (m_worker.joinable())
        m_worker.join();
}

void StreamRecorder::run(const Options &options) {
    Failure failure = Failure::none;
    QString detail;
    const std::shared_ptr<std::atomic<bool>> stopping = m_stop;
    // What breaks off because of a stop is no failure: the recording ends as asked.
    const auto end = [&](Failure why, int code) {
        if (stopping->load())
            return;
        failure = why;
        detail = avText(code);
    };
    if (options.asIs)
        download(options, end);
    else
        remux(options, end);
    QMetaObject::invokeMethod(
        this,
        [this, failure, detail] {
            join();
            m_running = false;
            emit finished(failure, detail);
        },
        Qt::QueuedConnection);
}

void StreamRecorder::download(const Options &options, const End &end) {
    const std::shared_ptr<std::atomic<bool>> stopping = m_stop;
    const AVIOInterruptCB interrupt{interrupted, stopping.get()};
    AVDictionary *settings = nullptr;
    av_dict_set(&settings, "rw_timeout",
                std::to_string(qint64(options.silenceSeconds) * 1000000).c_str(), 0);
    sourceHeaders(&settings, options);
    // A connection that drops goes on from where it broke off; the waits grow 0, 1, 3, 7 … s.
    if (options.reconnects > 0) {
        av_dict_set(&settings, "reconnect", "1", 0);
        av_dict_set(&settings, "reconnect_on_network_error", "1", 0);
        av_dict_set(&settings, "reconnect_delay_max",
                    std::to_string((1 << std::min(options.reconnects - 1, 6)) - 1).c_str(), 0);
    }
    AVIOContext *in = nullptr;
    int code =
        avio_open2(&in, options.url.toUtf8().constData(), AVIO_FLAG_READ, &interrupt, &settings);
    av_dict_free(&settings);
    if (code < 0)
        return end(Failure::sourceUnreachable, code);
    const auto closeIn = qScopeGuard([&] { avio_closep(&in); });
    m_total = std::max<int64_t>(avio_size(in), 0);

    AVIOContext *out = nullptr;
    const QByteArray path = options.path.toUtf8();
    if ((code = avio_open2(&out, path.constData(), AVIO_FLAG_WRITE, nullptr, nullptr)) < 0)
        return end(Failure::notWritable, code);
    const auto closeOut = qScopeGuard([&] { avio_closep(&out); });
    std::vector<unsigned char> buffer(1 << 16);
    while (!stopping->load()) {
        const int got = avio_read(in, buffer.data(), int(buffer.size()));
        if (got == 0 || got == AVERROR_EOF)
            break;
        if (got < 0)
            return end(Failure::sourceLost, got);
        avio_write(out, buffer.data(), got);
        if (out->error < 0)
            return end(isDiskFull(out->error) ? Failure::diskFull : Failure::notWritable,
                       out->error);
        m_bytes = avio_tell(out);
    }
    avio_flush(out);
    if (out->error < 0)
        return end(isDiskFull(out->error) ? Failure::diskFull : Failure::notWritable, out->error);
    m_bytes = avio_tell(out);
    if (stopping->load())
        return;
    // A server that closed early sent less than it said.
    if (m_total.load() > 0 && m_bytes.load() < m_total.load())
        return end(Failure::sourceLost, AVERROR_EOF);
    // Its length, for the list.
    AVFormatContext *file = nullptr;
    if (avformat_open_input(&file, path.constData(), nullptr, nullptr) >= 0) {
        if (avformat_find_stream_info(file, nullptr) >= 0 && file->duration > 0)
            m_seconds = double(file->duration) / AV_TIME_BASE;
        avformat_close_input(&file);
    }
}

void StreamRecorder::remux(const Options &options, const End &end) {
    const std::shared_ptr<std::atomic<bool>> stopping = m_stop;
    Failure failure = Failure::none; // what end() was told last, for the trailer's own fault
    const auto fail = [&](Failure why, int code) {
        if (!stopping->load())
            failure = why;
        end(why, code);
    };
    Contexts av;
    bool started = false; // the file's header is out: a trailer finishes it
    [&] {
        int code = openInput(&av.input, options, stopping.get());
        if (code < 0)
            return fail(Failure::sourceUnreachable, code);

        const QByteArray path = options.path.toUtf8();
        if ((code = avformat_alloc_output_context2(&av.output, nullptr, "mpegts",
                                                   path.constData())) < 0)
            return fail(Failure::notWritable, code);
        // Pictures, sound and subtitles that the file can carry, each as it came.
        std::vector<int> wanted = wantedStreams(av.input, av.output->oformat);
        if (wanted.empty())
            return fail(Failure::noStreams, AVERROR_STREAM_NOT_FOUND);
        const std::vector<AVCodecID> layout = codecsOf(av.input, wanted);
        std::vector<int> mapping = mappingOf(av.input, wanted);
        int clock = 0; // the output stream whose time measures the recording: video first
        for (int i : wanted) {
            const AVCodecParameters *in = av.input->streams[i]->codecpar;
            AVStream *out = avformat_new_stream(av.output, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in) < 0)
                return fail(Failure::notWritable, AVERROR(ENOMEM));
            out->codecpar->codec_tag = 0;
            out->time_base = av.input->streams[i]->time_base;
            if (in->codec_type == AVMEDIA_TYPE_VIDEO &&
                av.output->streams[clock]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                clock = out->index;
        }
        if ((code = avio_open2(&av.output->pb, path.constData(), AVIO_FLAG_WRITE, nullptr,
                               nullptr)) < 0)
            return fail(Failure::notWritable, code);
        if ((code = avformat_write_header(av.output, nullptr)) < 0)
            return fail(isDiskFull(code) ? Failure::diskFull : Failure::notWritable, code);
        started = true;

        Timeline timeline(av.output);
        const AVRational clockBase = av.output->streams[clock]->time_base;
        qint64 first = AV_NOPTS_VALUE;
        double gapSeconds = 0;
        int backoff = 0; // reconnects in a row without a steady minute of data between
        auto lastPacket = std::chrono::steady_clock::now();
        auto steadySince = lastPacket;
        while (!stopping->load()) {
            code = av_read_frame(av.input, av.packet);
            if (code < 0) {
                if (stopping->load())
                    break;
                // Lost: opened again with waits that grow, within what the window has left.
                if (std::chrono::steady_clock::now() - steadySince > std::chrono::minutes(1))
                    backoff = 0;
                AVFormatContext *again = nullptr;
                for (; backoff < options.reconnects && !again; ++backoff) {
                    const double away = secondsSince(lastPacket);
                    if (m_seconds.load() + gapSeconds + away >= options.maxSeconds ||
                        !sleepUnlessStopped(std::min(1 << backoff, 16), *stopping))
                        break;
                    if (openInput(&again, options, stopping.get()) < 0 ||
                        codecsOf(again, wantedStreams(again, av.output->oformat)) != layout)
                        avformat_close_input(&again);
                }
                if (!again) {
                    fail(Failure::sourceLost, code);
                    break;
                }
                avformat_close_input(&av.input);
                av.input = again;
                mapping = mappingOf(av.input, wantedStreams(av.input, av.output->oformat));
                gapSeconds += secondsSince(lastPacket);
                m_gapSeconds = gapSeconds;
                m_gaps = m_gaps.load() + 1;
                timeline.rejoin();
                steadySince = std::chrono::steady_clock::now();
                continue;
            }
            lastPacket = std::chrono::steady_clock::now();
            const int index = av.packet->stream_index;
            const int target = index < int(mapping.size()) ? mapping[size_t(index)] : -1;
            if (target < 0 ||
                !timeline.place(av.packet, av.input->streams[index]->time_base, target)) {
                av_packet_unref(av.packet);
                continue;
            }
            if (target == clock && av.packet->pts != AV_NOPTS_VALUE) {
                if (first == AV_NOPTS_VALUE)
                    first = av.packet->pts;
                const double seconds = double(av.packet->pts - first) * av_q2d(clockBase);
                if (seconds + gapSeconds >= options.maxSeconds) {
                    av_packet_unref(av.packet);
                    break;
                }
                m_seconds = seconds;
            }
            // Takes the packet's data, whatever it returns.
            if ((code = av_interleaved_write_frame(av.output, av.packet)) < 0)
                return fail(isDiskFull(code) ? Failure::diskFull : Failure::notWritable, code);
            m_bytes = avio_tell(av.output->pb);
        }
    }();
    // What was written is finished as a file in every case.
    if (started) {
        const int code = av_write_trailer(av.output);
        if (code < 0 && failure == Failure::none)
            end(isDiskFull(code) ? Failure::diskFull : Failure::notWritable, code);
        avio_flush(av.output->pb);
        m_bytes = avio_tell(av.output->pb);
    }
}
