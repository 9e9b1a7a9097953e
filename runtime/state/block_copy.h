// Copies of the large memory images a checkpoint saves and restores (guest
// RAM, the graphics memories): several MiB that the copy writes once and the
// code after it does not read back at once.
#pragma once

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
// keep enough memory traffic in flight to use what the memory offers. On
// busy processors the caller copies alone. The call returns once every byte
// is in place, and never waits for a helper that has not started.
void copy_blocks(const BlockCopy* blocks, size_t count);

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
