// Tests of the raster work pool, its per-thread state and the renderer
// configuration read from the environment.
#include "runtime/graphics/raster/work/raster_work.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace rw = qel::graphics::raster_work;

// Sets (or unsets, with nullopt) an environment variable for a scope.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // empty string sets the variable to empty, which is not the same as unsetting it.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Nested scopes on the same variable unwind in reverse order, so each one puts back what it
    // found.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name_;
    // Empty when the variable was unset, so that the destructor can tell this from a variable set
    // to an empty string.
    std::optional<std::string> old_;
};

struct QueueDeleter {
    // Destroying a queue runs the jobs still pending in it. A test whose job records go out of
    // scope before the queue therefore has to wait first.
    void operator()(rw::Queue* q) const { rw::destroy(q); }
};
using QueuePtr = std::unique_ptr<rw::Queue, QueueDeleter>;

// With the default single thread, waits run their jobs on the caller. The options set here replace
// the thread count that create() read from the environment, but min_units stays as create() set
// it, 8 when the variable is unset.
QueuePtr make_queue(uint32_t threads = 1, uint32_t filter = 1) {
    QueuePtr q(rw::create());
    rw::set_options(q.get(), threads, filter);
    return q;
}

// One thread per processor the test may run on, up to four.
uint32_t automatic_threads() {
    // Counts the affinity mask and not the processors of the machine: a process held to 2 of 16
    // gets 2, one allowed 12 gets 4, and a failed query gives 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::min(static_cast<uint32_t>(std::max(CPU_COUNT(&set), 1)), 4u);
}

// Fails the test (and ends the process) when f does not finish within what
// `seconds` of work on each of the pool's eight threads comes to in CPU time,
// or when this process's CPU time stands still (a lock left held), so that
// shows as a failure instead of a hang.
template <typename F>
void within_seconds(int seconds, F f) {
    // The bound's reckoning sets this thread's floating-point flags, which
    // the tests compare: they are kept as the caller had them.
    const unsigned csr = _mm_getcsr();
    // f gets its own thread so that this one can watch the bound. An ASSERT inside f therefore
    // returns from f only, and the caller's code after within_seconds still runs.
    auto done = std::async(std::launch::async, f);
    qel::test::WorkBound bound(8.0 * seconds);
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (!bound.within()) {
            ADD_FAILURE() << "the pool did not finish: a lock was left held (" << bound.why() << ")";
            // Leaving by return or exception would destroy the future, and the destructor of a
            // std::async future waits for its task, which is the hang to be avoided. _Exit skips
            // it, along with the static destructors.
            std::_Exit(1);
        }
    }
    // Restored before get(), which may throw and would otherwise skip it.
    _mm_setcsr(csr);
    // Rethrows what f threw, so a caller can wrap the whole call in EXPECT_THROW.
    done.get();
}

// A job record: which thread ran it, in which environment, at which filter.
struct Probe {
    // Atomic because tests poll it while workers run. The plain fields below are for reading after
    // the wait. The atomic also makes a Probe neither copyable nor movable, so vectors of them are
    // given their full size at construction.
    std::atomic<int> runs{0};
    // Stays -1 until a job has run, which no thread number equals.
    int thread = -1;
    uint32_t mxcsr = 0;
    uint32_t filter = 0;
    // Position among all probe jobs since run_order was last reset, whichever queue or thread ran
    // them.
    int order = -1;
    bool fail = false;
};
// Shared by all tests and not reset between them, so a test that checks absolute positions sets it
// to 0 first.
std::atomic<int> run_order{0};

void* probe_job(void* arg, int threadid) {
    auto* p = static_cast<Probe*>(arg);
    // Counted before anything else, so a count of 1 says that the job has started, not that the
    // other fields are written. A job that goes on to fail is counted too.
    p->runs.fetch_add(1);
    p->thread = threadid;
    p->mxcsr = _mm_getcsr();
    p->filter = rw::thread_filter();
    p->order = run_order.fetch_add(1);
    // The order number in the message lets a test tell which of several failing jobs was reported.
    if (p->fail) throw std::runtime_error("job " + std::to_string(p->order) + " failed");
    return nullptr;
}

// ---- queue construction from the environment ----

struct EnvCase {
    std::optional<std::string> threads;
    std::optional<std::string> min_units;
    uint32_t expect_threads;  // 0: automatic
    uint32_t expect_min_units;
    const char* error;        // null: accepted
};

