// The party's tick report: every 100 network ticks of a running party the
// run thread prints the tick it reached, a digest of the inputs the game
// was given up to it and a checksum of the guest's state there (its memory
// and the guest cycle count of the slice boundary that reached the tick). Every
// machine of a party in lockstep prints the same three values for a tick,
// so two machines' logs show at a glance whether (and from which tick on)
// their games went apart. After each it prints the longest the party's game
// stood between one network tick and the next since the report before
// (a synchronization's stop counts in the first report after it), so a
// stall shows at the grain of one tick and not of a hundred.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace qel {

inline constexpr std::uint64_t kPartyReportTicks = 100;

// "Multiplayer: tick T inputs IIIIIIIIIIIIIIII state SSSSSSSSSSSSSSSS"
// (both values 16 lower-case hexadecimal digits).
std::string party_tick_line(std::uint64_t tick, std::uint64_t input_digest, std::uint64_t state_checksum);

// 64-bit FNV-1a of the guest memory, then of the cycle count.
std::uint64_t guest_state_checksum(const std::uint8_t* ram, std::size_t size, std::uint64_t cycles);

// "Multiplayer: longest gap between ticks N ms"
std::string party_gap_line(std::uint64_t longest_ms);

class PartyTickReport {
public:
    // Milliseconds of a steady clock (the system's unless given).
    using Clock = std::function<std::uint64_t()>;
    explicit PartyTickReport(Clock clock = {});

    // One slice boundary (at guest cycle `cycles`) of a running party whose
    // inputs of network tick `tick` are in effect, their chained digest `input_digest`: prints the
    // line once the tick reaches the next multiple of 100 (a slice that
    // spans several ticks reports the tick it reached).
    void pass(std::uint64_t tick, std::uint64_t input_digest, const std::uint8_t* ram, std::size_t size,
              std::uint64_t cycles, std::ostream& out);
    // A new epoch: the next report is at tick 100 again; the time since the
    // last tick of the epoch before counts in the first gap of this one.
    void restart();
    // No party: nothing of the last one counts in the next.
    void end();
    std::uint64_t next_tick() const { return next_; }

private:
    Clock clock_;
    std::uint64_t next_ = kPartyReportTicks;
    std::optional<std::uint64_t> last_tick_, last_advance_ms_;
    std::uint64_t longest_gap_ms_ = 0;
};

}  // namespace qel
