#include "common/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace shotscene {

OutputFile::OutputFile(std::string path, bool binary) : path_(std::move(path)) {
    // mkstemp gives a name no other process holds; the file is then reopened
    // as a stdio stream in the mode the caller asked for.
    std::string pattern = path_ + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error_ = "cannot create \"" + path_ + "\": " + std::strerror(errno);
        return;
    }
    tempPath_ = pattern;
    file_ = fdopen(fd, binary ? "wb" : "w");
    if (file_ == nullptr) {
        error_ = "cannot create \"" + path_ + "\": " + std::strerror(errno);
        close(fd);
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool OutputFile::commit() {
    if (file_ == nullptr) {
        if (error_.empty()) error_ = "\"" + path_ + "\" is not open for writing";
        return false;
    }
    const bool writeFailed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    const int writeErrno = errno;
    const bool closeFailed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (writeFailed || closeFailed) {
        error_ = "cannot write \"" + path_ + "\": " + std::strerror(writeErrno);
        discard();
        return false;
    }
    // mkstemp creates the file readable by its owner only; give it the usual
    // permissions of a newly created file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(tempPath_.c_str(), 0666 & ~mask);
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        error_ = "cannot write \"" + path_ + "\": " + std::strerror(errno);
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) {
        error = file.error();
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace shotscene
