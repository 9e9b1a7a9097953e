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
    const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(test::kEventualBound).count();
    renderer_heartbeat_ms = steady_ms() + static_cast<std::int64_t>(hold);
}

}  // namespace qel::movies::test_heartbeat
