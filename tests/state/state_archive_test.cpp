// State archive: encodings, the 64 MiB and container limits, booleans, map
// ordering and duplicates, the end-of-input check, and saving over an old
// buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/state/state_archive.h"
#include "tests/support/checkpoint_fixture.h"

namespace qel {
namespace {

using test::failure_of;

// A record with one of every value kind.
struct Sample {
    uint8_t a = 1;
    int16_t b = -2;
    uint32_t c = 0xDEADBEEF;
    int64_t d = -5;
    bool e = true;
    uint32_t table[3] = {7, 8, 9};
    std::vector<uint16_t> words{1, 2, 3};
    std::deque<uint32_t> queue{10, 20};
    // The keys are listed as 5 then 2, but a std::map iterates 2 first.
    std::map<uint32_t, std::array<uint8_t, 4>> blocks{{5, {1, 2, 3, 4}}, {2, {9, 9, 9, 9}}};

    // Saving and loading both run this one list, so its order is the byte layout. A field added or
    // moved here changes the offsets the round-trip test counts on.
    void describe(StateArchive& ar) { ar(a, b, c, d, e, table, words, queue, blocks); }
};

TEST(StateArchive, RoundTripHasTheSumOfTheEncodings) {
    Sample saved;
    std::vector<uint8_t> bytes;
    StateArchive out = StateArchive::saving(bytes);
    saved.describe(out);
    out.finish();
    // The five scalars take 16 bytes with no padding and the fixed table 12 with no count. Each
    // container starts with an 8-byte count: words 8 + 3 * 2 = 14, queue 8 + 2 * 4 = 16, blocks 8
    // + 2 * (4-byte key + 4 bytes) = 24. The sum is 82.
    const size_t expected = 1 + 2 + 4 + 8 + 1 + 12 + (8 + 6) + (8 + 8) + (8 + 2 * (4 + 4));
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(out.position, expected);
    EXPECT_EQ(bytes[0], 1);
    // Offset 3 is the first byte of c, after one byte of a and two of b; the low byte of
    // 0xDEADBEEF comes first.
    EXPECT_EQ(bytes[3], 0xEF) << "little-endian";

    Sample loaded;
    // The target starts with other values, so a field the load skipped would show. The vector must
    // grow from one element to three, the queue must shrink from four to two, and key 77 must
    // vanish.
    loaded.a = 0, loaded.b = 0, loaded.c = 0, loaded.d = 0, loaded.e = false;
    loaded.words = {4};
    loaded.queue = {1, 2, 3, 4};
    loaded.blocks.clear();
    loaded.blocks[77] = {};
    StateArchive in = StateArchive::loading(bytes);
    loaded.describe(in);
    in.finish();
    EXPECT_EQ(loaded.a, 1);
    EXPECT_EQ(loaded.b, -2);
    EXPECT_EQ(loaded.c, 0xDEADBEEFu);
    EXPECT_EQ(loaded.d, -5);
    EXPECT_TRUE(loaded.e);
    EXPECT_EQ(loaded.table[2], 9u);
    EXPECT_EQ(loaded.words, saved.words);
    EXPECT_EQ(loaded.queue, saved.queue) << "a longer queue drops elements from its back";
    EXPECT_EQ(loaded.blocks, saved.blocks) << "a loading archive clears the map first";
}

// A save over an old buffer, whatever it held (nothing, a shorter one cut in
// the middle of the memory image, the same length, a longer one), ends as
// the bytes of a save into an empty one; storage that holds them is kept.
// With the memory image deferred (its room made first, its bytes copied in
// at the end) the bytes are the same, and so is a deferred save appended to
// bytes the output had.
TEST(StateArchive, OverwritingEndsWithTheSavedBytesWhateverTheBufferHeld) {
    Sample sample;
    // A memory image over the streaming size, of odd length at an odd offset.
    std::vector<uint8_t> image((3u << 20) + 5);
    // i * 7 alone repeats every 256 bytes. The added i >> 12 makes neighbouring 4096-byte blocks
    // differ (byte 0 is 0, byte 4096 is 1), so a block copied from the one beside it fails the
    // comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    uint32_t last = 0xA1B2C3D4;
    const auto describe = [&](StateArchive& ar) {
        sample.describe(ar);
        ar.memory(image.data(), image.size());
        // A value after the image shows that the position moved on by the image's full length,
        // also when its bytes are copied in later.
        ar.value(last);
    };
    std::vector<uint8_t> expected;
    StateArchive fresh = StateArchive::saving(expected);
    describe(fresh);

    struct Case {
        const char* name;
        size_t old_length;
        bool storage_kept;
    };
    // The lengths derive from the fresh save of 82 + 3145733 + 4 = 3145819 bytes. Half of that,
    // 1572909, falls inside the image. Storage can be kept only where the old length already holds
    // the whole result.
    const Case cases[] = {{"empty", 0, false},
                          {"cut inside the memory image", expected.size() / 2, false},
                          {"one byte short", expected.size() - 1, false},
                          {"the same length", expected.size(), true},
                          {"longer", expected.size() + 4099, true}};
    for (const bool deferred : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (deferred ? ", image deferred" : ""));
            // The filler makes an old byte that was not overwritten, or a tail that was not cut
            // off, show in the comparison.
            std::vector<uint8_t> buffer(c.old_length, 0x5C);
            const uint8_t* storage = buffer.data();
            StateArchive over = StateArchive::overwriting(buffer);
            over.defer_memories = deferred;
            describe(over);
            // Called in the undeferred cases as well, where it must leave the bytes as they are.
            // In the deferred ones the image's bytes are complete only after it, so it comes
            // before the comparison.
            over.apply_deferred();
            over.finish();
            EXPECT_TRUE(buffer == expected);
            EXPECT_EQ(over.position, expected.size());
            if (c.storage_kept) {
                EXPECT_EQ(buffer.data(), storage) << "no new storage";
            }
        }

