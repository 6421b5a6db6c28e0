#include "app/safety/remove_on_interrupt.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "common/base_name.hpp"
#include "common/remove_tree.hpp"

namespace shotscene {
namespace {

// The run's other threads go on until the process ends and may create a
// file in the folder while it is being removed; removal is tried again until
// the folder is gone, a few times over.
constexpr int kRemovalAttempts = 100;
constexpr auto kRemovalRetryDelay = std::chrono::milliseconds(2);

void removeFolderOfEndingRun(int parentFd, const std::string& name) {
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
        removeTreeAt(parentFd, name);
        struct stat st {};
        if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        std::this_thread::sleep_for(kRemovalRetryDelay);
    }
}

// "Ctrl-C" for SIGINT, else "SIGTERM" and so on.
std::string signalName(int signal) {
    if (signal == SIGINT) return "Ctrl-C";
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace

sigset_t terminatingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

RemoveOnInterrupt::RemoveOnInterrupt() : signals_(terminatingSignals()) {
    watcher_ = std::thread([this] { watch(); });
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
    done_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    if (parentFd_ >= 0) close(parentFd_);
}

void RemoveOnInterrupt::guard(const std::function<std::string()>& makeFolder) {
    std::lock_guard lock(mutex_);
    const std::string folder = makeFolder();
    if (folder.empty()) return;
    parentFd_ = open(folderOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderName_ = fileNameOf(folder);
}

void RemoveOnInterrupt::removeEmptyFolders(std::vector<std::string> folders) {
    std::lock_guard lock(mutex_);
    madeFolders_ = std::move(folders);
}

void RemoveOnInterrupt::stopWithRun(ChildProcesses& children) {
    std::lock_guard lock(mutex_);
    children_ = &children;
}

void RemoveOnInterrupt::watch() {
    const int caught = signals_.wait();
    if (caught == 0 || done_) return;
    {
        std::lock_guard lock(mutex_);
        if (children_ != nullptr) children_->stop(SIGTERM);
        if (parentFd_ >= 0) removeFolderOfEndingRun(parentFd_, folderName_);
        // Innermost first; a folder the results are already in stays.
        for (std::size_t i = madeFolders_.size(); i-- > 0;) rmdir(madeFolders_[i].c_str());
    }
    if (const int fd = announceFd_; fd >= 0) {
        // On a line of its own, below the progress line where it stopped.
        const std::string line = "\nshotscene: stopped (" + signalName(caught) +
                                 "): nothing was replaced, earlier results are as they were\n";
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    }
    // The signal once more, now with its default action and unblocked here.
    signal(caught, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, caught);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(caught);
}

}  // namespace shotscene
