// shotscene: splits a video into shots and scenes.
#include <iostream>

#include "app/cli.hpp"
#include "app/pipeline.hpp"

int main(int argc, char** argv) {
    shotscene::CliOptions options;
    int status = 0;
    if (shotscene::parseCommandLine(argc, argv, options, status, std::cout, std::cerr) ==
        shotscene::CliAction::Exit)
        return status;
    return shotscene::runPipeline(options, std::cout, std::cerr);
}
