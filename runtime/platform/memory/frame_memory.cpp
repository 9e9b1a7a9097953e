// The heap's policy for frame memory, through glibc's allocator settings.
#include "runtime/platform/memory/frame_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace qel {

namespace {

// The policy in force (none: kept 0), and the room readied so far.
// process-wide: the memory policy of the process
std::mutex policy_mutex;
std::size_t policy_kept = 0;
std::size_t policy_block = 0;
std::size_t room_readied = 0;

}  // namespace

bool keep_frame_memory(const FrameMemoryPolicy& policy) {
#if defined(__GLIBC__)
    const auto as_int = [](std::size_t v) { return int(v > std::size_t(INT_MAX) ? INT_MAX : v); };
    // Either setting also stops glibc's own moving of the mapping threshold.
    bool taken = mallopt(M_MMAP_THRESHOLD, as_int(policy.largest_heap_block)) == 1;
    taken = mallopt(M_TRIM_THRESHOLD, as_int(policy.kept_bytes)) == 1 && taken;
    taken = mallopt(M_ARENA_MAX, policy.heaps) == 1 && taken;
    const std::lock_guard<std::mutex> lock(policy_mutex);
    policy_kept = taken ? policy.kept_bytes : 0;
    policy_block = policy.largest_heap_block;
    return taken;
#else
    (void)policy;
    return false;
#endif
}

void ready_heap_room(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(policy_mutex);
    bytes = std::min(bytes, policy_kept);
    if (bytes <= room_readied) return;
    // Blocks well under the mapping threshold come from the heap; given
    // back newest first, they join its top again.
    const std::size_t block = std::min<std::size_t>(std::size_t(1) << 20, policy_block / 2);
    if (block < 4096) return;
    std::vector<char*> blocks;
    try {
        blocks.reserve(bytes / block + 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t taken = 0; taken < bytes; taken += block) {
        auto* p = static_cast<char*>(std::malloc(block));
        if (p == nullptr) break;
        for (std::size_t at = 0; at < block; at += 4096) static_cast<volatile char*>(p)[at] = 0;
        blocks.push_back(p);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    room_readied = bytes;
}

}  // namespace qel
