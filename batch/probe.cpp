#include "batch/probe.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <memory>

namespace batch {
namespace {

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

}  // namespace

VideoFacts probeVideo(const std::string& path) {
    VideoFacts facts;
    av_log_set_level(AV_LOG_QUIET);  // a broken file is the run's to report
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) != 0) return facts;
    const std::unique_ptr<AVFormatContext, CloseInput> context(raw);
    // Containers that keep no duration in their header need their streams read.
    if (context->duration == AV_NOPTS_VALUE && avformat_find_stream_info(context.get(), nullptr) < 0) return facts;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        facts.seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    const int stream = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        const AVRational rate = context->streams[stream]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) facts.fps = av_q2d(rate);
    }
    return facts;
}

}  // namespace batch
