// One machine's half of the host-authoritative lockstep: the host collects
// every player's pad for a tick and decides it (repeating a late player's
// last pad when its caller allows), the client sends its own pad a few
// ticks ahead and plays only what the host decided. It knows nothing of
// peers, transports or time; it takes and queues byte packets.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/lockstep/input_buffer.h"
#include "runtime/net/lockstep/input_codec.h"

namespace qel::net {

enum class SessionRole : std::uint8_t { host = 0, client = 1 };

struct OutboundSessionPacket {
    Bytes bytes;
    bool reliable = true;
};

class NetworkSession {
public:
    static constexpr std::uint64_t kMaxInputDelay = 8;
    static constexpr std::size_t kAuthoritativeCapacity = 240;
    static constexpr std::size_t kSentCapacity = 64;
    static constexpr std::uint64_t kMaxAhead = 120;

    NetworkSession(SessionRole role, std::uint32_t local_player, std::uint16_t active, std::uint64_t input_delay);

    static PadState neutral_pad();

    bool submit_local(std::uint64_t tick, const PadState& pad, std::string& error);
    void set_input_delay(std::uint64_t ticks);
    bool receive_input(std::uint32_t player, const Bytes& bytes, std::string& error);
    bool receive_host_tick(const Bytes& bytes, std::string& error);
    std::optional<InputPacket> make_authoritative_tick(std::uint64_t tick, std::string& error, bool allow_fill,
                                                       std::uint16_t* filled_mask);
    std::optional<TickInputs> take(std::uint64_t tick);
    void set_active_players(std::uint16_t mask);
    void disconnect_player(std::uint32_t player);
    std::vector<OutboundSessionPacket> take_outbound_packets();
    std::size_t queued_authoritative_ticks() const { return authoritative_.size(); }
    std::uint64_t available_until() const;
    bool waiting_for_host_inputs(std::uint64_t tick) const;
    std::uint16_t missing_players(std::uint64_t tick) const;

    SessionRole role() const { return role_; }
    std::uint32_t local_player() const { return local_player_; }
    std::uint64_t input_delay() const { return input_delay_; }
    std::uint16_t active() const { return active_; }
    std::uint64_t overridden_inputs() const { return overridden_inputs_; }
    const InputBuffer& buffer() const { return buffer_; }

private:
    SessionRole role_;
    std::uint32_t local_player_;
    std::uint64_t input_delay_;
    std::uint16_t active_;
    InputBuffer buffer_;
    std::deque<InputPacket> authoritative_;
    std::uint64_t next_authoritative_ = 0;
    std::uint64_t last_submitted_ = 1;
    std::uint64_t next_host_tick_ = 0;
    std::uint64_t overridden_inputs_ = 0;
    std::deque<PlayerInputFrame> sent_;
    Pads last_pads_{};
    std::vector<OutboundSessionPacket> outbound_;
};

}  // namespace qel::net
