/*
 * Checks how classify turns an RGBA texture into a map of four class weights per texel, and how
 * such maps are keyed and cached. The classify tests build small textures, mostly from one flat
 * colour, and compare the output with worked values or general limits. The braced argument of
 * classify holds the S clamp, the T clamp and the prior, in that order. The cache test replaces
 * the upload with a counting callback; its calls to bind must stay in order, because later counts
 * and sizes depend on earlier ones.
 */
#include "runtime/renderer/surfaces/character_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace qel::scene_render::surfaces::charclass {
namespace {

using Texel = std::array<std::uint8_t, 4>;
constexpr Texel kSkin = {220, 170, 140, 255};  // a flat warm skin tone
constexpr Texel kBlue = {20, 30, 200, 255};

std::vector<std::uint8_t> flat(unsigned w, unsigned h, Texel t) {
    std::vector<std::uint8_t> v(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < v.size(); i += 4) std::copy(t.begin(), t.end(), v.begin() + std::ptrdiff_t(i));
    return v;
}
Texel texel(const std::vector<std::uint8_t>& map, unsigned w, unsigned x, unsigned y) {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {map[i], map[i + 1], map[i + 2], map[i + 3]};
}

TEST(CharacterClasses, DegenerateTexturesGiveZeroMaps) {
    std::vector<std::uint8_t> out;
    // A single row is too thin to classify, yet the map keeps its full size: 5 * 1 * 4 = 20 zero
    // bytes.
    const auto row = flat(5, 1, kSkin);
    classify(row.data(), 5, 1, {}, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(20, 0));
    // The vector still holds 20 bytes from the call above, so an empty texture has to clear it.
    classify(nullptr, 0, 0, {}, out);
    EXPECT_TRUE(out.empty());

    auto clear = flat(6, 6, kSkin);
    for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 127;  // nothing opaque
    classify(clear.data(), 6, 6, {}, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(6 * 6 * 4, 0));
}

TEST(CharacterClasses, FlatSkinByPrior) {
    // A flat skin tone: skin colour 1, no structure, every window texel similar.
    struct Case {
        int prior;
        Texel expected;
    };
    // Weights are scaled to 255 and rounded: for prior 4, 0.25 / 1.15 gives 55 and 0.9 / 1.15
    // gives 200. Priors 2 and 5 give nothing even for perfect skin.
    const Case cases[] = {
        {0, {255, 0, 0, 0}}, {7, {255, 0, 0, 0}}, {2, {0, 0, 0, 0}}, {5, {0, 0, 0, 0}}, {6, {26, 0, 0, 0}},
        // 0.25 skin and 0.9 leather, normalised by their sum.
        {4, {55, 0, 0, 200}},
    };
    const auto tex = flat(8, 8, kSkin);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        classify(tex.data(), 8, 8, {0, 0, c.prior}, out);
        ASSERT_EQ(out.size(), 8u * 8 * 4);
        EXPECT_EQ(texel(out, 8, 3, 4), c.expected) << "prior " << c.prior;
    }
}

TEST(CharacterClasses, BordersWrapUnlessClamped) {
    // Skin with a blue last column: wrapped, the first column sees the blue.
    auto tex = flat(8, 8, kSkin);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned c = 0; c < 4; ++c) tex[(y * 8 + 7) * 4 + c] = kBlue[c];
    std::vector<std::uint8_t> wrapped, clamped;
    classify(tex.data(), 8, 8, {0, 0, 0}, wrapped);
    classify(tex.data(), 8, 8, {1, 0, 0}, clamped);
    // Clamped, the window at column 0 repeats skin on its left and does not reach column 7 on its
    // right, so the result is that of the flat texture.
    EXPECT_EQ(texel(clamped, 8, 0, 3), (Texel{255, 0, 0, 0}));
    EXPECT_NE(texel(wrapped, 8, 0, 3), (Texel{255, 0, 0, 0}));
    // Clamping T does not stop the columns wrapping.
    std::vector<std::uint8_t> rows_clamped;
    // All rows of this texture are equal, so clamping T reads the same colours as wrapping it and
    // the two results must match exactly.
    classify(tex.data(), 8, 8, {0, 1, 0}, rows_clamped);
    EXPECT_EQ(texel(rows_clamped, 8, 0, 3), texel(wrapped, 8, 0, 3));
}

