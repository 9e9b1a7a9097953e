/*
 * Fixes the exact mixing of the scan's cache keys and the moment at which each cache empties
 * itself to stay bounded.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_scan_keys.h"

#include <gtest/gtest.h>

namespace qel::spfx {
namespace {

TEST(SpfxScanKeys, PlainKeysMixEveryFieldOfTheObject) {
    const std::uint64_t base = spfx_plain_key(3, 0x80100000u, 0, -1);
    // The last field enters as 16 bits, so -1 becomes 0xFFFF and cannot disturb the model number
    // in the upper half.
    EXPECT_EQ(base, (3ull << 32) ^ (0x80100000ull * 0x9E3779B1ull) ^ 0xFFFFull);
    EXPECT_NE(spfx_plain_key(4, 0x80100000u, 0, -1), base);
    EXPECT_NE(spfx_plain_key(3, 0x80100010u, 0, -1), base);
    EXPECT_NE(spfx_plain_key(3, 0x80100000u, 1, -1), base);
    EXPECT_NE(spfx_plain_key(3, 0x80100000u, 0, -2), base);
    int a = 0, b = 0;
    EXPECT_NE(spfx_sample_key(&a, 5), spfx_sample_key(&b, 5));
    EXPECT_NE(spfx_sample_key(&a, 5), spfx_sample_key(&a, 6));
    EXPECT_EQ(spfx_sample_key(nullptr, 1), 0x9E3779B97F4A7C15ull);
}

TEST(SpfxScanKeys, TheCachesAreEmptiedPastTheirLimits) {
    SpfxSampleCache samples;
    // Inserts one entry more than kLimit: this cache empties only when a new key finds it already
    // past the limit.
    for (std::uint64_t k = 0; k <= SpfxSampleCache::kLimit; ++k) samples.insert(k, {unsigned(k)});
    EXPECT_EQ(samples.size(), SpfxSampleCache::kLimit + 1);
    samples.insert(7, {1, 2});  // an existing key: replaced, nothing emptied
    EXPECT_EQ(samples.size(), SpfxSampleCache::kLimit + 1);
    ASSERT_NE(samples.find(7), nullptr);
    EXPECT_EQ(samples.find(7)->size(), 2u);
    samples.insert(1u << 20, {9});  // a new key past the limit empties it first
    EXPECT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples.find(7), nullptr);

    SpfxPlainSet plain;
    // The set is stricter than the sample cache: with kLimit entries the next new key empties it
    // first, and insert returns true to report that.
    for (std::uint64_t k = 0; k < SpfxPlainSet::kLimit; ++k) EXPECT_FALSE(plain.insert(k));
    EXPECT_TRUE(plain.contains(5));
    EXPECT_TRUE(plain.insert(99999));
    EXPECT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain.contains(5));
}

}  // namespace
}  // namespace qel::spfx
