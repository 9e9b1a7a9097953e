/*
 * Builds the log lines of a party's lockstep report and decides when they are due. Each pass first
 * updates the longest gap between tick changes, then, once the tick reaches next_, prints both
 * lines and clears the gap. Restarting keeps the time of the last advance and the gap so far,
 * while ending drops both.
 */
#include "runtime/session/input/party_tick_report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

#include "runtime/platform/fnv1a.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel {

std::string party_tick_line(std::uint64_t tick, std::uint64_t input_digest, std::uint64_t state_checksum) {
    char line[96];
    std::snprintf(line, sizeof line, "Multiplayer: tick %llu inputs %016llx state %016llx",
                  static_cast<unsigned long long>(tick), static_cast<unsigned long long>(input_digest),
                  static_cast<unsigned long long>(state_checksum));
    return line;
}

std::string party_gap_line(std::uint64_t longest_ms) {
    return "Multiplayer: longest gap between ticks " + std::to_string(longest_ms) + " ms";
}

std::uint64_t guest_state_checksum(const std::uint8_t* ram, std::size_t size, std::uint64_t cycles) {
    // The first hash seeds the second, so equal memory at a different cycle count still gives
    // another value.
    return fnv1a64(fnv1a64(kFnvOffsetBasis, ram, size), &cycles, sizeof cycles);
}

PartyTickReport::PartyTickReport(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<std::uint64_t>(steady_ms()); };
}

void PartyTickReport::restart() {
    next_ = kPartyReportTicks;
    last_tick_.reset();
}

void PartyTickReport::end() {
    restart();
    last_advance_ms_.reset();
    longest_gap_ms_ = 0;
}

void PartyTickReport::pass(std::uint64_t tick, std::uint64_t input_digest, const std::uint8_t* ram,
                           std::size_t size, std::uint64_t cycles, std::ostream& out) {
    // After restart() last_tick_ is empty, so even an unchanged tick number counts as an advance.
    if (!last_tick_ || tick != *last_tick_) {
        const std::uint64_t now = clock_();
        if (last_advance_ms_ && now > *last_advance_ms_)
            longest_gap_ms_ = std::max(longest_gap_ms_, now - *last_advance_ms_);
        last_advance_ms_ = now;
        last_tick_ = tick;
    }
    if (tick < next_) return;
    out << party_tick_line(tick, input_digest, guest_state_checksum(ram, size, cycles)) << '\n'
        << party_gap_line(longest_gap_ms_) << std::endl;
    longest_gap_ms_ = 0;
    // Rounds up past the tick reached: a report at tick 250 sets 300, so 200 gets no late report.
    next_ = (tick / kPartyReportTicks + 1) * kPartyReportTicks;
}

}  // namespace qel
