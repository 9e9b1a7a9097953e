/*
 * Runs material_cascade on small surface descriptions and checks the class, emission, relief and
 * texture choice that come out. A Surface starts as a valid, opaque, lit surface; a test changes
 * the few facts its rule depends on and calls run, so an expected class can be traced to those
 * facts. Options, draw facts, texture facts and name hints go in together, and the counters stay
 * in the Surface, so a second run goes on from the counts and the budget the first one left. The
 * last test covers the fluid key tables that the water cases use.
 */
#include "runtime/renderer/rules/material_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "runtime/renderer/rules/fluid_keys.h"

namespace qel::scene_render::rules {
namespace {

namespace mc = material_class;

// A profile table that marks which class it was asked for.
const MaterialProfile kProfile = [](const SurfaceMaterial& m, bool pbr) {
    // The class is written into the roughness and the pbr argument into profile_mode, so a result
    // shows which profile call produced it. Class 7 gives 0.5 + 0.07 = 0.57.
    SurfaceMaterial out = m;
    out.roughness = 0.5f + 0.01f * float(m.cls);
    out.profile_mode = pbr ? 2 : 1;
    return out;
};

struct Surface {
    SurfaceMaterial base;
    MaterialOptions options;
    SurfaceDrawFacts draw;
    TextureFacts tex;
    TextureNames names;
    MaterialCounters counters;
    // The remaining fields keep their defaults, and the cases below rely on writes_depth being off
    // unless they set it.
    Surface() {
        tex.valid = true;
        tex.opaque = true;
        base.cls = mc::lit_surface;
    }
    MaterialResult run() { return material_cascade(base, options, draw, tex, names, kProfile, counters); }
};

TEST(MaterialCascade, ClassEdgeCases) {
    struct Case {
        const char* name;
        std::function<void(Surface&)> setup;
        std::uint32_t cls;
    };
    const Case cases[] = {
        {"glass writing depth is never demoted",
         [](Surface& s) {
             // Depth write alone keeps the glass class here; the next two cases leave it off and
             // differ only in the glass name.
             s.options.transparency = 1;
             s.base.cls = mc::glass;
             s.draw.writes_depth = true;
         },
         mc::glass},
        {"glass without depth write and no glass name becomes transparent",
         [](Surface& s) {
             s.options.transparency = 1;
             s.base.cls = mc::glass;
         },
         mc::transparent_surface},
        {"glass kept by its name",
         [](Surface& s) {
             s.options.transparency = 1;
             s.base.cls = mc::glass;
             s.names.glass = true;
         },
         mc::glass},
        {"water with P and T off keeps its class over vapour",
         [](Surface& s) {
             // The transparency option stays at its default, and without it the vapour finish does
             // not override water. The next case turns it on and gets the transparent class.
             s.base.cls = mc::water;
             s.names.finish = finish::vapour;
         },
         mc::water},
        {"vapour over water with transparency on",
         [](Surface& s) {
             s.options.transparency = 1;
             s.base.cls = mc::water;
             s.names.finish = finish::vapour;
         },
         mc::transparent_surface},
        {"water kept by a liquid finish",
         [](Surface& s) {
             s.options.transparency = 1;
             s.base.cls = mc::water;
             s.names.finish = finish::liquid;
         },
         mc::water},
        {"water kept on a lit level mesh without authored material",
         [](Surface& s) {
             // No finish name is set: mesh kind 7 together with a valid light map is what holds
             // the water class.
             s.options.transparency = 1;
             s.base.cls = mc::water;
             s.draw.mesh_kind = 7;
             s.draw.light_map_valid = true;
         },
         mc::water},
        {"metal name on a translucent draw stays",
         [](Surface& s) {
             // The metal finish needs a depth-writing draw, which the next case adds as its one
             // difference.
             s.options.materials = 1;
             s.names.finish = finish::metal;
         },
         mc::lit_surface},
        {"metal name on a depth-writing draw",
         [](Surface& s) {
             s.options.materials = 1;
             s.names.finish = finish::metal;
             s.draw.writes_depth = true;
         },
         mc::reflective_metal},
        {"derived finish wood on light-mapped world",
         [](Surface& s) {
             // The finish acts through pbr_textures here, with the materials option left at its
             // default.
             s.options.pbr_textures = 2;
             s.names.finish = finish::wood;
             s.draw.writes_depth = true;
             s.draw.rtclass = 1;
         },
         mc::lightmapped_world},
        {"derived finish metal without depth write stays",
         [](Surface& s) {
             s.options.pbr_textures = 2;
             s.names.finish = finish::metal;
         },
         mc::lit_surface},
        {"alpha-mask smoke",
         [](Surface& s) {
             s.draw.flags = surface_flag::alpha_mask1;
             s.draw.combine_mode = 10;
         },
         mc::smoke},
        {"known water key without depth write",
         [](Surface& s) {
             // Any key of the table would do. The match needs water_quality on and a draw that
             // does not write depth; the two cases after this one each take one of these away.
             s.options.water_quality = 1;
             s.tex.content_key = fluid_hash::water()[5];
         },
         mc::water},
        {"known water key with depth write",
         [](Surface& s) {
             s.options.water_quality = 1;
             s.tex.content_key = fluid_hash::water()[5];
             s.draw.writes_depth = true;
         },
         mc::lit_surface},
        {"known water key with water quality off",
         [](Surface& s) { s.tex.content_key = fluid_hash::water()[5]; },
         mc::lit_surface},
        {"authored water pack on a depth-writing draw is not applied",
         [](Surface& s) {
             // Pack class 8 is water and is refused on a depth-writing draw. Pack class 7 below is
             // metal and has the opposite condition: it is refused when the draw does not write
             // depth.
             s.options.materials = 1;
             s.options.material_maps = true;
             s.tex.authored = true;
             s.tex.material[0] = 8;
             s.draw.writes_depth = true;
         },
         mc::lit_surface},
        {"authored water pack on a translucent draw",
         [](Surface& s) {
             s.options.materials = 1;
             s.options.material_maps = true;
             s.tex.authored = true;
             s.tex.material[0] = 8;
         },
         mc::water},
        {"authored metal pack on a translucent draw keeps its class",
         [](Surface& s) {
             s.options.materials = 1;
             s.options.material_maps = true;
             s.tex.authored = true;
             s.tex.material[0] = 7;
         },
         mc::lit_surface},
        {"authored pack for another mesh kind",
         [](Surface& s) {
             s.options.materials = 1;
             s.options.material_maps = true;
             s.tex.authored = true;
             s.tex.material[0] = 7;
             // The second pack value is a bit mask of mesh kinds held in a float. 1 << 9 is 512
             // and admits kind 9 only, so the draw of kind 7 does not take the pack.
             s.tex.material[1] = float(1u << 9);
             s.draw.writes_depth = true;
             s.draw.mesh_kind = 7;
         },
         mc::lit_surface},
    };
    for (const Case& c : cases) {
        // A fresh Surface per case keeps facts and counters from leaking into the next one.
        Surface s;
        c.setup(s);
        EXPECT_EQ(s.run().material.cls, c.cls) << c.name;
    }
}

TEST(MaterialCascade, BeaconEmissionIsClamped) {
    // The values fit 0.5 + brightness / 255 held within 0.5 and 2: 255 gives 1.5, 1000 would give
    // about 4.4 and stops at 2, and -300 stops at 0.5. Only the first element names std::pair,
    // because it fixes the element type that the plain braces after it convert to.
    for (const auto& [brightness, emission] : {std::pair{0, 0.5f}, {255, 1.5f}, {-300, 0.5f}, {1000, 2.0f}}) {
        Surface s;
        s.names.beacon = true;
        s.draw.brightness = brightness;
        const MaterialResult r = s.run();
        EXPECT_EQ(r.material.cls, mc::emissive_effect);
        EXPECT_FLOAT_EQ(r.material.emission, emission) << brightness;
        EXPECT_FLOAT_EQ(r.rt_emission, emission);
        EXPECT_TRUE(r.glow && r.beacon && r.beacon_uvs);
    }
    // The exact 5-6-5 option switches the beacon rule off, so the surface stays in its starting
    // class.
    Surface exact;
    exact.names.beacon = true;
    exact.options.exact565 = true;
    EXPECT_EQ(exact.run().material.cls, mc::lit_surface);
    Surface luminous;
    luminous.names.luminous = true;
    luminous.tex.opaque = false;
    const MaterialResult r = luminous.run();
    EXPECT_EQ(r.material.cls, mc::emissive_effect);
    EXPECT_TRUE(r.glow);
    EXPECT_FALSE(r.beacon);
    // On an opaque texture the luminous name is checked for its ray-tracing emission of 1.6, while
    // the non-opaque one above became an emissive class.
    Surface opaque_luminous;
    opaque_luminous.names.luminous = true;
    EXPECT_FLOAT_EQ(opaque_luminous.run().rt_emission, 1.6f) << "luminous name outside class 4";
}

TEST(MaterialCascade, AuthoredPackValuesAndProfile) {
    Surface s;
    s.options.materials = 1;
    s.options.material_maps = true;
    s.options.material_map_level = 2;
    s.draw.writes_depth = true;
    s.tex.authored = true;
    // Index 0 is the class, 10 the emission, 12 the roughness, 13 the value expected in matmap[0]
    // and 14 the pack kind. A new value must keep these places, since the cascade reads them by
    // index.
    const float material[15] = {7, 0, 0, 0.5f, 0.02f, 3, 0.1f, 0.9f, 0.8f, 0.7f, 4.0f, 0.9f, -1, 5, 1};
    std::copy(material, material + 15, s.tex.material);
    // The pack's 4.0 raises rt_emission but must leave this base emission in the material.
    s.base.emission = 0.25f;
    const MaterialResult r = s.run();
    EXPECT_EQ(r.material.cls, mc::reflective_metal);
    EXPECT_EQ(r.material.profile_mode, 2u) << "the pack class goes through the PBR profile";
    EXPECT_FLOAT_EQ(r.material.emission, 0.25f) << "emission kept";
    EXPECT_FLOAT_EQ(r.material.metallic, 0.9f);
    EXPECT_FLOAT_EQ(r.material.roughness, 0.57f) << "negative pack roughness: the profile's";
    EXPECT_FLOAT_EQ(r.matmap[0], 5);
    EXPECT_FLOAT_EQ(r.matmap[1], 0.6f);
    EXPECT_FLOAT_EQ(r.mattint[3], 0.1f);
    EXPECT_FLOAT_EQ(r.rt_emission, 4.0f) << "raised to the pack emission";
    EXPECT_EQ(s.counters.material_packs, 1u);
    EXPECT_EQ(s.counters.pack_kinds[1], 1u) << "counted under its pack kind";
    // Kind 23 has to fit in pack_kinds, so the array needs at least 24 entries.
    s.tex.material[14] = 23;
    s.run();
    EXPECT_EQ(s.counters.pack_kinds[23], 1u) << "the last pack kind";
    EXPECT_EQ(s.counters.material_packs, 2u);
    // The sum of 2 shows that the two runs were counted once each, with nothing in another bucket.
    EXPECT_EQ(std::accumulate(std::begin(s.counters.pack_kinds), std::end(s.counters.pack_kinds), 0u), 2u);
}

TEST(MaterialCascade, ReliefAuthoredDerivedAndDisplacement) {
    // These three settings plus a stone finish are enough for relief; the loop below then breaks
    // one condition at a time.
    auto relief_setup = [](Surface& s) {
        s.options.relief = 2;
        s.draw.writes_depth = true;
        s.draw.rtclass = 1;
    };
    Surface stone;
    relief_setup(stone);
    stone.names.finish = finish::stone;
    MaterialResult r = stone.run();
    ASSERT_TRUE(r.relief_applied);
    EXPECT_FLOAT_EQ(r.relief[1], 0.022f);
    // The flags are summed into one float: 160 + 8 + 4 = 172.
    EXPECT_FLOAT_EQ(r.relief[3], float(0xA0 + 8 + 4));
    // The element type is spelled out because the lambdas have different types and no common one
    // could be deduced.
    for (auto change : std::initializer_list<std::function<void(Surface&)>>{
             [](Surface& s) { s.names.finish = finish::wood; }, [](Surface& s) { s.draw.rtclass = 2; },
             [](Surface& s) { s.tex.clamp_t = true; }, [](Surface& s) { s.tex.has_cutout = true; },
             [](Surface& s) { s.draw.writes_depth = false; }}) {
        Surface s;
        relief_setup(s);
        s.names.finish = finish::stone;
        change(s);
        EXPECT_FALSE(s.run().relief_applied);
    }
    Surface authored;
    relief_setup(authored);
    authored.options.materials = 1;
    authored.options.material_maps = true;
    authored.options.geometry = 3;
    authored.tex.authored = true;
    authored.tex.material[0] = 2;
    authored.tex.material[4] = 0.05f;
    authored.tex.material[13] = 4;
    authored.tex.material[14] = 18;
    authored.draw.view_depth = 50;
    authored.draw.triangles = 100;
    // A budget of 1 allows a single displaced draw. The first run takes it and the second falls
    // back to plain relief.
    authored.counters.displacement_budget = 1;
    r = authored.run();
    ASSERT_TRUE(r.displacement);
    // The pack depth 0.05 is scaled by 0.62 to 0.031, and a displaced draw scales that again by
    // 0.58 to about 0.018.
    EXPECT_FLOAT_EQ(r.relief[1], 0.05f * 0.62f * 0.58f);
    // 160 + 1 + 8 + 4 + 15616 = 15789, a whole number that a float holds exactly.
    EXPECT_FLOAT_EQ(r.relief[3], float(0xA0 + 1 + 8 + 4 + 0x3D00));
    EXPECT_EQ(authored.counters.displacement_budget, 0);
    r = authored.run();
    EXPECT_FALSE(r.displacement) << "budget spent";
    EXPECT_FLOAT_EQ(r.relief[1], 0.05f * 0.62f);
}

TEST(MaterialCascade, DelitCopyConditions) {
    // Sets what the delit copy needs; the surfaces after the first one each add a single reason to
    // refuse it.
    auto delit = [](Surface& s) {
        s.tex.has_delit = true;
        s.options.delight = 1;
        s.draw.rt_active = true;
        s.draw.writes_depth = true;
    };
    Surface s;
    delit(s);
    EXPECT_TRUE(s.run().use_delit);
    EXPECT_EQ(s.counters.delit, 1u);
    Surface additive;
    delit(additive);
    additive.draw.blend_src = blend_code::src_alpha;
    additive.draw.blend_dst = blend_code::one;
    EXPECT_FALSE(additive.run().use_delit);
    Surface character;
    delit(character);
    // Class 2 is refused until delit_chars is turned on, with nothing else changed between the two
    // runs.
    character.draw.rtclass = 2;
    EXPECT_FALSE(character.run().use_delit);
    character.options.delit_chars = true;
    EXPECT_TRUE(character.run().use_delit);
    Surface lava_pack;
    delit(lava_pack);
    // Pack kind 18 refuses the copy even though authored is not set here.
    lava_pack.tex.material[14] = 18;
    EXPECT_FALSE(lava_pack.run().use_delit);
}

TEST(FluidKeys, TablesAreSortedAndSearchable) {
    // The sizes are pinned, so adding or removing a key means changing these counts, and a key
    // inserted out of order fails the two checks below.
    EXPECT_EQ(fluid_hash::water().size(), 27u);
    EXPECT_EQ(fluid_hash::lava().size(), 9u);
    EXPECT_TRUE(std::is_sorted(fluid_hash::water().begin(), fluid_hash::water().end()));
    EXPECT_TRUE(std::is_sorted(fluid_hash::lava().begin(), fluid_hash::lava().end()));
    EXPECT_TRUE(fluid_hash::is_lava(0xC5BE519ACA285883));
    EXPECT_FALSE(fluid_hash::is_water(0));
    // The same key is in the lava table, so this guards against one key counting as both fluids.
    EXPECT_FALSE(fluid_hash::is_water(0xC5BE519ACA285883));
}

}  // namespace
}  // namespace qel::scene_render::rules
