#include "shots/shot_record.hpp"

namespace shots {

void placeKeyframes(ShotRecord& shot) {
    const int q = (shot.last - shot.first) / 4;
    shot.key1 = shot.first + q;
    shot.key2 = shot.first + 2 * q;
    shot.key3 = shot.first + 3 * q;
}

}  // namespace shots
