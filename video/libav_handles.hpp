#pragma once
// Owning handles for FFmpeg's objects: each frees its object with the
// matching function, once, on every path.
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace video {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct DecoderFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct DemuxerClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoClose {
    void operator()(AVIOContext* io) const { avio_closep(&io); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFree>;
using DemuxerPtr = std::unique_ptr<AVFormatContext, DemuxerClose>;
using IoPtr = std::unique_ptr<AVIOContext, IoClose>;

// An AVDictionary of options, freed with its holder.
class Options {
public:
    Options() = default;
    ~Options() { av_dict_free(&dict_); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    void set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    // For the functions that take and may replace the dictionary.
    AVDictionary** get() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

// One AVDictionary of options per stream, for avformat_find_stream_info,
// freed with its holder (FFmpeg may replace each dictionary it is given).
class StreamOptions {
public:
    StreamOptions(unsigned streams, const char* key, const char* value) : dicts_(streams, nullptr) {
        for (AVDictionary*& d : dicts_) av_dict_set(&d, key, value, 0);
    }
    ~StreamOptions() {
        for (AVDictionary*& d : dicts_) av_dict_free(&d);
    }
    StreamOptions(const StreamOptions&) = delete;
    StreamOptions& operator=(const StreamOptions&) = delete;
    AVDictionary** get() { return dicts_.data(); }

private:
    std::vector<AVDictionary*> dicts_;
};

// A new reference to `frame`'s picture; throws std::bad_alloc when none can
// be made.
FramePtr cloneFrame(const AVFrame& frame);

}  // namespace video
