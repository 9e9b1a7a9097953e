// LAN datagrams as a copy of this build sends them, written out byte by
// byte for the party tests' forged senders: "QEL4", version 1, the kind,
// the reliable flag, a reserved 0, the sequence number, the payload's
// length and FNV-1a-32 checksum (all little-endian), then the payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::testing {

inline std::vector<std::uint8_t> lan_datagram(std::uint8_t kind, bool reliable, std::uint32_t sequence,
                                              const std::vector<std::uint8_t>& payload = {}) {
    std::uint32_t sum = 0x811C9DC5u;
    for (std::uint8_t b : payload) sum = (sum ^ b) * 0x01000193u;
    std::vector<std::uint8_t> d = {'Q', 'E', 'L', '4', 1, kind, static_cast<std::uint8_t>(reliable ? 1 : 0), 0};
    for (const std::uint32_t word : {sequence, static_cast<std::uint32_t>(payload.size()), sum})
        for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// A leave (kind 8): unreliable, no payload.
inline std::vector<std::uint8_t> leave_datagram(std::uint32_t sequence) { return lan_datagram(8, false, sequence); }

// A heartbeat (kind 6): unreliable, no payload.
inline std::vector<std::uint8_t> heartbeat_datagram(std::uint32_t sequence) {
    return lan_datagram(6, false, sequence);
}

// A join (kind 3), reliable: no room id, the build id, the name.
inline std::vector<std::uint8_t> join_datagram(const std::string& name, std::uint32_t sequence) {
    std::vector<std::uint8_t> payload;
    for (const std::string& text : {std::string(), std::string("QELNative-0.1.0"), name}) {
        payload.push_back(static_cast<std::uint8_t>(text.size()));
        payload.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        payload.insert(payload.end(), text.begin(), text.end());
    }
    return lan_datagram(3, true, sequence, payload);
}

}  // namespace qel::testing
