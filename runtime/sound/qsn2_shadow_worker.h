// Shadow worker of the QSN2 music and voice stems: one shadow board run by a
// thread of its own, fed batches of the primary board's journal and handing
// back the PCM blocks the shadow produced.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sound/qsn2.h"

namespace qel {

// Limits shared by the verify-mode and the worker-mode stems.
namespace stem_limits {
constexpr size_t kStalledWords = 4097;   // queued host words of a shadow that stopped taking them
constexpr const char* kShadowFailed = "a shadow board failed; music/voice stems disabled";
}  // namespace stem_limits

class Qsn2::ShadowWorker {
public:
    using Batch = std::shared_ptr<const std::vector<JEntry>>;

    // Takes the shadow board and starts the thread; a thread that cannot be
    // started throws std::system_error, and the board goes with the worker.
    explicit ShadowWorker(std::unique_ptr<Qsn2> shadow);
    // Stops the thread once it has replayed every batch still queued, joins
    // it and destroys the board.
    ~ShadowWorker();
    ShadowWorker(const ShadowWorker&) = delete;
    ShadowWorker& operator=(const ShadowWorker&) = delete;

    // Touched by the worker thread only once it runs, and by the owner only
    // after the thread was joined.
    std::unique_ptr<Qsn2> board;

    // Guards every member below except `thread`.
    std::mutex mutex;
    std::condition_variable work_cv;   // a new batch or a stop request
    std::condition_variable done_cv;   // new blocks, a failure, or nothing left to replay
    std::deque<Batch> batches;
    std::deque<PcmBlock> blocks;
    bool stop = false;
    bool failed = false;
    bool busy = false;                 // a batch is being replayed
    std::string failure;
    uint64_t max_fifo_overflow = 0;
    double seconds = 0.0;              // sampled replay time, every 64th batch scaled by 64

    std::thread thread;

private:
    void loop();
    void replay(const std::vector<JEntry>& batch);
    uint32_t batch_count_ = 0;         // worker thread only
    bool gave_up_ = false;             // worker thread only: replay nothing more
};

}  // namespace qel
