// Command-FIFO packet decoder: packet lengths from the header, every refusal in
// its order, the word bound and address limits, truncated packets, and the
// decoded elements of every packet type.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "runtime/graphics/glide/packet_decoder.h"

namespace qel::glide {
namespace {

using S = DecodeStatus;

// Most tests share this decoder. The first limit is the longest packet accepted, in words
// including the header; the second is a mask of the chips present, where bit 0 is the FBI, bit 1
// is TMU0 and bit 2 is TMU1, so 7 means all three.
const Decoder kDecoder{Limits{65536, 7}};

// Header builders, one per packet type.
uint32_t control(unsigned operation, unsigned word_target = 0) { return operation << 3 | word_target << 6; }
// The target takes bits 3-14, the increment flag bit 15 and the count bits 16-31, so 65535 is the
// largest count that fits. run(0x041, true, 3) is 1 | 0x208 | 0x8000 | 0x30000 = 0x38209, and its
// packet is four words long: the header and three values.
uint32_t run(unsigned target, bool increment, unsigned count) {
    return 1 | target << 3 | (increment ? 0x8000u : 0u) | count << 16;
}
// The caller passes the register bits already shifted. Bit 3 selects target 0x1B0 and each higher
// bit the next target, so bit 31 selects 0x1CC; each set bit adds one value word to the packet.
uint32_t blit(uint32_t bits) { return 2 | bits; }
// Nothing is masked here, so a value too wide for its field spills into the next one. The vertex
// count has four bits (at most 15), params eight and pads three.
uint32_t tri(unsigned command, unsigned vertices, unsigned params, bool packed = false, unsigned pads = 0,
             unsigned setup_high = 0) {
    // Bits 18-21 and 26-27 stay zero because the decoder refuses a header that sets them; the
    // refusal cases OR them in afterwards.
    return 3 | command << 3 | vertices << 6 | params << 10 | setup_high << 22 | (packed ? 1u << 28 : 0u) |
           pads << 29;
}
// Bit n of the mask selects target base + n. The mask has 14 bits, in header bits 15-28, and the
// pads above it add words that carry no register value.
uint32_t group(unsigned base, unsigned mask, unsigned pads = 0) { return 4 | base << 3 | mask << 15 | pads << 29; }
// The count covers the data words only. The header and the destination word come on top, so a
// block of 5 is 7 words long and even a block of 0 is 2.
uint32_t block(unsigned count, unsigned space, unsigned disables = 0) {
    return 5 | count << 3 | disables << 22 | space << 30;
}

// Keeps the bit pattern instead of converting the number: fbits(1) is 0x3F800000, the form in
// which vertex words travel in the FIFO.
uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

// A packet's words: the header, then the given words, zero-filled to `size`.
std::vector<uint32_t> words(uint32_t header, std::vector<uint32_t> rest = {}, size_t size = 0) {
    // The size counts the header too. It can only lengthen the packet, so a size smaller than the
    // words given, such as the default 0, cuts nothing off.
    std::vector<uint32_t> w{header};
    w.insert(w.end(), rest.begin(), rest.end());
    if (w.size() < size) w.resize(size, 0);
    return w;
}

// The error text is compared exactly and defaults to empty, so each ok or incomplete result that
// passes through here must also come without a message.
void expect_result(const DecodeResult& r, S status, uint64_t length, const std::string& error = "") {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.words, length);
    EXPECT_EQ(r.error, error);
}

// Both operations answer alike; returns the decode result.
DecodeResult judge(const Decoder& d, const uint32_t* w, uint64_t count, uint32_t address, Packet& packet) {
    // The validation must reach the same status, length and error as the full decode for the same
    // arguments. Running both here makes each table case a test of that agreement. The packet is
    // written by the decode alone.
    const DecodeResult v = d.validate_without_payload(w, count, address);
    const DecodeResult r = d.decode_into(packet, w, count, address);
    EXPECT_EQ(v.status, r.status);
    EXPECT_EQ(v.words, r.words);
    EXPECT_EQ(v.error, r.error);
    return r;
}

// The index check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value. Execution therefore goes on, and at() throws for a bad index, just as std::get throws
// when the item holds another type; either way the test fails without a stray read.
template <class T>
const T& item(const Packet& p, size_t i) {
    EXPECT_LT(i, p.items.size());
    return std::get<T>(p.items.at(i));
}

// A packet holding something recognisable, to see whether a call touched it.
Packet marked_packet() {
    Packet p;
    p.address = 0x1234;
    p.header = 0xDEAD0000;
    p.words = {1, 2, 3};
    // The item is a jump, so a decoded no-op that overwrites it can be told apart from a packet
    // left as it was.
    p.items.emplace_back(Control{true, 0x40});
    return p;
}

// The counterpart of marked_packet: its values and the ones set there must be changed together. A
// failed ASSERT leaves only this helper, not the test that called it.
void expect_marked(const Packet& p) {
    EXPECT_EQ(p.address, 0x1234u);
    EXPECT_EQ(p.header, 0xDEAD0000u);
    EXPECT_EQ(p.words, (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_TRUE(std::get<Control>(p.items[0]).jump);
}

// The expected lengths follow from counting words. A full unpacked vertex has x, y, r, g, b, a and
// eight more parameters, 14 words, so fifteen vertices and the header make 1 + 15 * 14 = 211.
// Packing puts the four colours into one word, which leaves 11 a vertex.
TEST(PacketDecoder, LengthsFromTheHeaderAndTruncatedPackets) {
    const struct {
        const char* what;
        uint32_t header;
        // The whole packet in words, with header and pads. The decoder must report it even when
        // fewer words are offered, so a caller learns how many to wait for.
        uint64_t length;
    } cases[] = {
        {"no-op", control(0), 1},
        {"jump", control(3, 0x100), 1},
        {"register run of 0", run(0x041, true, 0), 1},
        {"register run of 1", run(0x041, false, 1), 2},
        {"register run of 4", run(0x041, true, 4), 5},
        {"register run of 65535", run(0x104, false, 65535), 65536},
        {"blitter, no bits", blit(0), 1},
        {"blitter, 3 bits", blit(1u << 3 | 1u << 4 | 1u << 31), 4},
        {"blitter, bits 3-9", blit(0x7Fu << 3), 8},
        {"triangle, no vertices", tri(0, 0, 0xFF), 1},
        {"triangle, no vertices, 2 pads", tri(0, 0, 0, false, 2), 3},
        {"triangle, x y only", tri(0, 3, 0), 7},
        {"triangle, unpacked rgb", tri(1, 1, 0x01), 6},
        {"triangle, unpacked alpha", tri(1, 1, 0x02), 4},
        {"triangle, unpacked rgba", tri(1, 1, 0x03), 7},
        {"triangle, packed rgb", tri(1, 2, 0x01, true), 7},
        {"triangle, packed alpha", tri(1, 2, 0x02, true), 7},
        {"triangle, packed rgba", tri(1, 2, 0x03, true), 7},
        {"triangle, packed no colour", tri(1, 2, 0x00, true), 5},
        {"triangle, z", tri(2, 1, 0x04), 4},
        {"triangle, wb", tri(2, 1, 0x08), 4},
        {"triangle, w0", tri(2, 1, 0x10), 4},
        {"triangle, s0 t0", tri(2, 1, 0x20), 5},
        {"triangle, w1", tri(2, 1, 0x40), 4},
        {"triangle, s1 t1", tri(2, 1, 0x80), 5},
        {"triangle, 15 full vertices", tri(0, 15, 0xFF), 211},
        {"triangle, 15 full vertices, 7 pads", tri(0, 15, 0xFF, false, 7), 218},
        {"triangle, 15 packed vertices", tri(0, 15, 0xFF, true), 1 + 15 * 11},
        {"register group, no bits", group(0x041, 0), 1},
        {"register group, pads only", group(0x041, 0, 3), 4},
        {"register group, 3 bits, 2 pads", group(0x041, 0x2005, 2), 6},
        {"register group, 14 bits", group(0x041, 0x3FFF), 15},
        {"memory block of 0", block(0, 0), 2},
        {"memory block of 5", block(5, 2), 7},
        {"memory block of 65534", block(65534, 3), 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Three spare words follow the packet so that the longer count below still lies inside the
        // array. The zero fill also gives memory blocks destination 0, which is aligned and within
        // the port.
        const std::vector<uint32_t> w = words(c.header, {}, c.length + 3);
        Packet packet;
        // The header alone must give the full length. Only a packet of one word is complete at
        // this point.
        expect_result(judge(kDecoder, w.data(), 1, 0, packet), c.length == 1 ? S::ok : S::incomplete, c.length);
        // One word short must still be incomplete. For a one-word packet that would be a count of
        // 0, which the last check of the loop covers.
        if (c.length > 1)
            expect_result(judge(kDecoder, w.data(), c.length - 1, 0, packet), S::incomplete, c.length);
        expect_result(judge(kDecoder, w.data(), c.length, 0, packet), S::ok, c.length);
        expect_result(judge(kDecoder, w.data(), c.length + 3, 0, packet), S::ok, c.length);
        EXPECT_EQ(packet.words.size(), c.length) << "only the packet's own words are kept";
        // Without a header the length is unknown, so the decoder asks for one word, whatever the
        // header would have said.
        expect_result(judge(kDecoder, w.data(), 0, 0, packet), S::incomplete, 1);
    }
}

// Cases with two faults pin the order of the checks, since only the first fault may be reported. A
// block of 65535 words at 0xFFFFFFF0 breaks both the word bound and the address range, and must
// report the word bound.
TEST(PacketDecoder, Refusals) {
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        uint64_t count;  // 0: all the words given
        uint32_t address;
        // A refusal still reports a length: the one the header implies, or 1 when the address
        // itself is unaligned. The largest memory block gives 0x7FFFF + 2 = 0x80001.
        uint64_t length;
        // A register offset in a message is the low 8 bits of the target times 4. Target 4093 is
        // 0xFFD, so it is reported as 0xFD * 4 = 0x3f4; the chip select bits above do not show.
        const char* error;
    } cases[] = {
        {"unaligned address", words(control(0)), 1, 2, 1, "unaligned FIFO packet address"},
        {"unaligned address before an empty count", words(control(0)), ~uint64_t{0}, 1, 1,
         "unaligned FIFO packet address"},
        {"control reserved bit 29", words(0x20000000), 0, 0, 1, "reserved bits in control packet"},
        {"control reserved bit 31 before operation 4", words(0x80000000 | control(4)), 0, 0, 1,
         "reserved bits in control packet"},
        {"control operation 1", words(control(1)), 0, 0, 1, "unsupported FIFO control operation 1"},
        {"control operation 2", words(control(2)), 0, 0, 1, "unsupported FIFO control operation 2"},
        {"control operation 4 is two words", words(control(4)), 0, 0, 2, "unsupported FIFO control operation 4"},
        {"control operation 7", words(control(7)), 0, 0, 1, "unsupported FIFO control operation 7"},
        {"triangle command 3", words(tri(3, 1, 0)), 0, 0, 1, "unknown triangle packet command"},
        {"triangle command 7 before reserved bits", words(tri(7, 1, 0) | 1u << 18), 0, 0, 1,
         "unknown triangle packet command"},
        {"triangle bit 18", words(tri(0, 1, 0) | 1u << 18), 0, 0, 1, "reserved triangle setup bits"},
        {"triangle bit 21", words(tri(0, 1, 0) | 1u << 21), 0, 0, 1, "reserved triangle setup bits"},
        {"triangle bit 26", words(tri(0, 1, 0) | 1u << 26), 0, 0, 1, "reserved triangle setup bits"},
        {"triangle bit 27", words(tri(0, 1, 0) | 1u << 27), 0, 0, 1, "reserved triangle setup bits"},
        {"planar YUV", words(block(3, 1)), 0, 0, 5, "planar YUV packet is unsupported"},
        {"planar YUV before byte disables", words(block(3, 1, 0xFF)), 0, 0, 5, "planar YUV packet is unsupported"},
        {"byte disable bit 22", words(block(0, 0, 0x01)), 0, 0, 2,
         "packet5 byte-disable masks require verified handling"},
        {"byte disable bit 29", words(block(0, 2, 0x80)), 0, 0, 2,
         "packet5 byte-disable masks require verified handling"},
        {"type 6", words(6), 0, 0, 1, "unsupported FIFO packet type 6"},
        {"type 7", words(0xFFFFFFFF), 0, 0, 1, "unsupported FIFO packet type 7"},
        {"memory block of 65535 words, header only", words(block(65535, 0)), 1, 0, 65537,
         "packet exceeds configured word bound"},
        {"memory block of 65535 words, all present", words(block(65535, 0), {}, 65537), 0, 0, 65537,
         "packet exceeds configured word bound"},
        {"the largest memory block", words(block(0x7FFFF, 0)), 1, 0, 0x80001, "packet exceeds configured word bound"},
        {"bound before overflow", words(block(65535, 0)), 1, 0xFFFFFFF0, 65537, "packet exceeds configured word bound"},
        {"two words past the end", words(run(0x041, false, 1), {0}), 0, 0xFFFFFFFC, 2, "FIFO packet address overflow"},
        {"long run past the end", words(run(0x041, true, 3), {}, 4), 0, 0xFFFFFFF4, 4, "FIFO packet address overflow"},
        {"run to status", words(run(0x100, false, 1), {0}), 0, 0, 2,
         "write to reserved/read-only Voodoo register 0x0"},
        {"run to cmdFifoBump", words(run(0x179, true, 1), {0}), 0, 0, 2,
         "unimplemented reference register cmdFifoBump"},
        {"incrementing run into a hole", words(run(0x120, true, 2), {}, 3), 0, 0, 3,
         "write to reserved/read-only Voodoo register 0x84"},
        {"incrementing run crosses 4095", words(run(4093, true, 4), {}, 5), 0, 0, 5,
         "incrementing register packet crosses target field"},
        {"incrementing run of 3 from 4094 crosses", words(run(4094, true, 3), {}, 4), 0, 0, 4,
         "incrementing register packet crosses target field"},
        {"incrementing run ending at 4095 is checked per target", words(run(4093, true, 3), {}, 4), 0, 0, 4,
         "write to reserved/read-only Voodoo register 0x3f4"},
        {"repeated run from 4093 is checked per target", words(run(4093, false, 4), {}, 5), 0, 0, 5,
         "write to reserved/read-only Voodoo register 0x3f4"},
        {"blitter hole at 0x2dc", words(blit(1u << 3 | 1u << 10), {}, 3), 0, 0, 3,
         "write to reserved/read-only Voodoo register 0x2dc"},
        {"blitter hole at 0x2f4", words(blit(1u << 16 | 1u << 17), {}, 3), 0, 0, 3,
         "write to reserved/read-only Voodoo register 0x2f4"},
        {"blitter bltCommand", words(blit(1u << 17), {}, 2), 0, 0, 2, "unimplemented reference register bltCommand"},
        {"group into a hole", words(group(0x120, 0x3), {}, 3), 0, 0, 3,
         "write to reserved/read-only Voodoo register 0x84"},
        {"group past the target field", words(group(4090, 1u << 6), {}, 2), 0, 0, 2,
         "register target exceeds the 12-bit FIFO field"},
        {"group hits unimplemented first", words(group(0x08B, 0x6), {}, 3), 0, 0, 3,
         "unimplemented reference register maxRgbDelta"},
        {"memory destination unaligned", words(block(1, 0), {2}, 3), 0, 0, 3, "unaligned packet5 destination"},
        {"memory destination unaligned at the bound", words(block(0, 3), {0x1FFFFFF}), 0, 0, 2,
         "unaligned packet5 destination"},
        {"memory destination past the port", words(block(0, 3), {0x2000000}), 0, 0, 2,
         "packet5 destination exceeds the verified 25-bit port"},
        {"memory destination far past the port", words(block(1, 2), {0xFFFFFFFC}, 3), 0, 0, 3,
         "packet5 destination exceeds the verified 25-bit port"},
        {"memory write crosses the port bound", words(block(2, 0), {0x1FFFFFC}, 4), 0, 0, 4,
         "packet5 write crosses the verified port bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Because 0 stands for all the words given, no row can offer an empty buffer. Cases that
        // pass 1 for a long block offer only the header and must be refused at once, not reported
        // as incomplete.
        const uint64_t count = c.count ? c.count : c.words.size();
        Packet packet;
        expect_result(judge(kDecoder, c.words.data(), count, c.address, packet), S::invalid, c.length, c.error);
    }
}

// A null pointer is acceptable as long as the count is 0, as with an empty FIFO. With a count of 1
// it is refused, and an unaligned address is reported ahead of the null pointer.
TEST(PacketDecoder, EmptyBufferAndNullPointer) {
    Packet packet = marked_packet();
    expect_result(judge(kDecoder, nullptr, 0, 0, packet), S::incomplete, 1);
    expect_result(judge(kDecoder, nullptr, 1, 0, packet), S::invalid, 1, "null FIFO word buffer");
    expect_result(judge(kDecoder, nullptr, 1, 6, packet), S::invalid, 1, "unaligned FIFO packet address");
    // The same packet went through all three calls, so one look at the end shows that none of them
    // wrote to it.
    expect_marked(packet);
}

TEST(PacketDecoder, LimitsAtAndPastTheirBounds) {
    // 65,536 words is the largest packet; an address range may end exactly at 2^32.
    const std::vector<uint32_t> largest = words(run(0x104, false, 65535), {}, 65536);
    Packet packet;
    expect_result(judge(kDecoder, largest.data(), largest.size(), 0, packet), S::ok, 65536);
    // Each value word yields its own register write, 65535 of them for the 65536-word packet. The
    // run repeats one target; an incrementing run this long would leave the 12-bit target field.
    EXPECT_EQ(packet.items.size(), 65535u);
    const std::vector<uint32_t> two = words(run(0x041, false, 1), {0});
    // 0xFFFFFFF8 + 2 * 4 is exactly 2^32, the last end allowed. The refusal cases start the same
    // two words one word later, at 0xFFFFFFFC, and overflow.
    expect_result(judge(kDecoder, two.data(), 2, 0xFFFFFFF8, packet), S::ok, 2);
    const std::vector<uint32_t> one = words(control(0));
    expect_result(judge(kDecoder, one.data(), 1, 0xFFFFFFFC, packet), S::ok, 1);

    // With a bound of 4, a run of four values needs 5 words and is refused from its header, so a
    // caller does not wait for words that could not help.
    const Decoder small{Limits{4, 7}};
    const std::vector<uint32_t> w = words(run(0x041, true, 4), {}, 5);
    expect_result(judge(small, w.data(), 1, 0, packet), S::invalid, 5, "packet exceeds configured word bound");
    const std::vector<uint32_t> fits = words(run(0x041, true, 3), {}, 4);
    // A packet exactly at the bound is only incomplete here, and decodes once all four words are
    // offered.
    expect_result(judge(small, fits.data(), 1, 0, packet), S::incomplete, 4);
    expect_result(judge(small, fits.data(), 4, 0, packet), S::ok, 4);

    // The memory port ends at 0x2000000: a block may end there but not pass it.
    const std::vector<uint32_t> edge = words(block(1, 3), {0x1FFFFFC, 7});
    // The one data word at 0x1FFFFFC ends at 0x2000000, which is the port's end and still allowed.
    expect_result(judge(kDecoder, edge.data(), 3, 0, packet), S::ok, 3);
    const std::vector<uint32_t> empty_edge = words(block(0, 3), {0x1FFFFFC});
    // A block without data needs a valid destination too: 0x1FFFFFC passes, while the refusal
    // cases reject 0x2000000 for the same empty block.
    expect_result(judge(kDecoder, empty_edge.data(), 2, 0, packet), S::ok, 2);
}

// A caller may keep a decoded packet while it offers the next words, because these results must
// not disturb it. The cases cover refusals decided by header and address, and missing words; they
// make no promise about refusals found later, in a register target or a memory destination.
TEST(PacketDecoder, RefusalsFromTheHeaderAndIncompletePacketsLeaveThePacketAlone) {
    const std::vector<std::vector<uint32_t>> cases = {
        words(control(1)),      words(tri(3, 0, 0)),           words(block(0, 1)),
        words(7),               words(block(65535, 0)),        words(run(0x041, true, 2), {1}),
        words(tri(0, 2, 0xFF)),
    };
    for (const auto& w : cases) {
        SCOPED_TRACE(testing::Message() << "header 0x" << std::hex << w[0]);
        // Each case needs a fresh marked packet, or a change made by one would be reported again
        // by those after it.
        Packet packet = marked_packet();
        const DecodeResult r = kDecoder.decode_into(packet, w.data(), w.size(), 0);
        EXPECT_NE(r.status, S::ok);
        expect_marked(packet);
    }
    // Here both words are present and the register is valid. Only the address range fails,
    // 0xFFFFFFFC + 8 being past 2^32, and the packet must stay untouched all the same.
    Packet packet = marked_packet();
    const std::vector<uint32_t> w = words(run(0x041, false, 1), {0});
    EXPECT_EQ(kDecoder.decode_into(packet, w.data(), 2, 0xFFFFFFFC).status, S::invalid);
    expect_marked(packet);
}

// The arrays hold fewer words than the count claims, so a validation that looked at the payload
// would read outside them. Decoding with these arguments would do just that, which is why judge is
// not used here.
TEST(PacketDecoder, ValidationReadsOnlyTheHeaderAndDestination) {
    // Callers check a long memory block before its payload has arrived.
    const uint32_t two[2] = {block(1000, 3), 0x100000};
    EXPECT_EQ(kDecoder.validate_without_payload(two, 1002, 0x40).status, S::ok);
    // The block starts inside the port but is too long: 0x1FFFFF0 + 1000 * 4 = 0x2000F90, past the
    // end at 0x2000000. The header and the destination are enough to know this.
    const uint32_t bad[2] = {block(1000, 3), 0x1FFFFF0};
    expect_result(kDecoder.validate_without_payload(bad, 1002, 0x40), S::invalid, 1002,
                  "packet5 write crosses the verified port bound");
    // A register run has no destination word, so its header alone decides. The 32 targets 0x058 to
    // 0x077 are checked without reading one value.
    const uint32_t header[1] = {run(0x058, true, 32)};  // the fog table
    expect_result(kDecoder.validate_without_payload(header, 33, 0), S::ok, 33);
}

TEST(PacketDecoder, ControlPackets) {
    const struct {
        uint32_t header;
        bool jump;
        // A byte address: the header's 23-bit word target times 4. 0x123456 becomes 0x48D158, and
        // the largest target, 0x7FFFFF, becomes 0x1FFFFFC.
        uint32_t target;
    } cases[] = {
        {0x00000000, false, 0},
        {0x00000018, true, 0},
        {control(3, 0x123456), true, 0x48D158},
        {control(3, 0x7FFFFF), true, 0x1FFFFFC},
        {control(0, 0x40), false, 0x100},  // computed for the no-op too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // The marked packet already holds a jump and three words, so the no-op cases also show
        // that a successful decode replaces the old contents.
        Packet packet = marked_packet();
        // The second word belongs to whatever follows. It is offered to show that it is neither
        // counted nor kept.
        const std::vector<uint32_t> w = words(c.header, {0xAAAA});
        expect_result(kDecoder.decode_into(packet, w.data(), 2, 0x80), S::ok, 1);
        EXPECT_EQ(packet.address, 0x80u);
        EXPECT_EQ(packet.header, c.header);
        EXPECT_EQ(packet.words, std::vector<uint32_t>{c.header});
        ASSERT_EQ(packet.items.size(), 1u);
        // The position of Control in the item variant, where MemoryWrite is 1 and VertexBatch is
        // 2. Reordering the alternatives breaks these index checks.
        ASSERT_EQ(packet.items[0].index(), 3u);
        EXPECT_EQ(item<Control>(packet, 0).jump, c.jump);
        EXPECT_EQ(item<Control>(packet, 0).target, c.target);
    }
}

TEST(PacketDecoder, RegisterRuns) {
    Packet packet = marked_packet();
    // fbzColorPath, fogMode, alphaMode; all chips.
    const std::vector<uint32_t> w = words(run(0x041, true, 3), {0xFFFFFFFF, 0xFFFFFFFF, 0x12345678});
    expect_result(kDecoder.decode_into(packet, w.data(), 4, 0x100), S::ok, 4);
    EXPECT_EQ(packet.words, w);
    ASSERT_EQ(packet.items.size(), 3u);
    const struct {
        // The target is kept as it came, chip select included, while the offset is the byte offset
        // of the register: (0x041 & 0xFF) * 4 = 0x104.
        uint16_t target, offset;
        uint8_t chips;
        // The raw value survives next to the masked one, which keeps just the bits the register
        // has. All ones become 0x3FFFFFFF for fbzColorPath and 0xFF for fogMode.
        uint32_t value, masked;
    } expected[] = {
        {0x041, 0x104, 7, 0xFFFFFFFF, 0x3FFFFFFF},
        {0x042, 0x108, 7, 0xFFFFFFFF, 0x000000FF},
        {0x043, 0x10C, 7, 0x12345678, 0x12345678},
    };
    for (size_t i = 0; i < 3; ++i) {
        const RegisterWrite& r = item<RegisterWrite>(packet, i);
        EXPECT_EQ(r.target, expected[i].target);
        EXPECT_EQ(r.offset, expected[i].offset);
        EXPECT_EQ(r.chips, expected[i].chips);
        EXPECT_EQ(r.value, expected[i].value);
        EXPECT_EQ(r.masked, expected[i].masked);
    }

    // Without the increment bit every word goes to the same target.
    const std::vector<uint32_t> same = words(run(0x149, false, 2), {5, 6});  // fastfillCMD via the FBI
    expect_result(kDecoder.decode_into(packet, same.data(), 3, 0), S::ok, 3);
    ASSERT_EQ(packet.items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const RegisterWrite& r = item<RegisterWrite>(packet, i);
        EXPECT_EQ(r.target, 0x149);
        EXPECT_EQ(r.offset, 0x124);
        EXPECT_EQ(r.chips, 1);
        // Both writes share a target, so the values 5 and 6 are what shows that they stay separate
        // and in order.
        EXPECT_EQ(r.value, 5 + i);
        EXPECT_EQ(r.masked, 0u) << "only the write of fastfillCMD matters";
    }

    // The packet still holds two writes from the run before. A run of 0 is valid and must leave
    // the list empty.
    const std::vector<uint32_t> none = words(run(0x041, true, 0));
    expect_result(kDecoder.decode_into(packet, none.data(), 1, 0), S::ok, 1);
    EXPECT_TRUE(packet.items.empty());
}

// The chips are the intersection of three sets: those named by target bits 8-11, those that hold
// the register, and those present by the limits. A select of 0 names them all. For 0x0C0 with
// limits 3, textureMode's holders 6 and the mask 3 leave 2, TMU0 alone.
TEST(PacketDecoder, ChipsOfARegisterWrite) {
    const struct {
        unsigned target;
        uint8_t limits;
        uint8_t chips;
    } cases[] = {
        {0x0C0, 7, 6},  // textureMode, no chip select: both texture units
        {0x2C0, 7, 2},  // TMU0 only
        {0x4C0, 7, 4},  // TMU1 only
        {0x1C0, 7, 0},  // the FBI does not hold textureMode
        {0x8C0, 7, 0},  // bit 11 names no chip
        {0xEC0, 7, 6},
        {0x0C0, 3, 2},  // TMU1 absent
        {0x041, 7, 7},  // fbzColorPath reaches all three
        {0x141, 7, 1},
        {0x041, 1, 1},
        {0x098, 7, 1},  // sSetupMode is the FBI's
        {0x698, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << c.target << " limits " << int{c.limits});
        const Decoder d{Limits{65536, c.limits}};
        Packet packet;
        const std::vector<uint32_t> w = words(run(c.target, false, 1), {0x1});
        // A write that reaches no chip is still a valid packet and still yields an item with chips
        // 0. Target 0x698 selects the two texture units for a register only the FBI has.
        expect_result(d.decode_into(packet, w.data(), 2, 0), S::ok, 2);
        EXPECT_EQ(item<RegisterWrite>(packet, 0).chips, c.chips);
        EXPECT_EQ(item<RegisterWrite>(packet, 0).target, c.target);
    }
}

// The value words belong to the set bits in rising order. Bit 5 is therefore the second value and
// target 0x1B0 + 2 = 0x1B2, with offset 0xB2 * 4 = 0x2C8.
TEST(PacketDecoder, BlitterRegisters) {
    Packet packet;
    const std::vector<uint32_t> w = words(blit(1u << 3 | 1u << 5 | 1u << 31), {0xFFFFFFFF, 0xFFFFFFFF, 0x77});
    expect_result(kDecoder.decode_into(packet, w.data(), 4, 0), S::ok, 4);
    ASSERT_EQ(packet.items.size(), 3u);
    const struct {
        uint16_t target, offset;
        uint8_t chips;
        uint32_t value, masked;
    } expected[] = {
        {0x1B0, 0x2C0, 1, 0xFFFFFFFF, 0x003FFFFF},  // bltSrcBaseAddr
        {0x1B2, 0x2C8, 1, 0xFFFFFFFF, 0x0FFFFFFF},  // bltXYStrides
        {0x1CC, 0x330, 0, 0x77, 0x77},              // nccTable0[3]: a TMU register through the FBI select
    };
    for (size_t i = 0; i < 3; ++i) {
        const RegisterWrite& r = item<RegisterWrite>(packet, i);
        EXPECT_EQ(r.target, expected[i].target);
        EXPECT_EQ(r.offset, expected[i].offset);
        EXPECT_EQ(r.chips, expected[i].chips);
        EXPECT_EQ(r.value, expected[i].value);
        EXPECT_EQ(r.masked, expected[i].masked);
    }
}

TEST(PacketDecoder, MaskedRegisterGroups) {
    Packet packet;
    // fbzColorPath (+0), alphaMode (+2), chromaRange (+13), then two pads.
    const std::vector<uint32_t> w = words(group(0x041, 1u << 0 | 1u << 2 | 1u << 13, 2), {10, 11, 0xFFFFFFFF, 98, 99});
    expect_result(kDecoder.decode_into(packet, w.data(), 6, 0), S::ok, 6);
    // The pads count towards the packet's words, 1 + 3 + 2 = 6, but give no register writes.
    EXPECT_EQ(packet.words.size(), 6u);
    ASSERT_EQ(packet.items.size(), 3u);
    EXPECT_EQ(item<RegisterWrite>(packet, 0).target, 0x041);
    EXPECT_EQ(item<RegisterWrite>(packet, 0).value, 10u);
    EXPECT_EQ(item<RegisterWrite>(packet, 1).target, 0x043);
    EXPECT_EQ(item<RegisterWrite>(packet, 1).value, 11u);
    // The third value goes to 0x041 + 13 = 0x04E, offset 0x4E * 4 = 0x138. Values are packed
    // without gaps for the clear mask bits, so they are matched by set bit and not by position.
    EXPECT_EQ(item<RegisterWrite>(packet, 2).target, 0x04E);
    EXPECT_EQ(item<RegisterWrite>(packet, 2).offset, 0x138);
    EXPECT_EQ(item<RegisterWrite>(packet, 2).masked, 0x1FFFFFFFu);
}

TEST(PacketDecoder, MemoryBlocks) {
    // Space 1 is left out because the decoder refuses it as planar YUV.
    for (unsigned space : {0u, 2u, 3u}) {
        SCOPED_TRACE(space);
        Packet packet;
        const std::vector<uint32_t> w = words(block(3, space), {0x1000, 7, 8, 9});
        expect_result(kDecoder.decode_into(packet, w.data(), 5, 0), S::ok, 5);
        ASSERT_EQ(packet.items.size(), 1u);
        ASSERT_EQ(packet.items[0].index(), 1u);
        const MemoryWrite& m = item<MemoryWrite>(packet, 0);
        EXPECT_EQ(m.space, space);
        EXPECT_EQ(m.address, 0x1000u);
        EXPECT_EQ(m.data, (std::vector<uint32_t>{7, 8, 9}));
    }
    // A block without data is kept as an item with its destination and an empty vector, unlike a
    // register run of 0, which gives no item.
    Packet packet;
    const std::vector<uint32_t> w = words(block(0, 2), {0x40});
    expect_result(kDecoder.decode_into(packet, w.data(), 2, 0), S::ok, 2);
    ASSERT_EQ(packet.items.size(), 1u);
    EXPECT_EQ(item<MemoryWrite>(packet, 0).address, 0x40u);
    EXPECT_TRUE(item<MemoryWrite>(packet, 0).data.empty());
}

using F = Vertex::Field;

struct VertexCase {
    const char* what;
    // From bit 0 up: rgb, alpha, z, wb, w0, s0 with t0, w1, s1 with t1. The words of a vertex come
    // in that order after x and y.
    unsigned params;
    // When packed, any colour bit brings a single word with alpha in the top byte, then red, green
    // and blue. 0x80FF7F01 with only the rgb bit gives 255, 127, 1 and leaves alpha at 0.
    bool packed;
    std::vector<uint32_t> vertex_words;
    // x y r g b a z wb w0 s0 t0 w1 s1 t1
    float expected[Vertex::kFieldCount];
};

// Missing fields are 0 except in the texture units, where values pass down: w0 takes wb, w1 takes
// w0, and s1 and t1 take s0 and t0. The order matters, since wb = 0.25 alone must reach w1 through
// w0. Nothing passes back: values for the second unit leave the first at 0.
TEST(PacketDecoder, VertexWordsAndDefaults) {
    const VertexCase cases[] = {
        {"every parameter, unpacked", 0xFF, false,
         {fbits(1), fbits(2), fbits(3), fbits(4), fbits(5), fbits(6), fbits(7), fbits(8), fbits(9), fbits(10),
          fbits(11), fbits(12), fbits(13), fbits(14)},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"position only", 0x00, false, {fbits(-1.5f), fbits(2.25f)}, {-1.5f, 2.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"packed rgb", 0x01, true, {fbits(1), fbits(2), 0x80FF7F01},
         {1, 2, 255, 127, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"packed alpha only", 0x02, true, {fbits(1), fbits(2), 0xC0FFFFFF},
         {1, 2, 0, 0, 0, 192, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"packed rgba", 0x03, true, {fbits(1), fbits(2), 0x11223344},
         {1, 2, 0x22, 0x33, 0x44, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"packed without colour bits", 0x04, true, {fbits(1), fbits(2), fbits(0.5f)},
         {1, 2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0}},
        {"unpacked alpha only", 0x02, false, {fbits(1), fbits(2), fbits(200)},
         {1, 2, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"w0 defaults to wb, w1 to w0", 0x08, false, {fbits(1), fbits(2), fbits(0.25f)},
         {1, 2, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0.25f, 0, 0}},
        {"w1 defaults to an explicit w0", 0x18, false, {fbits(1), fbits(2), fbits(0.25f), fbits(0.75f)},
         {1, 2, 0, 0, 0, 0, 0, 0.25f, 0.75f, 0, 0, 0.75f, 0, 0}},
        {"s1 t1 default to s0 t0", 0x20, false, {fbits(1), fbits(2), fbits(16), fbits(32)},
         {1, 2, 0, 0, 0, 0, 0, 0, 0, 16, 32, 0, 16, 32}},
        {"second unit only", 0xC0, false, {fbits(1), fbits(2), fbits(3), fbits(4), fbits(5)},
         {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 5}},
    };
    for (const VertexCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two vertices (the second a copy with x and y swapped) and three pads.
        std::vector<uint32_t> w{tri(1, 2, c.params, c.packed, 3)};
        w.insert(w.end(), c.vertex_words.begin(), c.vertex_words.end());
        std::vector<uint32_t> second = c.vertex_words;
        // Swapping x and y makes the second vertex different, so a decoder that read the first one
        // twice would be noticed even in the position-only case.
        std::swap(second[0], second[1]);
        w.insert(w.end(), second.begin(), second.end());
        // The pads hold a pattern that no case expects, so a pad taken for vertex data would show
        // up. With every parameter the packet is 1 + 14 + 14 + 3 = 32 words.
        w.insert(w.end(), {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE});
        Packet packet;
        expect_result(kDecoder.decode_into(packet, w.data(), w.size(), 0), S::ok, w.size());
        ASSERT_EQ(packet.items.size(), 1u);
        ASSERT_EQ(packet.items[0].index(), 2u);
        const VertexBatch& batch = item<VertexBatch>(packet, 0);
        EXPECT_EQ(batch.command, 1);
        ASSERT_EQ(batch.vertices.size(), 2u);
        for (unsigned f = 0; f < Vertex::kFieldCount; ++f) {
            // Starts from the table value for each field. It is changed to the swapped coordinate
            // only after the first vertex has been checked.
            float want = c.expected[f];
            EXPECT_EQ(batch.vertices[0].value(static_cast<F>(f)), want) << "field " << f;
            if (f == Vertex::x) want = c.expected[Vertex::y];
            if (f == Vertex::y) want = c.expected[Vertex::x];
            EXPECT_EQ(batch.vertices[1].value(static_cast<F>(f)), want) << "second vertex, field " << f;
        }
        // One bit for each of the 14 fields. Fields filled by a default count as present too, even
        // in the position-only case.
        EXPECT_EQ(batch.vertices[0].present, 0x3FFF);
        EXPECT_EQ(batch.vertices[1].present, 0x3FFF);
    }
}

TEST(PacketDecoder, TriangleBatches) {
    const struct {
        uint32_t header;
        // The parameter bits stay in the low byte and the header's four high setup bits move to
        // bits 16-19: 0xFF with 0xF gives 0x000F00FF. The packed flag is not carried over.
        uint32_t setup_mode;
        uint8_t command;
    } cases[] = {
        {tri(0, 0, 0), 0, 0},
        {tri(2, 0, 0xFF, false, 0, 0xF), 0x000F00FF, 2},
        {tri(1, 0, 0x5A, true, 0, 0x5), 0x0005005A, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Packet packet;
        // The header field itself serves as a one-word buffer. Without vertices there must still
        // be one batch, so that its command and setup mode are not lost.
        expect_result(kDecoder.decode_into(packet, &c.header, 1, 0), S::ok, 1);
        ASSERT_EQ(packet.items.size(), 1u);
        const VertexBatch& batch = item<VertexBatch>(packet, 0);
        EXPECT_EQ(batch.setup_mode, c.setup_mode);
        EXPECT_EQ(batch.command, c.command);
        EXPECT_TRUE(batch.vertices.empty());
    }

    // Fifteen full vertices: 14 words each.
    std::vector<uint32_t> w{tri(0, 15, 0xFF, false, 2)};
    // Each value encodes its place as vertex * 100 + field, so a wrong stride shows which word was
    // read. Vertex 14 ends with 1413 and field 7 of vertex 7, wb, is 707.
    for (unsigned v = 0; v < 15; ++v)
        for (unsigned f = 0; f < 14; ++f) w.push_back(fbits(static_cast<float>(v * 100 + f)));
    w.insert(w.end(), {0, 0});
    ASSERT_EQ(w.size(), 213u);
    Packet packet;
    expect_result(kDecoder.decode_into(packet, w.data(), w.size(), 0), S::ok, 213);
    const VertexBatch& batch = item<VertexBatch>(packet, 0);
    ASSERT_EQ(batch.vertices.size(), 15u);
    EXPECT_EQ(batch.vertices[14].value(Vertex::t1), 1413.0f);
    EXPECT_EQ(batch.vertices[7].value(Vertex::wb), 707.0f);
}

// Reusing one packet for many decodes should not allocate each time. The test compares data
// pointers, which stay the same while a vector is refilled within its capacity.
TEST(PacketDecoder, ReusedPacketKeepsItsLargestVectors) {
    Packet packet;
    std::vector<uint32_t> big_tri = words(tri(0, 15, 0), {}, 31);
    ASSERT_EQ(kDecoder.decode_into(packet, big_tri.data(), big_tri.size(), 0).status, S::ok);
    const Vertex* vertex_storage = item<VertexBatch>(packet, 0).vertices.data();

    std::vector<uint32_t> big_block = words(block(100, 0), {0x400}, 102);
    ASSERT_EQ(kDecoder.decode_into(packet, big_block.data(), big_block.size(), 0).status, S::ok);
    ASSERT_EQ(packet.items.size(), 1u);
    // Taken after the 100-word block, so the one-word block that follows fits into the same
    // storage. A smaller first block would prove less.
    const uint32_t* data_storage = item<MemoryWrite>(packet, 0).data.data();

    std::vector<uint32_t> small_block = words(block(1, 3), {0x8, 42});
    ASSERT_EQ(kDecoder.decode_into(packet, small_block.data(), 3, 0).status, S::ok);
    ASSERT_EQ(packet.items.size(), 1u);
    EXPECT_EQ(item<MemoryWrite>(packet, 0).data.data(), data_storage);
    // Keeping the storage must not keep old data: the vector has to shrink to the single new word.
    EXPECT_EQ(item<MemoryWrite>(packet, 0).data, std::vector<uint32_t>{42});
    EXPECT_EQ(item<MemoryWrite>(packet, 0).address, 0x8u);

    // A triangle after a memory block starts with fresh vertex storage; two
    // triangle packets in a row share it.
    std::vector<uint32_t> small_tri = words(tri(2, 1, 0), {fbits(3), fbits(4)});
    ASSERT_EQ(kDecoder.decode_into(packet, big_tri.data(), big_tri.size(), 0).status, S::ok);
    // The pointer has to be taken again, since the item held a memory block in between and its
    // earlier vertex storage is gone.
    vertex_storage = item<VertexBatch>(packet, 0).vertices.data();
    ASSERT_EQ(kDecoder.decode_into(packet, small_tri.data(), small_tri.size(), 0).status, S::ok);
    ASSERT_EQ(packet.items.size(), 1u);
    const VertexBatch& batch = item<VertexBatch>(packet, 0);
    EXPECT_EQ(batch.vertices.data(), vertex_storage);
    // Fifteen vertices were there before; only the new one may remain, with its own coordinates
    // and command.
    ASSERT_EQ(batch.vertices.size(), 1u);
    EXPECT_EQ(batch.vertices[0].value(Vertex::x), 3.0f);
    EXPECT_EQ(batch.command, 2);
    EXPECT_EQ(packet.words, small_tri);
}

}  // namespace
}  // namespace qel::glide
