#pragma once
// The readers a video is opened with, one row each: the name messages and
// the help give it, what it opens, and its open function. openVideo tries
// them in order; the first that opens the file reads it.
#include <array>
#include <memory>
#include <string>

#include "video/frame_source.hpp"

namespace video {

// Opens `path`, or returns null with `problem` completing a sentence that
// starts with the quoted path (open_problem.hpp).
using OpenReader = std::unique_ptr<FrameSource> (*)(const std::string& path, const ReaderOptions& options,
                                                    std::string& problem);

struct Reader {
    const char* name;   // "FFmpeg", as the messages name it
    const char* opens;  // what it opens, for the help and the documentation
    OpenReader open;
};

// FFmpeg's libraries (libav_source.cpp). A picture is one frame of it: a
// name such as "take%03d.png" is that one file, never a numbered sequence.
std::unique_ptr<FrameSource> openLibavSource(const std::string& path, const ReaderOptions& options,
                                             std::string& problem);

inline constexpr std::array<Reader, 1> kReaders = {{
    {"FFmpeg",
     "the video stream of any container and codec FFmpeg's libraries read (local files only; "
     "a picture is a one-frame video)",
     openLibavSource},
}};

// The readers' names as a sentence lists them: "FFmpeg", "FFmpeg or X".
std::string readerNames();

}  // namespace video
