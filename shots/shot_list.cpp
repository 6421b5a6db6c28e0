/*
 * Prints shot records as text to a stream the caller opens and closes; the constant-rate overload
 * builds a timing and forwards to the other.
 */
#include "shots/shot_list.hpp"

#include "common/subtitles.hpp"

namespace shots {

void writeShotList(std::FILE* file, const std::vector<ShotRecord>& shots) {
    for (const ShotRecord& shot : shots)
        std::fprintf(file, "%d %d %d %d %d\n", shot.first, shot.last, shot.key1, shot.key2,
                     shot.key3);
}

void writeShotSubtitles(std::FILE* file, const std::vector<ShotRecord>& shots,
                        const shotscene::FrameTiming& timing) {
    // Created once, outside the loop, so that all entries of the file share it.
    shotscene::SubtitleLabels labels("Shot");
    // Entry numbers start at 1 although j starts at 0; an empty list writes no entry.
    for (std::size_t j = 0; j < shots.size(); ++j)
        shotscene::writeSubtitleEntry(file, static_cast<int>(j) + 1, shots[j].first, shots[j].last,
                                      timing, labels);
}

void writeShotSubtitles(std::FILE* file, const std::vector<ShotRecord>& shots, float frameRate) {
    writeShotSubtitles(file, shots, shotscene::FrameTiming::constantRate(frameRate));
}

}  // namespace shots
