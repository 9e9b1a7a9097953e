// Command-FIFO packet decoder. A packet is judged in a fixed order: the
// address and buffer, the header fields by type, the length against the word
// bound and the words available, the address range, and finally the register
// targets and memory destinations, which need the whole header (and for memory
// blocks the destination word).
#include "runtime/graphics/glide/packet_decoder.h"

#include <bit>
#include <utility>

#include "runtime/graphics/glide/register_map.h"

namespace qel::glide {
namespace {

constexpr uint32_t kTriangleReservedBits = 0x0C3C0000;  // bits 18-21, 26 and 27
constexpr uint32_t kTrianglePackedColour = 1u << 28;
constexpr unsigned kBlitterTargetBase = 0x1B0;          // FBI bltSrcBaseAddr, for header bit 3
constexpr uint32_t kMemoryPortEnd = 0x2000000;          // the 25-bit memory port

// Parameter mask of a triangle packet (header bits 17-10), shifted down.
enum : uint32_t {
    // The bits follow the order of the fields within a vertex, and decode_items passes them on
    // unchanged as the low eight bits of setup_mode.
    kParamRgb = 1u << 0,
    kParamAlpha = 1u << 1,
    kParamZ = 1u << 2,
    kParamWb = 1u << 3,
    kParamW0 = 1u << 4,
    kParamSt0 = 1u << 5,
    kParamW1 = 1u << 6,
    kParamSt1 = 1u << 7,
};

// The word count is the packet length as far as it is known at the point of refusal, or 1 before
// that.
DecodeResult refuse(uint64_t words, std::string message) {
    return {DecodeStatus::invalid, words, std::move(message)};
}

bool has(uint32_t params, uint32_t bit) { return (params & bit) != 0; }

// Must count exactly the words that decode_vertices consumes, since the length check is what keeps
// its reads in bounds. Colour, depth, w0 and s0/t0 take 2 + 3 + 1 + 1 + 2 = 9 words, or 7 with
// packed colour, where RGB and alpha share one word.
uint64_t triangle_words_per_vertex(uint32_t header) {
    const uint32_t params = (header >> 10) & 0xFF;
    uint64_t n = 2;
    if (header & kTrianglePackedColour)
        n += (params & (kParamRgb | kParamAlpha)) ? 1 : 0;
    else
        n += 3 * has(params, kParamRgb) + has(params, kParamAlpha);
    n += has(params, kParamZ) + has(params, kParamWb) + has(params, kParamW0) + 2 * has(params, kParamSt0) +
         has(params, kParamW1) + 2 * has(params, kParamSt1);
    return n;
}

// The low eight bits of the target pick the register and the next four select chips, with zero
// meaning all of them. Target 0x2C0 has byte offset 0x300 and select 2. The chip set is then
// narrowed to those present in the limits and in the register's row, and may end up empty.
RegisterWrite register_write(const Limits& limits, unsigned target, uint32_t value) {
    const RegisterInfo& row = register_map[target & 0xFF];
    const unsigned select = (target >> 8) & 0xF;
    RegisterWrite w;
    w.target = static_cast<uint16_t>(target);
    w.offset = static_cast<uint16_t>((target & 0xFF) * 4);
    w.chips = static_cast<uint8_t>(limits.chips & (select != 0 ? select : 0xF) & row.chips);
    // Both the raw value and the value cut to the register's mask are kept, so a consumer can use
    // either.
    w.value = value;
    w.masked = value & row.mask;
    return w;
}

// Header checks; on success `length` holds the packet's length in words.
bool judge_header(uint32_t header, uint64_t& length, DecodeResult& refusal) {
    const unsigned type = header & 7;
    length = 1;
    switch (type) {
    case 0: {
        if (header >> 29) {
            refusal = refuse(1, "reserved bits in control packet");
            return false;
        }
        const unsigned operation = (header >> 3) & 7;
        // Operation 4 spans two words. It is refused just below, and the length lets the refusal
        // report its full size.
        if (operation == 4) length = 2;
        if (operation != 0 && operation != 3) {
            refusal = refuse(length, "unsupported FIFO control operation " + std::to_string(operation));
            return false;
        }
        return true;
    }
    case 1:
        // The count is 16 bits wide, so a packet can hold up to 65535 data words after the header.
        length = uint64_t{header >> 16} + 1;
        return true;
    case 2:
        // Each set bit from 3 to 31 stands for one register and brings one data word.
        length = 1 + std::popcount(header >> 3);
        return true;
    case 3: {
        // Commands 0, 1 and 2 are accepted: separate triangles, a new strip or fan, and a
        // continuation.
        if (((header >> 3) & 7) >= 3) {
            refusal = refuse(1, "unknown triangle packet command");
            return false;
        }
        if (header & kTriangleReservedBits) {
            refusal = refuse(1, "reserved triangle setup bits");
            return false;
        }
        const uint64_t vertices = (header >> 6) & 0xF;
        // The top three bits count padding words after the vertices. Three vertices of 9 words
        // with one padding word give 3 * 9 + 1 + 1 = 29.
        length = vertices * triangle_words_per_vertex(header) + (header >> 29) + 1;
        return true;
    }
    case 4:
        // A 14-bit mask selects registers from the base onward, one data word for each set bit,
        // and the top three bits again add padding.
        length = 1 + std::popcount((header >> 15) & 0x3FFF) + (header >> 29);
        return true;
    case 5: {
        // The count covers the data alone; the 2 adds the header and the destination word.
        length = uint64_t{(header >> 3) & 0x7FFFF} + 2;
        if ((header >> 30) == 1) {
            refusal = refuse(length, "planar YUV packet is unsupported");
            return false;
        }
        // decode_items copies data as whole words and records no byte mask, so a packet that
        // disables bytes is refused.
        if ((header >> 22) & 0xFF) {
            refusal = refuse(length, "packet5 byte-disable masks require verified handling");
            return false;
        }
        return true;
    }
    default:
        refusal = refuse(1, "unsupported FIFO packet type " + std::to_string(type));
        return false;
    }
}

// Register targets and memory destinations of a packet whose words are all
// present; reads only the header and, for memory blocks, the destination.
bool judge_targets(const uint32_t* words, uint64_t length, DecodeResult& refusal) {
    const uint32_t header = words[0];
    std::string error;
    // Returns true on failure, after moving the message into the refusal. Callers stop at the
    // first failure, so the moved-from string is not read again.
    auto target_fails = [&](unsigned target) {
        if (register_target_ok(target, error)) return false;
        refusal = refuse(length, std::move(error));
        return true;
    };
    switch (header & 7) {
    case 1: {
        const unsigned first = (header >> 3) & 0xFFF;
        const unsigned count = header >> 16;
        if (count == 0) return true;
        // Without bit 15 every data word goes to the same register, so one check covers the
        // packet.
        if (!(header & 0x8000)) return !target_fails(first);
        // The last target must still fit in 12 bits: from 4090, six registers end at 4095 and
        // pass, seven do not. The test also limits the loop below to 4096 steps.
        if (first + (count - 1) > 4095) {
            refusal = refuse(length, "incrementing register packet crosses target field");
            return false;
        }
        for (unsigned i = 0; i < count; ++i)
            if (target_fails(first + i)) return false;
        return true;
    }
    case 2:
        // Bit 3 stands for target 0x1B0 and bit 31 for 0x1CC.
        for (unsigned bit = 3; bit < 32; ++bit)
            if (((header >> bit) & 1) && target_fails(kBlitterTargetBase + (bit - 3))) return false;
        return true;
    case 4: {
        const unsigned base = (header >> 3) & 0xFFF;
        for (unsigned k = 0; k < 14; ++k)
            if (((header >> (15 + k)) & 1) && target_fails(base + k)) return false;
        return true;
    }
    case 5: {
        const uint32_t destination = words[1];
        const uint64_t count = (header >> 3) & 0x7FFFF;
        if (destination & 3) {
            refusal = refuse(length, "unaligned packet5 destination");
            return false;
        }
        // The start is bounded even when the count is zero, a case the range check below would
        // accept at exactly the end of the port.
        if (destination > kMemoryPortEnd - 1) {
            refusal = refuse(length, "packet5 destination exceeds the verified 25-bit port");
            return false;
        }
        // The sum is 64 bits wide and cannot wrap. A write may end exactly at the bound: one word
        // at 0x1FFFFFC passes and two are refused.
        if (destination + 4 * count > kMemoryPortEnd) {
            refusal = refuse(length, "packet5 write crosses the verified port bound");
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Steps shared by both operations up to the target checks.
bool judge_packet(const Limits& limits, const uint32_t* words, uint64_t count, uint32_t address, uint64_t& length,
                  DecodeResult& result) {
    // Gives the caller a defined length on each early return.
    length = 1;
    if (address & 3) {
        result = refuse(1, "unaligned FIFO packet address");
        return false;
    }
    // Comes before the null test, so an empty buffer counts as incomplete even when its pointer is
    // null.
    if (count == 0) {
        result = {DecodeStatus::incomplete, 1, {}};
        return false;
    }
    if (words == nullptr) {
        result = refuse(1, "null FIFO word buffer");
        return false;
    }
    if (!judge_header(words[0], length, result)) return false;
    // Comes before the completeness test, so an oversized packet is refused at once instead of
    // being reported as waiting for more words.
    if (length > limits.word_bound) {
        result = refuse(length, "packet exceeds configured word bound");
        return false;
    }
    // The reported length tells the caller how many words the packet needs in total.
    if (count < length) {
        result = {DecodeStatus::incomplete, length, {}};
        return false;
    }
    // The packet may end exactly at 4 GiB; the 64-bit sum keeps a crossing from wrapping to a
    // small address.
    if (uint64_t{address} + 4 * length > (uint64_t{1} << 32)) {
        result = refuse(length, "FIFO packet address overflow");
        return false;
    }
    return true;
}

float float_bits(uint32_t word) { return std::bit_cast<float>(word); }

// Walks p through the vertex words in packet order, so the order of the reads below is part of the
// format. Bounds are not tested here: judge_packet has already matched the length to the words
// available.
void decode_vertices(uint32_t header, const uint32_t* p, std::vector<Vertex>& out) {
    const uint32_t params = (header >> 10) & 0xFF;
    const bool packed = (header & kTrianglePackedColour) != 0;
    const unsigned n = (header >> 6) & 0xF;
    for (unsigned i = 0; i < n; ++i) {
        Vertex v;
        float* f = v.values;
        f[Vertex::x] = float_bits(*p++);
        f[Vertex::y] = float_bits(*p++);
        f[Vertex::r] = f[Vertex::g] = f[Vertex::b] = f[Vertex::a] = 0.0f;
        if (packed) {
            // The packed word exists if either colour or alpha is present, and is consumed whole.
            // With alpha alone, its RGB bytes are skipped and those fields stay zero.
            if (params & (kParamRgb | kParamAlpha)) {
                const uint32_t argb = *p++;
                if (params & kParamRgb) {
                    // Packed bytes become floats from 0 to 255 without scaling to 1.
                    f[Vertex::r] = static_cast<float>((argb >> 16) & 0xFF);
                    f[Vertex::g] = static_cast<float>((argb >> 8) & 0xFF);
                    f[Vertex::b] = static_cast<float>(argb & 0xFF);
                }
                if (params & kParamAlpha) f[Vertex::a] = static_cast<float>(argb >> 24);
            }
        } else {
            if (params & kParamRgb) {
                f[Vertex::r] = float_bits(*p++);
                f[Vertex::g] = float_bits(*p++);
                f[Vertex::b] = float_bits(*p++);
            }
            if (params & kParamAlpha) f[Vertex::a] = float_bits(*p++);
        }
        f[Vertex::z] = (params & kParamZ) ? float_bits(*p++) : 0.0f;
        f[Vertex::wb] = (params & kParamWb) ? float_bits(*p++) : 0.0f;
        // Missing values fall back along a chain: w0 takes wb, w1 takes w0, and s1 and t1 take s0
        // and t0. This matches the setup unit, which spreads the earlier parameter to the later
        // texture units.
        f[Vertex::w0] = (params & kParamW0) ? float_bits(*p++) : f[Vertex::wb];
        if (params & kParamSt0) {
            f[Vertex::s0] = float_bits(*p++);
            f[Vertex::t0] = float_bits(*p++);
        } else {
            f[Vertex::s0] = f[Vertex::t0] = 0.0f;
        }
        f[Vertex::w1] = (params & kParamW1) ? float_bits(*p++) : f[Vertex::w0];
        if (params & kParamSt1) {
            f[Vertex::s1] = float_bits(*p++);
            f[Vertex::t1] = float_bits(*p++);
        } else {
            f[Vertex::s1] = f[Vertex::s0];
            f[Vertex::t1] = f[Vertex::t0];
        }
        // Marks all fourteen fields, including those filled with zero or a fallback.
        v.present = 0x3FFF;
        out.push_back(v);
    }
}

void decode_items(const Limits& limits, Packet& packet, std::vector<Vertex>& spare_vertices,
                  std::vector<uint32_t>& spare_data) {
    const uint32_t* w = packet.words.data();
    const uint32_t header = w[0];
    auto& items = packet.items;
    switch (header & 7) {
    case 0:
        // The address field counts words, so it is multiplied by 4: a field of 0x100 gives 0x400.
        // The flag is true for operation 3 and false for operation 0.
        items.emplace_back(Control{((header >> 3) & 7) == 3, ((header >> 6) & 0x7FFFFF) * 4});
        break;
    case 1: {
        const unsigned first = (header >> 3) & 0xFFF;
        // A step of zero sends successive values to one register, in packet order.
        const unsigned step = (header & 0x8000) ? 1 : 0;
        const unsigned count = header >> 16;
        for (unsigned i = 0; i < count; ++i) items.emplace_back(register_write(limits, first + i * step, w[1 + i]));
        break;
    }
    case 2: {
        const uint32_t* data = w + 1;
        for (unsigned bit = 3; bit < 32; ++bit)
            if ((header >> bit) & 1) items.emplace_back(register_write(limits, kBlitterTargetBase + (bit - 3), *data++));
        break;
    }
    case 3: {
        VertexBatch batch;
        // Header bits 10-17 become bits 0-7 and header bits 22-25 become bits 16-19, the layout of
        // the setup mode register. Header bit 22, for example, turns into the fan bit 16.
        batch.setup_mode = ((header >> 10) & 0xFF) | (((header >> 22) & 0xF) << 16);
        batch.command = static_cast<uint8_t>((header >> 3) & 7);
        // decode_vertices appends, so the reused vector has to be empty here; recycle has cleared
        // it while keeping its capacity.
        batch.vertices = std::move(spare_vertices);
        decode_vertices(header, w + 1, batch.vertices);
        items.emplace_back(std::move(batch));
        break;
    }
    case 4: {
        const unsigned base = (header >> 3) & 0xFFF;
        const uint32_t* data = w + 1;
        for (unsigned k = 0; k < 14; ++k)
            if ((header >> (15 + k)) & 1) items.emplace_back(register_write(limits, base + k, *data++));
        break;
    }
    case 5: {
        MemoryWrite write;
        write.space = static_cast<uint8_t>(header >> 30);
        write.address = w[1];
        write.data = std::move(spare_data);
        // Data starts after the header and the destination word. A count of zero leaves it empty.
        write.data.assign(w + 2, w + packet.words.size());
        items.emplace_back(std::move(write));
        break;
    }
    default:
        break;
    }
}

// Empties the packet, keeping the largest vertex and data vectors of its old
// items so that a steady stream of packets decodes without allocating.
void recycle(Packet& packet, std::vector<Vertex>& spare_vertices, std::vector<uint32_t>& spare_data) {
    for (Packet::Item& item : packet.items) {
        if (auto* batch = std::get_if<VertexBatch>(&item)) {
            // The vectors must be swapped out before the items are cleared, which would free their
            // storage.
            if (batch->vertices.capacity() > spare_vertices.capacity()) spare_vertices.swap(batch->vertices);
        } else if (auto* write = std::get_if<MemoryWrite>(&item)) {
            if (write->data.capacity() > spare_data.capacity()) spare_data.swap(write->data);
        }
    }
    packet.items.clear();
    spare_vertices.clear();
    spare_data.clear();
}

}  // namespace

// Applies the same checks in the same order as decode_into, so both give the same verdict, but it
// reads at most the first two words and builds no items.
DecodeResult Decoder::validate_without_payload(const uint32_t* words, uint64_t count, uint32_t address) const {
    uint64_t length;
    DecodeResult result;
    if (!judge_packet(limits_, words, count, address, length, result)) return result;
    if (!judge_targets(words, length, result)) return result;
    return {DecodeStatus::ok, length, {}};
}

// If the header or length checks fail, the packet keeps its old contents. If the target checks
// fail, it holds the new header and words but no items. The input must not point into
// packet.words, which is overwritten by the copy.
DecodeResult Decoder::decode_into(Packet& packet, const uint32_t* words, uint64_t count, uint32_t address) const {
    uint64_t length;
    DecodeResult result;
    if (!judge_packet(limits_, words, count, address, length, result)) return result;

    // A spare buffer that this packet's type does not take is freed on return.
    std::vector<Vertex> spare_vertices;
    std::vector<uint32_t> spare_data;
    recycle(packet, spare_vertices, spare_data);
    packet.address = address;
    packet.header = words[0];
    packet.words.assign(words, words + length);

    // Checks the copy that decode_items then reads, so the words judged and the words decoded are
    // the same.
    if (!judge_targets(packet.words.data(), length, result)) return result;
    decode_items(limits_, packet, spare_vertices, spare_data);
    return {DecodeStatus::ok, length, {}};
}

}  // namespace qel::glide
