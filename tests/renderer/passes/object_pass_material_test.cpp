// The material step of the object pass: a draw's base class goes through the
// material rules and what they decide lands in the draw constants (class,
// roughness, metallic and emission in rtmaterial, finish bits in rtpad2, the
// glow and beacon flags, the de-lit copy of the first texture).
#include <gtest/gtest.h>

#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {
namespace {

namespace mc = rules::material_class;

// One draw's inputs and outputs for apply_material_rules. The step holds pointers to this object's
// own state, constants and texture, so a copied Draw would still point into the first one; tests
// change the members in place instead.
struct Draw {
    DrawStateA state;
    DrawConstants cb{};
    Tex tex;
    MaterialStep step;
    ObjectPassOptions options;
    rules::TextureNames names;
    rules::MaterialCounters counters;

    // The starting point is an opaque, valid texture on a mesh of kind 12 with lighting class 3.
    // Tests alter only what their case is about, and rely on these values for the rest.
    Draw() {
        tex.valid = 1;
        tex.opaque = 1;
        step.state = &state;
        step.constants = &cb;
        step.texture = &tex;
        step.mesh_kind = 12;
        cb.rtclass = 3;
    }
    // Passes no profile table, so tests that need the surfaces' own table call
    // apply_material_rules themselves. A caller that wants to look at the de-lit texture hands in
    // delit; otherwise it goes to a scratch that is dropped.
    SurfaceMaterial run(const SurfaceMaterial& base = {}, Tex* delit = nullptr) {
        Tex scratch;
        return apply_material_rules(base, step, options, names, nullptr, counters, delit ? *delit : scratch);
    }
};

TEST(ObjectPassMaterial, TheRulesRefineTheBaseClassIntoTheDrawConstants) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t combine;
        std::uint32_t materials;
        std::uint8_t finish;
        bool depth_write;
        std::uint32_t cls;
        float roughness, metallic;
    } cases[] = {
        {"plain draw keeps the base", 0, 0, 0, 0, true, mc::none, 1.0f, 0.0f},
        {"alpha-mask item with combine 9 is smoke", draw_flag::alpha_mask1, 9, 0, 0, true, mc::smoke, 1.0f, 0.0f},
        {"alpha-mask item with combine 10 is smoke", draw_flag::alpha_mask1, 10, 0, 0, true, mc::smoke, 1.0f, 0.0f},
        {"alpha-mask item with another combine is not", draw_flag::alpha_mask1, 2, 0, 0, true, mc::none, 1.0f, 0.0f},
        {"metal finish with the material model", 0, 0, 1, rules::finish::metal, true, mc::reflective_metal, 0.38f,
         0.72f},
        {"metal finish without the material model", 0, 0, 0, rules::finish::metal, true, mc::none, 1.0f, 0.0f},
        {"metal finish without depth writes", 0, 0, 1, rules::finish::metal, false, mc::none, 1.0f, 0.0f},
    };
    // The three metal rows differ in one condition at a time: the finish gives reflective_metal
    // with 0.38 and 0.72 only when the material model is on and the draw writes depth. Without
    // either, class none with roughness 1 and metallic 0 remains.
    for (const Case& c : cases) {
        Draw d;
        d.cb.flags = c.flags;
        d.step.combine_mode = c.combine;
        d.options.materials = c.materials;
        d.names.finish = c.finish;
        d.state.depth_write = c.depth_write ? 1 : 0;
        const SurfaceMaterial m = d.run();
        EXPECT_EQ(m.cls, c.cls) << c.what;
        // The class number is stored as a float in element 0, next to roughness in 1 and metallic
        // in 2, so the returned material and the constants must agree.
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[0], float(c.cls)) << c.what;
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[1], c.roughness) << c.what;
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[2], c.metallic) << c.what;
    }
}

TEST(ObjectPassMaterial, DerivedFinishesSetTheFinishBitsAndKeepEarlierBits) {
    Draw d;
    d.options.pbr_textures = 2;
    d.names.finish = rules::finish::wood;
    // Bit 30 stands for a bit set by an earlier step. The finish is shifted up by one and has to
    // be OR-ed in, since a plain assignment would lose bit 30.
    d.cb.rtpad2 = 1u << 30;
    const SurfaceMaterial m = d.run();
    EXPECT_EQ(d.cb.rtpad2, (1u << 30) | (std::uint32_t(rules::finish::wood) << 1));
    EXPECT_EQ(m.cls, mc::lit_surface) << "rtclass 3 is not light-mapped";
    EXPECT_FLOAT_EQ(d.cb.rtmaterial[1], 0.76f);
}