TEST(RasterQueue, CreateReadsThreadsAndMinimumUnitsFromTheEnvironment) {
    // Thread counts run from 0 to 8 and minimums from 0 to 65536. Unset, empty and 0 all mean
    // automatic threads, but for the minimum 0 becomes 1 while unset or empty gives 8. The text
    // must be a plain number: a suffix, a sign, a leading space or a value too large for an
    // integer is refused.
    const EnvCase cases[] = {
        {std::nullopt, std::nullopt, 0, 8, nullptr},
        {"", "", 0, 8, nullptr},
        {"0", "0", 0, 1, nullptr},
        {"1", "1", 1, 1, nullptr},
        {"8", "65536", 8, 65536, nullptr},
        {"3", "120", 3, 120, nullptr},
        {"9", std::nullopt, 0, 0, "Invalid QEL_RASTER_THREADS"},
        {"2x", std::nullopt, 0, 0, "Invalid QEL_RASTER_THREADS"},
        {"-1", std::nullopt, 0, 0, "Invalid QEL_RASTER_THREADS"},
        {"99999999999999999999", std::nullopt, 0, 0, "Invalid QEL_RASTER_THREADS"},
        {std::nullopt, "abc", 0, 0, "Invalid QEL_RASTER_MIN_UNITS"},
        {std::nullopt, "65537", 0, 0, "Invalid QEL_RASTER_MIN_UNITS"},
        {std::nullopt, " 8", 0, 0, "Invalid QEL_RASTER_MIN_UNITS"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "threads '" << c.threads.value_or("<unset>") << "' min units '"
                                        << c.min_units.value_or("<unset>") << "'");
        // Both variables have to be in place before create(), which reads them, and go back to
        // their old values at the end of each case.
        ScopedEnv t("QEL_RASTER_THREADS", c.threads);
        ScopedEnv m("QEL_RASTER_MIN_UNITS", c.min_units);
        if (c.error) {
            try {
                // The result is owned at once, so a queue accepted by mistake is still destroyed.
                QueuePtr q(rw::create());
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        QueuePtr q(rw::create());
        EXPECT_EQ(q->threads, c.expect_threads ? c.expect_threads : automatic_threads());
        EXPECT_EQ(q->min_units, c.expect_min_units);
        EXPECT_EQ(q->filter, 1u);
        EXPECT_TRUE(q->draw_safe);
        EXPECT_TRUE(q->draw_safe_requested);
        // Room for 1,024 jobs is reserved up front; longer lists have to grow.
        EXPECT_GE(q->jobs.capacity(), 1024u);
        EXPECT_NE(q->executor, nullptr);
    }
}

TEST(RasterQueue, AllQueuesShareOnePool) {
    QueuePtr a(rw::create());
    QueuePtr b(rw::create());
    // Compares the pointers, so equality means one pool object and not two alike.
    EXPECT_EQ(a->executor, b->executor);
}

TEST(RasterQueue, BindQueueRecordsCreatedQueuesInTheInnermostSlot) {
    rw::Queue* outer = nullptr;
    rw::Queue* inner = nullptr;
    {
        rw::BindQueue bind_outer(&outer);
        {
            rw::BindQueue bind_inner(&inner);
            // The queue is gone again after this line, so inner is left pointing at a destroyed
            // queue. It may be compared with null but not followed.
            rw::destroy(rw::create());
        }
        EXPECT_NE(inner, nullptr);
        EXPECT_EQ(outer, nullptr);
        // The inner binding has ended, so the outer slot is the innermost one again and takes this
        // queue.
        QueuePtr q(rw::create());
        EXPECT_EQ(outer, q.get());
    }
    rw::Queue* before = outer;
    QueuePtr unbound(rw::create());
    EXPECT_EQ(outer, before) << "an unbound thread must not write any slot";
}

// ---- enqueue and serial waits ----

TEST(RasterQueue, EnqueueRefusesBadItemsAndLeavesTheQueueUnchanged) {
    QueuePtr q = make_queue();
    Probe p;
    // One valid job goes in first, so that the refusals below can be seen to leave the list as it
    // was and not merely empty.
    rw::enqueue(q.get(), probe_job, 1, &p, 0);
    auto expect_refused = [&](auto f, const char* message) {
        try {
            f();
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(q->jobs.size(), 1u);
        EXPECT_EQ(q->enqueued, 1u);
    };
    expect_refused([&] { rw::enqueue(nullptr, probe_job, 1, &p, 0); }, "Invalid raster work item");
    expect_refused([&] { rw::enqueue(q.get(), nullptr, 1, &p, 0); }, "Invalid raster work item");
    expect_refused([&] { rw::enqueue(q.get(), probe_job, 1, nullptr, 0); }, "Invalid raster work item");
    // One job is pending already, so adding UINT64_MAX would wrap the total round to 0. The count
    // has to be checked before the list grows.
    expect_refused([&] { rw::enqueue(q.get(), probe_job, UINT64_MAX, &p, 0); }, "Raster work list overflow");
    // The helper catches any std::exception and compares only the text, so the exception types are
    // checked separately.
    EXPECT_THROW(rw::enqueue(q.get(), probe_job, UINT64_MAX, &p, 0), std::overflow_error);
    EXPECT_THROW(rw::enqueue(q.get(), nullptr, 1, &p, 0), std::invalid_argument);
    // The null argument is accepted here because no job would receive it. The list and its count
    // do not change.
    rw::enqueue(q.get(), probe_job, 0, nullptr, 0);  // an empty run is fine
    EXPECT_EQ(q->jobs.size(), 1u);
    rw::wait(q.get());
    EXPECT_EQ(p.runs.load(), 1);
}

TEST(RasterQueue, SerialWaitRunsJobsInOrderWithTheirStrideOnTheCaller) {
    QueuePtr q = make_queue(1, 4);
    std::vector<Probe> probes(2000);  // past the reserved 1,024 slots
    // Job i of a run gets the base address plus i times the stride. The two runs cover
    // neighbouring parts of one array, so a wrong stride or start shows as a record that ran twice
    // or not at all.
    rw::enqueue(q.get(), probe_job, 500, &probes[0], sizeof(Probe));
    rw::enqueue(q.get(), probe_job, 1500, &probes[500], sizeof(Probe));
    EXPECT_EQ(q->enqueued, 2000u);
    // Safe to reset after enqueueing, since a queue with one thread starts nothing before its
    // wait.
    run_order = 0;
    // The default 0x1F80 with the rounding field set to round toward zero. Jobs must see the
    // default, and the caller must find its own value again after the wait.
    _mm_setcsr(0x7F80);
    rw::wait(q.get());
    EXPECT_EQ(_mm_getcsr(), 0x7F80u);
    // The default goes back before the checks, so that later tests start from it.
    _mm_setcsr(0x1F80);
    for (size_t i = 0; i < probes.size(); ++i) {
        ASSERT_EQ(probes[i].runs.load(), 1) << i;
        EXPECT_EQ(probes[i].order, int(i));
        EXPECT_EQ(probes[i].thread, 0);
        EXPECT_EQ(probes[i].mxcsr, 0x1F80u);
        EXPECT_EQ(probes[i].filter, 4u);
    }
    EXPECT_TRUE(q->jobs.empty());
    EXPECT_GE(q->jobs.capacity(), 2000u) << "the list keeps its capacity";
    // The jobs ran on this very thread at level 4, so the wait has to put the thread's own level
    // back.
    EXPECT_EQ(rw::thread_filter(), 1u);
    EXPECT_EQ(q->serial_waits, 1u);
    EXPECT_EQ(q->parallel_waits, 0u);
}

TEST(RasterQueue, WaitOnNullOrEmptyQueueReturnsAtOnce) {
    rw::wait(nullptr);
    rw::destroy(nullptr);
    QueuePtr q = make_queue(8);
    rw::wait(q.get());
    // An empty wait counts as neither kind, although eight threads are allowed.
    EXPECT_EQ(q->serial_waits + q->parallel_waits, 0u);
}

TEST(RasterQueue, DestroyRunsPendingJobs) {
    Probe p;
    // Held as a plain pointer because the test destroys the queue itself and looks at the probe
    // afterwards.
    rw::Queue* q = rw::create();
    rw::enqueue(q, probe_job, 1, &p, 0);
    rw::destroy(q);
    EXPECT_EQ(p.runs.load(), 1);
}

// ---- choosing serial or parallel ----

struct ModeCase {
    // One combination of settings and the counters it should move. An unsafe batch counts as both
    // a serial and an unsafe wait.
    uint32_t threads;
    uint32_t min_units;
    bool draw_safe;
    size_t jobs;
    bool parallel;
    bool unsafe;
};

TEST(RasterQueue, WaitChoosesSerialOrParallel) {
    // A wait goes parallel with more than one thread, at least min_units jobs and draw safety on.
    // Eight jobs meet a minimum of eight and seven do not; a hundred jobs stay serial with one
    // thread or without draw safety; a single job goes parallel when the minimum is 1.
    const ModeCase cases[] = {
        {8, 8, true, 8, true, false},   {8, 8, true, 7, false, false}, {1, 1, true, 100, false, false},
        {2, 1, true, 1, true, false},   {8, 8, false, 100, false, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " min " << c.min_units << " safe "
                                        << c.draw_safe << " jobs " << c.jobs);
        QueuePtr q = make_queue(c.threads, 2);
        // Written into the queue directly, as set_options takes only threads and filter. It must
        // be set before the jobs are enqueued, because enqueue may already start the pool.
        q->min_units = c.min_units;
        rw::set_draw_safety(q.get(), c.draw_safe);
        std::vector<Probe> probes(c.jobs);
        rw::enqueue(q.get(), probe_job, c.jobs, probes.data(), sizeof(Probe));
        rw::wait(q.get());
        EXPECT_EQ(q->parallel_waits, c.parallel ? 1u : 0u);
        EXPECT_EQ(q->serial_waits, c.parallel ? 0u : 1u);
        EXPECT_EQ(q->unsafe_waits, c.unsafe ? 1u : 0u);
        for (const Probe& p : probes) {
            EXPECT_EQ(p.runs.load(), 1);
            EXPECT_GE(p.thread, 0);
            // Thread numbers stay below the queue's own thread count, even though the shared pool
            // serves queues that allow more.
            EXPECT_LT(p.thread, int(c.threads));
            EXPECT_EQ(p.mxcsr, 0x1F80u);
            EXPECT_EQ(p.filter, 2u);
        }
    }
}

TEST(RasterQueue, ParallelWaitRunsEveryJobOnceInTheDeviceEnvironment) {
    QueuePtr q = make_queue(8, 16);
    // The default plus flush-to-zero and denormals-are-zero. Either flag would change results on
    // very small numbers, so jobs must not inherit them from the caller.
    _mm_setcsr(0x9FC0);
    for (int round = 0; round < 50; ++round) {
        // Fresh records in each round, so a job left over from an earlier batch could not pass for
        // one of this round.
        std::vector<Probe> probes(3000);
        rw::enqueue(q.get(), probe_job, probes.size(), probes.data(), sizeof(Probe));
        rw::wait(q.get());
        for (const Probe& p : probes) {
            ASSERT_EQ(p.runs.load(), 1);
            ASSERT_EQ(p.mxcsr, 0x1F80u);
            ASSERT_EQ(p.filter, 16u);
        }
    }
    EXPECT_EQ(_mm_getcsr(), 0x9FC0u);
    _mm_setcsr(0x1F80);
    EXPECT_EQ(rw::thread_filter(), 1u);
    EXPECT_EQ(q->parallel_waits, 50u);
}

// Batches one after another, each at its own thread count and filter level,
// as parallel waits and as streams: every job of a batch runs once, at its
// batch's level, and has finished when the wait returns, also when a worker
// comes to a batch only as its owner finishes it.
struct FinishProbe {
    std::atomic<int> runs{0};
    // Set as the job's last act, unlike runs, which is counted at its start. A wait that returns
    // too early is seen as a job with runs 1 and finished false.
    std::atomic<bool> finished{false};
    uint32_t filter = 0;
};

void* finish_job(void* arg, int) {
    auto* p = static_cast<FinishProbe*>(arg);
    p->runs.fetch_add(1);
    p->filter = rw::thread_filter();
    // Long enough that a wait returning early would still find it running.
    volatile uint32_t spin = 0;
    // The volatile counter keeps the compiler from removing the loop.
    for (int i = 0; i < 200; ++i) spin = spin + 1;
    p->finished.store(true);
    return nullptr;
}

TEST(RasterQueue, BackToBackBatchesFinishEveryJobBeforeTheirWaitReturns) {
    // Six thread counts against five filter levels repeat only after 30 rounds, so neighbouring
    // batches differ in level, and a worker carrying over the previous batch's settings would be
    // caught.
    const uint32_t threads[] = {2, 8, 3, 8, 5, 7};
    const uint32_t filters[] = {1, 2, 4, 8, 16};
    within_seconds(60, [&] {
        QueuePtr q = make_queue(8, 8);
        for (int round = 0; round < 3000; ++round) {
            const uint32_t filter = filters[size_t(round) % 5];
            rw::set_options(q.get(), threads[size_t(round) % 6], filter);
            // Between 8 and 36 jobs, so no batch falls below the minimum of eight and each wait
            // counts as parallel.
            std::vector<FinishProbe> probes(8 + size_t(round % 29));
            // Odd rounds stream: the pool starts on the first eight jobs.
            if (round % 2) {
                rw::enqueue(q.get(), finish_job, 8, probes.data(), sizeof(FinishProbe));
                rw::enqueue(q.get(), finish_job, probes.size() - 8, &probes[8], sizeof(FinishProbe));
            } else {
                // A minimum above the batch size keeps enqueue from starting a stream: ten jobs
                // get a minimum of 11. It goes back to 8 before the wait, which then finds the
                // batch large enough to run in parallel.
                q->min_units = uint32_t(probes.size()) + 1;
                rw::enqueue(q.get(), finish_job, probes.size(), probes.data(), sizeof(FinishProbe));
                q->min_units = 8;
            }
            rw::wait(q.get());
            for (size_t i = 0; i < probes.size(); ++i) {
                ASSERT_TRUE(probes[i].finished.load()) << "round " << round << " job " << i;
                ASSERT_EQ(probes[i].runs.load(), 1) << "round " << round << " job " << i;
                ASSERT_EQ(probes[i].filter, filter) << "round " << round << " job " << i;
            }
        }
        EXPECT_EQ(q->parallel_waits, 3000u);
    });
}

TEST(RasterQueue, QueuesOnDifferentThreadsWaitAtTheSameTime) {
    // Each thread has its own queue, but all share the one pool. A batch that finds it taken may
    // run on its waiting thread alone, so only the run counts are checked and not which thread ran
    // a job or how the wait was counted.
    auto work = [] {
        QueuePtr q = make_queue(8);
        for (int round = 0; round < 40; ++round) {
            std::vector<Probe> probes(200);
            rw::enqueue(q.get(), probe_job, probes.size(), probes.data(), sizeof(Probe));
            rw::wait(q.get());
            for (const Probe& p : probes) EXPECT_EQ(p.runs.load(), 1);
        }
    };
    within_seconds(20, [&] {
        std::thread a(work), b(work), c(work);
        a.join();
        b.join();
        c.join();
    });
}

// ---- streams: the pool starts while jobs are still being appended ----

// Waits (up to a generous bound of the process's CPU time) until each of
// the first n probes (all by default) has run once.
bool all_ran_within_seconds(const std::vector<Probe>& probes, int cpu_seconds, size_t n = SIZE_MAX) {
    // The default SIZE_MAX is cut down to the size of the vector and so means all probes.
    const auto end = probes.begin() + ptrdiff_t(std::min(n, probes.size()));
    // The count must be exactly 1. A job that ran twice keeps the condition false until the bound
    // ends the polling.
    return qel::test::eventually(
        [&] { return std::all_of(probes.begin(), end, [](const Probe& p) { return p.runs.load() == 1; }); },
        std::chrono::milliseconds(1), cpu_seconds);
}

TEST(RasterStream, PoolRunsJobsBeforeTheWaitOnceTheBatchIsLargeEnough) {
    QueuePtr q = make_queue(8, 4);
    std::vector<Probe> probes(40);
    // The queue's second argument is the filter level, so the minimum here is the default eight.
    // Seven jobs stay below it and the next one starts the stream.
    rw::enqueue(q.get(), probe_job, 7, probes.data(), sizeof(Probe));
    EXPECT_FALSE(q->streaming) << "below the minimum the batch waits for the wait";
    rw::enqueue(q.get(), probe_job, 1, &probes[7], sizeof(Probe));
    ASSERT_TRUE(q->streaming);
    // Only the eight jobs appended so far are awaited, since the rest are not in the queue yet.
    EXPECT_TRUE(all_ran_within_seconds(probes, 20, 8));
    // Jobs appended to a running stream are taken too.
    for (size_t i = 8; i < probes.size(); ++i) rw::enqueue(q.get(), probe_job, 1, &probes[i], sizeof(Probe));
    EXPECT_TRUE(all_ran_within_seconds(probes, 20));
    rw::wait(q.get());
    EXPECT_FALSE(q->streaming);
    EXPECT_TRUE(q->jobs.empty());
    // The stream and the wait that closes it count as one parallel wait.
    EXPECT_EQ(q->parallel_waits, 1u);
    EXPECT_EQ(q->serial_waits, 0u);
    for (const Probe& p : probes) {
        EXPECT_EQ(p.runs.load(), 1);
        EXPECT_GE(p.thread, 1) << "only workers run a stream before its wait";
        EXPECT_EQ(p.mxcsr, 0x1F80u);
        EXPECT_EQ(p.filter, 4u);
    }
}

// Once every worker of a stream sleeps, each append must still wake one:
// single jobs appended after a pause run before the wait, each before the
// next is appended, and so does a burst (woken workers wake further ones).
TEST(RasterStream, AppendsReachAPoolWhoseWorkersAllSleep) {
    QueuePtr q = make_queue(8, 1);
    // Eight jobs to open the stream, five appended one at a time, then a burst of 64.
    std::vector<Probe> probes(8 + 5 + 64);
    rw::enqueue(q.get(), probe_job, 8, probes.data(), sizeof(Probe));
    ASSERT_TRUE(q->streaming);
    EXPECT_TRUE(all_ran_within_seconds(probes, 20, 8));
    for (size_t i = 8; i < 13; ++i) {
        // Long enough for the workers to stop spinning and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rw::enqueue(q.get(), probe_job, 1, &probes[i], sizeof(Probe));
        // Each job has to run before the next append, whose own wakeup could otherwise hide a lost
        // one.
        EXPECT_TRUE(all_ran_within_seconds(probes, 20, i + 1)) << "job " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A single append for 64 jobs, after the workers have gone back to sleep.
    rw::enqueue(q.get(), probe_job, 64, &probes[13], sizeof(Probe));
    EXPECT_TRUE(all_ran_within_seconds(probes, 20));
    rw::wait(q.get());
    for (const Probe& p : probes) {
        EXPECT_EQ(p.runs.load(), 1);
        EXPECT_GE(p.thread, 1) << "a worker ran it before the wait";
    }
}

// A wait does not wait for workers that sleep in its stream; they wake
// only later, when the next stream may already run, and must serve that
// one: single jobs appended to it after a pause still run before its wait.
TEST(RasterStream, WorkersAsleepAtTheWaitServeTheNextStream) {
    QueuePtr q = make_queue(8, 1);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The stream starts with a burst, so that a worker still asleep in
        // it waits for more jobs than the next stream has at first.
        std::vector<Probe> probes(64 + 3);
        rw::enqueue(q.get(), probe_job, 64, probes.data(), sizeof(Probe));
        ASSERT_TRUE(q->streaming);
        EXPECT_TRUE(all_ran_within_seconds(probes, 20, 64));
        for (size_t i = 64; i < probes.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // every worker sleeps
            rw::enqueue(q.get(), probe_job, 1, &probes[i], sizeof(Probe));
            ASSERT_TRUE(all_ran_within_seconds(probes, 20, i + 1)) << "job " << i;
        }
        // Puts the workers to sleep once more before the wait, which sets up the case the next
        // round depends on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Bounded, because a wait that needed the sleeping workers to answer might not return.
        within_seconds(20, [&] { rw::wait(q.get()); });
        for (const Probe& p : probes) EXPECT_EQ(p.runs.load(), 1);
    }
}

TEST(RasterStream, LongBatchesRestartTheListAndRunEveryJobOnce) {
    QueuePtr q = make_queue(8, 2);
    for (int round = 0; round < 3; ++round) {
        std::vector<Probe> probes(40000);  // more than one stream's list
        // Appends seven jobs at a time and two at the end, as 40000 is 7 * 5714 + 2. The first
        // append is below the minimum of eight and the second starts the stream.
        for (size_t i = 0; i < probes.size(); i += 7)
            rw::enqueue(q.get(), probe_job, std::min<size_t>(7, probes.size() - i), &probes[i], sizeof(Probe));
        rw::wait(q.get());
        for (size_t i = 0; i < probes.size(); ++i) ASSERT_EQ(probes[i].runs.load(), 1) << i;
        EXPECT_TRUE(q->jobs.empty());
    }
    // Restarting the list in the middle of a batch does not count as a wait: there is one for each
    // round.
    EXPECT_EQ(q->parallel_waits, 3u);
    // The total counts jobs over the queue's whole life, 3 * 40000, and neither a restart nor a
    // wait resets it.
    EXPECT_EQ(q->enqueued, 120000u);
}

TEST(RasterStream, AFailureSurfacesAtTheWaitAndTheQueueStaysUsable) {
    QueuePtr q = make_queue(8, 8);
    std::vector<Probe> probes(64);
    probes[3].fail = true;
    // Enqueue starts the pool and a job may fail while it runs, but the error is kept for the wait
    // and does not come out here.
    EXPECT_NO_THROW(rw::enqueue(q.get(), probe_job, probes.size(), probes.data(), sizeof(Probe)));
    // All jobs get to run, including those after the failing one.
    ASSERT_TRUE(all_ran_within_seconds(probes, 20));
    // With probe 10 enqueued a second time, its count reaches 2: a stream that has a failure still
    // takes and runs new jobs.
    EXPECT_NO_THROW(rw::enqueue(q.get(), probe_job, 1, &probes[10], 0));  // a run already failed
    EXPECT_THROW(within_seconds(10, [&] { rw::wait(q.get()); }), std::runtime_error);
    EXPECT_EQ(probes[10].runs.load(), 2);
    // The wait hands the error over and clears it, so the next batch does not report it again.
    EXPECT_EQ(q->stream_error, nullptr);
    std::vector<Probe> more(16);
    rw::enqueue(q.get(), probe_job, more.size(), more.data(), sizeof(Probe));
    within_seconds(10, [&] { rw::wait(q.get()); });
    for (const Probe& p : more) EXPECT_EQ(p.runs.load(), 1);
}

TEST(RasterStream, LosingDrawSafetyFinishesTheStreamBeforeLaterJobsRunSerially) {
    QueuePtr q = make_queue(8, 8);
    std::vector<Probe> probes(64);
    run_order = 0;
    rw::enqueue(q.get(), probe_job, 32, probes.data(), sizeof(Probe));
    ASSERT_TRUE(q->streaming);
    // Must not return before the running stream is finished, as the jobs that follow may not
    // overlap with it.
    rw::set_draw_safety(q.get(), false);
    EXPECT_FALSE(q->streaming);
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(probes[i].runs.load(), 1) << "safe job " << i << " not finished";
    rw::enqueue(q.get(), probe_job, 32, &probes[32], sizeof(Probe));
    EXPECT_FALSE(q->streaming) << "an unsafe batch does not stream";
    rw::wait(q.get());
    for (size_t i = 32; i < 64; ++i) {
        EXPECT_EQ(probes[i].runs.load(), 1);
        EXPECT_EQ(probes[i].thread, 0);
        // The 32 stream jobs took orders 0 to 31 in some sequence, so serial job i gets exactly
        // order i only if all of them came first.
        EXPECT_EQ(probes[i].order, int(i)) << "unsafe jobs run in order after every safe one";
    }
    EXPECT_EQ(q->unsafe_waits, 1u);
    rw::set_draw_safety(q.get(), true);
}

TEST(RasterStream, AnOpenStreamBlocksNoOtherQueue) {
    within_seconds(20, [] {
        // The same thread: a parallel wait of another queue finishes the
        // stream first instead of waiting for it.
        QueuePtr a = make_queue(8, 8);
        QueuePtr b = make_queue(8, 8);
        std::vector<Probe> pa(16), pb(16);
        rw::enqueue(a.get(), probe_job, pa.size(), pa.data(), sizeof(Probe));
        ASSERT_TRUE(a->streaming);
        // Sixteen jobs would be enough to stream, but queue a holds the pool, so they stay in b's
        // list.
        rw::enqueue(b.get(), probe_job, pb.size(), pb.data(), sizeof(Probe));
        EXPECT_FALSE(b->streaming) << "the pool serves one batch";
        // Both queues belong to this thread, so waiting for a's stream to be closed by its own
        // wait would block for good. The stream is finished here instead, which is why the probes
        // of a are complete before a is waited on.
        rw::wait(b.get());
        for (const Probe& p : pa) EXPECT_EQ(p.runs.load(), 1);
        for (const Probe& p : pb) EXPECT_EQ(p.runs.load(), 1);
        // Finishing the stream early does not use up its wait: this one still closes the batch and
        // is counted once.
        rw::wait(a.get());
        EXPECT_EQ(a->parallel_waits, 1u);

        // Another thread holds a stream open: this thread's wait runs its
        // batch alone.
        std::promise<void> opened, release;
        std::thread holder([&] {
            QueuePtr h = make_queue(8, 8);
            std::vector<Probe> ph(16);
            rw::enqueue(h.get(), probe_job, ph.size(), ph.data(), sizeof(Probe));
            EXPECT_TRUE(h->streaming);
            opened.set_value();
            // Keeps the stream open while the main thread enqueues and waits on its own queue.
            release.get_future().wait();
            rw::wait(h.get());
            for (const Probe& p : ph) EXPECT_EQ(p.runs.load(), 1);
        });
        // Without this the batch below could reach the pool first and run in parallel, and the
        // thread check would fail.
        opened.get_future().wait();
        std::vector<Probe> pc(16);
        rw::enqueue(b.get(), probe_job, pc.size(), pc.data(), sizeof(Probe));
        // The holder is released only after this wait. If the wait depended on the holder's
        // stream, neither thread could go on, and the bound around the test would end the process.
        rw::wait(b.get());
        for (const Probe& p : pc) {
            EXPECT_EQ(p.runs.load(), 1);
            // Thread 0 is the waiting thread itself, so no worker took part.
            EXPECT_EQ(p.thread, 0);
        }
        release.set_value();
        holder.join();
    });
}

// ---- failures ----

TEST(RasterQueue, ParallelBatchRethrowsOneFailureAfterEveryJobRanAndStaysUsable) {
    QueuePtr q = make_queue(8, 8);
    _mm_setcsr(0x7F80);
    // The x87 control word with 53-bit precision, where the Linux default 0x037F has 64-bit. Like
    // the SSE flags, it has to be unchanged after the failures.
    uint16_t cw = 0x027F;
    asm volatile("fldcw %0" : : "m"(cw));
    for (int round = 0; round < 20; ++round) {
        std::vector<Probe> probes(64);
        // Two jobs fail in one batch but a wait can throw only one exception. Which of them it
        // reports depends on timing, so either message is accepted below.
        probes[5].fail = probes[40].fail = true;
        rw::enqueue(q.get(), probe_job, probes.size(), probes.data(), sizeof(Probe));
        run_order = 0;
        std::string message;
        within_seconds(10, [&] {
            try {
                rw::wait(q.get());
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
        });
        EXPECT_TRUE(message == "job " + std::to_string(probes[5].order) + " failed" ||
                    message == "job " + std::to_string(probes[40].order) + " failed")
            << message;
        // A parallel batch does not stop at a failure: the jobs that did not fail have run, and so
        // have both that did.
        for (const Probe& p : probes) EXPECT_EQ(p.runs.load(), 1);
        EXPECT_TRUE(q->jobs.empty());
    }
    uint16_t now;
    asm volatile("fnstcw %0" : "=m"(now));
    EXPECT_EQ(now, 0x027F);
    EXPECT_EQ(_mm_getcsr(), 0x7F80u);
    EXPECT_EQ(rw::thread_filter(), 1u);
    // Back to the default for the rest of the process, together with the SSE flags.
    cw = 0x037F;
    asm volatile("fldcw %0" : : "m"(cw));
    _mm_setcsr(0x1F80);

    // Regression: a failed parallel wait kept the pool's run lock, so the next
    // parallel wait (from any queue) hung.
    QueuePtr other = make_queue(8);
    std::vector<Probe> probes(64);
    rw::enqueue(other.get(), probe_job, probes.size(), probes.data(), sizeof(Probe));
    within_seconds(10, [&] { rw::wait(other.get()); });
    EXPECT_EQ(other->parallel_waits, 1u);
}

TEST(RasterQueue, SerialFailureDropsTheRestAndRestoresTheCaller) {
    QueuePtr q = make_queue(1, 8);
    // Makes this wait count as unsafe too. The single thread would already keep it serial.
    rw::set_draw_safety(q.get(), false);
    std::vector<Probe> probes(10);
    probes[3].fail = true;
    rw::enqueue(q.get(), probe_job, probes.size(), probes.data(), sizeof(Probe));
    rw::set_draw_safety(q.get(), true);  // takes effect after this wait
    _mm_setcsr(0x3F80);
    run_order = 0;
    EXPECT_THROW(rw::wait(q.get()), std::runtime_error);
    EXPECT_EQ(_mm_getcsr(), 0x3F80u);
    _mm_setcsr(0x1F80);
    EXPECT_EQ(rw::thread_filter(), 1u);
    // Job 3 counts its run before it throws, so 0 to 3 show one run. The six after it are dropped,
    // whereas a parallel batch runs all its jobs.
    for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i].runs.load(), i <= 3 ? 1 : 0) << i;
    // The dropped jobs must leave the list, or the next wait would run them on records that may be
    // gone.
    EXPECT_TRUE(q->jobs.empty());
    // The request made before the wait is applied although the wait ended in an exception.
    EXPECT_TRUE(q->draw_safe);
    EXPECT_EQ(q->unsafe_waits, 1u);
}

// ---- options and draw safety ----

TEST(RasterQueue, SetOptionsValidatesAndRefusesWithPendingWork) {
    QueuePtr q = make_queue(2, 2);
    // Accepted levels are the powers of two from 1 to 16, so 0, 3, 6, 17 and 32 are all refused.
    for (uint32_t filter : {0u, 3u, 6u, 32u, 17u}) {
        // The inner handler checks the message and rethrows, so the outer macro can check the
        // type.
        EXPECT_THROW(
            {
                try {
                    rw::set_options(q.get(), 1, filter);
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "Invalid raster execution/filtering options");
                    throw;
                }
            },
            std::invalid_argument)
            << filter;
    }
    EXPECT_THROW(rw::set_options(q.get(), 9, 1), std::invalid_argument);
    EXPECT_THROW(rw::set_options(nullptr, 1, 1), std::invalid_argument);
    // A refused call changes neither option, even where the other argument was valid.
    EXPECT_EQ(q->threads, 2u);
    EXPECT_EQ(q->filter, 2u);
    for (uint32_t filter : {1u, 2u, 4u, 8u, 16u}) {
        rw::set_options(q.get(), 8, filter);
        EXPECT_EQ(q->filter, filter);
    }

    Probe p;
    // One job is below the minimum, so it stays pending and no stream starts.
    rw::enqueue(q.get(), probe_job, 1, &p, 0);
    try {
        rw::set_options(q.get(), 1, 1);
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Raster options changed before draining work");
    }
    // Still the 8 from the loop above: the refusal comes before anything is stored.
    EXPECT_EQ(q->threads, 8u);
    rw::wait(q.get());

    {
        // A thread count of 0 makes set_options look at the variable again, as create() does, so a
        // change made after the queue was created is picked up.
        ScopedEnv t("QEL_RASTER_THREADS", "5");
        rw::set_options(q.get(), 0, 1);
        EXPECT_EQ(q->threads, 5u);
    }
    rw::set_options(q.get(), 0, 1);
    EXPECT_EQ(q->threads, automatic_threads());
}

// A process held to one processor (a pinned run, a container with one
// core) rasterizes on the calling thread alone: workers there would take
// turns with the thread that waits for them.
TEST(RasterQueue, AutomaticThreadsFollowTheProcessorsTheProcessMayUse) {
    // The pool's workers start with the first queue: made before the pin,
    // they keep every processor for the tests after this one.
    const QueuePtr first = make_queue();
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor this thread is running on, which is sure to be in its allowed set.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    QueuePtr q(rw::create());
    rw::set_options(q.get(), 0, 1);
    // Read while pinned but compared after the mask is restored, so the pin lasts no longer than
    // the calls it is meant for.
    const uint32_t pinned = q->threads;
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1u);
    // The count is worked out afresh on each call and not remembered from the pinned one.
    rw::set_options(q.get(), 0, 1);
    EXPECT_EQ(q->threads, automatic_threads());
}

