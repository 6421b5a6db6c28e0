/*
 * Opens the path as a local file, letting FFmpeg probe it, and reports the first name of the
 * demuxer chosen.
 */
#include "video/demuxer_name.hpp"

#include "video/libav_handles.hpp"

namespace video {

std::string demuxerName(const std::string& path) {
    Options options;
    options.set("protocol_whitelist", "file");
    options.set("pattern_type", "none");
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, options.get()) < 0) return "";
    const DemuxerPtr format(opened);
    const std::string names = format->iformat->name;
    // FFmpeg may list aliases, so "mov,mp4,m4a" gives "mov"; without a comma, find returns npos
    // and the whole name stays.
    return names.substr(0, names.find(','));
}

}  // namespace video