    std::vector<uint8_t> appended{1, 2, 3};
    StateArchive after = StateArchive::saving(appended);
    after.defer_memories = true;
    describe(after);
    after.apply_deferred();
    // An ASSERT, because the std::equal below would read past the end of a shorter buffer.
    ASSERT_EQ(appended.size(), 3 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), appended.begin() + 3)) << "appended after what it had";
    EXPECT_EQ(appended[2], 3);
}

TEST(StateArchive, ArrayOfWordsIsTheSameBytesAsOneBlock) {
    uint32_t words[256];
    // Word i holds the byte i four times (0x02020202 for 2), so a word left out, repeated or
    // misplaced shows.
    for (uint32_t i = 0; i < 256; ++i) words[i] = i * 0x01010101u;
    std::vector<uint8_t> stepped, block;
    StateArchive a = StateArchive::saving(stepped);
    a(words);
    StateArchive b = StateArchive::saving(block);
    b.bytes(words, sizeof words);
    // Equal vectors also mean that a fixed array gets no count: both are 1024 bytes.
    EXPECT_EQ(stepped, block);
}

TEST(StateArchive, SizeLimitInBothDirections) {
    std::vector<uint8_t> out;
    StateArchive ar = StateArchive::saving(out);
    // The position is set by hand, so the limit is reached without writing 64 MiB. Three bytes
    // remain: a step of 4 must fail, and a step of 1 must pass.
    ar.position = StateArchive::kLimit - 3;
    uint32_t word = 1;
    EXPECT_EQ(failure_of([&] { ar.bytes(&word, 4); }), "checkpoint size exceeds limit");
    EXPECT_TRUE(out.empty()) << "nothing appended";
    // A refused step leaves the position where it was, which is why the one-byte step below still
    // fits.
    EXPECT_EQ(ar.position, StateArchive::kLimit - 3);
    uint8_t byte = 0;
    EXPECT_NO_THROW(ar.bytes(&byte, 1));
    EXPECT_NO_THROW(ar.bytes(nullptr, 0)) << "a zero-length step passes";
}

