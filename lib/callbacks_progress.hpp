#pragma once
// The caller's callbacks as the stages' progress: each step told to the
// progress callback, and the cancel callback asked at each, a yes thrown
// through the stages and turned into an Error at the library's edge.
#include <mutex>
#include <string>
#include <type_traits>

#include "app/run/progress.hpp"
#include "shotscene/shotscene.hpp"

namespace libshotscene {

// Thrown through the stages once the cancel callback says to stop.
struct CancelledRun {};

class CallbacksProgress final : public shotscene::Progress {
public:
    explicit CallbacksProgress(const Callbacks& callbacks) : callbacks_(callbacks) {}
    bool enabled() const override { return callbacks_.progress || callbacks_.cancelled; }
    void start(std::string stage, long long total) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        report_ = {std::move(stage), 0, total, false};
        tell();
    }
    void phase(std::string name) override { start(std::move(name), 0); }
    void advance() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++report_.done;
        tell();
    }
    void finish() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (report_.ended || report_.stage.empty()) return;
        report_.ended = true;
        tell();
    }
    void throwIfCancelled() const {
        if (callbacks_.cancelled && callbacks_.cancelled()) throw CancelledRun{};
    }

private:
    void tell() {
        if (callbacks_.progress) callbacks_.progress(report_);
        throwIfCancelled();
    }
    const Callbacks& callbacks_;
    std::mutex mutex_;
    ProgressReport report_;
};

// Runs `work`, a stop asked for by the cancel callback becoming an Error.
template <typename Work>
auto cancellable(Work&& work) -> std::invoke_result_t<Work> {
    try {
        return work();
    } catch (const CancelledRun&) {
        throw Error(Error::Kind::Cancelled, "the run was cancelled");
    }
}

}  // namespace libshotscene
