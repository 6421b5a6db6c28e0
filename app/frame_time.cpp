#include "app/frame_time.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/subtitles.hpp"

namespace shotscene {

std::optional<FrameTime> frameTime(int frame, float frameRate) {
    if (!frameRateUsable(frameRate)) return std::nullopt;
    FrameTime time;
    time.seconds = static_cast<double>(frame) / static_cast<double>(frameRate);
    // The subtitle writer itself formats the timecode, so that both always
    // agree to the millisecond, rounding included.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    if (memory == nullptr) return std::nullopt;
    writeSubtitleTime(memory, frame, frameRate, "");
    std::fclose(memory);
    time.timecode.assign(text, size);
    std::free(text);
    return time;
}

}  // namespace shotscene
