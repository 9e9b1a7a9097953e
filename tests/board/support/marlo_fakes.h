// Test probes for the board I/O's outputs: reset lines, CPU wait charges and
// a helper that builds devices at the board's standard clock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/board/board_io/marlo_io.h"

namespace qel::test {

struct ResetProbe {
    using Call = std::pair<int, bool>;  // line, asserted
    std::vector<Call> calls;
    auto sink() {
        return [this](MarloResetLine line, bool level) { calls.emplace_back(static_cast<int>(line), level); };
    }
};

struct WaitProbe {
    std::vector<uint32_t> charges;
    auto sink() {
        return [this](uint32_t cycles) { charges.push_back(cycles); };
    }
};

constexpr uint64_t kBusHz = 100'000'000;

inline RtcDateTime date(int y, int mo, int d, int dow, int h, int mi, int s) { return {y, mo, d, dow, h, mi, s}; }

}  // namespace qel::test
