// Lockstep input codec: cycle to tick, the pad record, the input and tick
// packets and the inputs digest.
#include "runtime/net/lockstep/input_codec.h"

#include <cstring>
#include <stdexcept>

#include "runtime/platform/fnv1a.h"

namespace qel::net {

namespace {

// Turns pads and tick decisions into fixed-size packets and back, and digests a tick's inputs.
// Both packets put a magic, a version and their header before records written by put_pad, and the
// decoders read the fields in the same order through read_pad. Encoders throw on a caller's bad
// value, while decoders answer none, because their bytes come from outside. Any change of field
// order or width must be made on both sides and in the size constants.
constexpr std::uint8_t kInputMagic[4] = {'Q', 'E', 'L', 'I'};
constexpr std::uint8_t kTickMagic[4] = {'Q', 'E', 'L', 'T'};

// Digest input: a value widened to eight little-endian bytes.
std::uint64_t hash_word(std::uint64_t state, std::uint64_t value) {
    std::uint8_t bytes[8];
    // Shifting fixes the byte order whatever the machine's own, so every machine digests the same
    // bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return fnv1a64(state, bytes, 8);
}

}  // namespace

// Rounds down. Cycle 260,000,000 is one whole second (30 ticks) plus 10,000,000 cycles, and
// 300,000,000 / 250,000,000 adds 1: tick 31.
std::uint64_t tick_for_cycle(std::uint64_t cycle) {
    // Split so that no 64-bit cycle count overflows the multiplication.
    return (cycle / kGuestCyclesPerSecond) * kTicksPerSecond +
           ((cycle % kGuestCyclesPerSecond) * kTicksPerSecond) / kGuestCyclesPerSecond;
}

bool same_pad(const PadState& a, const PadState& b) {
    return a.buttons == b.buttons && a.stick_x == b.stick_x && a.stick_y == b.stick_y &&
           a.has_controller == b.has_controller && a.digital == b.digital && a.options == b.options;
}

bool same_pads(const Pads& a, const Pads& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_pad(a[i], b[i])) return false;
    return true;
}

void put_pad(Bytes& out, const PadState& pad) {
    put_le32(out, pad.buttons);
    // The cast keeps the bit pattern: -2 travels as 65,534 and read_pad's cast brings it back.
    put_u16(out, static_cast<std::uint16_t>(pad.stick_x));
    put_u16(out, static_cast<std::uint16_t>(pad.stick_y));
    put_le32(out, pad.digital);
    put_u8(out, pad.has_controller);
    put_u8(out, pad.options);
    // Padding that fills the record to 16 bytes: 4 + 2 + 2 + 4 + 1 + 1 + 2.
    put_u16(out, 0);
}

std::optional<PadState> read_pad(ByteReader& in) {
    PadState pad;
    pad.buttons = in.u32();
    pad.stick_x = static_cast<std::int16_t>(in.u16());
    pad.stick_y = static_cast<std::int16_t>(in.u16());
    pad.digital = in.u32();
    pad.has_controller = in.u8();
    pad.options = in.u8();
    const std::uint16_t zero = in.u16();
    // One check of the reader after all the reads covers a record cut short anywhere. Nonzero
    // padding is refused too, so a pad has just one accepted encoding.
    if (!in.ok() || pad.has_controller > 1 || pad.options > 3 || zero != 0) return std::nullopt;
    return pad;
}

Bytes encode_input(const PlayerInputFrame& frame) {
    if (frame.player > 3) throw std::invalid_argument("netplay player must be 0..3");
    Bytes out;
    out.reserve(kInputPacketSize);
    put_raw(out, kInputMagic, 4);
    put_le32(out, 1);
    put_u64(out, frame.tick);
    put_le32(out, frame.player);
    put_pad(out, frame.pad);
    return out;
}

std::optional<PlayerInputFrame> decode_input(const Bytes& bytes) {
    // The size is compared first, so the magic is never read from a shorter buffer.
    if (bytes.size() != kInputPacketSize || std::memcmp(bytes.data(), kInputMagic, 4) != 0) return std::nullopt;
    ByteReader in(bytes);
    in.raw(4);
    if (in.u32() != 1) return std::nullopt;
    PlayerInputFrame frame;
    frame.tick = in.u64();
    frame.player = in.u32();
    if (frame.player > 3) return std::nullopt;  // byte 16 below 4, bytes 17..19 zero
    const auto pad = read_pad(in);
    if (!pad || !in.at_end()) return std::nullopt;
    frame.pad = *pad;
    return frame;
}

Bytes encode_tick(const InputPacket& packet) {
    if (packet.active > 15) throw std::invalid_argument("netplay active-player mask must fit four players");
    Bytes out;
    out.reserve(kTickPacketSize);
    put_raw(out, kTickMagic, 4);
    put_u16(out, 1);
    put_u16(out, packet.active);
    put_u64(out, packet.tick);
    // The header takes 4 + 2 + 2 + 8 = 16 bytes and four records take 64, which makes the 80 of
    // kTickPacketSize.
    for (const PadState& pad : packet.pads) put_pad(out, pad);
    return out;
}

std::optional<InputPacket> decode_tick(const Bytes& bytes) {
    if (bytes.size() != kTickPacketSize || std::memcmp(bytes.data(), kTickMagic, 4) != 0) return std::nullopt;
    ByteReader in(bytes);
    in.raw(4);
    if (in.u16() != 1) return std::nullopt;
    InputPacket packet;
    packet.active = in.u16();
    if (packet.active > 15) return std::nullopt;
    packet.tick = in.u64();
    for (PadState& pad : packet.pads) {
        const auto p = read_pad(in);
        if (!p) return std::nullopt;
        pad = *p;
    }
    if (!in.at_end()) return std::nullopt;
    return packet;
}

std::uint64_t hash_inputs(const TickInputs& inputs) {
    std::uint64_t h = hash_word(kFnvOffsetBasis, inputs.tick);
    for (const PadState& pad : inputs.pads) {
        h = hash_word(h, pad.buttons);
        // Widened through 16 unsigned bits: -1 enters the digest as 65,535, not as a word of all
        // ones.
        h = hash_word(h, static_cast<std::uint16_t>(pad.stick_x));
        h = hash_word(h, static_cast<std::uint16_t>(pad.stick_y));
        h = hash_word(h, pad.digital);
        h = hash_word(h, pad.has_controller);
        // Options of 0 add no word at all. Otherwise bit 8 marks the word, so options 2 enters as
        // 258. The active mask is not part of the digest.
        if (pad.options != 0) h = hash_word(h, std::uint64_t(pad.options) | (std::uint64_t(1) << 8));
    }
    return h;
}

}  // namespace qel::net
