#include "batch/probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "video/frame_source.hpp"

namespace batch {
namespace {

// A probe that takes longer than this is given up (the video's run then
// says what is wrong with it).
constexpr int kProbeLimitMs = 20000;
// How long a killed probe is waited for: kReapTries pauses.
constexpr int kReapTries = 100;
constexpr useconds_t kReapPauseUs = 10000;
// Bytes hashed at each end of the file.
constexpr long long kFingerprintBlock = 65536;

struct Answer {
    double seconds = -1;
    double fps = -1;
    char fingerprint[64] = {};
};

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
    std::string problem;
    const auto source = video::openVideo(path, {}, problem);
    if (source == nullptr) return answer;
    const video::VideoInfo info = source->info();
    if (info.frameRate > 0) answer.fps = info.frameRate;
    if (info.frameRate > 0 && info.frameCount > 0) answer.seconds = info.frameCount / info.frameRate;
    return answer;
}

}  // namespace

std::string fingerprintOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat info {};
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

VideoFacts probeVideo(const std::string& path, bool withReader) {
    VideoFacts facts;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return facts;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return facts;
    }
    if (pid == 0) {
        close(fds[0]);
        const Answer answer = answerFor(path, withReader);
        if (write(fds[1], &answer, sizeof answer) < 0) {}
        _exit(0);
    }
    close(fds[1]);
    Answer answer;
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeLimitMs);
    while (got < sizeof answer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p {fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&answer) + got, sizeof answer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    // A stalled read is given up; a process stuck in the kernel (a hard
    // network mount) may not die at once and is not waited for long.
    kill(pid, SIGKILL);
    for (int i = 0; i < kReapTries && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(kReapPauseUs);
    if (got != sizeof answer) return facts;
    facts.seconds = answer.seconds;
    facts.fps = answer.fps;
    facts.fingerprint = answer.fingerprint;
    return facts;
}

}  // namespace batch
