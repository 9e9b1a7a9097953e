// A member's input delay and game clock: the delay follows the round trip
// to the host (up at once, down slowly, up by one when the host replaced a
// local input), and the clock is nudged so that the host's decided ticks
// arrive neither too early nor too late for their use.
#include <algorithm>

#include "runtime/net/service/service_impl.h"

namespace qel::net {
namespace {

// Two feedback loops run here, and both act only on a client session. One compares the delay that
// the link to the host calls for with the session's delay, and paces changes by time. The other
// measures how long a decided tick had been waiting when it was taken, in windows of 20 samples,
// and turns that into clock_nudge_us, which take_clock_nudge_us hands out. They meet in
// pending_nudge_us: while a forward correction is still being paid out, the delay is not lowered.
constexpr std::uint64_t kOverrideHoldMs = 5000;
constexpr std::uint64_t kLowBeforeDecreaseMs = 3000;
constexpr std::uint64_t kDecreaseEveryMs = 1000;
constexpr std::int64_t kNudgeStepUs = 1500;
constexpr std::int64_t kNudgeLimitUs = 20000;
constexpr std::int64_t kTightSlackUs = 1500;
constexpr std::int64_t kBehindSlackUs = 9000;
constexpr std::int64_t kKeptSlackUs = 6000;
constexpr std::uint32_t kWindowSamples = 20;
constexpr std::uint32_t kTightForAhead = 3;
constexpr std::int64_t kAheadStepUs = 2000;

}  // namespace

std::uint64_t MultiplayerService::Impl::wanted_input_delay() const {
    if (hosting()) return 0;
    const auto link = links.find(owner_id());
    if (link == links.end() || link->second.smoothed_rtt < 0) return kMinClientDelay;
    // With a round trip of 40 ms and a variation of 5 ms the budget is 62 ms. At 60 ticks per
    // second that would be 3.72 ticks, cut to 3 and raised to 4.
    const double budget_ms = link->second.smoothed_rtt + 2 * link->second.rtt_variation + 12;
    const auto ticks = static_cast<std::uint64_t>(budget_ms * double(kTicksPerSecond) / 1000.0) + 1;
    return std::min<std::uint64_t>(ticks, NetworkSession::kMaxInputDelay);
}

void MultiplayerService::Impl::adapt_input_delay(std::uint64_t now_ms) {
    NetworkSession* session = runtime.session();
    if (!session || session->role() != SessionRole::client) return;
    const std::uint64_t wanted = wanted_input_delay();
    const std::uint64_t delay = session->input_delay();
    if (session->overridden_inputs() > seen_overrides) {
        seen_overrides = session->overridden_inputs();
        delay_hold_until = now_ms + kOverrideHoldMs;
        if (delay < NetworkSession::kMaxInputDelay) session->set_input_delay(delay + 1);
        delay_low_since = 0;
        delay_changed_at = stored_time(now_ms);
        return;
    }
    if (wanted < delay && now_ms < delay_hold_until) {
        delay_low_since = 0;
        return;
    }
    if (wanted > delay) {
        session->set_input_delay(wanted);
        delay_low_since = 0;
        delay_changed_at = stored_time(now_ms);
        return;
    }
    if (wanted == delay) {
        delay_low_since = 0;
        return;
    }
    if (delay_low_since == 0) {
        delay_low_since = stored_time(now_ms);
        return;
    }
    // A decrease does not clear delay_low_since, so the 3 s wait counts once and further steps
    // follow 1 s apart. Low and last changed at 10000, the delay drops at 13000 and again at
    // 14000.
    if (now_ms >= delay_low_since + kLowBeforeDecreaseMs && now_ms >= delay_changed_at + kDecreaseEveryMs &&
        pending_nudge_us == 0) {
        session->set_input_delay(delay - 1);
        delay_changed_at = stored_time(now_ms);
    }
}

void MultiplayerService::Impl::note_guest_take(std::uint64_t tick) {
    const NetworkSession* session = runtime.session();
    if (!session || session->role() != SessionRole::client) return;
    stamp_arrivals();
    // The stamps sit in a ring indexed by tick % kTickArrivals, so a tick not yet stamped, or one
    // whose slot has been reused, must not be measured.
    if (!(tick < arrivals_until && arrivals_until <= tick + kTickArrivals)) return;
    auto start_window = [this] {
        min_slack_us = -1;
        slack_samples = tight_samples = 0;
    };
    if (pending_nudge_us > 0) {
        const std::int64_t step = std::min(pending_nudge_us, kNudgeStepUs);
        pending_nudge_us -= step;
        std::int64_t nudge = clock_nudge_us.load();
        // take_clock_nudge_us empties this value without the mutex, so the sum is retried until no
        // exchange came in between.
        while (!clock_nudge_us.compare_exchange_weak(nudge, std::clamp(nudge + step, -kNudgeLimitUs, kNudgeLimitUs))) {
        }
        start_window();
        return;
    }
    const std::int64_t slack =
        std::max<std::int64_t>(0, std::int64_t(steady_us()) - std::int64_t(tick_arrivals[tick % kTickArrivals]));
    min_slack_us = min_slack_us < 0 ? slack : std::min(min_slack_us, slack);
    if (slack <= kTightSlackUs) ++tight_samples;
    if (++slack_samples < kWindowSamples) return;
    if (min_slack_us > kBehindSlackUs) {
        // A smallest slack of 10000 us leaves 4000 to pay, which later calls hand over as 1500,
        // 1500 and 1000. No slack is sampled during those calls.
        pending_nudge_us = min_slack_us - kKeptSlackUs;
    } else if (tight_samples >= kTightForAhead) {
        std::int64_t nudge = clock_nudge_us.load();
        // Clamping before the subtraction keeps the result within the limits: -19000 is first
        // raised to -18000 and ends at -20000.
        while (!clock_nudge_us.compare_exchange_weak(
            nudge, std::clamp(nudge, -kNudgeLimitUs + kAheadStepUs, kNudgeLimitUs + kAheadStepUs) - kAheadStepUs)) {
        }
    }
    start_window();
}

void MultiplayerService::Impl::reset_delay_tracking() {
    delay_low_since = delay_changed_at = seen_overrides = delay_hold_until = 0;
    min_slack_us = -1;
    pending_nudge_us = 0;
    slack_samples = tight_samples = 0;
    arrivals_until = 0;
}

}  // namespace qel::net
