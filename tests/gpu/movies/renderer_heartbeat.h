// The scene renderer's heartbeat as the movie tests set it.
#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/gpu/movies/movie_overlay.h"
#include "tests/support/eventually.h"

namespace qel::movies::test_heartbeat {

// The renderer drew a frame just now, and its frame stays recent for far
// longer than a test runs, however slow the machine: the overlay yields.
inline void renderer_recent() {
    constexpr std::int64_t kHoldMs = 24LL * 3600 * 1000;  // a day
    renderer_heartbeat_ms = steady_ms() + kHoldMs;
}

}  // namespace qel::movies::test_heartbeat
