// Raster work pool: job lists, the process-wide pool of seven workers, the
// per-thread filter level and the renderer configuration.
#include "runtime/graphics/raster/work/raster_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <immintrin.h>

#include "runtime/graphics/raster/raster_switches.h"
#include "runtime/graphics/raster/work/device_fp_env.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/platform/process/processors.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/graphics/raster/work/render_config_switches.h"

namespace qel::graphics::raster_work {
namespace {

// process-wide: the state of the thread that draws
thread_local uint32_t current_filter = 1;
thread_local Queue** bound_slot = nullptr;

// Jobs a stream's list holds before the stream finishes and starts over.
constexpr size_t stream_capacity = 16384;

// One thread per processor the process may run on, up to four: workers on
// a processor the run thread has to share would take turns with it, each
// spinning for work before it sleeps, and slow the frame they serve.
uint32_t automatic_threads(const RasterQueueSwitches& switches) {
    if (switches.threads > 0) return switches.threads;
    return std::min(::qel::usable_processors(), 4u);
}

// How long a thread that runs out of work looks for more before it sleeps.
// The jobs of a stream come a fraction of a microsecond apart, and a thread
// that sleeps on a loaded machine may wait milliseconds for a core again.
constexpr auto spin_time = std::chrono::microseconds(50);

// Polls ready() for up to spin_time; whether it became true.
template <typename Ready>
bool spin_until(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

bool valid_filter(uint32_t filter) { return filter != 0 && filter <= 16 && (filter & (filter - 1)) == 0; }

}  // namespace

// Ends the queue's stream: the caller runs what is left, the pool finishes,
// the list restarts empty and a job failure is kept for the wait.
static void end_stream(Queue& queue);

// One per process. The pool serves one batch at a time: a wait's jobs (all
// published at once) or a stream (published as they are appended). The
// counters that workers touch each sit on their own cache line; everything
// else is guarded by state_mutex.
class alignas(64) Executor {
public:
    Executor();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs the queue's jobs on the calling thread (index 0) and threads - 1
    // workers; rethrows the first exception of a job after all have run.
    // Returns false (nothing run) when another thread's stream holds the
    // pool: a stream may stay open for long, and nobody waits for one.
    bool run_parallel(Queue& queue);

    // Starts the pool on the queue's jobs so far and keeps it on them; false
    // (nothing started) when the pool serves another batch. The job list must
    // not reallocate until close_stream.
    bool open_stream(Queue& queue);
    // Hands the jobs appended since to the running stream.
    void publish(const Queue& queue);
    // Runs the stream's remaining jobs on the caller and waits for the
    // workers; returns the first job failure.
    std::exception_ptr close_stream();

private:
    void worker(uint32_t index);
    // Runs jobs of the current batch until none is left; batch is the
    // generation a worker joined (the owner, which never sleeps in it,
    // passes 0).
    void execute(uint32_t index, uint32_t batch_filter, uint64_t batch);
    void begin_batch(Queue& queue, bool open);
    std::exception_ptr finish_batch();
    void stop_workers() noexcept;