TEST(ObjectPassMaterial, TheBaseGlowAndBeaconFlagsSurvive) {
    Draw d;
    // The base already has a class, emission and both flags. With default options and names the
    // rules have nothing to refine, so all of it must come through, the emission into element 3 of
    // rtmaterial.
    SurfaceMaterial base;
    base.cls = mc::emissive_effect;
    base.emission = 2.0f;
    base.glow = base.beacon = true;
    const SurfaceMaterial m = d.run(base);
    EXPECT_TRUE(m.glow);
    EXPECT_TRUE(m.beacon);
    EXPECT_EQ(m.cls, mc::emissive_effect);
    EXPECT_FLOAT_EQ(d.cb.rtmaterial[3], 2.0f);
}

TEST(ObjectPassMaterial, NoTextureStillClassifies) {
    Draw d;
    // Smoke is decided from the flag and the combine mode alone, so a null texture must neither
    // stop the classification nor be read.
    d.step.texture = nullptr;
    d.cb.flags = draw_flag::alpha_mask1;
    d.step.combine_mode = 9;
    Tex delit;
    EXPECT_EQ(d.run({}, &delit).cls, mc::smoke);
    EXPECT_FALSE(delit.valid) << "no texture: nothing to swap for a de-lit copy";
}

// The base material comes from the draw's own state: its blend, depth write,
// colour 0 alpha, shade mode and the texture's mean colour, with the class
// profile (enhanced with the material model), before the rules refine it.
TEST(ObjectPassMaterial, TheBaseClassComesFromTheDrawState) {
    // src and dst are the blend codes of the draw state. Codes 1 and 5 appear in opaque and
    // see-through rows alike: there depth write and the alpha of colour 0 make the difference, as
    // in the pre-lit row with alpha 1 against the faded row with 0.5.
    struct Case {
        const char* what;
        std::uint8_t src, dst, depth_write;
        float alpha;
        std::uint32_t shade_mode;
        bool textured, light_map;
        float mean[3];
        std::uint32_t materials;
        std::uint32_t cls;
        float roughness;
    } cases[] = {
        {"light-mapped opaque world", 1, 5, 1, 1.0f, 0, true, true, {0.5f, 0.5f, 0.5f}, 0, mc::lightmapped_world, 1.0f},
        {"lit opaque with the material model", 1, 5, 1, 1.0f, 1, true, false, {0.5f, 0.5f, 0.5f}, 1, mc::lit_surface,
         0.74f},
        {"pre-lit opaque", 1, 5, 1, 1.0f, 2, true, false, {0.5f, 0.5f, 0.5f}, 0, mc::prelit_surface, 1.0f},
        {"faded colour 0 is transparent", 1, 5, 1, 0.5f, 2, true, false, {0.5f, 0.5f, 0.5f}, 0,
         mc::transparent_surface, 1.0f},
        {"additive", 1, 4, 0, 1.0f, 0, true, false, {0.5f, 0.5f, 0.5f}, 0, mc::emissive_effect, 1.0f},
        {"multiplied colour is smoke", 2, 0, 0, 1.0f, 0, true, false, {0.5f, 0.5f, 0.5f}, 0, mc::smoke, 1.0f},
        {"blue translucent is water", 1, 5, 0, 0.6f, 0, true, false, {0.1f, 0.3f, 0.6f}, 1, mc::water, 0.12f},
        {"untextured blue is grey glass", 1, 5, 0, 0.6f, 0, false, false, {0.1f, 0.3f, 0.6f}, 0, mc::glass, 1.0f},
    };
    const scene::SceneObject object;
    const scene::Mesh mesh;
    for (const Case& c : cases) {
        DrawStateA state;
        state.blend_src = c.src;
        state.blend_dst = c.dst;
        state.depth_write = c.depth_write;
        state.c0[3] = c.alpha;
        Tex tex;
        tex.valid = c.textured ? 1 : 0;
        // The mean colour is filled in even when the texture is not valid. The last two rows share
        // the same blue, and only the textured one becomes water, which shows that the colour of
        // an invalid texture is not used.
        std::copy(std::begin(c.mean), std::end(c.mean), tex.mean_color);
        ObjectPassOptions options;
        options.materials = c.materials;
        const SurfaceMaterial m =
            base_surface_material(object, mesh, surface_draw_of(state, c.shade_mode, &tex), c.light_map, options);
        EXPECT_EQ(m.cls, c.cls) << c.what;
        EXPECT_FLOAT_EQ(m.roughness, c.roughness) << c.what;
    }
}

