// Writes the small sample video that `make run` analyses when no video is
// given: a dozen seconds with hard cuts, a fade, a dissolve and a wipe.
#include <cstdio>

#include <opencv2/videoio.hpp>

#include "support/fixtures.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.mp4\n", argv[0]);
        return 2;
    }
    using fixtures::Transition;
    fixtures::ClipLayout clip;
    clip.size = cv::Size(640, 360);
    clip.fps = 25.0;
    clip.shots = {{45, 0}, {40, 1}, {50, 2}, {40, 3}, {45, 4}, {40, 5}, {40, 1}};
    clip.joins = {{Transition::Cut, 0},  {Transition::Fade, 25}, {Transition::Cut, 0},
                  {Transition::Dissolve, 25}, {Transition::Wipe, 20}, {Transition::Cut, 0}};
    const auto frames = fixtures::renderClip(clip);
    if (!fixtures::writeVideo(argv[1], frames, clip.fps, cv::VideoWriter::fourcc('m', 'p', '4', 'v'))) {
        std::fprintf(stderr, "cannot write the sample video \"%s\"\n", argv[1]);
        return 1;
    }
    return 0;
}
