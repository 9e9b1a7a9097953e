// Fast-boot flag of the routes: the play session's flag, non-zero while a
// fast-boot restore runs (the routes then keep sound and pictures from the
// host). Written by the main thread, read by the routes on the run thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace qel {

using FastBootFlag = std::atomic<std::uint8_t>;

// True while the flag (which may be absent) is set.
inline bool fast_boot_running(const FastBootFlag* flag) { return flag != nullptr && flag->load() != 0; }

}  // namespace qel
