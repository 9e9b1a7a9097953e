// Copies of the large memory images a checkpoint saves and restores (guest
// RAM, the graphics memories): several MiB that the copy writes once and the
// code after it does not read back at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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
// helped, helped only while the recorded copies went clearly faster so (by
// an eighth), the other way tried again every kRetryEvery copies (and first
// while either is untried).
class HelperChoice {
public:
    static constexpr uint64_t kRetryEvery = 64;
    unsigned shares(unsigned usable, unsigned idle);
    // A copy made with `shares` threads took this long per byte.
    void record(unsigned shares, uint64_t picoseconds_per_byte);

private:
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> alone{0}, shared{0};   // running means, 0 untried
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
