// Checkpoint compression "QEZ1": exact token layout, round trips of real
// machine checkpoints and of inputs around the run threshold, and the
// refusal of every truncation and of a table of corrupt streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "tests/support/checkpoint_fixture.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;
using net::compress_checkpoint;
using net::decompress_checkpoint;
using test::failure_of;

// The refusal texts are compared whole, so a reworded message fails these tests. The truncation
// test uses the set for cuts where the exact reason depends on which part of a token was lost.
const std::set<std::string> kRefusals = {"checkpoint stream is not compressed state", "invalid checkpoint size",
                                         "corrupt checkpoint stream", "truncated checkpoint stream"};

// Builds the 12 bytes in front of the tokens: four magic bytes, then the expanded size as eight
// bytes, low byte first. A size of 1000 (0x3E8) gives E8 03 and six zeros.
Bytes header(uint64_t size) {
    Bytes h = {'Q', 'E', 'Z', '1'};
    for (int k = 0; k < 8; ++k) h.push_back(static_cast<uint8_t>(size >> (8 * k)));
    return h;
}

// Takes the left side by value, so nested calls can build up a stream without changing their
// arguments.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Needs n <= b.size(); a larger n would step past the end of the vector.
Bytes first(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// The parentheses matter: Bytes{n, b} would be a list of two elements, not n copies of b.
Bytes repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// Drops the expanded bytes; only the failure text counts here.
std::string refusal_of(const Bytes& stream) {
    return failure_of([&] { decompress_checkpoint(stream); });
}

// Tag 0 is a literal: a varint length, then that many bytes. Tag 1 is a run: a varint count, then
// the one byte to repeat. A run token starts at eight equal bytes; anything shorter joins the
// literal around it.
TEST(CheckpointCompression, TokenLayout) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes tokens;  // what follows the header
    };
    // Varints hold seven bits per byte, low group first, with the high bit set while more follow.
    // 1000 = 7 * 128 + 104, so 104 | 0x80 = E8, then 07. 200 = 128 + 72 gives C8 01. In the last
    // row 7 + 7 + 1 bytes make one literal of 0x0F.
    const Case cases[] = {
        {"one byte stays literal", {0x42}, {0x00, 0x01, 0x42}},
        {"seven equal bytes stay literal", repeat(7, 9), cat({0x00, 0x07}, repeat(7, 9))},
        {"eight equal bytes become one run", repeat(8, 9), {0x01, 0x08, 0x09}},
        {"1,000 equal bytes: varint E8 07", repeat(1000, 0), {0x01, 0xE8, 0x07, 0x00}},
        {"a run reaching the end has no literal after it", cat({1, 2}, repeat(10, 'x')),
         {0x00, 0x02, 1, 2, 0x01, 0x0A, 'x'}},
        {"literal, run, literal", cat(cat({5}, repeat(8, 0)), {6, 6}),
         {0x00, 0x01, 5, 0x01, 0x08, 0x00, 0x00, 0x02, 6, 6}},
        {"two runs back to back", cat(repeat(9, 1), repeat(200, 2)), {0x01, 0x09, 1, 0x01, 0xC8, 0x01, 2}},
        {"short runs join one literal", cat(cat(repeat(7, 1), repeat(7, 2)), {3}),
         cat(cat(cat({0x00, 0x0F}, repeat(7, 1)), repeat(7, 2)), {3})},
    };
    for (const Case& c : cases) {
        const Bytes stream = compress_checkpoint(c.input);
        // Comparing with bytes written out by hand catches a format change made in both directions
        // at once, which the round trip below would let through.
        EXPECT_EQ(stream, cat(header(c.input.size()), c.tokens)) << c.name;
        EXPECT_EQ(decompress_checkpoint(stream), c.input) << c.name;
    }
}

// An empty input is the exception to the round trip: compressing it succeeds, but the size 0 in
// its header is refused on the way back.
TEST(CheckpointCompression, EmptyCheckpointIsHeaderOnlyAndRefused) {
    const Bytes stream = compress_checkpoint({});
    EXPECT_EQ(stream, header(0));
    EXPECT_EQ(refusal_of(stream), "invalid checkpoint size");
}