    std::mutex state_mutex;  // guards the fields below and the condition variables
    std::condition_variable wake[pool_workers];
    std::condition_variable done;
    std::condition_variable more_jobs;  // a stream published jobs or closed
    std::condition_variable pool_free;  // busy went false
    bool busy = false;                  // a batch holds the pool
    Queue* stream_queue = nullptr;      // the queue whose stream holds the pool
    std::thread::id stream_thread;      // the thread that opened it
    alignas(64) std::atomic<uint64_t> next_job{0};
    alignas(64) std::atomic<uint64_t> published{0};
    std::atomic<const Job*> jobs_base{nullptr};
    std::atomic<bool> open{false};
    std::atomic<uint32_t> sleepers{0};
    std::atomic<uint32_t> spinners{0};  // workers looking for jobs before they sleep
    // Workers inside a batch, and the batch they may still join (0: none).
    // A worker counts itself in before it reads joinable and the owner
    // clears joinable before it reads the count (both sequentially
    // consistent), so the owner waits for every worker that runs jobs.
    alignas(64) std::atomic<uint32_t> inside{0};
    alignas(64) std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> joinable{0};
    alignas(64) uint32_t threads = 1;
    uint32_t filter = 1;
    std::exception_ptr error;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
};

Executor::Executor() {
    workers.reserve(pool_workers);
    try {
        for (uint32_t i = 1; i <= pool_workers; ++i) workers.emplace_back([this, i] { worker(i); });
    } catch (...) {
        stop_workers();
        throw;
    }
}

Executor::~Executor() { stop_workers(); }

void Executor::stop_workers() noexcept {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        stop.store(true);
    }
    for (auto& cv : wake) cv.notify_all();
    more_jobs.notify_all();
    for (auto& t : workers)
        if (t.joinable()) t.join();
    workers.clear();
}

void Executor::execute(uint32_t index, uint32_t batch_filter, uint64_t batch) {
    setup_math::ScopedDeviceEnvironment environment;
    ScopedFilter level(batch_filter);
    const Job* jobs = jobs_base.load(std::memory_order_acquire);
    for (;;) {
        uint64_t j = next_job.load();
        if (j < published.load(std::memory_order_acquire)) {
            if (!next_job.compare_exchange_weak(j, j + 1)) continue;
            // More jobs than this thread takes now: a sleeping worker helps
            // (the owner wakes one only when all sleep, see publish); as
            // many jobs waiting as workers sleeping wake them all at once.
            if (const uint32_t asleep = sleepers.load(); asleep != 0 && open.load()) {
                const uint64_t waiting = published.load() - std::min(published.load(), j + 1);
                if (waiting >= asleep) {
                    std::lock_guard<std::mutex> lock(state_mutex);
                    more_jobs.notify_all();
                } else if (waiting != 0) {
                    std::lock_guard<std::mutex> lock(state_mutex);
                    more_jobs.notify_one();
                }
            }
            try {
                jobs[j].fn(jobs[j].arg, int(index));
            } catch (...) {
                std::lock_guard<std::mutex> lock(state_mutex);
                if (!error) error = std::current_exception();
            }
            continue;
        }
        if (!open.load()) {
            // Closed: whatever was published before the close is claimable now.
            if (next_job.load() >= published.load(std::memory_order_acquire)) break;
            continue;
        }
        // One worker at a time looks on for a while: it takes the next job
        // without a wake-up, and the others sleep, so that a stream whose
        // jobs come seldom keeps no more than one core busy waiting.
        if (spinners.fetch_add(1) == 0) {
            const bool more = spin_until([&] { return published.load() > j || !open.load() || stop.load(); });
            spinners.fetch_sub(1);
            if (more) continue;
        } else {
            spinners.fetch_sub(1);
        }
        std::unique_lock<std::mutex> lock(state_mutex);
        // Asleep, a worker holds no job: the owner does not wait for it,
        // and once woken it goes on only in the same batch (it may wake
        // only when the owner has finished this one and begun another).
        if (inside.fetch_sub(1) == 1) done.notify_one();
        sleepers.fetch_add(1);
        more_jobs.wait(lock, [&] {
            return published.load() > j || !open.load() || stop.load() || joinable.load() != batch;
        });
        sleepers.fetch_sub(1);
        inside.fetch_add(1);
        if (stop.load() || joinable.load() != batch) break;
    }
}

void Executor::worker(uint32_t index) {
    name_this_thread("qel raster");
    uint64_t seen = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(state_mutex);
        wake[index - 1].wait(lock, [&] { return stop.load() || generation.load() != seen; });
        if (stop.load()) return;
        seen = generation.load();
        if (index >= threads) continue;
        const uint32_t batch_filter = filter;
        lock.unlock();
        // A worker that comes to a batch its owner is already finishing
        // leaves it: the owner waits only for the workers inside.
        inside.fetch_add(1);
        if (joinable.load() == seen) execute(index, batch_filter, seen);
        if (inside.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> relock(state_mutex);
            done.notify_one();
        }
    }
}

// Called with busy taken by the caller.
void Executor::begin_batch(Queue& queue, bool open_batch) {
    const uint32_t n = std::min(queue.threads, max_threads);
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        jobs_base.store(queue.jobs.data(), std::memory_order_release);
        published.store(queue.jobs.size(), std::memory_order_release);
        open.store(open_batch);
        next_job.store(0);
        threads = n;
        filter = queue.filter;
        error = nullptr;
        joinable.store(generation.fetch_add(1) + 1);
    }
    // Workers still asleep in the last batch leave it now and join this one.
    if (sleepers.load() != 0) more_jobs.notify_all();
    for (uint32_t i = 1; i < n; ++i) wake[i - 1].notify_one();
}

// Closes the batch, runs what is left on the caller, waits for the workers
// and frees the pool.
// Workers asleep in the batch hold no job and stay asleep: the next batch
// wakes them (a wake-up here would only have them leave, on the owner's time).
std::exception_ptr Executor::finish_batch() {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        open.store(false);
    }
    execute(0, filter, 0);
    // Every job is taken: the workers still to come need not, and the
    // ones inside finish what they took.
    joinable.store(0);
    std::exception_ptr failure;
    spin_until([this] { return inside.load() == 0; });
    {
        std::unique_lock<std::mutex> lock(state_mutex);
        done.wait(lock, [this] { return inside.load() == 0; });
        jobs_base.store(nullptr);
        failure = std::move(error);
        error = nullptr;
        stream_queue = nullptr;
        busy = false;
    }
    pool_free.notify_all();
    return failure;
}

