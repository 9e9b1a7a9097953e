// The first step of a run, while the process still has its one thread:
// the heap's policy for frame memory, the start copy of the environment,
// and Mesa's shader-cache folder, which
// the Vulkan driver reads from the environment in this process and so is
// written now, before any thread can read the environment.
#pragma once

#include <cstddef>

namespace qel {

struct ProcessStartReport {
    std::size_t other_threads = 0;  // threads besides the caller when the step ran (0 in a run)
    bool mesa_cache_set = false;    // the shader-cache step ran
    bool frame_memory_kept = false;  // the allocator took the frame-memory policy
};

// Sets the frame-memory policy, takes the start copy, points Mesa's shader
// cache at the folder for this CPU and code setting (or turns it off when no
// such folder can be made) and takes the copy again. Later writes of the environment are refused
// with the rest of the start-up's while threads run.
ProcessStartReport start_process();

}  // namespace qel
