// Raster work pool: job lists, the process-wide pool of seven workers, the
// per-thread filter level and the renderer configuration.
#include "runtime/graphics/raster/work/raster_work.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/graphics/raster/work/device_fp_env.h"
#include "runtime/platform/process_threads.h"

namespace qel::graphics::raster_work {
namespace {

thread_local uint32_t current_filter = 1;
thread_local Queue** bound_slot = nullptr;
std::atomic<ScreenHeightSource> screen_height_source{nullptr};

constexpr int worker_spin_checks = 400;
constexpr int waiter_spin_polls = 1000;

uint32_t automatic_threads() {
    const uint32_t n = environment_number("QEL_RASTER_THREADS", 0, max_threads);
    if (n > 0) return n;
    return std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u);
}

bool valid_filter(uint32_t filter) { return filter != 0 && filter <= 16 && (filter & (filter - 1)) == 0; }

}  // namespace

// One per process. The counters that workers touch each sit on their own
// cache line; everything else is guarded by state_mutex.
class alignas(64) Executor {
public:
    Executor();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs the queue's jobs on the calling thread (index 0) and threads - 1
    // workers; rethrows the first exception of a job after all have run.
    void run_parallel(Queue& queue);

private:
    void worker(uint32_t index);
    void execute(uint32_t index, const std::vector<Job>& jobs, uint32_t batch_filter);
    void stop_workers() noexcept;

    std::mutex run_mutex;    // held for a whole parallel wait
    std::mutex state_mutex;  // guards the fields below and the condition variables
    std::condition_variable wake[pool_workers];
    std::condition_variable done;
    const std::vector<Job>* batch = nullptr;
    alignas(64) std::atomic<uint64_t> next_job{0};
    alignas(64) std::atomic<uint32_t> pending_workers{0};
    alignas(64) std::atomic<uint64_t> generation{0};
    alignas(64) uint32_t threads = 1;
    uint32_t filter = 1;
    std::exception_ptr error;
    std::atomic<bool> stop{false};
    bool spin = false;
    std::vector<std::thread> workers;
};

Executor::Executor() : spin(std::thread::hardware_concurrency() > 5) {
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
    for (auto& t : workers)
        if (t.joinable()) t.join();
    workers.clear();
}

void Executor::execute(uint32_t index, const std::vector<Job>& jobs, uint32_t batch_filter) {
    setup_math::ScopedDeviceEnvironment environment;
    ScopedFilter level(batch_filter);
    const uint64_t count = jobs.size();
    for (;;) {
        const uint64_t j = next_job.fetch_add(1);
        if (j >= count) break;
        try {
            jobs[j].fn(jobs[j].arg, int(index));
        } catch (...) {
            std::lock_guard<std::mutex> lock(state_mutex);
            if (!error) error = std::current_exception();
        }
    }
}

void Executor::worker(uint32_t index) {
    name_this_thread("qel raster");
    uint64_t seen = 0;
    for (;;) {
        if (spin) {
            for (int i = 0; i < worker_spin_checks; ++i) {
                if (generation.load() != seen || stop.load()) break;
                _mm_pause();
            }
        }
        std::unique_lock<std::mutex> lock(state_mutex);
        wake[index - 1].wait(lock, [&] { return stop.load() || generation.load() != seen; });
        if (stop.load()) return;
        seen = generation.load();
        if (index >= threads) continue;
        const std::vector<Job>& jobs = *batch;
        const uint32_t batch_filter = filter;
        lock.unlock();
        execute(index, jobs, batch_filter);
        if (pending_workers.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> relock(state_mutex);
            done.notify_one();
        }
    }
}

void Executor::run_parallel(Queue& queue) {
    const uint32_t n = std::min(queue.threads, max_threads);
    std::unique_lock<std::mutex> run(run_mutex);
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        batch = &queue.jobs;
        next_job.store(0);
        threads = n;
        filter = queue.filter;
        pending_workers.store(n - 1);
        error = nullptr;
        generation.fetch_add(1);
    }

    // Whatever happens on this thread, the batch is drained before the locks
    // are released and the queue's jobs can change.
    std::exception_ptr failure;
    auto drain = [this, &failure]() noexcept {
        std::unique_lock<std::mutex> lock(state_mutex);
        done.wait(lock, [this] { return pending_workers.load() == 0; });
        batch = nullptr;
        failure = std::move(error);
        error = nullptr;
    };
    struct DrainGuard {
        decltype(drain)& run;
        bool armed = true;
        ~DrainGuard() {
            if (armed) run();
        }
    } guard{drain};

    for (uint32_t i = 1; i < n; ++i) wake[i - 1].notify_one();
    execute(0, queue.jobs, queue.filter);
    if (spin) {
        for (int i = 0; i < waiter_spin_polls && pending_workers.load() != 0; ++i) _mm_pause();
    }
    guard.armed = false;
    drain();
    run.unlock();
    if (failure) std::rethrow_exception(failure);
}

uint32_t environment_number(const char* name, uint32_t fallback, uint32_t max) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') throw std::runtime_error(std::string("Invalid ") + name);
        value = value * 10 + uint64_t(*p - '0');
        if (value > max) throw std::runtime_error(std::string("Invalid ") + name);
    }
    return uint32_t(value);
}