bool Executor::run_parallel(Queue& queue) {
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(state_mutex);
        // A stream this thread left open on another queue would wait for
        // this thread forever: finish it first.
        if (busy && stream_queue && stream_queue != &queue && stream_thread == self) {
            Queue& other = *stream_queue;
            lock.unlock();
            end_stream(other);
            lock.lock();
        }
        pool_free.wait(lock, [&] { return !busy || (stream_queue && stream_thread != self); });
        if (busy) return false;
        busy = true;
    }
    begin_batch(queue, false);
    if (std::exception_ptr failure = finish_batch()) std::rethrow_exception(failure);
    return true;
}

bool Executor::open_stream(Queue& queue) {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (busy) return false;
        busy = true;
        stream_queue = &queue;
        stream_thread = std::this_thread::get_id();
    }
    // Parallel waits of other threads blocked on the pool run serially now.
    pool_free.notify_all();
    begin_batch(queue, true);
    return true;
}

// The owner wakes a worker only when every worker of the stream sleeps: a
// worker that runs takes the new jobs when it comes back for more,
// and wakes a sleeper itself when it sees more than it takes. So the owner,
// which sets the pace of a stream, seldom pays for a wake-up. Publishing,
// the sleeper count and a worker's last check before it sleeps are
// sequentially consistent: a worker either sees the new jobs before it
// sleeps or is counted (and, when it is the last, woken).
void Executor::publish(const Queue& queue) {
    published.store(queue.jobs.size());
    if (sleepers.load() + 1 >= threads) {
        std::lock_guard<std::mutex> lock(state_mutex);
        more_jobs.notify_one();
    }
}

std::exception_ptr Executor::close_stream() { return finish_batch(); }

static void end_stream(Queue& queue) {
    std::exception_ptr failure = queue.executor->close_stream();
    queue.streaming = false;
    queue.jobs.clear();
    if (failure && !queue.stream_error) queue.stream_error = std::move(failure);
}

Queue* create() {
    auto queue = std::make_unique<Queue>();
    queue->jobs.reserve(1024);
    const RasterQueueSwitches switches = read_raster_queue_switches();
    queue->threads = automatic_threads(switches);
    queue->min_units = switches.min_units ? switches.min_units : 1;
    static const std::shared_ptr<Executor> pool = std::make_shared<Executor>();
    queue->executor = pool;
    if (bound_slot) *bound_slot = queue.get();
    return queue.release();
}

void destroy(Queue* queue) {
    if (!queue) return;
    std::unique_ptr<Queue> owned(queue);
    wait(queue);
}

void enqueue(Queue* queue, JobFunction fn, uint64_t count, void* base, uint64_t stride) {
    if (!queue || !fn || (!base && count != 0)) throw std::invalid_argument("Invalid raster work item");
    std::vector<Job>& jobs = queue->jobs;
    if (count > jobs.max_size() - jobs.size()) throw std::overflow_error("Raster work list overflow");
    // A running stream reads the list in place: when it is full, the stream
    // finishes and the list starts over.
    if (queue->streaming && jobs.size() + size_t(count) > jobs.capacity()) end_stream(*queue);
    const size_t needed = jobs.size() + size_t(count);
    if (needed > jobs.capacity()) {
        const size_t doubled = jobs.capacity() > jobs.max_size() / 2 ? jobs.max_size() : jobs.capacity() * 2;
        jobs.reserve(std::max(needed, doubled));
    }
    auto* bytes = static_cast<std::byte*>(base);
    for (uint64_t i = 0; i < count; ++i) jobs.push_back(Job{fn, bytes + i * stride});
    queue->enqueued += count;
    if (queue->streaming) {
        queue->executor->publish(*queue);
    } else if (queue->draw_safe && queue->threads >= 2 && jobs.size() >= queue->min_units) {
        if (jobs.capacity() < stream_capacity) {
            try {
                jobs.reserve(stream_capacity);
            } catch (const std::bad_alloc&) {
                return;  // no stream: the wait runs the batch
            }
        }
        if (queue->executor->open_stream(*queue)) queue->streaming = queue->streamed = true;
    }
}

