// Copies of the large memory images a checkpoint saves and restores (guest
// RAM, the graphics memories): several MiB that the copy writes once and the
// code after it does not read back at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qel {

// Blocks of at least this many bytes go by streaming stores.
inline constexpr uint64_t kStreamingCopyBytes = 1u << 20;

// Copies of at least this many bytes in all are shared among threads.
inline constexpr uint64_t kSharedCopyBytes = 4u << 20;

// One block to copy; no two blocks of one call overlap.
struct BlockCopy {
    void* destination;
    const void* source;
    uint64_t length;
};

// Copies every block. Where the blocks come to kSharedCopyBytes or more,
// up to two helper threads may help the calling thread, taking chunks of the
// blocks in turn: one thread cannot keep enough memory traffic in flight to
// use what the memory offers. Whether they do goes by how the copies made
// alike (with processors of the machine idle, or with none) have gone so far
// (HelperChoice): a helper that waits its turn behind other work holds the
// copy up. The call returns once every byte is in place, and never waits for
// a helper that has not started.
void copy_blocks(const BlockCopy* blocks, size_t count);

// How many threads a large copy takes (copy_blocks keeps one for the
// process), alone or helped, by the copies' own times. Helped means as
// many threads as the `idle` processors of the machine allow, up to three
// and the `usable` ones, and three (or the usable ones) with none idle:
// the processors this process may use can be free while the rest are busy.
// Copies made with processors idle and those made with none are told apart,
// as the one says nothing of the other (on a busy machine a helper waits its
// turn, and the copy with it). Of each kind, the first copies try both
// ways, helped first; then the faster one is taken, helped only while
// faster by an eighth (a helper's wait for its turn varies much from copy
// to copy, so a close call is not worth the risk), and the other one tried
// again after kRetryEvery copies of the kind; each retry that leaves the
// choice as it was doubles the wait before the next one, up to kRetryAtMost
// copies, as a retry of the slower way costs that much. The retried way's
// time takes the place of its mean, which is as old as the last retry.
class HelperChoice {
public:
    static constexpr uint64_t kRetryEvery = 64;
    static constexpr uint64_t kRetryAtMost = 512;
    unsigned shares(unsigned usable, unsigned idle);
    // A copy made with `shares` threads, which shares() chose with `idle`
    // processors idle, took this long per byte.
    void record(unsigned shares, unsigned idle, uint64_t picoseconds_per_byte);

private:
    // What the copies of one kind (processors idle, or none) have shown.
    struct Times {
        uint64_t alone = 0, helped = 0;   // running means, 0 untried
        uint64_t since_retry = 0;         // copies since the last retry
        uint64_t retry_every = kRetryEvery;
        bool last_helped = false;         // the way the last choice took
        bool retrying = false;            // a retry's copy is to be recorded
        bool retried_helped = false;      // of the helped way (else alone)
        bool helped_faster() const { return 8 * helped < 7 * alone; }
    };

    std::mutex mutex_;
    Times busy_, idle_;
};

// The same with the number of threads given, whatever the processors' load
// (1 copies on the calling thread alone).
void copy_blocks_in_shares(const BlockCopy* blocks, size_t count, unsigned shares);

// memcpy for the two non-overlapping blocks, on the calling thread. A block
// of kStreamingCopyBytes or more is written with non-temporal stores where
// the processor has AVX2: the destination's lines are neither read first nor
// kept in the caches, which cuts the memory traffic of a copy far larger
// than the caches by a third.
void copy_block(void* destination, const void* source, uint64_t length);

}  // namespace qel