// An emissive base carries the object's brightness as emission into the
// draw constants, and the surfaces' profile table is what the rules use.
TEST(ObjectPassMaterial, AnAdditiveBaseGlowsWithTheObjectBrightness) {
    scene::SceneObject object;
    // The brightness byte at 255 gives an emission of 1.5 for the additive blend 1 and 4.
    object.node_0e = 255;
    DrawStateA state;
    state.blend_src = 1;
    state.blend_dst = 4;
    Draw d;
    // Only the state's contents are assigned; d.step.state still points at d.state.
    d.state = state;
    const SurfaceMaterial base =
        base_surface_material(object, scene::Mesh{}, surface_draw_of(state, 0, &d.tex), false, d.options);
    EXPECT_FLOAT_EQ(base.emission, 1.5f);
    Tex scratch;
    // Switched on after the base was made, so the base comes from the plain profile and the
    // refinement runs with the enhanced one. The emission of 1.5 must survive that change.
    d.options.materials = 1;
    d.cb.flags = draw_flag::alpha_mask1;
    d.step.combine_mode = 9;  // smoke unless the base is emissive
    const SurfaceMaterial m =
        apply_material_rules(base, d.step, d.options, d.names, &rules::surface_profile(), d.counters, scratch);
    EXPECT_EQ(m.cls, mc::emissive_effect);
    EXPECT_FLOAT_EQ(d.cb.rtmaterial[3], 1.5f);
    // A base that the rules turn into smoke takes the enhanced smoke row.
    Draw smoke;
    // Same flag and combine mode as above but a default base, so here the smoke rule does apply.
    // This shows that it was the emissive base that held it off before.
    smoke.options.materials = 1;
    smoke.cb.flags = draw_flag::alpha_mask1;
    smoke.step.combine_mode = 9;
    const SurfaceMaterial s = apply_material_rules({}, smoke.step, smoke.options, smoke.names,
                                                   &rules::surface_profile(), smoke.counters, scratch);
    EXPECT_EQ(s.cls, mc::smoke);
    EXPECT_FLOAT_EQ(s.roughness, 1.0f);
    EXPECT_EQ(rules::surface_profile()(rules::SurfaceMaterial{mc::glass}, true).roughness, 0.10f);
}


// What keeps a pre-lit draw at its arcade level under the lighting mood:
// self-lit art by its texture's name facts or emission, the glowing and
// see-through classes, or a radius above a positive size threshold.
TEST(ObjectPassMaterial, TheMoodKeepsSelfLitGlowingAndSkySizedDraws) {
    // A size of 0 turns the radius test off, so even a radius of 1e6 does not keep the level.
    // Above 0 the comparison is strict: with size 10, a radius of 10.5 keeps it and 10 does not.
    struct Case {
        const char* what;
        rules::TextureNames names;
        std::uint32_t cls;
        float emission, size, radius;
        bool keeps;
    };
    // Each of these sets a single name fact, so a row can pass only through that fact. Effect kind
    // 3 and the stone finish are the counterparts that must not count.
    rules::TextureNames fire, water, liquid, vapour, stone, other_fx;
    fire.fx_kind = 2;
    other_fx.fx_kind = 3;
    water.water = true;
    liquid.finish = rules::finish::liquid;
    vapour.finish = rules::finish::vapour;
    stone.finish = rules::finish::stone;
    const Case cases[] = {
        {"plain pre-lit", {}, mc::prelit_surface, 0, 0, 50, false},
        {"fire effect kind", fire, mc::prelit_surface, 0, 0, 1, true},
        {"another effect kind", other_fx, mc::prelit_surface, 0, 0, 1, false},
        {"water name", water, mc::prelit_surface, 0, 0, 1, true},
        {"liquid finish", liquid, mc::prelit_surface, 0, 0, 1, true},
        {"vapour finish", vapour, mc::prelit_surface, 0, 0, 1, true},
        {"stone finish", stone, mc::prelit_surface, 0, 0, 1, false},
        {"emission", {}, mc::prelit_surface, 0.5f, 0, 1, true},
        {"emissive class", {}, mc::emissive_effect, 0, 0, 1, true},
        {"see-through class", {}, mc::transparent_surface, 0, 0, 1, true},
        {"smoke class", {}, mc::smoke, 0, 0, 1, true},
        {"metal class", {}, mc::reflective_metal, 0, 0, 1, false},
        {"water class", {}, mc::water, 0, 0, 1, true},
        {"glass class", {}, mc::glass, 0, 0, 1, true},
        {"above the size", {}, mc::prelit_surface, 0, 10, 10.5f, true},
        {"at the size", {}, mc::prelit_surface, 0, 10, 10, false},
        {"no size threshold", {}, mc::prelit_surface, 0, 0, 1e6f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keeps_mood_level(c.names, c.cls, c.emission, c.size, c.radius), c.keeps) << c.what;
}

}  // namespace
}  // namespace qel::scene_render
