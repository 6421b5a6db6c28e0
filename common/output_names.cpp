/*
 * Builds the names of numbered stills and clips by joining the output base, a word, zero-padded
 * numbers and a tail. The pad widths come from the caller.
 */
#include "common/output_names.hpp"

namespace shotscene {

int digitCount(long long n) {
    int d = 1;
    // 431 shrinks to 43, then 4, giving 3; zero and negative numbers give 1.
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::string paddedNumber(long long n, int width) {
    std::string text = std::to_string(n);
    // A longer number is kept whole: at width 4, 7 becomes 0007 and 12345 stays. The test also
    // keeps the unsigned subtraction from wrapping.
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string stillPath(const std::string& base, bool scenes, long long number, int numberWidth,
                      int keyframe, long long frame, int frameWidth, const std::string& extension) {
    return base + std::string(scenes ? kSceneWord : kShotWord) + paddedNumber(number, numberWidth) +
           "-" + std::to_string(keyframe) + "-" + paddedNumber(frame, frameWidth) + "." + extension;
}

std::string clipPath(const std::string& base, bool scenes, long long number, int numberWidth) {
    return base + std::string(scenes ? kSceneWord : kShotWord) + paddedNumber(number, numberWidth) +
           outputName(Output::Clips).suffix;
}

}  // namespace shotscene
