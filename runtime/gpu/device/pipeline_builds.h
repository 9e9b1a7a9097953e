// The process's pipeline builds and their stop at the close. A renderer may
// be built on any thread (a background rebuild, or the presenter's own at a
// size change); on a CPU device each pipeline takes the driver a long while
// to compile. When the program closes, stop_pipeline_builds lets the
// compiles in flight finish and refuses every later one (the devices throw
// BuildsStopped from their pipeline and shader compiles), so that a build
// ends after at most the pipeline it was compiling.
#pragma once

#include <cstdint>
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

// Refuses compiles from now on; the first call of a stop takes the counts.
void stop_pipeline_builds() noexcept;
// Takes compiles again and clears the counts (the next run in this process).
void resume_pipeline_builds() noexcept;
bool pipeline_builds_stopped() noexcept;
PipelineBuildCounts pipeline_build_counts() noexcept;
// Waits up to `ms` milliseconds for the compiles under way to end; true when
// none is left.
bool wait_for_pipeline_builds(int ms) noexcept;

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

}  // namespace qel::gpu
