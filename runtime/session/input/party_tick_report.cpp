#include "runtime/session/input/party_tick_report.h"

#include <cstdio>
#include <ostream>

#include "runtime/platform/fnv1a.h"

namespace qel {

std::string party_tick_line(std::uint64_t tick, std::uint64_t input_digest, std::uint64_t state_checksum) {
    char line[96];
    std::snprintf(line, sizeof line, "Multiplayer: tick %llu inputs %016llx state %016llx",
                  static_cast<unsigned long long>(tick), static_cast<unsigned long long>(input_digest),
                  static_cast<unsigned long long>(state_checksum));
    return line;
}

std::uint64_t guest_state_checksum(const std::uint8_t* ram, std::size_t size, std::uint64_t cycles) {
    return fnv1a64(fnv1a64(kFnvOffsetBasis, ram, size), &cycles, sizeof cycles);
}

void PartyTickReport::pass(std::uint64_t tick, std::uint64_t input_digest, const std::uint8_t* ram,
                           std::size_t size, std::uint64_t cycles, std::ostream& out) {
    if (tick < next_) return;
    out << party_tick_line(tick, input_digest, guest_state_checksum(ram, size, cycles)) << std::endl;
    next_ = (tick / kPartyReportTicks + 1) * kPartyReportTicks;
}

}  // namespace qel