Queue* create() {
    auto queue = std::make_unique<Queue>();
    queue->jobs.reserve(1024);
    queue->threads = automatic_threads();
    const uint32_t m = environment_number("QEL_RASTER_MIN_UNITS", 8, 65536);
    queue->min_units = m ? m : 1;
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
    const size_t needed = jobs.size() + size_t(count);
    if (needed > jobs.capacity()) {
        const size_t doubled = jobs.capacity() > jobs.max_size() / 2 ? jobs.max_size() : jobs.capacity() * 2;
        jobs.reserve(std::max(needed, doubled));
    }
    auto* bytes = static_cast<std::byte*>(base);
    for (uint64_t i = 0; i < count; ++i) jobs.push_back(Job{fn, bytes + i * stride});
    queue->enqueued += count;
}

void wait(Queue* queue) {
    if (!queue || queue->jobs.empty()) return;
    setup_math::ScopedDeviceEnvironment environment;
    // The list is empty after every wait, failed ones included.
    struct Finish {
        Queue& q;
        ~Finish() {
            q.jobs.clear();
            q.draw_safe = q.draw_safe_requested;
        }
    } finish{*queue};

    bool parallel = false;
    if (!queue->draw_safe) {
        ++queue->serial_waits;
        ++queue->unsafe_waits;
    } else if (queue->threads < 2 || queue->jobs.size() < queue->min_units) {
        ++queue->serial_waits;
    } else {
        ++queue->parallel_waits;
        parallel = true;
    }
    if (parallel) {
        queue->executor->run_parallel(*queue);
        return;
    }
    ScopedFilter level(queue->filter);
    for (size_t i = 0; i < queue->jobs.size(); ++i) queue->jobs[i].fn(queue->jobs[i].arg, 0);
}

void set_options(Queue* queue, uint32_t threads, uint32_t filter) {
    if (!queue || threads > max_threads || !valid_filter(filter))
        throw std::invalid_argument("Invalid raster execution/filtering options");
    if (!queue->jobs.empty()) throw std::logic_error("Raster options changed before draining work");
    const uint32_t n = threads ? threads : automatic_threads();
    queue->threads = n;
    queue->filter = filter;
}

void set_draw_safety(Queue* queue, bool allowed) {
    if (!queue) return;
    queue->draw_safe_requested = allowed;
    queue->draw_safe = queue->jobs.empty() ? allowed : (queue->draw_safe && allowed);
}

uint32_t thread_filter() noexcept { return current_filter; }

ScopedFilter::ScopedFilter(uint32_t filter) noexcept : previous_(current_filter) { current_filter = filter; }
ScopedFilter::~ScopedFilter() { current_filter = previous_; }

BindQueue::BindQueue(Queue** slot) noexcept : previous_(bound_slot) { bound_slot = slot; }
BindQueue::~BindQueue() { bound_slot = previous_; }

RenderConfig read_render_config(EnvironmentLookup lookup, int screen_height) {
    auto fail = [](const char* message) { throw std::runtime_error(std::string("Voodoo2 device: ") + message); };
    RenderConfig config;

    if (const char* renderer = lookup("QEL_RENDERER"); renderer && *renderer) {
        const std::string value = renderer;
        if (value == "soft" || value == "arcade-exact")
            config.mode = 0;
        else if (value == "both")
            config.mode = 1;
        else if (value == "gpu")
            config.mode = 2;
        else if (value == "native")
            fail("QEL_RENDERER=native cannot initialize the Voodoo arcade oracle");
        else
            fail("QEL_RENDERER must be native, arcade-exact, soft, both or gpu");
    }

    if (const char* scale = lookup("QEL_RENDER_SCALE"); scale && *scale) {
        if (std::strcmp(scale, "match") == 0) {
            config.scale = screen_height < 1 ? 1 : std::clamp((screen_height + 383) / 384, 1, 16);
        } else {
            const long long value = std::strtoll(scale, nullptr, 10);
            if (value < 1 || value > 16) fail("QEL_RENDER_SCALE must be 1..16 or match");
            config.scale = int32_t(value);
        }
    }

    if (const char* exact = lookup("QEL_RENDER_EXACT")) config.exact = *exact && std::strcmp(exact, "0") != 0;
    config.log = lookup("QEL_RENDER_LOG") != nullptr;

    if (const char* stats = lookup("QEL_RENDER_STATS"); stats && *stats) {
        if (std::strcmp(stats, "fast") == 0)
            config.stats_exact = false;
        else if (std::strcmp(stats, "exact") == 0)
            config.stats_exact = true;
        else
            fail("QEL_RENDER_STATS must be exact or fast");
    }
    config.read_stats = lookup("QEL_VOODOO_READ_STATS") != nullptr;
    return config;
}

const RenderConfig& render_config() {
    // A throwing initialiser leaves the static unset, so the next call reads
    // the environment again.
    static const RenderConfig config = [] {
        const ScreenHeightSource source = screen_height_source.load();
        return read_render_config([](const char* name) -> const char* { return std::getenv(name); },
                                  source ? source() : 0);
    }();
    return config;
}

void set_screen_height_source(ScreenHeightSource source) noexcept { screen_height_source.store(source); }

}  // namespace qel::graphics::raster_work
