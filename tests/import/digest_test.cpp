// Tests of the game-file digests: standard vectors on the processor and
// portable paths, split-invariance, a random differential, and the CRC-32.
#include "runtime/import/digest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qel::import;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> repeated(char c, std::size_t n) { return std::vector<std::uint8_t>(n, std::uint8_t(c)); }

std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// Hashes whole blocks with the chosen compression function and pads like
// FIPS 180-4, so each path can be checked on its own.
std::string sha1_on_path(const std::vector<std::uint8_t>& msg, bool processor) {
    // These are the standard SHA-1 starting words. The block function chains through this array in
    // place, so it has to begin fresh for each message.
    std::uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::vector<std::uint8_t> padded = msg;
    // Padding adds 0x80, then zeros until eight bytes are left in the block for the length. A
    // 55-byte message becomes 56 bytes without zeros and fills one block; a 56-byte one becomes
    // 57, runs on to 120 and needs two.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    // The length counts the message before padding, in bits, and is written with the highest byte
    // first. For "abc" it is 24, so the last byte of the block is 0x18.
    const std::uint64_t bits = std::uint64_t(msg.size()) * 8;
    for (int i = 7; i >= 0; --i) padded.push_back(std::uint8_t(bits >> (8 * i)));
    // Support is not checked here: callers pass true only after processor_has_sha() has returned
    // true, since the instructions would fault elsewhere.
    if (processor)
        digest_paths::sha1_ni(state, padded.data(), padded.size() / 64);
    else
        digest_paths::sha1_portable(state, padded.data(), padded.size() / 64);
    char text[41];
    // Each call writes eight digits and a terminator, and the next call overwrites that
    // terminator. The last one lands in text[40], hence the 41 bytes. The zero-padded width keeps
    // the leading zeros of a word.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", state[i]);
    return text;
}

std::string sha256_on_path(const std::vector<std::uint8_t>& msg, bool processor) {
    return qel::sha256_fast::hex_with(msg.data(), msg.size(), processor);
}

std::string sha1_stream(const std::vector<std::uint8_t>& msg) {
    Sha1 h;
    h.update(msg.data(), msg.size());
    return h.hex();
}

std::string sha256_stream(const std::vector<std::uint8_t>& msg) {
    Sha256 h;
    h.update(msg.data(), msg.size());
    return h.hex();
}

struct Vector {
    const char* name;
    std::vector<std::uint8_t> message;
    const char* sha1;
    const char* sha256;
};

