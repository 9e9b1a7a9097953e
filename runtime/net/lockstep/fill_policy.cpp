// The host's fill rule and the per-tick step that applies it.
#include "runtime/net/lockstep/fill_policy.h"

namespace qel::net {

// Decides when the host may go on without a late member, and runs that decision once per call of
// the tick exchange. advance_with_fills first tries the tick normally, then asks may_fill, and
// after a successful fill charges it to each late member through record_fills. One member over
// budget refuses the fill for the whole tick.
bool FillPolicy::may_fill(bool host, const std::vector<std::string>& waiting_on, std::uint64_t now) {
    if (!host || stall_since == 0 || now < stall_since + kStallBeforeFill) return false;
    if (waiting_on.empty()) return false;
    for (const std::string& id : waiting_on) {
        auto& times = fill_times_[id];
        while (!times.empty() && now - times.front() > kFillWindow) times.pop_front();
        if (times.size() >= kFillsPerWindow) return false;
    }
    return true;
}

void FillPolicy::record_fills(const MultiplayerRuntime& runtime, std::uint16_t mask, std::uint64_t now) {
    for (std::uint32_t p = 0; p < 4; ++p) {
        if (!(mask & (1u << p))) continue;
        const std::string id = runtime.peer_for_player(p);
        if (id.empty()) continue;
        fill_times_[id].push_back(stored_time(now));
        last_fill = stored_time(now);
    }
}

void FillPolicy::reset() {
    stall_since = 0;
    last_fill = 0;
    fill_times_.clear();
}

std::optional<TickInputs> advance_with_fills(MultiplayerRuntime& runtime, FillPolicy& policy, std::uint64_t tick,
                                             const PadState& pad, std::uint64_t now) {
    // Read before advance, which moves next_tick on success.
    const bool at_next = runtime.session() && tick == runtime.next_tick();
    auto result = runtime.advance(tick, pad, false);
    if (at_next && !result && policy.may_fill(runtime.host(), runtime.waiting_on(), now)) {
        result = runtime.advance(tick, pad, true);
        if (result) policy.record_fills(runtime, runtime.filled(), now);
    }
    // Only a tick decided without fills ends the stall. If input is first missed at 1,000 ms,
    // fills start at 1,050, and the following late ticks need no new 50 ms wait.
    if (result && runtime.filled() == 0) {
        policy.stall_since = 0;
        return result;
    }
    if (at_next && policy.stall_since == 0) policy.stall_since = stored_time(now);
    return result;
}

}  // namespace qel::net
