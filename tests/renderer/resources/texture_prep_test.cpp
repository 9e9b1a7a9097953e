// Texture preparation on the recording device: replacement sizes, mip
// chains, keys, statistics, heap and slab placement, and preparation from
// several threads at once.
#include "runtime/renderer/resources/texture_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::scene_render {
namespace {

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::uint8_t(i * 7 + seed);
    return t;
}

// A world pack that has a scale-4 picture for the texture named "hd".
Replacements fake_pack() {
    Replacements r;
    r.world = [](const std::uint8_t*, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                 std::uint32_t* scale, const std::string& name) {
        if (name != "hd") return false;
        *scale = 4;
        out = pattern(w * 4, h * 4, 3);
        return true;
    };
    r.hud_key = [](const std::string& key, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                   std::uint32_t* scale) {
        if (key != "hudart") return false;
        *scale = 4;
        out = pattern(w * 4, h * 4, 9);
        return true;
    };
    r.hud_on = [] { return true; };
    return r;
}

struct Prep {
    explicit Prep(PrepareOptions o = {}) : gate(std::make_shared<GpuGate>(device)), preparer(gate, o, fake_pack()) {}
    gpu::RecordingDevice device;
    std::shared_ptr<GpuGate> gate;
    TexturePreparer preparer;
};

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(TexturePrep, ReplacementScalesTheResourceButNotTheGuestSize) {
    for (bool trilinear : {true, false}) {
        PrepareOptions o;
        o.trilinear = trilinear;
        Prep p(o);
        const auto texels = pattern(64, 64);
        const auto t = p.preparer.prepare(texels.data(), 64, 64, 0xC0, true, false, nullptr, "hd");
        const gpu::TextureDesc& d = p.device.texture_desc(t->texture->resource);
        EXPECT_EQ(d.width, 256u);
        EXPECT_EQ(d.height, 256u);
        EXPECT_EQ(t->footprints.size(), trilinear ? 9u : 1u);
        EXPECT_EQ(t->width, 64u);
        EXPECT_EQ(t->height, 64u);
        EXPECT_EQ(t->flags, 0xC0u);
        EXPECT_FALSE(t->hud_replaced);  // a world replacement
        // Level sizes halve down to 1 x 1, each at a 512-aligned offset with 256-aligned rows.
        for (std::size_t i = 0; i < t->footprints.size(); ++i) {
            EXPECT_EQ(t->footprints[i].width, 256u >> i);
            EXPECT_EQ(t->footprints[i].offset % 512, 0u);
            EXPECT_EQ(t->footprints[i].row_pitch % 256, 0u);
        }
    }
}

TEST(TexturePrep, HalfLevelAveragesRoundedWithEdgesClamped) {
    // 3 x 1: the second output column is clamped to the last input column.
    const std::vector<std::uint8_t> in = {0, 10, 255, 1, 3, 20, 255, 2, 100, 31, 0, 3};
    const auto out = half_level(in.data(), 3, 1);
    ASSERT_EQ(out.size(), 4u);  // max(1, 3/2) x max(1, 1/2)
    // Rows clamp too: each column pair appears twice.
    EXPECT_EQ(out[0], 2);   // (0+3+0+3+2)>>2
    EXPECT_EQ(out[1], 15);  // (10+20+10+20+2)>>2
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 2);  // (1+2+1+2+2)>>2 = 8>>2
}

TEST(TexturePrep, HudKeyHashesSizeThenTexels) {
    const std::vector<std::uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0, 1, 0, 0, 0};
    bytes.insert(bytes.end(), texels.begin(), texels.end());
    EXPECT_EQ(hud_hash(texels.data(), 2, 1), fnv1a(bytes));

    Prep p;
    const auto t = p.preparer.prepare(texels.data(), 2, 1, 0, false, true, nullptr, {});
    EXPECT_EQ(t->hud_key, fnv1a(bytes));
    EXPECT_FALSE(t->hud_replaced);
    // Too wide for HUD art: no key, no look-up.
    const auto wide = pattern(257, 10);
    EXPECT_EQ(p.preparer.prepare(wide.data(), 257, 10, 0, false, true, nullptr, {})->hud_key, 0u);
    // A given key is looked up but not stored as the texture's HUD key.
    const std::string key = "hudart";
    const auto art = p.preparer.prepare(texels.data(), 2, 1, 0, false, true, &key, {});
    EXPECT_TRUE(art->hud_replaced);
    EXPECT_EQ(art->hud_key, 0u);
    EXPECT_EQ(p.device.texture_desc(art->texture->resource).width, 8u);
}

