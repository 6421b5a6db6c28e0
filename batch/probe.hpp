#pragma once
#include <sys/types.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.hpp"

namespace batch {

// What the batch learns of a video before and after its run: the duration
// in seconds and frame rate through shotscene's own reader (each -1 when it
// does not say, or refuses the file), and a fingerprint of the file's bytes
// (see fingerprintOf; "" when it could not be read in time).
struct VideoFacts {
    double seconds = -1;
    double fps = -1;
    std::string fingerprint;
};

// What the helper sends back for a question, as it lies in memory.
struct HelperAnswer {
    double seconds = -1;
    double fps = -1;
    char fingerprint[64] = {};
};

// One helper process that reads videos for the batch, one question at a
// time with a time limit, so that a FIFO, a stalled network file or a
// hostile file never holds up or bloats the batch. It is started at the
// first question, and again after one it did not answer in time or could
// not be asked (it had ended).
class Prober {
public:
    Prober() = default;
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // Asks about `path` (the fingerprint alone without `withReader`); false
    // when no helper could be asked.
    bool ask(const std::string& path, bool withReader);
    bool busy() const { return busy_; }
    bool running() const { return helper_.started(); }
    int fd() const { return helperFd_; }  // readable once the answer comes
    // Without waiting: the answer into `facts` once it has come, or given up
    // once the helper ended or the time limit passed.
    enum class Reply { None, Answered, GivenUp };
    Reply reply(VideoFacts& facts);

private:
    bool start();
    bool send(const std::string& path, bool withReader);
    void end();
    shotscene::ChildProcess helper_;
    int helperFd_ = -1;  // a socket: questions to the helper, its answers back
    bool busy_ = false;
    HelperAnswer answer_;
    std::size_t got_ = 0;  // bytes of answer_ read
    std::chrono::steady_clock::time_point deadline_;
};

// An answer of the ProbeQueue: `answered` false when the question was
// given up (its time limit passed, or no helper could be started).
struct ProbeAnswer {
    std::size_t id = 0;
    bool answered = false;
    VideoFacts facts;
};

// Questions to a few helpers at once, so that a video whose file stalls
// holds one helper until its limit and the batch goes on with the others.
class ProbeQueue {
public:
    // Asks about `path`; its answer comes from take() under `id`.
    void ask(std::size_t id, const std::string& path, bool withReader);
    // The descriptors that become readable as answers come.
    void addFds(std::vector<pollfd>& fds) const;
    // The answers that came and the questions given up, without waiting.
    std::vector<ProbeAnswer> take();
    bool busy() const;

private:
    // Helpers at most: each stalled file holds one until its time limit.
    static constexpr std::size_t kHelpers = 4;
    struct Question {
        std::size_t id;
        std::string path;
        bool withReader;
    };
    void dispatch();
    std::array<Prober, kHelpers> helpers_;
    std::array<std::size_t, kHelpers> ids_{};
    std::deque<Question> waiting_;
    std::vector<ProbeAnswer> refused_;
};

// The argument that makes shotscene-batch the Prober's helper, and the
// helper itself: it answers the questions on standard input on standard
// output until the input ends.
inline constexpr std::string_view kProbeHelperArgument = "--probe-helper";
int serveProbes();

// A cheap fingerprint of a file's own bytes: its size and a hash of its
// first and last blocks; "" when it cannot be read. Blocks on a stalled
// file: called in the Prober's helper.
std::string fingerprintOf(const std::string& path);

}  // namespace batch