TEST(RasterQueue, DrawSafetyCanBeLostByAPendingBatchButNotGained) {
    QueuePtr q = make_queue(8);
    std::vector<Probe> probes(16);

    // Off while jobs are pending: this batch runs serially, and stays off.
    rw::enqueue(q.get(), probe_job, 16, probes.data(), sizeof(Probe));
    // Losing safety takes effect at once, unlike gaining it, because jobs still to come may not
    // overlap.
    rw::set_draw_safety(q.get(), false);
    EXPECT_FALSE(q->draw_safe);
    rw::wait(q.get());
    EXPECT_EQ(q->unsafe_waits, 1u);
    EXPECT_FALSE(q->draw_safe);

    // On while jobs are pending: only after the wait.
    rw::enqueue(q.get(), probe_job, 16, probes.data(), sizeof(Probe));
    rw::set_draw_safety(q.get(), true);
    // Two flags are in play: draw_safe governs the pending batch, while draw_safe_requested holds
    // the new setting until the wait has drained it.
    EXPECT_FALSE(q->draw_safe);
    EXPECT_TRUE(q->draw_safe_requested);
    rw::wait(q.get());
    EXPECT_EQ(q->unsafe_waits, 2u);
    EXPECT_TRUE(q->draw_safe);

    rw::enqueue(q.get(), probe_job, 16, probes.data(), sizeof(Probe));
    rw::wait(q.get());
    // Only the third batch counts as parallel; the two before it were recorded as unsafe.
    EXPECT_EQ(q->parallel_waits, 1u);
    // A null queue is accepted and ignored here, whereas set_options throws for one.
    rw::set_draw_safety(nullptr, false);
}

