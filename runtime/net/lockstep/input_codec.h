// Lockstep input codec: the network tick of a guest cycle, the records that
// carry one player's pad for a tick and the host's decision for a tick, their
// byte formats ("QELI" input packet, "QELT" tick packet, both built on one
// 16-byte pad record) and the 64-bit digest of a tick's agreed inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "runtime/net/wire/bytes.h"
#include "runtime/platform/input/pad_state.h"

namespace qel::net {

constexpr std::uint64_t kGuestCyclesPerSecond = 250'000'000;
constexpr std::uint64_t kTicksPerSecond = 30;
constexpr std::size_t kInputPacketSize = 36;
constexpr std::size_t kTickPacketSize = 80;
constexpr std::size_t kPadRecordSize = 16;

// One player's pad for one tick.
struct PlayerInputFrame {
    std::uint64_t tick = 0;
    std::uint32_t player = 0;  // 0..3
    PadState pad{};
};

// The host's decision for one tick.
struct InputPacket {
    std::uint64_t tick = 0;
    std::uint16_t active = 0;  // bit n: player n takes part
    Pads pads{};
};

// The agreed inputs handed to the game.
struct TickInputs {
    std::uint64_t tick = 0;
    Pads pads{};
    std::uint16_t active = 0;
};

std::uint64_t tick_for_cycle(std::uint64_t cycle);

// All six carried fields equal.
bool same_pad(const PadState& a, const PadState& b);
bool same_pads(const Pads& a, const Pads& b);

// Appends the 16-byte pad record; reads one, refusing bad flag bytes.
void put_pad(Bytes& out, const PadState& pad);
std::optional<PadState> read_pad(ByteReader& in);

Bytes encode_input(const PlayerInputFrame& frame);
std::optional<PlayerInputFrame> decode_input(const Bytes& bytes);
Bytes encode_tick(const InputPacket& packet);
std::optional<InputPacket> decode_tick(const Bytes& bytes);

std::uint64_t hash_inputs(const TickInputs& inputs);

}  // namespace qel::net
