// The material step of the object pass: a draw's base class goes through the
// material rules and what they decide lands in the draw constants (class,
// roughness, metallic and emission in rtmaterial, finish bits in rtpad2, the
// glow and beacon flags, the de-lit copy of the first texture).
#include <gtest/gtest.h>

#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {
namespace {

namespace mc = rules::material_class;

struct Draw {
    DrawStateA state;
    DrawConstants cb{};
    Tex tex;
    MaterialStep step;
    ObjectPassOptions options;
    rules::TextureNames names;
    rules::MaterialCounters counters;

    Draw() {
        tex.valid = 1;
        tex.opaque = 1;
        step.state = &state;
        step.constants = &cb;
        step.texture = &tex;
        step.mesh_kind = 12;
        cb.rtclass = 3;
    }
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
    for (const Case& c : cases) {
        Draw d;
        d.cb.flags = c.flags;
        d.step.combine_mode = c.combine;
        d.options.materials = c.materials;
        d.names.finish = c.finish;
        d.state.depth_write = c.depth_write ? 1 : 0;
        const SurfaceMaterial m = d.run();
        EXPECT_EQ(m.cls, c.cls) << c.what;
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[0], float(c.cls)) << c.what;
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[1], c.roughness) << c.what;
        EXPECT_FLOAT_EQ(d.cb.rtmaterial[2], c.metallic) << c.what;
    }
}

TEST(ObjectPassMaterial, DerivedFinishesSetTheFinishBitsAndKeepEarlierBits) {
    Draw d;
    d.options.pbr_textures = 2;
    d.names.finish = rules::finish::wood;
    d.cb.rtpad2 = 1u << 30;
    const SurfaceMaterial m = d.run();
    EXPECT_EQ(d.cb.rtpad2, (1u << 30) | (std::uint32_t(rules::finish::wood) << 1));
    EXPECT_EQ(m.cls, mc::lit_surface) << "rtclass 3 is not light-mapped";
    EXPECT_FLOAT_EQ(d.cb.rtmaterial[1], 0.76f);
}

TEST(ObjectPassMaterial, TheBaseGlowAndBeaconFlagsSurvive) {
    Draw d;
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
    d.step.texture = nullptr;
    d.cb.flags = draw_flag::alpha_mask1;
    d.step.combine_mode = 9;
    Tex delit;
    EXPECT_EQ(d.run({}, &delit).cls, mc::smoke);
    EXPECT_FALSE(delit.valid) << "no texture: nothing to swap for a de-lit copy";
}

}  // namespace
}  // namespace qel::scene_render
