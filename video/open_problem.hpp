#pragma once
// Why a video cannot be analysed, in words a user can act on.
#include <string>

namespace video {

// Each text completes a sentence that starts with the quoted path.
//
// What keeps `path` from being read as a file: missing (or an address such
// as "http://..." that names no file), a folder, not a
// regular file (a pipe or a device cannot be read twice), unreadable or
// empty. "" when it is a readable regular file with content.
std::string fileProblem(const std::string& path);

// Why openVideo failed on a file without a file problem.
inline constexpr const char* kNotAVideo =
    "is not a video FFmpeg can read (an unknown format, or a damaged or truncated file)";
// Why openVideo failed on a file that FFmpeg reads but that holds no
// pictures to analyse.
inline constexpr const char* kNoVideoStream =
    "has no video stream (an audio-only file, or a container holding no moving pictures)";
// Why openVideo failed on a video stream FFmpeg has no decoder for.
inline constexpr const char* kNoDecoder = "has a video stream FFmpeg cannot decode";
// Why openVideo refuses a file whose format reads other files (a playlist,
// a list of files to join, a script): `format` is FFmpeg's name for it.
std::string readsOtherFiles(const std::string& format);

}  // namespace video
