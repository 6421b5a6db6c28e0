// Loaded into the tool (LD_PRELOAD) by tests of a commit that fails part-way:
// a rename onto a name ending in $SHOTSCENE_TEST_FAIL_RENAME fails with EIO,
// every other rename is the system's.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
    const char* failing = std::getenv("SHOTSCENE_TEST_FAIL_RENAME");
    if (failing != nullptr && *failing != '\0') {
        const std::size_t n = std::strlen(to), m = std::strlen(failing);
        if (n >= m && std::strcmp(to + n - m, failing) == 0) {
            errno = EIO;
            return -1;
        }
    }
    using Rename = int (*)(const char*, const char*);
    const auto systemRename = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return systemRename(from, to);
}
