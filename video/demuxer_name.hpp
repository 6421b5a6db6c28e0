#pragma once
// The demuxer the reader opens a file with, for programs the tool starts on
// the same file: they must read it as the reader did (a picture named
// "take%03d.png" is that one file, not a numbered sequence).
#include <string>

namespace video {

// FFmpeg's short name of the demuxer ("image2", "mov"), "" when the file
// cannot be opened.
std::string demuxerName(const std::string& path);

// The demuxer that reads a file name as a numbered pattern unless told not to.
inline constexpr const char* kPatternDemuxer = "image2";

}  // namespace video