TEST(StateArchive, TruncatedValueKeepsItsValue) {
    const std::vector<uint8_t> in{1, 2, 3};
    StateArchive ar = StateArchive::loading(in);
    uint32_t v = 0x11111111;
    // Three bytes cannot fill a four-byte value, and the read is all or nothing: neither the
    // variable nor the position changes.
    EXPECT_EQ(failure_of([&] { ar.value(v); }), "truncated checkpoint");
    EXPECT_EQ(v, 0x11111111u);
    EXPECT_EQ(ar.position, 0u);
}

TEST(StateArchive, BooleanBytes) {
    struct Case {
        uint8_t byte;
        const char* failure;
        bool result;
    };
    // An empty failure text means that nothing was thrown, as failure_of returns "" then.
    for (const Case& c : {Case{0, "", false}, Case{1, "", true}, Case{2, "invalid checkpoint boolean", true},
                          Case{255, "invalid checkpoint boolean", true}}) {
        const std::vector<uint8_t> in{c.byte};
        StateArchive ar = StateArchive::loading(in);
        // Starts as true, so the byte 0 must change it, while a refused 2 or 255 must leave it
        // true.
        bool field = true;
        EXPECT_EQ(failure_of([&] { ar.value(field); }), c.failure) << int(c.byte);
        EXPECT_EQ(field, c.result) << "a refused byte keeps the field";
    }
}

// An encoded count followed by nothing.
std::vector<uint8_t> count_only(uint64_t n) {
    std::vector<uint8_t> bytes(8);
    // Copied in host byte order, which matches the archive's little-endian count on a
    // little-endian host.
    std::memcpy(bytes.data(), &n, 8);
    return bytes;
}

