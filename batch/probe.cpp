#include "batch/probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shotscene/shotscene.hpp"

namespace batch {
namespace {

// A question that takes longer than this is given up (the video's run then
// says what is wrong with it).
constexpr int kProbeLimitMs = 20000;
// How long a killed helper is waited for: kReapTries pauses.
constexpr int kReapTries = 100;
constexpr useconds_t kReapPauseUs = 10000;
// Bytes hashed at each end of the file.
constexpr long long kFingerprintBlock = 65536;

using Answer = HelperAnswer;

void hashBytes(unsigned long long& hash, const char* bytes, long long count) {
    constexpr unsigned long long kPrime = 1099511628211ULL;
    for (long long i = 0; i < count; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= kPrime;
    }
}

bool hashRange(int fd, long long offset, long long count, unsigned long long& hash) {
    char buffer[8192];
    while (count > 0) {
        const ssize_t got = pread(fd, buffer, std::min<long long>(count, sizeof buffer), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        hashBytes(hash, buffer, got);
        offset += got;
        count -= got;
    }
    return true;
}

Answer answerFor(const std::string& path, bool withReader) {
    Answer answer;
    const std::string fingerprint = fingerprintOf(path);
    std::snprintf(answer.fingerprint, sizeof answer.fingerprint, "%s", fingerprint.c_str());
    if (!withReader || fingerprint.empty()) return answer;
    libshotscene::VideoHeader header;
    try {
        header = libshotscene::readVideoHeader(path);
    } catch (const libshotscene::Error&) {
        return answer;  // the video's run says what is wrong with it
    }
    if (header.frameRate > 0) answer.fps = header.frameRate;
    if (header.frameRate > 0 && header.frameCount > 0) answer.seconds = header.frameCount / header.frameRate;
    return answer;
}

}  // namespace

std::string fingerprintOf(const std::string& path) {
    // Opened waiting (a network file's server, a lease's holder may hold the
    // open up), but only a regular file: a FIFO's open would wait for a writer.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "";
    unsigned long long hash = 14695981039346656037ULL;
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    hashRange(fd, 0, std::min<long long>(info.st_size, kFingerprintBlock), hash) &&
                    hashRange(fd, std::max<long long>(0, info.st_size - kFingerprintBlock),
                              std::min<long long>(info.st_size, kFingerprintBlock), hash);
    close(fd);
    if (!ok) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%016llx", static_cast<long long>(info.st_size), hash);
    return text;
}

namespace {

// To a helper that may have ended (killed, out of memory): an error, never
// the SIGPIPE that a write to a closed pipe raises and that would end the
// batch; `fd` is a socket for that.
bool sendAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at the end of the pipe or once
// `deadline` has passed (none: -1 ms).
bool readAll(int fd, void* data, std::size_t size, int limitMs) {
    char* bytes = static_cast<char*>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (size > 0) {
        int wait = -1;
        if (limitMs >= 0) {
            wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
            if (wait <= 0) return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The helper: a question is the path's length, whether to open it with the
// reader, and the path; the answer an Answer.
void serve(int in, int out) {
    for (;;) {
        std::uint32_t length = 0;
        char withReader = 0;
        if (!readAll(in, &length, sizeof length, -1) || !readAll(in, &withReader, 1, -1)) return;
        std::string path(length, '\0');
        if (!readAll(in, path.data(), length, -1)) return;
        const Answer answer = answerFor(path, withReader != 0);
        if (!writeAll(out, &answer, sizeof answer)) return;
    }
}

}  // namespace

int serveProbes() {
    serve(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}

Prober::~Prober() { end(); }

bool Prober::start() {
    // One socket each way: questions and answers.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // This program again, as the helper. In a group of its own, so that the
    // terminal's Ctrl-C, whose handling is the batch's, does not reach it;
    // killed with the batch. Nothing else of the batch's is open in it: not
    // the videos' locks, which it would otherwise hold on.
    shotscene::SpawnSettings settings;
    settings.inFd = ends[1];
    settings.outFd = ends[1];
    settings.errFd = STDERR_FILENO;
    settings.ownGroup = true;
    settings.closeOtherFiles = true;
    const bool started =
        helper_.start({"/proc/self/exe", std::string(kProbeHelperArgument)}, settings).empty();
    close(ends[1]);
    if (!started) {
        close(ends[0]);
        return false;
    }
    helperFd_ = ends[0];
    return true;
}

void Prober::end() {
    if (!helper_.started()) return;
    close(helperFd_);
    helperFd_ = -1;
    // A helper stuck in the kernel (a hard network mount) may not die at
    // once and is not waited for long.
    helper_.signal(SIGKILL);
    for (int i = 0; i < kReapTries && !helper_.poll(); ++i) usleep(kReapPauseUs);
    if (!helper_.ended()) helper_.disown();
    helper_ = shotscene::ChildProcess();
}

bool Prober::send(const std::string& path, bool withReader) {
    if (!helper_.started() && !start()) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(path.size());
    const char reader = withReader ? 1 : 0;
    if (sendAll(helperFd_, &length, sizeof length) && sendAll(helperFd_, &reader, 1) &&
        sendAll(helperFd_, path.data(), path.size()))
        return true;
    end();
    return false;
}

bool Prober::ask(const std::string& path, bool withReader) {
    // A helper that ended since its last answer is replaced once.
    if (!send(path, withReader) && !send(path, withReader)) return false;
    busy_ = true;
    got_ = 0;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeLimitMs);
    return true;
}

Prober::Reply Prober::reply(VideoFacts& facts) {
    if (!busy_) return Reply::None;
    auto* bytes = reinterpret_cast<char*>(&answer_);
    for (;;) {
        const ssize_t n = recv(helperFd_, bytes + got_, sizeof answer_ - got_, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            got_ += static_cast<std::size_t>(n);
            if (got_ < sizeof answer_) continue;
            busy_ = false;
            facts.seconds = answer_.seconds;
            facts.fps = answer_.fps;
            facts.fingerprint.assign(answer_.fingerprint,
                                     strnlen(answer_.fingerprint, sizeof answer_.fingerprint));
            return Reply::Answered;
        }
        const bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (waiting && std::chrono::steady_clock::now() < deadline_) return Reply::None;
        busy_ = false;
        end();  // ended, or given up: the next question goes to a new helper
        return Reply::GivenUp;
    }
}

void ProbeQueue::ask(std::size_t id, const std::string& path, bool withReader) {
    waiting_.push_back({id, path, withReader});
    dispatch();
}

void ProbeQueue::dispatch() {
    // Helpers already running first; a new one only while they are all busy.
    for (const bool started : {true, false})
        for (std::size_t h = 0; h < helpers_.size() && !waiting_.empty(); ++h) {
            Prober& helper = helpers_[h];
            if (helper.busy() || helper.running() != started) continue;
            const Question question = std::move(waiting_.front());
            waiting_.pop_front();
            ids_[h] = question.id;
            if (!helper.ask(question.path, question.withReader)) refused_.push_back({question.id, false, {}});
        }
}

void ProbeQueue::addFds(std::vector<pollfd>& fds) const {
    for (const Prober& helper : helpers_)
        if (helper.busy()) fds.push_back({helper.fd(), POLLIN, 0});
}

bool ProbeQueue::busy() const {
    return !waiting_.empty() || !refused_.empty() ||
           std::any_of(helpers_.begin(), helpers_.end(), [](const Prober& helper) { return helper.busy(); });
}

std::vector<ProbeAnswer> ProbeQueue::take() {
    std::vector<ProbeAnswer> answers = std::move(refused_);
    refused_.clear();
    for (std::size_t h = 0; h < helpers_.size(); ++h) {
        ProbeAnswer answer{ids_[h], false, {}};
        const Prober::Reply reply = helpers_[h].reply(answer.facts);
        if (reply == Prober::Reply::None) continue;
        answer.answered = reply == Prober::Reply::Answered;
        answers.push_back(std::move(answer));
    }
    dispatch();
    return answers;
}

}  // namespace batch
