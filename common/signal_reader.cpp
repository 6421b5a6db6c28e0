/*
 * Blocks a set of signals and reads them back one by one; wait() tries take() first and sleeps in
 * poll() only when nothing is pending.
 */
#include "common/signal_reader.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace shotscene {

SignalReader::SignalReader(const sigset_t& signals) {
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

SignalReader::~SignalReader() {
    if (fd_ >= 0) close(fd_);
    // A signal still pending and not read takes its usual effect here, if the old mask lets it
    // through.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int SignalReader::take() const {
    signalfd_siginfo info{};
    ssize_t n = 0;
    // With no signal waiting, the non-blocking read fails with EAGAIN, which ends the loop and
    // yields 0.
    while ((n = read(fd_, &info, sizeof info)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

int SignalReader::wait() const {
    if (fd_ < 0) return 0;
    for (;;) {
        if (const int signal = take(); signal != 0) return signal;
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return 0;
    }
}

}  // namespace shotscene