TEST(StateArchive, ContainerCountLimits) {
    struct Case {
        const char* name;
        uint64_t count;
        std::function<void(StateArchive&)> step;
        const char* failure;
    };
    // The array limits come to the same 64 MiB for both element sizes: 33554432 * 2 = 16777216 * 4
    // = 67108864 bytes. The queue and the map are limited to 65536 entries instead.
    std::vector<uint16_t> v16;
    std::vector<uint32_t> v32;
    std::deque<uint8_t> queue;
    std::unordered_map<uint32_t, std::array<uint8_t, 512>> map;
    const std::vector<Case> cases = {
        // Counts at the limit pass the limit check and then run out of input.
        {"words16 at limit", 33554432, [&](StateArchive& a) { a.value(v16); }, "truncated checkpoint"},
        {"words16 above", 33554433, [&](StateArchive& a) { a.value(v16); }, "checkpoint array exceeds limit"},
        {"words32 at limit", 16777216, [&](StateArchive& a) { a.value(v32); }, "truncated checkpoint"},
        {"words32 above", 16777217, [&](StateArchive& a) { a.value(v32); }, "checkpoint array exceeds limit"},
        {"queue at limit", 65536, [&](StateArchive& a) { a.value(queue); }, "truncated checkpoint"},
        {"queue above", 65537, [&](StateArchive& a) { a.value(queue); }, "checkpoint queue exceeds limit"},
        {"map at limit", 65536, [&](StateArchive& a) { a.value(map); }, "truncated checkpoint"},
        {"map above", 65537, [&](StateArchive& a) { a.value(map); }, "checkpoint map exceeds limit"},
        {"huge count", ~uint64_t{0}, [&](StateArchive& a) { a.value(v32); }, "checkpoint array exceeds limit"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> in = count_only(c.count);
        StateArchive ar = StateArchive::loading(in);
        // failure_of catches only std::runtime_error. If a container were sized from the count
        // before the checks, a std::length_error or std::bad_alloc would escape it and fail the
        // test.
        EXPECT_EQ(failure_of([&] { c.step(ar); }), c.failure) << c.name;
    }
}

TEST(StateArchive, LoadingWithoutInputIsTruncated) {
    StateArchive ar;  // loading, over nothing
    std::vector<uint32_t> words{1};
    uint8_t byte = 3;
    EXPECT_EQ(failure_of([&] { ar.value(byte); }), "truncated checkpoint");
    EXPECT_EQ(failure_of([&] { ar.value(words); }), "truncated checkpoint");
    // With no input there are no bytes left over, so finish() passes even after two refused reads.
    EXPECT_NO_THROW(ar.finish());
}

TEST(StateArchive, FullQueueOfTheLimitRoundTrips) {
    std::deque<uint8_t> queue(65536, 7);
    std::vector<uint8_t> bytes;
    StateArchive out = StateArchive::saving(bytes);
    out.value(queue);
    std::deque<uint8_t> loaded;
    StateArchive in = StateArchive::loading(bytes);
    in.value(loaded);
    in.finish();
    EXPECT_EQ(loaded, queue);
    // One element more than 65536. The limit holds when saving too, so a save cannot produce a
    // queue that loading would refuse.
    queue.push_back(1);
    bytes.clear();
    StateArchive over = StateArchive::saving(bytes);
    EXPECT_EQ(failure_of([&] { over.value(queue); }), "checkpoint queue exceeds limit");
}

TEST(StateArchive, MapsSaveInKeyOrderAndRefuseDuplicates) {
    std::unordered_map<uint32_t, std::array<uint8_t, 512>> one, two;
    // Both maps get the same entries in different insertion orders. Their own iteration orders may
    // differ, so equal bytes need the save to sort by key.
    for (uint32_t key : {7u, 3u, 5u}) one[key].fill(static_cast<uint8_t>(key));
    for (uint32_t key : {5u, 7u, 3u}) two[key].fill(static_cast<uint8_t>(key));
    std::vector<uint8_t> a, b;
    StateArchive sa = StateArchive::saving(a);
    sa.value(one);
    StateArchive sb = StateArchive::saving(b);
    sb.value(two);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 8u + 3 * (4 + 512));
    uint32_t keys[3];
    // An entry is a 4-byte key and 512 bytes of data, so keys lie 516 bytes apart after the 8-byte
    // count: at 8, 524 and 1040.
    for (int i = 0; i < 3; ++i) std::memcpy(&keys[i], a.data() + 8 + i * 516, 4);
    EXPECT_EQ(keys[0], 3u);
    EXPECT_EQ(keys[1], 5u);
    EXPECT_EQ(keys[2], 7u);

    // The stored keys become 3, 3, 7. The count and the length stay right, so only the duplicate
    // check can refuse this input.
    std::memcpy(a.data() + 8 + 516, &keys[0], 4);  // the second entry repeats key 3
    StateArchive in = StateArchive::loading(a);
    std::unordered_map<uint32_t, std::array<uint8_t, 512>> loaded;
    EXPECT_EQ(failure_of([&] { in.value(loaded); }), "duplicate checkpoint key");
}

TEST(StateArchive, FinishRequiresEveryByteRead) {
    const std::vector<uint8_t> in{1, 2, 3, 4, 5};
    StateArchive ar = StateArchive::loading(in);
    uint32_t v = 0;
    ar.value(v);
    // Four of the five bytes are read. The refusal does not end the archive: the last byte can
    // still be read, and finish() then passes.
    EXPECT_EQ(failure_of([&] { ar.finish(); }), "checkpoint trailing bytes");
    uint8_t last = 0;
    ar.value(last);
    EXPECT_NO_THROW(ar.finish());
    std::vector<uint8_t> out;
    EXPECT_NO_THROW(StateArchive::saving(out).finish());
}

TEST(StateArchive, ComparedValue) {
    const uint64_t live = 0x1234;
    std::vector<uint8_t> bytes;
    StateArchive out = StateArchive::saving(bytes);
    // When saving, the value is written; when loading, the stored value is read and checked
    // against the live one. A difference throws the text the caller gave.
    out.compared(live, "identity mismatch");
    StateArchive same = StateArchive::loading(bytes);
    EXPECT_NO_THROW(same.compared(live, "identity mismatch"));
    StateArchive other = StateArchive::loading(bytes);
    EXPECT_EQ(failure_of([&] { other.compared(uint64_t{0x1235}, "identity mismatch"); }), "identity mismatch");
}

}  // namespace
}  // namespace qel