TEST(CheckpointCompression, RoundTripsAroundTheRunThreshold) {
    // Runs of 1 to 20 over a small alphabet put every length near 8 next to
    // every other; the output must be deterministic and lossless.
    std::mt19937 rng(7);
    // The generator is seeded with a constant, so a failing trial number can be run again.
    for (int trial = 0; trial < 300; ++trial) {
        Bytes input;
        const size_t runs = 1 + rng() % 40;
        // Neighbouring runs often draw the same of the three values and merge: 5 and 4 equal bytes
        // become a run of 9, over the threshold, though neither part reaches it.
        for (size_t r = 0; r < runs; ++r) input.insert(input.end(), 1 + rng() % 20, static_cast<uint8_t>(rng() % 3));
        const Bytes stream = compress_checkpoint(input);
        ASSERT_EQ(decompress_checkpoint(stream), input) << "trial " << trial;
        ASSERT_EQ(compress_checkpoint(input), stream) << "deterministic";
    }
    // Eight equal random bytes in a row are very unlikely here, so this covers literals far longer
    // than those in the layout table.
    Bytes noise(100000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(decompress_checkpoint(compress_checkpoint(noise)), noise);
}

// Zeros with a mark at each MiB keep the stream tiny at the largest size. The limit is 64 MiB
// (2^26), so there are 63 nonzero marks, since the one at offset 0 writes 0, plus the last byte.
// With 3 bytes per literal and 5 per run, that comes to 12 + 5 + 63 * 8 + 3 = 524 bytes, under the
// 1000 allowed.
TEST(CheckpointCompression, LargestCheckpointRoundTrips) {
    Bytes input(net::kMaxCheckpointBytes, 0);
    for (size_t i = 0; i < input.size(); i += 1 << 20) input[i] = static_cast<uint8_t>(i >> 20);
    input.back() = 0x5A;
    const Bytes stream = compress_checkpoint(input);
    EXPECT_LT(stream.size(), 1000u);
    EXPECT_EQ(decompress_checkpoint(stream), input);
}

class MachineCheckpoint : public ::testing::Test {
protected:
    void SetUp() override {
        qel_hardware_reset();
        test::vary_machine(m, 3);
        // A stretch of varied RAM beside the mostly-zero rest.
        for (size_t i = 0; i < 65536; ++i) m.ram[0x100000 + i] = static_cast<uint8_t>(i * 37 + (i >> 8));
        // Saved last, so that the checkpoint holds the varied state and the RAM pattern. Changing
        // m after this point would make it differ from the checkpoint.
        checkpoint = m.save_network_state();
    }
    Machine m{8 << 20};
    Bytes checkpoint;
};

TEST_F(MachineCheckpoint, RoundTripRestoresTheMachine) {
    const Bytes stream = compress_checkpoint(checkpoint);
    // No two neighbours in the RAM pattern are equal, so that stretch stays literal; the small
    // size has to come from the runs elsewhere.
    EXPECT_LT(stream.size(), checkpoint.size() / 20) << "a mostly-zero checkpoint packs small";
    const Bytes expanded = decompress_checkpoint(stream);
    ASSERT_EQ(expanded, checkpoint);

    // The second machine is varied with another number, so a field that loading failed to restore
    // would show up as a difference in its own checkpoint.
    Machine other(8 << 20);
    test::vary_machine(other, 11);
    other.load_network_state(expanded, true);
    EXPECT_EQ(other.save_network_state(), checkpoint);
    // Looks at the RAM itself, not only at a second save. The pattern puts 5 * 37 = 185 at this
    // offset.
    EXPECT_EQ(other.ram[0x100000 + 5], m.ram[0x100000 + 5]);
}

TEST_F(MachineCheckpoint, EveryTruncationIsRefused) {
    const Bytes stream = compress_checkpoint(checkpoint);
    // Token boundaries, where a cut leaves well-formed tokens that fall short.
    std::set<size_t> boundaries;
    // A small token reader, starting after the 12-byte header. It checks no bounds, because the
    // stream comes straight from the compressor.
    for (size_t pos = 12; pos < stream.size();) {
        const uint8_t tag = stream[pos++];
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = stream[pos++];
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        // A literal is followed by v bytes, a run by a single byte whatever its count.
        pos += tag == 0 ? v : 1;
        boundaries.insert(pos);
    }
    // Every cut of the first and last KiB, every token boundary, and a stride
    // through the middle (each cut expands up to a whole checkpoint).
    std::set<size_t> cuts(boundaries.begin(), boundaries.end());
    for (size_t n = 0; n < 1024 && n < stream.size(); ++n) cuts.insert(n);
    // The size test keeps the unsigned subtraction from wrapping on a stream shorter than 1 KiB.
    for (size_t n = stream.size() > 1024 ? stream.size() - 1024 : 0; n < stream.size(); ++n) cuts.insert(n);
    for (size_t n = 0; n < stream.size(); n += 211) cuts.insert(n);
    // The last boundary equals the full length, which is no cut and would expand without a
    // refusal.
    cuts.erase(stream.size());
    for (size_t n : cuts) {
        const std::string why = failure_of([&] { decompress_checkpoint(stream.data(), n); });
        ASSERT_TRUE(kRefusals.count(why)) << "cut at " << n << " gave '" << why << "'";
        if (n < 12) {
            ASSERT_EQ(why, "checkpoint stream is not compressed state") << n;
        } else if (boundaries.count(n)) {
            // Here the tokens read are whole but add up to less than the declared size. A cut
            // inside a token may be reported otherwise, so such cuts are only checked against the
            // set.
            ASSERT_EQ(why, "truncated checkpoint stream") << n;
        }
    }
}

TEST(CheckpointCompression, CorruptStreamsAreRefused) {
    const uint64_t max = net::kMaxCheckpointBytes;
    struct Case {
        const char* name;
        Bytes stream;
        const char* refusal;
    };
    // "Truncated" is for whole tokens that add up to too little; a broken or overlong token is
    // "corrupt". In the row that wraps to 4, the last byte 0x02 lands at shift 63 and its bit
    // falls out of 64, leaving 4, just the declared size, so only an overflow check can refuse it.
    // 80 80 80 20 is 0x20 << 21 = 2^26, the size limit itself.
    const Case cases[] = {
        {"nothing", {}, "checkpoint stream is not compressed state"},
        {"eleven bytes", first(header(4), 11), "checkpoint stream is not compressed state"},
        {"wrong magic", cat({'Q', 'E', 'Z', '2', 4, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x04, 0}),
         "checkpoint stream is not compressed state"},
        {"declared size 0 with tokens", cat(header(0), {0x00, 0x01, 7}), "invalid checkpoint size"},
        {"declared size one past the limit", cat(header(max + 1), {0x01, 0x01, 0}), "invalid checkpoint size"},
        {"declared size 2^64-1", header(~0ull), "invalid checkpoint size"},
        {"header alone", header(4), "truncated checkpoint stream"},
        {"tag 2", cat(header(4), {0x02, 0x04, 0}), "corrupt checkpoint stream"},
        {"tag 0xFF after a good token", cat(header(8), {0x01, 0x04, 0, 0xFF, 0x04, 0}), "corrupt checkpoint stream"},
        {"tag with nothing after it", cat(header(4), {0x01}), "corrupt checkpoint stream"},
        {"varint running off the end", cat(header(400), {0x01, 0x90}), "corrupt checkpoint stream"},
        {"varint of eleven bytes", cat(cat(header(4), {0x01}), cat(Bytes(10, 0x80), {0x04, 0})),
         "corrupt checkpoint stream"},
        {"varint of ten bytes beyond 64 bits (wraps to 4)",
         cat(cat(header(4), {0x01, 0x84}), cat(Bytes(8, 0x80), {0x02, 0})), "corrupt checkpoint stream"},
        {"literal of length 0", cat(header(4), {0x00, 0x00, 0x01, 0x04, 0}), "corrupt checkpoint stream"},
        {"run of count 0", cat(header(4), {0x01, 0x00, 0, 0x01, 0x04, 0}), "corrupt checkpoint stream"},
        {"run past the declared size", cat(header(4), {0x01, 0x05, 0}), "corrupt checkpoint stream"},
        {"tokens past the declared size", cat(header(4), {0x01, 0x04, 0, 0x00, 0x01, 9}), "corrupt checkpoint stream"},
        {"literal past the declared size", cat(header(2), {0x00, 0x03, 1, 2, 3}), "corrupt checkpoint stream"},
        {"literal longer than the stream", cat(header(8), {0x00, 0x08, 1, 2, 3}), "corrupt checkpoint stream"},
        {"run without its byte", cat(header(8), {0x01, 0x08}), "corrupt checkpoint stream"},
        {"hostile run count 2^63 at the largest size",
         cat(cat(header(max), {0x01}), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0}),
         "corrupt checkpoint stream"},
        {"hostile literal length at the largest size", cat(header(max), {0x00, 0x80, 0x80, 0x80, 0x20, 1}),
         "corrupt checkpoint stream"},
        {"fewer bytes than declared", cat(header(9), {0x01, 0x08, 0}), "truncated checkpoint stream"},
        {"largest size, tiny stream", cat(header(max), {0x01, 0x08, 0}), "truncated checkpoint stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_of(c.stream), c.refusal) << c.name;

    // The size limit itself is accepted, and a non-minimal varint still reads.
    EXPECT_EQ(decompress_checkpoint(cat(header(max), {0x01, 0x80, 0x80, 0x80, 0x20, 0})).size(), max);
    // 83 00 reads as 3 + (0 << 7) = 3, one byte longer than needed.
    EXPECT_EQ(decompress_checkpoint(cat(header(3), {0x01, 0x83, 0x00, 7})), Bytes(3, 7));
    // A null pointer with length 0 gets the same answer as other input shorter than a header.
    EXPECT_EQ(failure_of([] { decompress_checkpoint(nullptr, 0); }), "checkpoint stream is not compressed state");
}

}  // namespace
}  // namespace qel