std::vector<Vector> standard_vectors() {
    const std::string two_block =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // The lengths matter for where the padding falls. 119 bytes plus 0x80 and the length make
    // exactly 128, so two blocks suffice, while 120 bytes need three. A million bytes are exactly
    // 15625 blocks, so the padding forms a block of its own.
    return {
        {"empty", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", bytes_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"fips_448_bits", bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"fips_896_bits", bytes_of(two_block), "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"fox", bytes_of("The quick brown fox jumps over the lazy dog"),
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        // Lengths around the padding boundary: 56..63 byte tails need a second block.
        {"a55", repeated('a', 55), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"a56", repeated('a', 56), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"a63", repeated('a', 63), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"a64", repeated('a', 64), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"a65", repeated('a', 65), "11655326c708d70319be2610e8a57d9a5b959d3b",
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"a119", repeated('a', 119), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56",
         "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"a120", repeated('a', 120), "f34c1488385346a55709ba056ddd08280dd4c6d6",
         "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {"million_a", repeated('a', 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Digest, StandardVectorsOnEveryPath) {
    const bool ni = digest_paths::processor_has_sha();
    if (!ni) std::printf("note: this processor has no SHA extensions; only the portable path runs\n");
    for (const auto& v : standard_vectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(sha1_stream(v.message), v.sha1);
        EXPECT_EQ(sha256_stream(v.message), v.sha256);
        EXPECT_EQ(qel::sha256_fast::hex(v.message.data(), v.message.size()), v.sha256);
        EXPECT_EQ(qel::sha256_hex(v.message.data(), v.message.size()), v.sha256);
        EXPECT_EQ(sha1_on_path(v.message, false), v.sha1);
        EXPECT_EQ(sha256_on_path(v.message, false), v.sha256);
        if (ni) {
            EXPECT_EQ(sha1_on_path(v.message, true), v.sha1);
            EXPECT_EQ(sha256_on_path(v.message, true), v.sha256);
        }
    }
}

TEST(Digest, EmptyBufferOneShotIsTheEmptyMessage) {
    // A null pointer is valid when the size is zero, and the result is the digest of no input, the
    // same text as the "empty" vector.
    EXPECT_EQ(qel::sha256_fast::hex(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, AnySplitIntoUpdatesGivesTheSameDigest) {
    std::mt19937_64 rng(7);
    const auto msg = random_bytes(rng, 1000);
    // The reference digests come from the portable path over the whole message, so the streams are
    // compared with a result that involves no buffering between updates.
    const std::string sha1 = sha1_on_path(msg, false);
    const std::string sha256 = sha256_on_path(msg, false);
    // Each pattern is repeated until the message is used up. The first moves the offset through 0,
    // 1, 64, 128 and 193 and then starts again, so updates begin both on block edges and inside
    // blocks.
    const std::vector<std::vector<std::size_t>> splits = {
        {0, 1, 63, 64, 65}, {1}, {63}, {64}, {65}, {0}, {1000}, {3, 0, 0, 61, 128, 7}};
    for (const auto& pattern : splits) {
        Sha1 a;
        Sha256 b;
        std::size_t at = 0, i = 0;
        while (at < msg.size()) {
            const std::size_t n = std::min(pattern[i++ % pattern.size()], msg.size() - at);
            a.update(msg.data() + at, n);
            b.update(msg.data() + at, n);
            at += n;
            // A pattern of only zero never advances at, so the loop would not end. Since at is
            // still 0 here, hashing the message from its start loses and repeats nothing.
            if (pattern.size() == 1 && pattern[0] == 0) {  // only empty updates: finish in one
                a.update(msg.data(), msg.size());
                b.update(msg.data(), msg.size());
                at = msg.size();
            }
        }
        EXPECT_EQ(a.hex(), sha1);
        EXPECT_EQ(b.hex(), sha256);
    }
}

TEST(Digest, ProcessorPathMatchesPortableOnRandomInput) {
    if (!digest_paths::processor_has_sha()) GTEST_SKIP() << "no SHA extensions on this processor";
    std::mt19937_64 rng(20261219);
    for (int round = 0; round < 300; ++round) {
        const std::size_t blocks = 1 + rng() % 40;
        const auto data = random_bytes(rng, blocks * 64);
        std::uint32_t s1p[5], s1n[5], s2p[8], s2n[8];
        // Both paths start from the same random state rather than the standard one, so chaining
        // from arbitrary words is compared too.
        for (int i = 0; i < 5; ++i) s1p[i] = s1n[i] = std::uint32_t(rng());
        for (int i = 0; i < 8; ++i) s2p[i] = s2n[i] = std::uint32_t(rng());
        digest_paths::sha1_portable(s1p, data.data(), blocks);
        digest_paths::sha1_ni(s1n, data.data(), blocks);
        digest_paths::sha256_portable(s2p, data.data(), blocks);
        qel::sha256_fast::ni_blocks(s2n, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(s1p, s1n, sizeof s1p)) << "round " << round;
        ASSERT_EQ(0, std::memcmp(s2p, s2n, sizeof s2p)) << "round " << round;
        // The extra one makes the full length possible, so len runs from 0 to blocks * 64. The
        // prefix then brings the padding into the comparison, at lengths that need not be whole
        // blocks.
        const std::size_t len = rng() % (blocks * 64 + 1);
        std::vector<std::uint8_t> msg(data.begin(), data.begin() + long(len));
        ASSERT_EQ(sha1_on_path(msg, true), sha1_on_path(msg, false)) << "length " << len;
        ASSERT_EQ(sha256_on_path(msg, true), sha256_on_path(msg, false)) << "length " << len;
    }
}

TEST(Digest, PortableSwitchDecision) {
    struct Case {
        const char* value;  // nullptr: unset
        bool processor;
        bool expected;
    };
    // Unset, empty and exactly "0" keep the processor path; the other texts, even "00", force the
    // portable one. In both rows that lack processor support the result is false.
    const Case cases[] = {
        {nullptr, true, true}, {"", true, true},   {"0", true, true}, {"1", true, false},
        {"yes", true, false},  {"00", true, false}, {nullptr, false, false},   {"0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(digest_paths::use_processor_path(c.value, c.processor), c.expected);
    }
}

// The decision is taken once per process, so each setting runs in a fresh one.
TEST(DigestDeathTest, EnvironmentSwitchesForcePortablePath) {
    // The threadsafe style starts the test program anew for each child. A plain fork would copy a
    // decision that an earlier test had already caused, and setenv would come too late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int native = digest_paths::processor_has_sha() ? 1 : 0;
    EXPECT_EXIT(
        {
            setenv("QEL_SHA1_PORTABLE", "1", 1);
            std::exit(Sha1::hardware() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("QEL_SHA256_PORTABLE", "1", 1);
            std::exit(qel::sha256_fast::hardware() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    // Bit 0 reports SHA-1 and bit 1 SHA-256, so with extensions both on the processor path give 3,
    // and without them 0. The values "0" and "" must not count as a request for the portable path.
    EXPECT_EXIT(
        {
            setenv("QEL_SHA1_PORTABLE", "0", 1);
            setenv("QEL_SHA256_PORTABLE", "", 1);
            std::exit((Sha1::hardware() ? 1 : 0) | (qel::sha256_fast::hardware() ? 2 : 0));
        },
        testing::ExitedWithCode(native * 3), "");
    // Forcing one algorithm portable leaves the other alone.
    EXPECT_EXIT(
        {
            setenv("QEL_SHA1_PORTABLE", "1", 1);
            unsetenv("QEL_SHA256_PORTABLE");
            const auto msg = bytes_of("abc");
            if (sha1_stream(msg) != "a9993e364706816aba3e25717850c26c9cd0d89d") std::exit(9);
            std::exit(qel::sha256_fast::hardware() ? 1 : 0);
        },
        testing::ExitedWithCode(native), "");
}

TEST(Crc32, KnownValuesAndContinuation) {
    struct Case {
        std::string data;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"a", 0xE8B7BE43u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(crc32(c.data.data(), c.data.size(), 0), c.crc);
        // Both ends are included, so either part may be empty. The CRC of the first part is the
        // start value for the rest and must give the CRC of the whole; "123456789" is cut in ten
        // places.
        for (std::size_t cut = 0; cut <= c.data.size(); ++cut)
            EXPECT_EQ(crc32(c.data.data() + cut, c.data.size() - cut, crc32(c.data.data(), cut, 0)), c.crc);
    }
}

TEST(Crc32, NothingReturnsTheStartValue) {
    for (std::uint32_t start : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu}) EXPECT_EQ(crc32("x", 0, start), start);
}

TEST(Crc32, MatchesZlibOnRandomPieces) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 200; ++round) {
        const auto data = random_bytes(rng, rng() % 5000);
        std::uint32_t ours = 0;
        // zlib returns its initial value for a null buffer; that is 0, the value ours starts with,
        // so a round with no data also agrees.
        uLong theirs = ::crc32(0L, Z_NULL, 0);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 700);
            // Our crc32 takes the start value last and zlib's takes it first, which is what tells
            // the two overloads apart.
            ours = crc32(data.data() + at, n, ours);
            theirs = ::crc32(theirs, data.data() + at, uInt(n));
            at += n;
        }
        ASSERT_EQ(ours, std::uint32_t(theirs)) << "round " << round;
    }
}

}  // namespace
