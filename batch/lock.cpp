#include "batch/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace batch {
namespace {

constexpr std::size_t kNoteLimit = 256;  // a note is one short line

// The note at the start of the open lock file `fd`.
std::string readNote(int fd) {
    std::string note(kNoteLimit, '\0');
    const ssize_t n = pread(fd, note.data(), note.size(), 0);
    note.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return note;
}

}  // namespace

BaseLock::BaseLock(const std::string& path) : path_(path) {
    // The holder removes the file before it lets go: a lock taken on a file
    // that is no longer at the path is taken again on the new one.
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = "cannot make \"" + path + "\": " + std::strerror(errno);
            return;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            busy_ = errno == EWOULDBLOCK;
            if (!busy_) error_ = "cannot lock \"" + path + "\": " + std::strerror(errno);
            close(fd);
            return;
        }
        struct stat opened {
        }, named{};
        if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        close(fd);
    }
}

BaseLock::~BaseLock() { release(); }

std::string BaseLock::takeNote() {
    if (fd_ < 0) return "";
    std::string note = readNote(fd_);
    if (!note.empty() && ftruncate(fd_, 0) != 0) note.clear();
    return note;
}

std::string noteAt(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string note = readNote(fd);
    close(fd);
    return note;
}

BaseLock::BaseLock(BaseLock&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      busy_(other.busy_),
      error_(std::move(other.error_)) {}

BaseLock& BaseLock::operator=(BaseLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        busy_ = other.busy_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void BaseLock::release() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}

}  // namespace batch
