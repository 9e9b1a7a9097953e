// A batch's tessellation: relief displacement where it was granted and the
// device draws its stages, else PN triangles at geometry level 3 for depth-
// writing batches of 4 to 4,000 triangles between 0.5 and 75 units away,
// never for props drawn as authored, the backdrop ring, level geometry,
// screen, particle, glow, water or soft draws, and only within the budget.
#include <gtest/gtest.h>

#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {
namespace {

// The baseline that passes every PN rule, giving mode 2. Each case changes it in one respect, so a
// different result can only come from that change.
TessellationInput close_character() {
    TessellationInput in;
    in.displacement_stages = in.pn_stages = true;
    in.geometry = 3;
    // Any budget above zero would do here; the case that sets it to 0 is refused.
    in.pn_budget = 5;
    in.writes_depth = true;
    in.mesh_kind = 2;
    in.triangles = 40;
    in.depth = 10;
    return in;
}

// Mode 0 is no tessellation, 1 is displacement and 2 is PN triangles. The triangle limits are
// inclusive, so 4 and 4,000 pass while 3 and 4,001 fail. The depth limits are exclusive, so
// exactly 0.5 and exactly 75 are refused while 74.9 passes.
TEST(TessellationMode, EachRuleGrantsOrRefusesItsStages) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(TessellationInput&);
        int mode;
    };
    const Case cases[] = {
        {"a close character", [](TessellationInput&) {}, 2},
        {"granted displacement", [](TessellationInput& i) { i.displacement = true; }, 1},
        {"displacement without its stages", [](TessellationInput& i) {
             // The PN stages are still there, yet the expected mode is 0: a granted displacement
             // that cannot be drawn does not fall back to PN triangles.
             i.displacement = true;
             i.displacement_stages = false;
         }, 0},
        {"geometry level 2", [](TessellationInput& i) { i.geometry = 2; }, 0},
        {"exact mode", [](TessellationInput& i) { i.exact565 = true; }, 0},
        {"no PN stages", [](TessellationInput& i) { i.pn_stages = false; }, 0},
        {"budget spent", [](TessellationInput& i) { i.pn_budget = 0; }, 0},
        {"an ocean batch", [](TessellationInput& i) { i.ocean = true; }, 0},
        {"no depth write", [](TessellationInput& i) { i.writes_depth = false; }, 0},
        {"a library prop or the backdrop ring", [](TessellationInput& i) { i.keeps_shape = true; }, 0},
        {"level geometry", [](TessellationInput& i) { i.mesh_kind = 7; }, 0},
        {"mesh kind 9", [](TessellationInput& i) { i.mesh_kind = 9; }, 0},
        {"a screen draw", [](TessellationInput& i) { i.flags = draw_flag::screen; }, 0},
        {"a particle", [](TessellationInput& i) { i.flags = draw_flag::particle; }, 0},
        {"a glow card", [](TessellationInput& i) { i.flags = draw_flag::glow_card; }, 0},
        {"host glow", [](TessellationInput& i) { i.flags = draw_flag::host_glow; }, 0},
        {"water", [](TessellationInput& i) { i.flags = draw_flag::water; }, 0},
        {"soft", [](TessellationInput& i) { i.flags = draw_flag::soft; }, 0},
        {"exact flag", [](TessellationInput& i) { i.flags = draw_flag::exact; }, 0},
        {"fog and texture flags are fine", [](TessellationInput& i) { i.flags = draw_flag::fog_on | draw_flag::tex0; },
         2},
        {"3 triangles", [](TessellationInput& i) { i.triangles = 3; }, 0},
        {"4 triangles", [](TessellationInput& i) { i.triangles = 4; }, 2},
        {"4,000 triangles", [](TessellationInput& i) { i.triangles = 4000; }, 2},
        {"4,001 triangles", [](TessellationInput& i) { i.triangles = 4001; }, 0},
        {"at the near plane", [](TessellationInput& i) { i.depth = 0.5f; }, 0},
        {"75 units away", [](TessellationInput& i) { i.depth = 75.0f; }, 0},
        {"74.9 units away", [](TessellationInput& i) { i.depth = 74.9f; }, 2},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no change leaks into the next one.
        TessellationInput in = close_character();
        c.change(in);
        EXPECT_EQ(int(tessellation_mode(in)), c.mode) << c.name;
    }
}

}  // namespace
}  // namespace qel::scene_render
