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

// Copies every block. Where the blocks come to kSharedCopyBytes or more and
// processors sit idle, up to two threads started for the call help the
// calling thread, taking chunks of the blocks in turn: one thread cannot
// keep enough memory traffic in flight to use what the memory offers. When
// no processor of the machine is idle, the copy goes the way (alone or
// helped) that has been faster for the copies so far (HelperChoice): the
// processors this process may use can be free while others are busy, or
// busy too, when a helper waits its turn and the copy with it. The call
// returns once every byte is in place, and never waits for a helper that
// has not started.
void copy_blocks(const BlockCopy* blocks, size_t count);

// How many threads a large copy takes (copy_blocks keeps one for the
// process): with `idle` processors of the machine idle, as many as they
// allow, up to three and the `usable` ones; with none, the caller alone or
// helped, helped only while the copies made with no processor idle went
// clearly faster so (by an eighth). The other way is tried again after
// kRetryEvery such copies (and first while either is untried); each retry
// that leaves the choice as it was doubles the wait before the next one, up
// to kRetryAtMost copies, as a retry of the slower way costs a copy's time.
// Copies made while processors sat idle say nothing of a busy machine and
// are not recorded: helped there, they went faster than a helped copy on
// busy processors goes, and made helpers look the faster way.
class HelperChoice {
public:
    static constexpr uint64_t kRetryEvery = 64;
    static constexpr uint64_t kRetryAtMost = 512;
    unsigned shares(unsigned usable, unsigned idle);
    // A copy made with `shares` threads, which shares() chose with `idle`
    // processors idle, took this long per byte.
    void record(unsigned shares, unsigned idle, uint64_t picoseconds_per_byte);

private:
    bool helped_faster() const { return 8 * shared_ < 7 * alone_; }

    std::mutex mutex_;
    uint64_t alone_ = 0, shared_ = 0;   // running means, 0 untried
    uint64_t since_retry_ = 0;          // busy copies since the last retry
    uint64_t retry_every_ = kRetryEvery;
    bool last_helped_ = false;          // the way the last choice preferred
    bool retrying_ = false;             // a retry's copy is to be recorded
    bool retried_helped_ = false;       // of the helped way (else alone)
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