TEST(TexturePrep, AnImageWithoutTexelsGetsNoResource) {
    Prep p;
    const auto t = p.preparer.prepare(nullptr, 0, 16, 0, true, false, nullptr, {});
    EXPECT_FALSE(t->texture);
    EXPECT_FALSE(t->upload);
    EXPECT_EQ(p.device.live_objects(), 0u);
}

TEST(TexturePrep, TexelStatisticsCases) {
    struct Case {
        std::vector<std::uint8_t> texels;
        bool cutout, opaque;
        std::uint8_t max_alpha;
        float partial;
    } cases[] = {
        {{10, 20, 30, 255, 40, 50, 60, 255}, false, true, 255, 0.0f},
        {{10, 20, 30, 127, 40, 50, 60, 255}, true, false, 255, 0.5f},
        {{0, 0, 0, 7, 0, 0, 0, 248}, true, false, 248, 0.0f},
        {{0, 0, 0, 8, 0, 0, 0, 247}, true, false, 247, 1.0f},
    };
    for (const Case& c : cases) {
        const TexelStats s = texel_stats(c.texels.data(), 2, 1);
        EXPECT_EQ(s.has_cutout, c.cutout);
        EXPECT_EQ(s.opaque, c.opaque);
        EXPECT_EQ(s.max_alpha, c.max_alpha);
        EXPECT_FLOAT_EQ(s.partial_alpha, c.partial);
    }
    // The weighted colour leans to the bright, opaque texel; the mean does not.
    const std::vector<std::uint8_t> mix = {255, 0, 0, 255, 0, 0, 51, 255};
    const TexelStats s = texel_stats(mix.data(), 2, 1);
    EXPECT_NEAR(s.weighted_color[0], 255.0 * 255 / (255 * 255 + 51 * 255), 1e-5);
    EXPECT_NEAR(s.mean_color[0], 0.5, 1e-6);
    EXPECT_NEAR(s.mean_color[2], 0.1, 1e-6);
    const TexelStats none = texel_stats(nullptr, 0, 0);
    EXPECT_EQ(none.max_alpha, 255);
    EXPECT_FALSE(none.has_cutout);
}

TEST(TexturePrep, ContentKeysSeeEveryTexelAndTheSize) {
    const auto a = pattern(4, 4);
    auto b = a;
    b[63] ^= 1;
    EXPECT_NE(content_key(a.data(), 4, 4), content_key(b.data(), 4, 4));
    EXPECT_NE(content_key(a.data(), 4, 4), content_key(a.data(), 8, 2));
    PrepareOptions o;
    o.content_keys = true;
    Prep p(o);
    EXPECT_EQ(p.preparer.prepare(a.data(), 4, 4, 0, true, false, nullptr, {})->content_key, content_key(a.data(), 4, 4));
    // 2D textures get none.
    EXPECT_EQ(p.preparer.prepare(a.data(), 4, 4, 0, false, false, nullptr, {})->content_key, 0u);
}

