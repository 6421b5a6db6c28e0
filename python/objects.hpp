#pragma once
// The Python objects of one analysis, made from the library's records, so
// that every number is the one the files give.
#include <optional>
#include <string>
#include <vector>

#include "shotscene/shotscene.hpp"

namespace shotscene::python {

struct Video {
    std::string path;
    int frameCount = 0;
    // The exact rate as a fraction; 0/0 when unknown.
    long long rateNum = 0;
    long long rateDen = 0;
    double rateDecimal = 0.0;  // when no fraction is given; 0 when unusable
    int width = 0;
    int height = 0;
    std::string timing;  // "constant", "timestamps" or "" (none)
};

using Transition = libshotscene::Transition;

// A shot or a scene: frames first..last and what the command line's files
// tell of them.
struct Span {
    int number = 0;
    int first = 0;
    int last = 0;
    std::vector<int> keyframes;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    std::string beginsWith;  // "start", "cut" or "gradual"
    std::optional<Transition> transition;
    int firstShot = 0;  // scenes only, from 1
    int lastShot = 0;
    std::optional<double> confidence;  // scenes after the first only
};

struct Objects {
    Video video;
    std::vector<Span> shots;
    std::vector<Span> scenes;
};

Objects objectsOf(const libshotscene::Analysis& analysis);

}  // namespace shotscene::python
