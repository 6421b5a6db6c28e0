/*
 * Text gathers in memory and reaches the descriptor when the stream is synced, so a failed write
 * shows only then; the first error sticks, and consoleProblem() turns it into a message.
 */
#include "app/run/console_out.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shotscene {

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (error_ != 0) return traits_type::eof();
    pending_.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize ConsoleBuffer::xsputn(const char* s, std::streamsize n) {
    if (error_ != 0) return 0;
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
}

int ConsoleBuffer::sync() {
    std::size_t written = 0;
    while (error_ == 0 && written < pending_.size()) {
        // A write may take only part: of 10 bytes with 4 taken, the next round offers the
        // remaining 6. EINTR leaves error_ at 0, so the loop tries again.
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0)
            error_ = EIO;
        else if (errno != EINTR)
            error_ = errno;
    }
    // Unsent text is dropped after a failure too; error_ stays set, so later syncs also return -1.
    pending_.clear();
    return error_ == 0 ? 0 : -1;
}

std::string consoleProblem(std::ostream& out) {
    if (out.good()) return "";
    const auto* buffer = dynamic_cast<const ConsoleBuffer*>(out.rdbuf());
    const std::string reason =
        buffer != nullptr && buffer->error() != 0 ? std::strerror(buffer->error()) : "write failed";
    return "cannot write to standard output (" + reason + ")";
}

void keepStandardDescriptors() {
    // Upward, because open() takes the lowest free number: with 0 filled, a closed 1 normally
    // opens as 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace shotscene
