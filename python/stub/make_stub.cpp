// Writes the Python module's type stub from its template, the line holding
// the marker replaced by one keyword of Analysis.write() per output of the
// table (common/output_names.hpp), in the table's order: the stub lists
// every output with no edit of its own.
//
// usage: make_stub TEMPLATE STUB
#include <fstream>
#include <iostream>
#include <string>

#include "common/output_names.hpp"

int main(int argc, char** argv) {
    constexpr const char* kMarker = "@OUTPUT_KEYWORDS@";
    if (argc != 3) {
        std::cerr << "usage: make_stub TEMPLATE STUB\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    std::ofstream out(argv[2], std::ios::binary);
    if (!in || !out) {
        std::cerr << "make_stub: cannot read " << argv[1] << " or write " << argv[2] << "\n";
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(kMarker) == std::string::npos) {
            out << line << '\n';
            continue;
        }
        const std::string indent = line.substr(0, line.find(kMarker));
        for (const shotscene::Output output : shotscene::kNamedOutputs) {
            const shotscene::OutputName& row = shotscene::outputName(output);
            const char* type = row.asked == shotscene::Asked::FlagOrFolder ? "Union[bool, _Path]" : "bool";
            out << indent << row.keyword << ": " << type << " = False,\n";
        }
    }
    out.close();
    if (!out) {
        std::cerr << "make_stub: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
