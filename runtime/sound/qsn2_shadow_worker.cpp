// QSN2 stems on worker threads: every shadow board runs on a thread of its
// own, the primary ships its journal to the workers in batches at the exits
// of outermost host calls, and delivers each of its blocks once every worker
// has produced the block for the same stretch of board time.
#include "runtime/sound/qsn2_shadow_worker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "runtime/platform/process/thread_priority.h"

namespace qel {

namespace {

constexpr size_t kShipEntries = 32;        // journal entries that force a shipment
constexpr uint64_t kShipCycles = 8192;     // board time that forces a shipment
constexpr size_t kWaitBlocks = 13;         // waiting primary blocks before the run thread blocks on a worker

// One step above normal priority for the calling thread; a refusal (no
// privilege to raise it) is reported once and the worker runs as it is.
void raise_thread_priority() {
    // process-wide: the refusal is said once per process
    static std::atomic<bool> reported{false};
    const int error = set_thread_nice(-1, true);
    if (error == 0) return;
    if (!reported.exchange(true))
        std::fprintf(stderr, "QSN stems: shadow worker priority not raised (%s)\n", std::strerror(error));
}

}  // namespace

// ---- Worker thread ------------------------------------------------------

Qsn2::ShadowWorker::ShadowWorker(std::unique_ptr<Qsn2> shadow) : board(std::move(shadow)) {
    thread = std::thread([this] { loop(); });
}

Qsn2::ShadowWorker::~ShadowWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    work_cv.notify_all();
    if (thread.joinable()) thread.join();
}

void Qsn2::ShadowWorker::loop() {
    raise_thread_priority();
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(mutex);
            work_cv.wait(lock, [this] { return stop || !batches.empty(); });
            if (batches.empty()) return;
            batch = std::move(batches.front());
            batches.pop_front();
            busy = true;
        }
        std::string escaped;
        try {
            replay(*batch);
            continue;
        } catch (const std::exception& e) {
            escaped = e.what();
        } catch (...) {
            escaped = "unknown exception in a shadow worker";
        }
        // Whatever escapes the replay is this shadow's failure; the thread
        // itself goes on taking batches and skips them.
        gave_up_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failed) {
                failed = true;
                failure = "QSN stems: shadow error: " + escaped;
            }
            busy = false;
        }
        done_cv.notify_all();
    }
}

void Qsn2::ShadowWorker::replay(const std::vector<JEntry>& batch) {
    Qsn2& s = *board;
    const bool timed = ++batch_count_ % 64 == 0;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (!gave_up_) {
        // A shadow's own fault fails the shadow board, never the thread.
        try {
            for (const JEntry& e : batch) {
                if (s.failed()) break;
                s.shadow_event(e);
            }
            if (!s.failed()) s.shadow_deferred_read();
        } catch (const std::exception& e) {
            s.fail(e.what());
        } catch (...) {
            s.fail("unknown exception in a shadow board");
        }
    }
    const double sample =
        timed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 64 : 0.0;
    std::string unhealthy;
    if (s.failed()) unhealthy = "QSN stems: shadow error: " + std::string(s.last_error());
    else if (s.host_words_.size() >= stem_limits::kStalledWords)
        unhealthy = "QSN stems: a shadow stopped taking command words";
    // An unhealthy shadow replays nothing more; the primary drops the set.
    if (!unhealthy.empty()) gave_up_ = true;
    bool moved = false, dry = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        seconds += sample;
        max_fifo_overflow = std::max(max_fifo_overflow, s.fifo_overflow_);
        if (!unhealthy.empty() && !failed) {
            failed = true;
            failure = unhealthy;
        }
        moved = !s.stem_blocks_.empty();
        while (!s.stem_blocks_.empty()) {
            blocks.push_back(std::move(s.stem_blocks_.front()));
            s.stem_blocks_.pop_front();
        }
        busy = false;
        dry = batches.empty();
    }
    // A run thread waiting for a block also learns that this worker has
    // replayed everything shipped to it without producing one.
    if (!unhealthy.empty() || moved || dry) done_cv.notify_all();
}

// ---- Primary side -------------------------------------------------------

void Qsn2::ship_journal() {
    journal_.push_back({6, 0, cycles_});
    auto batch = std::make_shared<const std::vector<JEntry>>(std::move(journal_));
    journal_ = {};
    journal_.reserve(64);
    last_shipment_ = cycles_;
    for (auto& w : workers_) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->batches.push_back(batch);
        }
        w->work_cv.notify_one();
    }
}

bool Qsn2::worker_exit() {
    if (journal_.size() < kShipEntries && cycles_ - last_shipment_ < kShipCycles && pending_blocks_.empty())
        return true;
    ship_journal();
    while (!pending_blocks_.empty()) {
        const size_t size = pending_blocks_.front().samples.size();
        const bool may_wait = pending_blocks_.size() >= kWaitBlocks;
        bool failed_set = false, ready = true;
        for (auto& w : workers_) {
            std::string message;
            {
                std::unique_lock<std::mutex> lock(w->mutex);
                auto caught_up = [&] { return w->batches.empty() && !w->busy; };
                if (may_wait && !w->failed && w->blocks.empty())
                    w->done_cv.wait(lock, [&] { return w->failed || !w->blocks.empty() || caught_up(); });
                if (w->failed) {
                    message = w->failure + "\n";
                    failed_set = true;
                } else if (!w->blocks.empty()) {
                    const size_t got = w->blocks.front().samples.size();
                    if (got != size) {
                        char line[128];
                        std::snprintf(line, sizeof line,
                                      "QSN stems: shadow block of another size (primary %zu, shadow %zu)\n", size,
                                      got);
                        message = line;
                        failed_set = true;
                    }
                } else if (w->stop && w->batches.empty()) {
                    failed_set = true;
                } else if (may_wait && caught_up()) {
                    // Everything up to this board time was replayed and the
                    // shadow still lacks the block: it has lost lock-step, and
                    // waiting on would stop the run thread for good.
                    char line[128];
                    std::snprintf(line, sizeof line,
                                  "QSN stems: shadow block missing after the shadow caught up (%zu primary "
                                  "blocks waiting)\n",
                                  pending_blocks_.size());
                    message = line;
                    failed_set = true;
                } else {
                    ready = false;
                }
            }
            if (!message.empty()) std::fputs(message.c_str(), stderr);
            if (failed_set || !ready) break;
        }
        if (failed_set) {
            drop_shadows(stem_limits::kShadowFailed);
            return true;
        }
        if (!ready) return true;
        deliver_front();
    }
    return true;
}

void Qsn2::stop_shadow_workers() {
    for (auto& w : workers_) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->stop = true;
        }
        w->work_cv.notify_all();
    }
    // Each worker replays every batch already shipped to it before it ends.
    for (auto& w : workers_) {
        if (w->thread.joinable()) w->thread.join();
        const uint64_t overflow = std::max(max_fifo_overflow_.load(std::memory_order_relaxed), w->max_fifo_overflow);
        max_fifo_overflow_.store(overflow, std::memory_order_relaxed);
        shadow_seconds_.store(shadow_seconds_.load(std::memory_order_relaxed) + w->seconds,
                              std::memory_order_relaxed);
    }
    while (!workers_.empty()) workers_.pop_back();
}

}  // namespace qel
