// The process's pipeline builds and their stop at the close.
#include "runtime/gpu/device/pipeline_builds.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel::gpu {
namespace {

struct Builds {
    std::mutex mutex;
    std::condition_variable ended;  // a compile ended
    bool stopped = false;
    std::uint64_t epoch = 1;      // raised by each stop: a compile knows whether it began before it
    std::uint64_t in_flight = 0;  // compiles under way now
    std::uint64_t threads = 0;    // background build threads running
    bool let_go = false;          // an owner let a build go at the close
    PipelineBuildCounts counts;
};

Builds& builds() {
    // process-wide: the pipeline builds under way on the process's one shared graphics device
    static Builds b;
    return b;
}

}  // namespace

BuildsStopped::BuildsStopped() : std::runtime_error("the program is closing; no more pipelines are built") {}

bool failure_of_the_close(const std::exception& e) noexcept {
    return dynamic_cast<const BuildsStopped*>(&e) != nullptr || pipeline_builds_stopped();
}

void stop_pipeline_builds() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    if (b.stopped) return;
    b.stopped = true;
    ++b.epoch;
    b.counts = PipelineBuildCounts{};
    b.counts.stopped = true;
    b.counts.in_flight_at_stop = b.in_flight;
}

void resume_pipeline_builds() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    b.stopped = false;
    b.let_go = false;
    b.counts = PipelineBuildCounts{};
}

bool pipeline_builds_stopped() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    return b.stopped;
}

PipelineBuildCounts pipeline_build_counts() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    return b.counts;
}

bool wait_for_pipeline_builds(int ms) noexcept {
    Builds& b = builds();
    std::unique_lock lock(b.mutex);
    return b.ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return b.in_flight == 0 && b.threads == 0; });
}

void let_go_of_builds() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    b.let_go = true;
}

bool builds_let_go() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    return b.let_go;
}

BuildThread::BuildThread() noexcept {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    ++b.threads;
}

BuildThread::~BuildThread() {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    --b.threads;
    b.ended.notify_all();
}

PipelineBuild::PipelineBuild() {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    if (b.stopped) {
        ++b.counts.refused;
        throw BuildsStopped();
    }
    ++b.in_flight;
    epoch_ = b.epoch;
}

PipelineBuild::~PipelineBuild() {
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    --b.in_flight;
    if (b.stopped && epoch_ < b.epoch) ++b.counts.finished_after_stop;
    b.ended.notify_all();
}

}  // namespace qel::gpu
