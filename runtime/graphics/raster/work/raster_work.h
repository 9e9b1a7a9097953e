// Raster work pool: the job lists of the software rasterizer, the process-wide
// pool of seven worker threads that runs them, the per-thread texture filter
// level, and the Voodoo's renderer configuration read from a renderer record.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel::graphics::raster_work {

// A job: fn(arg, thread index); the result is ignored. The thread index is 0
// for the waiting thread and 1..7 for pool workers.
using JobFunction = void* (*)(void* arg, int threadid);

struct Job {
    JobFunction fn = nullptr;
    void* arg = nullptr;
};

// The process-wide worker pool (defined in raster_work.cpp).
class Executor;

// One renderer's job list. Only the owning thread touches a queue.
//
// Once a draw-safe batch on several threads holds min_units jobs, the pool
// starts on it while the owner keeps appending (a stream): the workers take
// each job as it is appended, and the wait only finishes the rest. Callers
// change nothing that queued jobs read before the wait, so running a job
// early draws the same as running it at the wait.
struct Queue {
    std::shared_ptr<Executor> executor;
    std::vector<Job> jobs;          // pending jobs in submission order
    uint64_t enqueued = 0;          // jobs ever appended
    uint64_t serial_waits = 0;      // waits that ran on the calling thread alone
    uint64_t parallel_waits = 0;    // waits that used the pool
    uint64_t unsafe_waits = 0;      // serial waits forced by draw safety being off
    uint32_t threads = 1;           // threads to use, caller included (1..8)
    uint32_t filter = 1;            // texture filter level: 1, 2, 4, 8 or 16
    uint32_t min_units = 8;         // fewest pending jobs for which the pool is used
    // Parallel execution allowed for this batch. Every job reads it while
    // the owner appends and sets draw_safe_requested for each primitive, so
    // it has a cache line of its own.
    alignas(64) bool draw_safe = true;
    alignas(64) bool draw_safe_requested = true;  // value of draw_safe after each wait
    bool streaming = false;         // the pool is running this batch's jobs as they come
    bool streamed = false;          // this batch used the pool before its wait
    std::exception_ptr stream_error;  // first job failure of this batch's streams
};

constexpr uint32_t max_threads = 8;
constexpr uint32_t pool_workers = 7;

// Makes a queue (reads the queue's switches, raster_switches.h; starts the
// pool on first use). When the thread has a bound slot, stores it there too.
Queue* create();
// Waits for the queue's jobs and frees it; null is ignored.
void destroy(Queue* queue);
// Appends count jobs fn(base + i * stride, thread index); may hand them to the
// pool at once (see Queue). A job failure surfaces at the wait.
void enqueue(Queue* queue, JobFunction fn, uint64_t count, void* base, uint64_t stride);
// Runs all pending jobs; returns when they are done. Rethrows the first
// exception of a job (the rest of a parallel batch still runs).
void wait(Queue* queue);
// Thread count (0 = automatic) and filter level; only with no jobs pending.
void set_options(Queue* queue, uint32_t threads, uint32_t filter);
// Allows or forbids parallel execution (a batch can lose it, never gain it).
// Losing it finishes the jobs the pool already has; later ones run serially.
void set_draw_safety(Queue* queue, bool allowed);

// Texture filter level of the calling thread, set by the pool for the jobs it
// runs (1 outside raster jobs).
uint32_t thread_filter() noexcept;

// Sets the calling thread's filter level for a scope and restores the previous
// one at its end.
class ScopedFilter {
public:
    explicit ScopedFilter(uint32_t filter) noexcept;
    ~ScopedFilter();
    ScopedFilter(const ScopedFilter&) = delete;
    ScopedFilter& operator=(const ScopedFilter&) = delete;

private:
    uint32_t previous_;
};

// Makes *slot the calling thread's queue slot for the scope: create() stores
// each queue it makes there. The previous slot is current again afterwards.
class BindQueue {
public:
    explicit BindQueue(Queue** slot) noexcept;
    ~BindQueue();
    BindQueue(const BindQueue&) = delete;
    BindQueue& operator=(const BindQueue&) = delete;

private:
    Queue** previous_;
};

// Renderer configuration.
struct RenderConfig {
    uint8_t mode = 0;          // QEL_RENDERER: 0 soft, 1 both, 2 gpu
    int32_t scale = 1;         // QEL_RENDER_SCALE: 1..16
    bool exact = false;        // QEL_RENDER_EXACT
    bool log = false;          // QEL_RENDER_LOG
    bool read_stats = false;   // QEL_VOODOO_READ_STATS
    bool stats_exact = false;  // QEL_RENDER_STATS
    bool depth16 = false;      // QEL_RENDER_DEPTH "16": the GPU renderer keeps 16-bit depth above 1x
};

// Looks up one environment variable; null when unset.
using EnvironmentLookup = const char* (*)(const char* name);

// Builds the configuration from the renderer record's options and the
// diagnostic switches of `lookup`; screen_height is the
// primary screen's height in pixels (below 1 when unknown) for a scale of
// "match". Throws std::runtime_error "Voodoo2 device: ..." on a bad value.
RenderConfig read_render_config(const RendererRecord& record, EnvironmentLookup lookup, int screen_height);

// The configuration of `record` (the run's, as its owner hands it to the
// board) with the process's diagnostic switches; screen_height is the
// primary screen's height in pixels for a scale of "match" (below 1 when
// unknown: the scale is then 1). Throws as read_render_config does.
RenderConfig render_config(const RendererRecord& record, int screen_height);

}  // namespace qel::graphics::raster_work
