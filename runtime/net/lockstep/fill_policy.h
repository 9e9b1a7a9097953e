// The host's rule for deciding a tick without a late member's input: only
// after the timeline has stalled 50 ms at its next tick, and at most 30
// fills per member within 5 seconds. `advance_with_fills` is the per-tick
// step over a runtime: try the tick, fill when the rule allows, and keep
// the stall time. Times are the caller's milliseconds (0 = none).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/lockstep/multiplayer_runtime.h"

namespace qel::net {

class FillPolicy {
public:
    static constexpr std::uint64_t kStallBeforeFill = 50;
    static constexpr std::uint64_t kFillWindow = 5000;
    static constexpr std::size_t kFillsPerWindow = 30;

    // The host may fill when the stall is old enough and every member the
    // timeline waits for is within its budget (false when it waits for nobody).
    bool may_fill(bool host, const std::vector<std::string>& waiting_on, std::uint64_t now);
    // Records a fill of every member holding a player of `mask`.
    void record_fills(const MultiplayerRuntime& runtime, std::uint16_t mask, std::uint64_t now);

    std::uint64_t stall_since = 0;
    std::uint64_t last_fill = 0;
    void reset();

private:
    std::map<std::string, std::deque<std::uint64_t>> fill_times_;
};

// A stored time: the clock's reading, or 1 when it reads 0.
inline std::uint64_t stored_time(std::uint64_t now) { return now ? now : 1; }

// One call of the per-tick exchange for `tick`: the decided inputs, or none
// yet (the caller asks again for the same tick).
std::optional<TickInputs> advance_with_fills(MultiplayerRuntime& runtime, FillPolicy& policy, std::uint64_t tick,
                                             const PadState& pad, std::uint64_t now);

}  // namespace qel::net
