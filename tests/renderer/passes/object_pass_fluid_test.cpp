// The fluid step of the object pass: the fluid rules' kind of a draw lands
// in its rtpad2 bits and the lava / other-fluid counters, and a texture
// keeps the kind it was first given.
#include <gtest/gtest.h>

#include "runtime/renderer/passes/object_pass.h"
#include "runtime/renderer/rules/fluid_keys.h"

namespace qel::scene_render {
namespace {

rules::FluidDraw authored_draw(std::uint32_t texture, float pack_kind) {
    rules::FluidDraw d;
    d.texture = texture;
    d.writes_depth = true;
    d.tex.valid = true;
    d.tex.authored = true;
    d.tex.material[14] = pack_kind;
    return d;
}

TEST(ObjectPassFluid, TheFluidKindSetsItsBitsAndCounts) {
    struct Case {
        const char* what;
        float pack_kind;
        int level;
        int water_quality;
        std::uint32_t flags;
        std::uint32_t rtpad2;  // beyond the bit set before
        std::uint32_t lava, fluid;
    } cases[] = {
        {"lava pack", 18, 3, 1, 0, (1u << 12) | (1u << 14), 1, 0},
        // A water pack alone is water only once the fluid frame remembered it.
        {"water pack", 16, 3, 1, 0, 0, 0, 0},
        {"water pack on the ice level", 16, 9, 2, 0, (2u << 12) | (2u << 14), 0, 1},
        {"no fluid pack", 3, 3, 1, 0, 0, 0, 0},
        {"water quality off", 18, 3, 0, 0, 0, 0, 0},
        {"particle draws are no fluid", 18, 3, 1, rules::surface_flag::particle, 0, 0, 0},
    };
    for (const Case& c : cases) {
        rules::FluidKinds kinds;
        rules::FluidOptions o;
        o.water_quality = c.water_quality;
        o.level = c.level;
        rules::FluidDraw d = authored_draw(7, c.pack_kind);
        d.flags = c.flags;
        DrawConstants cb{};
        cb.rtpad2 = 1u << 30;
        ObjectPassCounters counters;
        apply_fluid_rules(kinds, o, d, cb, counters);
        EXPECT_EQ(cb.rtpad2, (1u << 30) | c.rtpad2) << c.what;
        EXPECT_EQ(counters.lava_draws, c.lava) << c.what;
        EXPECT_EQ(counters.fluid_draws, c.fluid) << c.what;
    }
}

TEST(ObjectPassFluid, ATextureKeepsTheKindItWasFirstGiven) {
    rules::FluidKinds kinds;
    rules::FluidOptions o;
    o.water_quality = 1;
    ObjectPassCounters counters;
    DrawConstants first{};
    apply_fluid_rules(kinds, o, authored_draw(7, 18), first, counters);
    // The same texture later without its pack: still lava.
    rules::FluidDraw plain = authored_draw(7, 0);
    plain.tex.authored = false;
    DrawConstants again{};
    apply_fluid_rules(kinds, o, plain, again, counters);
    EXPECT_EQ(again.rtpad2, first.rtpad2);
    EXPECT_EQ(counters.lava_draws, 2u);
}

}  // namespace
}  // namespace qel::scene_render
