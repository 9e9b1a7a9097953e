// The Voodoo2 command-FIFO packet decoder: judges a packet's length and
// acceptability from its header and unpacks a complete packet into register
// writes, memory writes, triangle vertex batches and control transfers.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qel::glide {

struct Limits {
    uint64_t word_bound = 65536;  // largest accepted packet in words, header included
    uint8_t chips = 7;            // chips present: bit 0 FBI, bit 1 TMU0, bit 2 TMU1
};

enum class DecodeStatus : uint32_t { ok = 0, incomplete = 1, invalid = 2 };

struct DecodeResult {
    DecodeStatus status = DecodeStatus::ok;
    uint64_t words = 0;  // packet length when known, else 1
    std::string error;   // refusal message when invalid
};

struct RegisterWrite {
    uint16_t target;  // register index in bits 7-0, chip select in bits 11-8 (0 = all)
    uint16_t offset;  // byte offset of the register
    uint8_t chips;    // chips the write reaches
    uint32_t value;   // data word as written
    uint32_t masked;  // value AND the register's mask
};

struct MemoryWrite {
    uint8_t space;     // 0 raw frame-buffer memory, 2 linear frame buffer, 3 texture memory
    uint32_t address;  // destination byte address
    std::vector<uint32_t> data;
};

// One vertex of a triangle packet, in the order of the setup registers.
struct Vertex {
    enum Field : uint8_t { x, y, r, g, b, a, z, wb, w0, s0, t0, w1, s1, t1 };
    static constexpr unsigned kFieldCount = 14;

    float values[kFieldCount];
    uint16_t present;  // bit i set when field i was filled

    float value(Field field) const { return values[field]; }
};

struct VertexBatch {
    uint32_t setup_mode;  // laid out like the sSetupMode register
    uint8_t command;      // 0 independent triangles, 1 new strip or fan, 2 continue
    std::vector<Vertex> vertices;
};

struct Control {
    bool jump;        // false for the no-op
    uint32_t target;  // jump target byte address
};

struct Packet {
    using Item = std::variant<RegisterWrite, MemoryWrite, VertexBatch, Control>;

    uint32_t address = 0;  // byte address of the header in the command FIFO
    uint32_t header = 0;
    std::vector<uint32_t> words;  // the packet's words, header first
    std::vector<Item> items;      // decoded elements in stream order
};

// Stateless apart from its limits; any thread may use it with its own Packet.
class Decoder {
public:
    explicit Decoder(Limits limits) : limits_(limits) {}

    const Limits& limits() const { return limits_; }

    // Judges the packet whose header is words[0] given `count` available words
    // at byte `address`. Reads only the header, and for memory-block packets the
    // destination word, so callers may pass the full length as `count` with only
    // those words filled in.
    DecodeResult validate_without_payload(const uint32_t* words, uint64_t count, uint32_t address) const;

    // The same checks; once `count` reaches the packet's length, replaces the
    // packet's contents with the decoded packet. Untouched when incomplete or
    // refused from the header alone; unspecified after any other refusal.
    DecodeResult decode_into(Packet& packet, const uint32_t* words, uint64_t count, uint32_t address) const;

private:
    Limits limits_;
};

}  // namespace qel::glide
