// runCommandLine(): the shotscene program, as its main() calls it.
#include <unistd.h>

#include <cstdlib>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <iostream>
#include <string>

#include <opencv2/core.hpp>

#include "app/cli/options.hpp"
#include "app/run/console_out.hpp"
#include "app/run/pipeline.hpp"
#include "app/safety/exit_status.hpp"
#include "shotscene/shotscene.hpp"

namespace {

// Frames of up to 32 MB (a BGR 1080p frame is 6 MB) come from the heap and
// freed memory is kept for the next frame, rather than each buffer being a
// fresh mapping the kernel zeroes page by page: measured, that cut the
// system time of a 1080p run fivefold. Settings a user gives through glibc's
// environment variables stand.
void keepFrameBuffers() {
#if defined(__GLIBC__)
    constexpr int kMmapThreshold = 32 << 20;  // glibc's largest
    constexpr int kTrimThreshold = 256 << 20;
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    if (std::getenv("MALLOC_TRIM_THRESHOLD_") == nullptr) mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

// One line of an error text (OpenCV's exceptions span several).
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The tool's own threads are the parallelism, all within --threads: OpenCV's
// thread pool would add threads of its own beside them. Set once, before any
// thread starts, and never changed while one may be in the library's loops.
void noLibraryThreads() { cv::setNumThreads(1); }

}  // namespace

namespace libshotscene {

int runCommandLine(int argc, char** argv) {
    noLibraryThreads();
    shotscene::keepStandardDescriptors();
    keepFrameBuffers();
    shotscene::CliOptions options;
    int status = 0;
    if (shotscene::parseCommandLine(argc, argv, options, status, std::cout, std::cerr) ==
        shotscene::CliAction::Exit)
        return status;
    // Outputs are only ever replaced once complete, so an error that ends the
    // run leaves every earlier result as it was. (The progress line, if any,
    // has been ended by the time the error arrives here.)
    shotscene::ConsoleOut console(STDOUT_FILENO);
    try {
        return shotscene::runPipeline(options, console, std::cerr);
    } catch (const std::exception& e) {
        console.flush();
        std::cerr << "shotscene: \"" << options.videoPath
                  << "\": the analysis failed, nothing was written: " << oneLine(e.what()) << std::endl;
        return shotscene::kExitFailed;
    }
}

}  // namespace libshotscene
