// The steady clock's readings as plain numbers: "how long since" in whole
// milliseconds, the reading in milliseconds for values that threads exchange,
// and the reading in seconds for the timings and deadlines kept as doubles.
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

// The steady clock's reading in seconds.
inline double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace qel
