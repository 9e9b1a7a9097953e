// Milliseconds on the steady clock: the one routine for "how long since" in
// whole milliseconds, and the clock's own reading in milliseconds for values
// that threads exchange as plain numbers.
#pragma once

#include <chrono>
#include <cstdint>

namespace qel {

// Whole milliseconds from `start` to `now` (rounded toward zero).
inline long long ms_since(std::chrono::steady_clock::time_point start,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

// The steady clock's reading in whole milliseconds.
inline std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace qel
