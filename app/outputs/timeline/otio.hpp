#pragma once
// The shots as an OpenTimelineIO timeline (<base>.otio), for editors that
// import it (Kdenlive, DaVinci Resolve) and OpenTimelineIO itself.
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// Writes the timeline; "" once the file is in place, otherwise what failed.
// The video's frame rate must be known (frameRateKnown).
std::string writeOtio(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::Otio> = writeOtio;

// The file:// URL of a local file: the absolute path, every byte outside
// the unreserved characters and '/' percent-encoded.
std::string fileUrl(const std::string& path);

}  // namespace shotscene