void wait(Queue* queue) {
    if (!queue || (queue->jobs.empty() && !queue->streamed)) return;
    setup_math::ScopedDeviceEnvironment environment;
    // The list is empty after every wait, failed ones included.
    struct Finish {
        Queue& q;
        ~Finish() {
            q.jobs.clear();
            q.draw_safe = q.draw_safe_requested;
            q.streamed = false;
            q.stream_error = nullptr;
        }
    } finish{*queue};

    const bool streamed = queue->streamed;
    if (queue->streaming) end_stream(*queue);
    const std::exception_ptr stream_failure = queue->stream_error;

    bool parallel = false;
    if (!queue->draw_safe) {
        ++queue->serial_waits;
        ++queue->unsafe_waits;
    } else if (streamed) {
        ++queue->parallel_waits;
        parallel = queue->threads >= 2 && queue->jobs.size() >= queue->min_units;
    } else if (queue->threads < 2 || queue->jobs.size() < queue->min_units) {
        ++queue->serial_waits;
    } else {
        ++queue->parallel_waits;
        parallel = true;
    }
    // Jobs left after a stream ended run after it; a failure of the stream
    // came first and is the one reported.
    try {
        if (!parallel || !queue->executor->run_parallel(*queue)) {
            ScopedFilter level(queue->filter);
            for (size_t i = 0; i < queue->jobs.size(); ++i) queue->jobs[i].fn(queue->jobs[i].arg, 0);
        }
    } catch (...) {
        if (!stream_failure) throw;
    }
    if (stream_failure) std::rethrow_exception(stream_failure);
}

void set_options(Queue* queue, uint32_t threads, uint32_t filter) {
    if (!queue || threads > max_threads || !valid_filter(filter))
        throw std::invalid_argument("Invalid raster execution/filtering options");
    if (!queue->jobs.empty()) throw std::logic_error("Raster options changed before draining work");
    const uint32_t n = threads ? threads : automatic_threads(read_raster_queue_switches());
    queue->threads = n;
    queue->filter = filter;
}

void set_draw_safety(Queue* queue, bool allowed) {
    if (!queue) return;
    // Jobs queued so far were safe together: the pool finishes them before
    // an unsafe one is appended.
    if (!allowed && queue->streaming) end_stream(*queue);
    queue->draw_safe_requested = allowed;
    // Running jobs read the flag: it is written only when it changes, which
    // no running stream sees (losing it ended the stream above).
    const bool safe = queue->jobs.empty() ? allowed : (queue->draw_safe && allowed);
    if (queue->draw_safe != safe) queue->draw_safe = safe;
}

uint32_t thread_filter() noexcept { return current_filter; }

ScopedFilter::ScopedFilter(uint32_t filter) noexcept : previous_(current_filter) { current_filter = filter; }
ScopedFilter::~ScopedFilter() { current_filter = previous_; }

BindQueue::BindQueue(Queue** slot) noexcept : previous_(bound_slot) { bound_slot = slot; }
BindQueue::~BindQueue() { bound_slot = previous_; }

RenderConfig read_render_config(const RendererRecord& record, EnvironmentLookup lookup, int screen_height) {
    auto fail = [](const char* message) { throw std::runtime_error(std::string("Voodoo2 device: ") + message); };
    RenderConfig config;

    // The record's options as the device takes them: its modes (a word
    // that names none is refused), a scale of 1..16 or "match", a switch
    // that is on for any words but "0", the statistics it keeps.
    if (const std::optional<RasterMode>& mode = record.renderer.value) {
        switch (*mode) {
        case RasterMode::soft: config.mode = 0; break;
        case RasterMode::both: config.mode = 1; break;
        case RasterMode::gpu: config.mode = 2; break;
        case RasterMode::native: fail("QEL_RENDERER=native cannot initialize the Voodoo arcade oracle"); break;
        case RasterMode::unnamed: fail("QEL_RENDERER must be native, arcade-exact, soft, both or gpu"); break;
        }
    }

    if (const std::optional<RenderScale>& scale = record.render_scale.value) {
        if (scale->match) {
            config.scale = screen_height < 1 ? 1 : std::clamp((screen_height + 383) / 384, 1, 16);
        } else {
            if (scale->factor < 1 || scale->factor > 16) fail("QEL_RENDER_SCALE must be 1..16 or match");
            config.scale = int32_t(scale->factor);
        }
    }

    if (record.render_exact.value) config.exact = record.render_exact.value->on;
    const RenderConfigSwitches switches = read_render_config_switches(lookup);
    config.log = switches.log;

    if (const std::optional<RenderStats>& stats = record.render_stats.value) {
        if (*stats == RenderStats::unnamed) fail("QEL_RENDER_STATS must be exact or fast");
        config.stats_exact = *stats == RenderStats::exact;
    }
    config.read_stats = switches.read_stats;
    // Exactly "16": other words ("16 ", "016") that read as the number 16
    // keep the float depth.
    config.depth16 = record.render_depth.given() && record.render_depth.words == "16";
    return config;
}

RenderConfig render_config(const RendererRecord& record, int screen_height) {
    return read_render_config(record, &::qel::option_words, screen_height);
}

}  // namespace qel::graphics::raster_work
