#pragma once
#include <iosfwd>

namespace batch {

// The whole of shotscene-batch: parses the command line and runs the batch,
// an array task or the collection. Returns the exit status.
int batchMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace batch
