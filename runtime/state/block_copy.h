// Copies of the large memory images a checkpoint saves and restores (guest
// RAM, the graphics memories): several MiB that the copy writes once and the
// code after it does not read back at once.
#pragma once

#include <cstdint>

namespace qel {

// Blocks of at least this many bytes go by streaming stores.
inline constexpr uint64_t kStreamingCopyBytes = 1u << 20;

// memcpy for the two non-overlapping blocks. A block of kStreamingCopyBytes
// or more is written with non-temporal stores where the processor has AVX2:
// the destination's lines are neither read first nor kept in the caches,
// which cuts the memory traffic of a copy far larger than the caches by a
// third (and leaves what the caches hold to the code that runs next).
void copy_block(void* destination, const void* source, uint64_t length);

}  // namespace qel
