#pragma once
#include <cstdint>

namespace scenes {

// The voting trials' source of random integers from 0 to 32767: a linear
// congruential generator with a fixed starting state, so that the same shot
// list and histograms always give the same scenes, on every platform.
// state = state * 214013 + 2531011 (mod 2^32); each draw is bits 16 to 30.
class TrialRandom {
public:
    static constexpr int kMax = 32767;

    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_ = 1;
};

}  // namespace scenes
