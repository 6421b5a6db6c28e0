#pragma once
// The timelines the tests write, loaded with the library editors and
// pipelines read them with: OpenTimelineIO (its C++ core and its Python
// module) and its CMX 3600 EDL adapter, built once from the sources in
// ../shared/tools/opentimelineio into a cache folder.
#include <string>
#include <vector>

namespace fixtures {

// What the library read from one file.
struct LoadedTimeline {
    std::string path;
    bool loaded = false;
    std::string message;  // the library's complaint when it did not load
    struct Clip {
        double start = 0.0;  // source range, in frames
        double frames = 0.0;
    };
    struct Transition {
        double in = 0.0;  // frames of the item before and after it overlaps
        double out = 0.0;
        std::size_t before = 0;  // the number of clips before it on the track
    };
    struct Marker {
        std::string name;
        double start = 0.0;
        double frames = 0.0;
    };
    int tracks = 0;
    double duration = 0.0;  // frames
    double rate = 0.0;
    std::vector<Clip> clips;
    std::vector<Transition> transitions;
    std::vector<Marker> markers;
};

// The built library. `present` is false where its sources are absent, as in
// a clone without ../shared beside it (tests skip then). Built on first use
// into $OTIO_CACHE, else ~/.cache/shotscene/opentimelineio, else the build
// folder (about two minutes, once per cache; runs wait on one another
// meanwhile); a build that fails leaves `problem` set (tests fail then).
struct TimelineTools {
    bool present = false;
    std::string cache;
    std::string problem;
};
const TimelineTools& timelineTools();

// Loads each file with the Python module: .otio files as they are, .edl
// files through the cmx_3600 adapter at `edlRate` frames per second. Each
// .otio file is also read by the C++ core; a file that either refuses is
// not loaded.
std::vector<LoadedTimeline> loadTimelines(const std::vector<std::string>& paths, double edlRate);

}  // namespace fixtures
