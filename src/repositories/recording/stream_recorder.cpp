#include "stream_recorder.h"

#include <QMetaObject>

#include <cerrno>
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
    Contexts av;
    bool started = false; // the file's header is out: a trailer finishes it
    [&] {
        av.input = avformat_alloc_context();
        // Only reading listens to stop: the file is always finished and closed.
        av.input->interrupt_callback = {interrupted, stopping.get()};
        AVDictionary *settings = nullptr;
        av_dict_set(&settings, "rw_timeout",
                    std::to_string(qint64(options.silenceSeconds) * 1000000).c_str(), 0);
        if (!options.userAgent.isEmpty())
            av_dict_set(&settings, "user_agent", options.userAgent.toUtf8().constData(), 0);
        int code =
            avformat_open_input(&av.input, options.url.toUtf8().constData(), nullptr, &settings);
        av_dict_free(&settings);
        if (code < 0)
            return end(Failure::sourceUnreachable, code);
        if ((code = avformat_find_stream_info(av.input, nullptr)) < 0)
            return end(Failure::sourceUnreachable, code);

        const QByteArray path = options.path.toUtf8();
        if ((code = avformat_alloc_output_context2(&av.output, nullptr, "mpegts",
                                                   path.constData())) < 0)
            return end(Failure::notWritable, code);
        // Pictures, sound and subtitles that the file can carry, each as it came.
        std::vector<int> mapping(av.input->nb_streams, -1);
        int clock = -1; // the stream whose time measures the recording: video first
        for (unsigned i = 0; i < av.input->nb_streams; ++i) {
            const AVCodecParameters *in = av.input->streams[i]->codecpar;
            const bool wanted = in->codec_type == AVMEDIA_TYPE_VIDEO ||
                                in->codec_type == AVMEDIA_TYPE_AUDIO ||
                                in->codec_type == AVMEDIA_TYPE_SUBTITLE;
            if (!wanted ||
                avformat_query_codec(av.output->oformat, in->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                continue;
            AVStream *out = avformat_new_stream(av.output, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in) < 0)
                return end(Failure::notWritable, AVERROR(ENOMEM));
            out->codecpar->codec_tag = 0;
            out->time_base = av.input->streams[i]->time_base;
            mapping[i] = out->index;
            if (clock < 0 || (in->codec_type == AVMEDIA_TYPE_VIDEO &&
                              av.input->streams[clock]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO))
                clock = int(i);
        }
        if (clock < 0)
            return end(Failure::noStreams, AVERROR_STREAM_NOT_FOUND);
        if ((code = avio_open2(&av.output->pb, path.constData(), AVIO_FLAG_WRITE, nullptr,
                               nullptr)) < 0)
            return end(Failure::notWritable, code);
        if ((code = avformat_write_header(av.output, nullptr)) < 0)
            return end(isDiskFull(code) ? Failure::diskFull : Failure::notWritable, code);
        started = true;

        const AVRational clockBase = av.input->streams[clock]->time_base;
        qint64 first = AV_NOPTS_VALUE;
        while (!stopping->load()) {
            code = av_read_frame(av.input, av.packet);
            if (code < 0) {
                if (!stopping->load())
                    end(Failure::sourceLost, code);
                break;
            }
            const int index = av.packet->stream_index;
            const int target = index < int(mapping.size()) ? mapping[size_t(index)] : -1;
            if (target < 0) {
                av_packet_unref(av.packet);
                continue;
            }
            if (index == clock && av.packet->pts != AV_NOPTS_VALUE) {
                if (first == AV_NOPTS_VALUE)
                    first = av.packet->pts;
                const double seconds = double(av.packet->pts - first) * av_q2d(clockBase);
                if (seconds >= options.maxSeconds) {
                    av_packet_unref(av.packet);
                    break;
                }
                m_seconds = seconds;
            }
            av_packet_rescale_ts(av.packet, av.input->streams[index]->time_base,
                                 av.output->streams[target]->time_base);
            av.packet->stream_index = target;
            av.packet->pos = -1;
            // Takes the packet's data, whatever it returns.
            if ((code = av_interleaved_write_frame(av.output, av.packet)) < 0)
                return end(isDiskFull(code) ? Failure::diskFull : Failure::notWritable, code);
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
    QMetaObject::invokeMethod(
        this,
        [this, failure, detail] {
            join();
            m_running = false;
            emit finished(failure, detail);
        },
        Qt::QueuedConnection);
}
