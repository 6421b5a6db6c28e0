#pragma once
// The shots as a CMX 3600 edit decision list (<base>.edl): one event per
// shot, cuts, and dissolves for the verified gradual transitions, the whole
// video as the one source, its frames at the same timecodes on the record
// side.
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// Writes the list; "" once the file is in place, otherwise what failed. The
// video's frame rate must be known (frameRateKnown).
std::string writeEdl(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::Edl> = writeEdl;

// "" when CMX 3600 readers count `rate` (a SMPTE timecode rate: 23.976, 24,
// 25, 29.97, 30, 47.95, 48, 50, 59.94, 60); otherwise the rate as a warning
// names it ("10 fps").
std::string rateEdlReadersLack(const FrameRate& rate);

// How a rate is counted in SMPTE timecode: whole frames per second and
// whether frame labels are dropped (29.97 and 59.94 frames per second).
struct TimecodeBase {
    int framesPerSecond = 0;
    bool dropFrame = false;
};
TimecodeBase timecodeBase(const FrameRate& rate);

// "HH:MM:SS:FF" of the frame `frames` frames after the start; drop-frame
// timecode separates the frames with ';' ("00:01:00;02").
std::string smpteTimecode(long long frames, const TimecodeBase& base);

}  // namespace shotscene
