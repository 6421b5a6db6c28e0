/*
 * Keeps bulk data in a temporary file reached only through its descriptor once the name is
 * unlinked. Reads and writes share one loop that passes explicit offsets, so threads do not
 * disturb a common file position. Callers need isOpen() to hold before a transfer, as a failed
 * constructor leaves the descriptor negative.
 */
#include "common/scratch_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace shotscene {
namespace {

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Moves all `size` bytes with pread or pwrite, resuming after short counts
// and interruptions; false at an error or the end of the file.
template <typename Transfer>
bool transferAll(int fd, void* bytes, std::size_t size, long long offset, Transfer transfer) {
    char* p = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t n = transfer(fd, p, size, static_cast<off_t>(offset));
        // Tested before the failure check, or a mere signal would end the transfer.
        if (n < 0 && errno == EINTR) continue;
        // A zero count, as pread gives at the end of the file, would otherwise loop forever.
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScratchFile::ScratchFile(const std::string& purpose) {
    std::string pattern = tempFolder() + "/shotscene-" + purpose + "-XXXXXX";
    // mkstemp writes the chosen name over the X's, and unlink below needs that name.
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        error_ = "cannot create a temporary file in \"" + tempFolder() + "\": " + std::strerror(errno);
        return;
    }
    unlink(pattern.c_str());
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) close(fd_);
}

bool ScratchFile::writeAt(long long offset, const void* bytes, std::size_t size) const {
    // The cast only fits the shared loop's signature; pwrite does not modify the buffer.
    return transferAll(fd_, const_cast<void*>(bytes), size, offset, pwrite);
}

bool ScratchFile::readAt(long long offset, void* bytes, std::size_t size) const {
    return transferAll(fd_, bytes, size, offset, pread);
}

}  // namespace shotscene
