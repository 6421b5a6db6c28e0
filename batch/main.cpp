// shotscene-batch: analyses many videos with shotscene, resumably, on one
// machine or as a Slurm job array.
#include <iostream>

#include "batch/command.hpp"

int main(int argc, char** argv) { return batch::batchMain(argc, argv, std::cin, std::cout, std::cerr); }
