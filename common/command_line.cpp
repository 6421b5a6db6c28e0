#include "common/command_line.hpp"

namespace shotscene {

bool takeValue(const std::string& arg, const std::string& name, const char* shortName, int argc,
               char** argv, int& i, std::string& value, bool& missing) {
    if (arg == name || (shortName != nullptr && arg == shortName)) {
        missing = i + 1 >= argc;
        if (!missing) value = argv[++i];
        return true;
    }
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        missing = false;
        return true;
    }
    return false;
}

}  // namespace shotscene
