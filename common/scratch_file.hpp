#pragma once
#include <cstddef>
#include <string>

namespace shotscene {

// An unnamed temporary file for data too large to keep in memory: created in
// $TMPDIR (or /tmp) and unlinked at once, so its space is given back however
// the process ends. Positional reads and writes, safe from several threads.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& purpose);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // All of `size` bytes at `offset`; false on any failure.
    bool writeAt(long long offset, const void* bytes, std::size_t size) const;
    // False when fewer than `size` bytes are there (never written, or past
    // the end); bytes never written inside the file read as zeros.
    bool readAt(long long offset, void* bytes, std::size_t size) const;

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace shotscene