TEST(RasterQueue, ScopedFilterRestoresThePreviousLevel) {
    EXPECT_EQ(rw::thread_filter(), 1u);
    {
        rw::ScopedFilter a(8);
        {
            // Each scope saves the level it found, so leaving this one brings back 8 and not the
            // thread's default 1.
            rw::ScopedFilter b(2);
            EXPECT_EQ(rw::thread_filter(), 2u);
        }
        EXPECT_EQ(rw::thread_filter(), 8u);
    }
    EXPECT_EQ(rw::thread_filter(), 1u);
}

// ---- renderer configuration ----

std::map<std::string, std::string> fake_environment;
// A plain function with no state of its own, so it reads the map above. The pointer it returns
// belongs to that map and is good only until the next case replaces it. A missing name gives null,
// which differs from an empty value.
const char* fake_lookup(const char* name) {
    auto it = fake_environment.find(name);
    return it == fake_environment.end() ? nullptr : it->second.c_str();
}

// Where error is set, expect is not looked at.
struct ConfigCase {
    std::map<std::string, std::string> env;
    int screen_height;
    rw::RenderConfig expect;
    const char* error;  // full message, or null
};

// The record's options and the diagnostic switches are both given as variables.
TEST(RenderConfig, ReadFromTheRecordAndTheEnvironment) {
    using C = rw::RenderConfig;
    // The scale "match" divides the screen height by 384 and rounds up, within 1 to 16: 1080 gives
    // 3, 385 gives 2, and zero or a negative height gives 1. A numeric scale tolerates a leading
    // space or a suffix. The switches differ: exact is off only when unset, empty or "0", so "00"
    // turns it on; log is on whenever it is set, even to "0"; depth takes effect only for
    // precisely "16".
    const ConfigCase cases[] = {
        {{}, 0, C{}, nullptr},
        {{{"QEL_RENDERER", ""}}, 0, C{}, nullptr},
        {{{"QEL_RENDERER", "soft"}}, 0, C{}, nullptr},
        {{{"QEL_RENDERER", "arcade-exact"}}, 0, C{}, nullptr},
        {{{"QEL_RENDERER", "both"}}, 0, C{1, 1, false, false, false, false}, nullptr},
        {{{"QEL_RENDERER", "gpu"}}, 0, C{2, 1, false, false, false, false}, nullptr},
        {{{"QEL_RENDERER", "native"}}, 0, C{},
         "Voodoo2 device: QEL_RENDERER=native cannot initialize the Voodoo arcade oracle"},
        {{{"QEL_RENDERER", "Soft"}}, 0, C{}, "Voodoo2 device: QEL_RENDERER must be native, arcade-exact, soft, both or gpu"},
        {{{"QEL_RENDER_SCALE", "match"}}, 1080, C{0, 3, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "match"}}, 384, C{}, nullptr},
        {{{"QEL_RENDER_SCALE", "match"}}, 385, C{0, 2, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "match"}}, 100000, C{0, 16, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "match"}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_SCALE", "match"}}, -5, C{}, nullptr},
        {{{"QEL_RENDER_SCALE", ""}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_SCALE", "4"}}, 0, C{0, 4, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "16"}}, 0, C{0, 16, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "3x"}}, 0, C{0, 3, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", " 5"}}, 0, C{0, 5, false, false, false, false}, nullptr},
        {{{"QEL_RENDER_SCALE", "17"}}, 0, C{}, "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match"},
        {{{"QEL_RENDER_SCALE", "0"}}, 0, C{}, "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match"},
        {{{"QEL_RENDER_SCALE", "-2"}}, 0, C{}, "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match"},
        {{{"QEL_RENDER_SCALE", "Match"}}, 0, C{}, "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match"},
        {{{"QEL_RENDER_SCALE", "99999999999999999999"}}, 0, C{},
         "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match"},
        {{{"QEL_RENDER_EXACT", ""}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_EXACT", "0"}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_EXACT", "00"}}, 0, C{0, 1, true, false, false, false}, nullptr},
        {{{"QEL_RENDER_EXACT", "1"}}, 0, C{0, 1, true, false, false, false}, nullptr},
        {{{"QEL_RENDER_LOG", ""}}, 0, C{0, 1, false, true, false, false}, nullptr},
        {{{"QEL_RENDER_LOG", "0"}}, 0, C{0, 1, false, true, false, false}, nullptr},
        {{{"QEL_VOODOO_READ_STATS", ""}}, 0, C{0, 1, false, false, true, false}, nullptr},
        {{{"QEL_RENDER_STATS", ""}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_STATS", "fast"}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_STATS", "exact"}}, 0, C{0, 1, false, false, false, true}, nullptr},
        {{{"QEL_RENDER_STATS", "slow"}}, 0, C{}, "Voodoo2 device: QEL_RENDER_STATS must be exact or fast"},
        {{{"QEL_RENDER_DEPTH", "16"}}, 0, C{0, 1, false, false, false, false, true}, nullptr},
        {{{"QEL_RENDER_DEPTH", "16 "}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_DEPTH", "016"}}, 0, C{}, nullptr},
        {{{"QEL_RENDER_DEPTH", "32"}}, 0, C{}, nullptr},
        {{{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "2"}, {"QEL_RENDER_EXACT", "yes"}, {"QEL_RENDER_LOG", "1"},
          {"QEL_VOODOO_READ_STATS", "1"}, {"QEL_RENDER_STATS", "exact"}},
         0, C{2, 2, true, true, true, true}, nullptr},
    };
    for (const ConfigCase& c : cases) {
        fake_environment = c.env;
        // The record and the lookup get the same variables, so a case need not say which of the
        // two an option is read from.
        const qel::RendererRecord record = qel::renderer_record_with({}, {c.env.begin(), c.env.end()});
        std::string label;
        for (const auto& [k, v] : c.env) label += k + "='" + v + "' ";
        SCOPED_TRACE(label + "height " + std::to_string(c.screen_height));
        if (c.error) {
            try {
                rw::read_render_config(record, fake_lookup, c.screen_height);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        const rw::RenderConfig got = rw::read_render_config(record, fake_lookup, c.screen_height);
        // Compared field by field, so that a failure names the option that differs.
        EXPECT_EQ(got.mode, c.expect.mode);
        EXPECT_EQ(got.scale, c.expect.scale);
        EXPECT_EQ(got.exact, c.expect.exact);
        EXPECT_EQ(got.log, c.expect.log);
        EXPECT_EQ(got.read_stats, c.expect.read_stats);
        EXPECT_EQ(got.stats_exact, c.expect.stats_exact);
        EXPECT_EQ(got.depth16, c.expect.depth16);
    }
}

// The configuration of a record given to it, with the screen height given
// beside it for "match".
TEST(RenderConfig, ReadFromTheRecordItIsGiven) {
    // 1080 / 384 is 2.8, rounded up to 3, as in the table above.
    const rw::RenderConfig matched = rw::render_config(
        qel::renderer_record_with({}, {{"QEL_RENDERER", "both"}, {"QEL_RENDER_SCALE", "match"}}), 1080);
    EXPECT_EQ(matched.mode, 1);
    EXPECT_EQ(matched.scale, 3);
    EXPECT_FALSE(matched.depth16);
    // An unknown renderer name is refused on this path as well.
    EXPECT_THROW(rw::render_config(qel::renderer_record_with({}, {{"QEL_RENDERER", "vulkan"}}), 1080),
                 std::runtime_error);
    // With no screen height to match, the scale falls back to 1.
    EXPECT_EQ(rw::render_config(qel::renderer_record_with({}, {{"QEL_RENDER_SCALE", "match"}}), 0).scale, 1);
    EXPECT_EQ(rw::render_config(qel::renderer_record_with({}, {{"QEL_RENDER_SCALE", "2"}}), 2160).scale, 2)
        << "a given scale ignores the screen";
}

}  // namespace