// The de-lit copy: a world texture gets one, made from the texels that are
// drawn (a replacement's) with the texture's flags, as a texture of its own
// of the same size; a texture the step refuses, and every texture that is
// not a world texture, gets none.
TEST(TexturePrep, WorldTexturesGetTheirDelitCopy) {
    PrepareOptions o;
    std::vector<std::uint32_t> seen_flags;
    o.delit = [&seen_flags](const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, std::uint32_t flags,
                            std::vector<std::uint8_t>& out) {
        seen_flags.push_back(flags);
        if (rgba[0] == 0xEE) return false;  // unsuitable
        out.assign(rgba, rgba + std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < out.size(); i += 4) out[i] = 0x11;
        return true;
    };
    Prep p(o);
    const auto t = pattern(16, 8);
    const auto plain = p.preparer.prepare(t.data(), 16, 8, 0xC0, true, false, nullptr, "x");
    ASSERT_TRUE(plain->delit);
    EXPECT_EQ(plain->delit->width, 16u);
    EXPECT_EQ(plain->delit->height, 8u);
    EXPECT_EQ(plain->delit->flags, 0xC0u);
    ASSERT_TRUE(plain->delit->texture);
    EXPECT_NE(plain->delit->texture->resource.id, plain->texture->resource.id);
    EXPECT_FALSE(plain->delit->delit) << "a copy has no copy of its own";
    const auto hd = p.preparer.prepare(t.data(), 16, 8, 0, true, false, nullptr, "hd");
    ASSERT_TRUE(hd->delit);
    EXPECT_EQ(hd->delit->width, 64u) << "the copy is of the replacement that is drawn";
    EXPECT_EQ(seen_flags, (std::vector<std::uint32_t>{0xC0u, 0u}));

    std::vector<std::uint8_t> refused = t;
    refused[0] = 0xEE;
    EXPECT_FALSE(p.preparer.prepare(refused.data(), 16, 8, 0, true, false, nullptr, "x")->delit);
    EXPECT_FALSE(p.preparer.prepare(t.data(), 16, 8, 0, false, true, nullptr, "x")->delit) << "HUD art";
    EXPECT_EQ(seen_flags.size(), 3u) << "the step is not asked about textures that are not world textures";

    Prep none;
    EXPECT_FALSE(none.preparer.prepare(t.data(), 16, 8, 0, true, false, nullptr, "x")->delit);
}

TEST(TexturePrep, CpuTexelsFollowTheShadingLevel) {
    PrepareOptions o;
    o.trilinear = true;
    o.character_shading = 2;
    Prep p(o);
    const auto t = pattern(128, 128);
    // Ultra with a replacement of 512 x 512: the first level of at most 256.
    const auto hd = p.preparer.prepare(t.data(), 128, 128, 0, true, false, nullptr, "hd");
    EXPECT_EQ(hd->cpu_width, 256u);
    ASSERT_TRUE(hd->cpu_texels);
    EXPECT_EQ(hd->cpu_texels->size(), 256u * 256 * 4);
    // Without a replacement: the guest texels.
    const auto plain = p.preparer.prepare(t.data(), 128, 128, 0, true, false, nullptr, "x");
    EXPECT_EQ(plain->cpu_width, 128u);
    EXPECT_EQ(*plain->cpu_texels, t);
    EXPECT_NE(plain->cpu_key, hd->cpu_key);
    // A 1-texel-wide texture keeps none.
    EXPECT_FALSE(p.preparer.prepare(t.data(), 1, 128, 0, true, false, nullptr, "x")->cpu_texels);
}

TEST(TexturePrep, SmallTexturesShareHeapsAndSlabsLargeOnesStandAlone) {
    Prep p;
    const auto small = pattern(32, 32);
    const auto a = p.preparer.prepare(small.data(), 32, 32, 0, false, false, nullptr, {});
    const auto b = p.preparer.prepare(small.data(), 32, 32, 0, false, false, nullptr, {});
    ASSERT_TRUE(a->texture->heap && b->texture->heap);
    EXPECT_EQ(a->texture->heap, b->texture->heap);
    EXPECT_EQ(a->upload, b->upload);
    EXPECT_EQ(b->footprints[0].offset, 8192u);  // 32 rows 256 bytes apart, rounded to 512
    EXPECT_EQ(p.device.buffer_desc(a->upload->resource).name, "texture upload slab");

    // Above 4 MiB of texture and of texels.
    const auto big = pattern(2048, 1024);
    Prep q;
    const auto large = q.preparer.prepare(big.data(), 2048, 1024, 0, false, false, nullptr, {});
    EXPECT_FALSE(large->texture->heap);  // committed
    EXPECT_EQ(q.device.texture_desc(large->texture->resource).name, "texture");
    EXPECT_EQ(q.device.buffer_desc(large->upload->resource).name, "large texture upload");
    EXPECT_EQ(large->footprints[0].offset, 0u);
}

