#pragma once
// Standard output as a stream that remembers why a write to it failed: a
// closed pipe (the reader has gone, as `| head -1` does), a full disk, a
// closed descriptor. The run reports that once and stops.
#include <ostream>
#include <streambuf>
#include <string>

namespace shotscene {

class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(int fd) : fd_(fd) {}
    // The error of the first write that failed; 0 while none has.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    int fd_;
    std::string pending_;
    int error_ = 0;
};

class ConsoleOut : public std::ostream {
public:
    explicit ConsoleOut(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }
    ~ConsoleOut() override { buffer_.pubsync(); }

private:
    ConsoleBuffer buffer_;
};

// Empty while `out` has taken every write; otherwise "cannot write to
// standard output" and why (from the ConsoleBuffer behind it, if any).
std::string consoleProblem(std::ostream& out);

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null (standard
// output for reading only, so that writes to it still fail), so that no file
// the run opens takes their number and receives console text.
void keepStandardDescriptors();

}  // namespace shotscene
