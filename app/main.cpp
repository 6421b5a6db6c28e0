// shotscene: splits a video into shots and scenes.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "app/cli.hpp"
#include "app/console_out.hpp"
#include "app/pipeline.hpp"

namespace {

// FFmpeg's own log is many lines per damaged packet; the tool reports what it
// makes of a damaged file itself. Setting the variable keeps FFmpeg's log
// (24 shows its warnings).
void quietFfmpegLog() { setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", /*overwrite=*/0); }

// One line of an error text (OpenCV's exceptions span several).
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    shotscene::keepStandardDescriptors();
    quietFfmpegLog();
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
                  << "\": the analysis failed, nothing was written: " << oneLine(e.what())
                  << std::endl;
        return 1;
    }
}
