/*
 * Turns names, class numbers and draw state into finishes and material rows and compares them with
 * fixed tables. Classification results are fed back through the row lookup and the validity check,
 * so a class paired with the wrong row fails as well. The cache test replaces the name source with
 * a counting lambda, which makes the number of requests as checkable as the answers. Each test
 * builds its own inputs, so the tests need no order between them.
 */
#include "runtime/renderer/surfaces/surface_classes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qel::scene_render::surfaces {
namespace {

using F = TextureFinish;
using C = MaterialClass;

// Neighbouring names mark where matching stops. WAT followed by digits is liquid, but WATX and
// WAT0A are not, and XWAT1 shows that a leading letter breaks the match. LOGO counts as timber, so
// parts of longer words do match, and lower-case "stone" matches nothing. SMOKESTONE pins
// precedence: vapour wins although the name also ends in STONE.
TEST(TextureFinish, NameCases) {
    struct Case {
        const char* name;
        F finish;
    };
    const Case cases[] = {
        {"WAT", F::liquid},        {"WAT07", F::liquid},       {"WATX", F::none},
        {"WAT0A", F::none},        {"WATERFALL", F::liquid},   {"LOGO", F::timber},
        {"FOGGY_TILE", F::vapour}, {"MOSSWALL", F::foliage},   {"WOODGRATE", F::timber},
        {"SMOKESTONE", F::vapour}, {"STREAMBED", F::liquid},   {"BIGLAKE2", F::liquid},
        {"XWAT1", F::none},        {"stone", F::none},         {"CHAINMAIL", F::metal},
        {"FLESHY", F::flesh},      {"TAPESTRY3", F::fabric},   {"", F::none},
        {"REDBRICK", F::stone},    {"SEAWEEDMOSS", F::foliage},
    };
    for (const Case& c : cases) EXPECT_EQ(texture_finish(c.name), c.finish) << c.name;
}

TEST(MaterialProfiles, TablesAndValidity) {
    for (std::uint32_t i = 0; i <= 9; ++i) {
        for (bool enhanced : {false, true}) {
            const SurfaceMaterial m = material_profile_for(static_cast<C>(i), enhanced);
            EXPECT_EQ(static_cast<std::uint32_t>(m.material_class), i);
            EXPECT_TRUE(valid_surface_material(m)) << i;
            // Class 0 has lighting kind 0, classes 1, 3 and 4 have kind 2, and the others have
            // kind 1; class 5, for example, gives 1.
            const int kind = i == 0 ? 0 : (i == 1 || i == 3 || i == 4) ? 2 : 1;
            EXPECT_EQ(m.lighting_kind, kind) << i;
            // Without the enhanced mode every row is conservative; with it, only class 0 still is.
            EXPECT_EQ(m.conservative, (!enhanced || i == 0) ? 1 : 0) << i;
        }
    }
    const SurfaceMaterial metal = material_profile_for(C::reflective_metal, true);
    EXPECT_FLOAT_EQ(metal.roughness, 0.30f);
    EXPECT_FLOAT_EQ(metal.metallic, 0.86f);
    EXPECT_FLOAT_EQ(material_profile_for(C::glass, true).opacity, 0.25f);
    EXPECT_FLOAT_EQ(material_profile_for(C::emissive_effect, false).opacity, 0.0f);
    EXPECT_FLOAT_EQ(material_profile_for(C::emissive_effect, false).emission, 1.0f);
    // A class above 9 gives the conservative row 0.
    const SurfaceMaterial beyond = material_profile_for(static_cast<C>(12), true);
    // Looking up by number replaces an unknown class with none, while the material form further
    // down keeps the unknown number.
    EXPECT_EQ(beyond.material_class, C::none);
    EXPECT_EQ(beyond.conservative, 1);

    // The material form keeps class and emission, takes the rest from the row.
    SurfaceMaterial override{C::smoke, 0.2f, 0.9f, 3.5f, 0.1f, 2, 1};
    // The inputs differ from the smoke row on purpose: kind 2 must come back as 1 and conservative
    // 1 as 0, while emission 3.5 passes through unchanged.
    const SurfaceMaterial smoke = material_profile_for(override, true);
    EXPECT_EQ(smoke.material_class, C::smoke);
    EXPECT_FLOAT_EQ(smoke.emission, 3.5f);
    EXPECT_FLOAT_EQ(smoke.roughness, 1.0f);
    EXPECT_FLOAT_EQ(smoke.metallic, 0.0f);
    EXPECT_FLOAT_EQ(smoke.opacity, 0.5f);
    EXPECT_EQ(smoke.lighting_kind, 1);
    EXPECT_EQ(smoke.conservative, 0);
    SurfaceMaterial odd{static_cast<C>(11), 0.2f, 0.9f, 2.0f, 0.1f, 2, 0};
    // Class 11 has no row, so the remaining fields come from row 0. That is why the result is
    // conservative even though the enhanced mode was asked for.
    const SurfaceMaterial kept = material_profile_for(odd, true);
    EXPECT_EQ(static_cast<std::uint32_t>(kept.material_class), 11u);
    EXPECT_FLOAT_EQ(kept.emission, 2.0f);
    EXPECT_FLOAT_EQ(kept.roughness, 1.0f);
    EXPECT_EQ(kept.lighting_kind, 0);
    EXPECT_EQ(kept.conservative, 1);

    SurfaceMaterial bad = material_profile_for(C::water, true);
    bad.emission = 16.5f;
    EXPECT_FALSE(valid_surface_material(bad));
    // Start again from a valid row before each change, so that every refusal has exactly one
    // cause.
    bad = material_profile_for(C::water, true);
    // NaN compares false with everything, so a check that only rejects values below or above a
    // limit would let it through.
    bad.roughness = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(valid_surface_material(bad));
    bad = material_profile_for(C::water, true);
    bad.lighting_kind = 3;
    EXPECT_FALSE(valid_surface_material(bad));
    EXPECT_FALSE(valid_surface_material(odd));
}

TEST(MaterialProfiles, Names) {
    EXPECT_STREQ(material_class_name(C::none), "unknown");
    // The first number after the last class shares its name with none.
    EXPECT_STREQ(material_class_name(static_cast<C>(10)), "unknown");
    EXPECT_STREQ(material_class_name(C::lightmapped_world), "lightmapped_world");
    EXPECT_STREQ(material_class_name(C::water), "water");
    EXPECT_STREQ(material_class_name(C::glass), "glass");
}

// One row of input: the blend pair, depth write, alpha, shade and colour go into the SurfaceDraw,
// while the additive flag and the mesh encoding are set on the object and mesh.
struct DrawCase {
    const char* what;
    std::uint8_t src, dst, depth_write;
    float alpha;
    int shade;
    float colour[3];
    bool additive_object;
    std::uint8_t mesh_encoding;
    bool lightmapped;
    C expected;
};

// Rows that differ in one input show which rule is asked first. Alpha 0.5 beats the light map, and
// the blend pair 2,0 gives smoke in spite of the additive flag. That flag makes an effect with
// mesh encoding 0 but is ignored with encoding 1. Without depth write, a blue tint gives water and
// grey gives glass; a 4,0 cut-out of grey 0.5 is glass, but 0.7 is too bright and depth write
// rules it out.
TEST(ClassifySurface, RuleOrder) {
    const DrawCase cases[] = {
        {"lightmapped opaque", 1, 5, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, false, 0, true, C::lightmapped_world},
        {"half alpha", 1, 5, 1, 0.5f, 1, {0.5f, 0.5f, 0.5f}, false, 0, true, C::transparent_surface},
        {"shade lit", 1, 5, 1, 1.0f, 3, {0.5f, 0.5f, 0.5f}, false, 0, false, C::lit_surface},
        {"shade prelit", 1, 5, 1, 1.0f, 4, {0.5f, 0.5f, 0.5f}, false, 0, false, C::prelit_surface},
        {"shade other", 1, 5, 1, 1.0f, 0, {0.5f, 0.5f, 0.5f}, false, 0, false, C::none},
        {"additive 1,4", 1, 4, 0, 1.0f, 1, {0.5f, 0.5f, 0.5f}, false, 0, false, C::emissive_effect},
        {"additive 4,1", 4, 1, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, false, 0, false, C::emissive_effect},
        {"additive model depth", 1, 5, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, true, 0, false, C::emissive_effect},
        {"additive stream mesh", 1, 5, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, true, 1, false, C::lit_surface},
        {"multiply with additive flag", 2, 0, 0, 1.0f, 1, {0.5f, 0.5f, 0.5f}, true, 0, false, C::smoke},
        {"additive model cut-out", 4, 0, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, true, 0, false, C::emissive_effect},
        {"blue water", 1, 5, 0, 1.0f, 1, {0.1f, 0.2f, 0.5f}, false, 0, false, C::water},
        {"grey no tint no depth", 1, 5, 0, 1.0f, 1, {0.4f, 0.4f, 0.45f}, false, 0, false, C::glass},
        {"grey cut-out no depth", 4, 0, 0, 1.0f, 1, {0.5f, 0.5f, 0.5f}, false, 0, false, C::glass},
        {"grey cut-out depth", 4, 0, 1, 1.0f, 1, {0.5f, 0.5f, 0.5f}, false, 0, false, C::transparent_surface},
        {"bright cut-out", 4, 0, 0, 1.0f, 1, {0.7f, 0.7f, 0.7f}, false, 0, false, C::transparent_surface},
    };
    for (const DrawCase& c : cases) {
        scene::SceneObject o;
        o.flags = c.additive_object ? kAdditiveObjectFlag : 0;
        scene::Mesh mesh;
        mesh.encoding = c.mesh_encoding;
        SurfaceDraw d{c.src, c.dst, c.depth_write, c.alpha, c.shade, {c.colour[0], c.colour[1], c.colour[2]}};
        // The enhanced mode may change the row's values but never the class, so both runs expect
        // the same one.
        for (bool enhanced : {false, true}) {
            const SurfaceMaterial m = classify_surface(o, mesh, d, c.lightmapped, enhanced);
            EXPECT_EQ(m.material_class, c.expected) << c.what;
            EXPECT_TRUE(valid_surface_material(m)) << c.what;
            // Effects are left out of the row comparison; their emission comes from the object's
            // glow and has its own test below.
            if (c.expected != C::emissive_effect) {
                const SurfaceMaterial row = material_profile_for(c.expected, enhanced);
                EXPECT_FLOAT_EQ(m.roughness, row.roughness) << c.what;
                EXPECT_EQ(m.conservative, row.conservative) << c.what;
            }
        }
    }
}

TEST(ClassifySurface, EmissionFollowsGlow) {
    // The expected values follow 0.5 + glow / 255, held between 0.5 and 2.0: glow 51 gives 0.7,
    // 600 would give about 2.85 and stops at 2.0, and -200 stops at 0.5.
    const std::pair<int, float> cases[] = {{-200, 0.5f}, {600, 2.0f}, {0, 0.5f}, {255, 1.5f}, {51, 0.7f}};
    for (const auto& [glow, emission] : cases) {
        scene::SceneObject o;
        o.node_0e = static_cast<std::int16_t>(glow);
        // The blend pair 1,4 alone makes this an effect, so the object needs no additive flag.
        const SurfaceMaterial m = classify_surface(o, scene::Mesh{}, SurfaceDraw{1, 4, 0}, false, true);
        EXPECT_EQ(m.material_class, C::emissive_effect);
        EXPECT_NEAR(m.emission, emission, 1e-6f) << glow;
    }
}

TEST(FinishCache, CachesPerSetAndIgnoresNoTexture) {
    int asked = 0;
    FinishCache cache(
        [&](std::uint32_t set) {
            ++asked;
            // The set number is the upper half of the texture word and the position in this list
            // is the lower half: 0x00030002 is set 3, entry 2, WAT07.
            if (set == 3) return std::vector<std::string>{"MOSSWALL", "LAVAGLOW", "WAT07"};
            return std::vector<std::string>{};
        },
        [](std::string_view name) { return name.find("GLOW") != std::string_view::npos; });
    // The no-texture word is answered before any lookup; otherwise it would ask for set 0xFFFF and
    // cache it.
    EXPECT_EQ(cache.finish_for(0xFFFFFFFFu), std::make_pair(F::none, false));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(cache.cached_sets(), 0u);
    EXPECT_EQ(cache.finish_for(0x00030000u), std::make_pair(F::foliage, false));
    // The second half of the pair is the answer of the name test, independent of the finish:
    // LAVAGLOW has no finish but contains GLOW.
    EXPECT_EQ(cache.finish_for(0x00030001u), std::make_pair(F::none, true));
    EXPECT_EQ(cache.finish_for(0x00030002u), std::make_pair(F::liquid, false));
    // Entry 9 lies past the three names and must give the neutral answer instead of reading beyond
    // the list.
    EXPECT_EQ(cache.finish_for(0x00030009u), std::make_pair(F::none, false));
    EXPECT_EQ(asked, 1);
    // A set without names caches an empty list and is not asked again.
    EXPECT_EQ(cache.finish_for(0x00070000u), std::make_pair(F::none, false));
    EXPECT_EQ(cache.finish_for(0x00070001u), std::make_pair(F::none, false));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cache.cached_sets(), 2u);
    cache.clear();
    EXPECT_EQ(cache.finish_for(0x00030000u), std::make_pair(F::foliage, false));
    // Clearing drops the names too, so set 3 is requested a third time in all.
    EXPECT_EQ(asked, 3);

    // Both callbacks may be null; the lookup then gives the neutral answer without calling them.
    FinishCache without(nullptr, nullptr);
    EXPECT_EQ(without.finish_for(0x00030000u), std::make_pair(F::none, false));
}

}  // namespace
}  // namespace qel::scene_render::surfaces
