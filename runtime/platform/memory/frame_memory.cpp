// The heap's policy for frame memory, through glibc's allocator settings.
#include "runtime/platform/memory/frame_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>

namespace qel {

bool keep_frame_memory(const FrameMemoryPolicy& policy) {
#if defined(__GLIBC__)
    const auto as_int = [](std::size_t v) { return int(v > std::size_t(INT_MAX) ? INT_MAX : v); };
    // Either setting also stops glibc's own moving of the mapping threshold.
    bool taken = mallopt(M_MMAP_THRESHOLD, as_int(policy.largest_heap_block)) == 1;
    taken = mallopt(M_TRIM_THRESHOLD, as_int(policy.kept_bytes)) == 1 && taken;
    taken = mallopt(M_ARENA_MAX, policy.heaps) == 1 && taken;
    return taken;
#else
    (void)policy;
    return false;
#endif
}

}  // namespace qel
