// The process's pipeline builds and their stop at the close. A renderer may
// be built on any thread (a background rebuild, or the presenter's own at a
// size change); on a CPU device each pipeline takes the driver a long while
// to compile. When the program closes, stop_pipeline_builds lets the
// compiles in flight finish and refuses every later one (the devices throw
// BuildsStopped from their pipeline and shader compiles), so that a build
// ends after at most the pipeline it was compiling.
//
// A compile under way is not waited for at the close either: a thread that
// builds a renderer in the background counts itself (BuildThread) for as
// long as it runs, and an owner that ends while the builds are stopped lets
// such a thread and what it uses go instead of joining it
// (let_go_of_builds). The program then ends its process without the
// releases that would wait for the driver.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace qel::gpu {

// Thrown by a pipeline or shader compile asked for after the stop.
class BuildsStopped : public std::runtime_error {
public:
    BuildsStopped();
};

struct PipelineBuildCounts {
    bool stopped = false;
    std::uint64_t in_flight_at_stop = 0;     // compiles under way when the stop came
    std::uint64_t finished_after_stop = 0;   // of those, finished since
    std::uint64_t refused = 0;               // compiles asked for after the stop
};

// Whether a failure to make something is the close's: a compile refused
// because the builds are stopped (BuildsStopped, or a step's own error that
// wraps one), or anything that failed while they are. A feature of a
// renderer being built says nothing of such a failure and stays off: it is
// no fault of the feature, and the renderer being built ends with the close.
bool failure_of_the_close(const std::exception& e) noexcept;

// Refuses compiles from now on; the first call of a stop takes the counts.
void stop_pipeline_builds() noexcept;
// Takes compiles again and clears the counts (the next run in this process).
void resume_pipeline_builds() noexcept;
bool pipeline_builds_stopped() noexcept;
PipelineBuildCounts pipeline_build_counts() noexcept;
// Waits up to `ms` milliseconds for the compiles and build threads under way
// to end; true when none is left.
bool wait_for_pipeline_builds(int ms) noexcept;
// Says that an owner let a build under way go at the close, with the objects
// it uses: they live on until the process ends, which must then end without
// its releases. Stays said until resume_pipeline_builds.
void let_go_of_builds() noexcept;
bool builds_let_go() noexcept;

// Held by a device around one compile: throws BuildsStopped when the builds
// are stopped, otherwise counts the compile as in flight until it is gone.
class PipelineBuild {
public:
    PipelineBuild();
    ~PipelineBuild();
    PipelineBuild(const PipelineBuild&) = delete;
    PipelineBuild& operator=(const PipelineBuild&) = delete;

private:
    std::uint64_t epoch_ = 0;
};

// Held by a thread that builds in the background, for as long as it runs:
// wait_for_pipeline_builds waits for it too. Its end is the thread's last
// touch of anything shared.
class BuildThread {
public:
    BuildThread() noexcept;
    ~BuildThread();
    BuildThread(const BuildThread&) = delete;
    BuildThread& operator=(const BuildThread&) = delete;
};

}  // namespace qel::gpu
