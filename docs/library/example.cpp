// Lists the shots of a video and writes its JSON document and report.
// usage: example VIDEO [FOLDER]
#include <cstdio>

#include <shotscene/shotscene.hpp>

// Analyses the video named by the first argument, prints one line per shot, then writes files from
// that same in-memory result.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        const libshotscene::Analysis analysis =
            libshotscene::analyse(argv[1], {.method = libshotscene::Method::Similarity});
        for (const libshotscene::Shot& shot : analysis.shots())
            std::printf("%d-%d%s\n", shot.first, shot.last,
                        shot.begins == libshotscene::ShotStart::Gradual ? " (gradual)" : "");
        libshotscene::OutputPlan plan;
        // Left empty, the folder means beside the video.
        plan.folder = argc > 2 ? argv[2] : "";
        plan.outputs = {libshotscene::Output::Json, libshotscene::Output::Report};
        // The four lists are printed too, since write always makes them; the loop's reference
        // keeps the returned temporary alive.
        for (const std::string& file : libshotscene::write(analysis, plan).files)
            std::printf("wrote %s\n", file.c_str());
    } catch (const libshotscene::Error& e) {
        std::fprintf(stderr, "example: %s\n", e.what());
        return 1;
    }
}
