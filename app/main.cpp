// shotscene: splits a video into shots and scenes.
#include "shotscene/shotscene.hpp"

int main(int argc, char** argv) { return libshotscene::runCommandLine(argc, argv); }