TEST(TexturePrep, AFullHeapOrSlabIsReplacedAndRefusedPlacementFallsBackToCommitted) {
    Prep p;
    // 512 x 512 textures take 1 MiB each: the 17th goes into a second heap;
    // their texels fill a slab with four.
    const auto t = pattern(512, 512);
    std::vector<std::shared_ptr<PreparedTexture>> kept;
    for (int i = 0; i < 17; ++i) kept.push_back(p.preparer.prepare(t.data(), 512, 512, 0, false, false, nullptr, {}));
    EXPECT_EQ(kept[0]->texture->heap, kept[15]->texture->heap);
    EXPECT_NE(kept[15]->texture->heap, kept[16]->texture->heap);
    EXPECT_EQ(kept[0]->upload, kept[3]->upload);
    EXPECT_NE(kept[3]->upload, kept[4]->upload);
    Prep q;
    q.device.refuse_placement(true);
    const auto c = q.preparer.prepare(t.data(), 8, 8, 0, false, false, nullptr, {});
    EXPECT_FALSE(c->texture->heap);
    EXPECT_TRUE(c->texture->resource);
}

TEST(TexturePrep, ReleasingThePreparedTexturesFreesHeapsAndSlabs) {
    Prep p;
    const std::size_t before = p.device.live_objects();
    {
        const auto t = pattern(16, 16);
        auto a = p.preparer.prepare(t.data(), 16, 16, 0, false, false, nullptr, {});
        EXPECT_GT(p.device.live_objects(), before);
    }
    // The preparer itself still holds the current heap and slab.
    EXPECT_EQ(p.device.live_objects(), before + 2);
}

TEST(TexturePrep, WorkersPrepareAtOnceWithoutOverlapOrTimingDependence) {
    Prep p;
    constexpr int kThreads = 6, kEach = 40;
    std::vector<std::shared_ptr<PreparedTexture>> results(kThreads * kEach);
    {
        std::vector<std::thread> workers;
        for (int w = 0; w < kThreads; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kEach; ++i) {
                    const std::uint32_t size = 8u << (i % 4);
                    const auto texels = pattern(size, size, std::uint8_t(w * kEach + i));
                    results[w * kEach + i] = p.preparer.prepare(texels.data(), size, size, 0, false, false, nullptr, {});
                }
            });
        for (auto& t : workers) t.join();
    }
    // Every texture's texels sit in their own slab range, intact,
    // whatever order the workers ran in.
    std::set<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> slab_ranges;
    EXPECT_EQ(p.preparer.timers().prepared.load(), std::uint64_t(kThreads * kEach));
    for (int i = 0; i < kThreads * kEach; ++i) {
        const auto& r = results[i];
        const std::uint32_t size = 8u << ((i % kEach) % 4);
        EXPECT_EQ(r->width, size);
        const std::uint64_t bytes = std::uint64_t(size) * size * 4;
        const Footprint& f = r->footprints[0];
        for (const auto& [id, start, end] : slab_ranges)
            if (id == r->upload->resource.id) {
                EXPECT_TRUE(f.offset >= end || f.offset + bytes <= start);
            }
        slab_ranges.emplace(r->upload->resource.id, f.offset, f.offset + bytes);
        // The texels arrived intact in their slab range.
        const auto expect = pattern(size, size, std::uint8_t(i));
        for (std::uint32_t row = 0; row < size; row += size - 1)
            EXPECT_EQ(std::memcmp(r->upload->mapped + f.offset + row * f.row_pitch, expect.data() + row * size * 4,
                                  size * 4),
                      0);
    }
    results.clear();  // destroyed on this thread while the preparer lives: no leak
    EXPECT_EQ(p.device.live_objects(), 2u);
}

}  // namespace
}  // namespace qel::scene_render