TEST(CharacterClasses, WeightsStayNormalisedAndCutOutsStayEmpty) {
    std::mt19937 rng(59);
    std::uniform_int_distribution<int> byte(0, 255);
    bool any = false;
    for (int prior = 0; prior < 8; ++prior) {
        std::vector<std::uint8_t> tex(16 * 12 * 4);
        // The generator runs on from prior to prior, so each prior is tried on a different image.
        for (auto& b : tex) b = static_cast<std::uint8_t>(byte(rng));
        std::vector<std::uint8_t> out;
        classify(tex.data(), 16, 12, {0, 0, prior}, out);
        for (std::size_t i = 0; i < 16 * 12; ++i) {
            const unsigned sum = unsigned{out[i * 4]} + out[i * 4 + 1] + out[i * 4 + 2] + out[i * 4 + 3];
            // Each of the four weights is rounded on its own and can gain up to half a unit, so
            // the sum may reach 255 + 4 * 0.5 = 257.
            EXPECT_LE(sum, 257u) << "prior " << prior << " texel " << i;
            if (tex[i * 4 + 3] < 128) {
                EXPECT_EQ(sum, 0u) << "prior " << prior << " texel " << i;
            }
            if (prior == 2 || prior == 5) {
                EXPECT_EQ(sum, 0u);
            }
            any = any || sum != 0;
        }
    }
    EXPECT_TRUE(any);  // noise is not classed as nothing everywhere
}

TEST(CharacterClasses, CacheKeysSeparatePriorsAndClamps) {
    const std::uint64_t content = 0x1234567890ABCDEFull;
    // The prior enters as (prior + 1) times the constant, so prior 0 changes the key too. The
    // product wraps modulo 2^64.
    EXPECT_EQ(cache_key(content, false, false, 0), content ^ 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(cache_key(content, true, true, 1), content ^ (1ull << 24) ^ (1ull << 25) ^ (2 * 0x9E3779B97F4A7C15ull));
    EXPECT_NE(cache_key(content, false, false, 3), cache_key(content, false, false, 4));
    EXPECT_NE(cache_key(content, true, false, 3), cache_key(content, false, true, 3));
}

}  // namespace
}  // namespace qel::scene_render::surfaces::charclass

namespace qel::scene_render::surfaces::charclass {
namespace {

TEST(ClassMapCache, MapsAreMadeOncePerKeyAndFailuresAreKept) {
    const auto tex = flat(8, 8, kSkin);
    ClassMapCache cache;
    int installs = 0;
    std::uint32_t next = 500;
    unsigned last_flags = 0;
    // The callback reads next by reference, so changing it between binds shows whether an id comes
    // from a new install or from the cache.
    const ClassMapCache::Install install = [&](const std::vector<std::uint8_t>& map, unsigned w, unsigned h,
                                               unsigned flags) {
        ++installs;
        EXPECT_EQ(map.size(), std::size_t{w} * h * 4);
        last_flags = flags;
        return next;
    };
    ClassMapCache::Texture t{true, tex.data(), 8, 8, true, false, 0x5EEDull};
    // Bit 24 marks a character and bits 28 to 30 hold the prior. A successful bind also sets bit
    // 31, which makes this 0x81000000.
    std::uint32_t flags = 0x01000000u;  // a character of prior 0
    EXPECT_EQ(cache.bind(flags, t, 100, install), 500u);
    EXPECT_EQ(flags, 0x81000000u);
    EXPECT_EQ(last_flags, ClassMapCache::kClampS);
    std::uint32_t again = 0x01000000u;
    EXPECT_EQ(cache.bind(again, t, 100, install), 500u);
    EXPECT_EQ(installs, 1);
    // Another prior is another map.
    std::uint32_t prior3 = 0x31000000u;
    next = 501;
    EXPECT_EQ(cache.bind(prior3, t, 100, install), 501u);
    EXPECT_EQ(installs, 2);
    // With the descriptors spent no map is made, and that is remembered.
    std::uint32_t prior4 = 0x41000000u;
    EXPECT_EQ(cache.bind(prior4, t, ClassMapCache::kDescriptorLimit, install), 0u);
    EXPECT_EQ(prior4, 0x41000000u);
    // Descriptors are free again, but the stored failure is returned without a new attempt. It
    // also counts as an entry: priors 0, 3 and 4 make three.
    EXPECT_EQ(cache.bind(prior4, t, 0, install), 0u);
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(cache.size(), 3u);
    // Not a character, no CPU copy, or no key: no map.
    std::uint32_t plain = 0;
    EXPECT_EQ(cache.bind(plain, t, 0, install), 0u);
    ClassMapCache::Texture no_copy = t;
    no_copy.rgba = nullptr;
    std::uint32_t f = 0x01000000u;
    // Map 500 is already cached for this content, clamp and prior, so a result of 0 shows that the
    // missing pixels decide before the cached map does.
    EXPECT_EQ(cache.bind(f, no_copy, 0, install), 0u);
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace qel::scene_render::surfaces::charclass
