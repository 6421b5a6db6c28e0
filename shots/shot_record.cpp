/*
 * Turns boundaries into contiguous shots, setting each shot's ends before deriving its keyframes
 * from them.
 */
#include "shots/shot_record.hpp"

namespace shots {

void placeKeyframes(ShotRecord& shot) {
    // Frames 1 to 10 give q = 2 and keyframes 3, 5 and 7; in shots of one to four frames q is 0
    // and all three equal first.
    const int q = (shot.last - shot.first) / 4;
    shot.key1 = shot.first + q;
    shot.key2 = shot.first + 2 * q;
    shot.key3 = shot.first + 3 * q;
}

std::vector<ShotRecord> shotsEndingAt(const std::vector<int>& lasts) {
    std::vector<ShotRecord> shots(lasts.size());
    int first = 1;
    for (std::size_t k = 0; k < lasts.size(); ++k) {
        shots[k].first = first;
        shots[k].last = lasts[k];
        placeKeyframes(shots[k]);
        first = lasts[k] + 1;
    }
    return shots;
}

}  // namespace shots
