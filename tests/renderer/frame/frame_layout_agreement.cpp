// The GPU-free frame constant block and the scene shader's own record of the
// same block must agree field by field: the frame values are filled into the
// one and copied whole into the other.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render {
namespace {

// Each use compares both offset and size: the offset catches a field that has moved, the size one
// that grew without moving its neighbours, for instance into padding. The stringized field name
// becomes the assertion's message, so a failed build names the field. Element types are not
// compared.
#define SAME_PLACE(field) \
    static_assert(offsetof(FrameCB, field) == offsetof(FrameConstants, field) && \
                  sizeof(FrameCB::field) == sizeof(FrameConstants::field), #field)

SAME_PLACE(fogc);
SAME_PLACE(viewp);
SAME_PLACE(viewp_prev);
SAME_PLACE(screen);
SAME_PLACE(rt);
SAME_PLACE(light);
SAME_PLACE(shadeg);
SAME_PLACE(fogt);
SAME_PLACE(gam);
SAME_PLACE(jit);
SAME_PLACE(smokep);
SAME_PLACE(lo);
SAME_PLACE(finish);
SAME_PLACE(atmosphere);
SAME_PLACE(atmosphere_tint);
SAME_PLACE(world_x);
SAME_PLACE(world_y);
SAME_PLACE(world_z);
SAME_PLACE(visual);
SAME_PLACE(performance);
SAME_PLACE(bloom);
SAME_PLACE(lava_n);
SAME_PLACE(lava_box);
SAME_PLACE(lava_top);
SAME_PLACE(ocean_h);
SAME_PLACE(ocean_z);
SAME_PLACE(ocean_sun);
SAME_PLACE(sspawn_n);
SAME_PLACE(sspawn);
SAME_PLACE(slime_n);
SAME_PLACE(slime_glow);
SAME_PLACE(slime_m);
SAME_PLACE(slime_foot);
SAME_PLACE(slime_trail);
SAME_PLACE(slime_trail_b);
SAME_PLACE(slime_splat);
SAME_PLACE(slime_splat_p);
SAME_PLACE(relight_lp);
SAME_PLACE(relight_lc);
SAME_PLACE(water_n);
SAME_PLACE(water_box);
SAME_PLACE(water_top);
SAME_PLACE(dyn_wx);
SAME_PLACE(dyn_wx2);
SAME_PLACE(ripple_grid);
SAME_PLACE(weather);
// FrameCB names its rows relight0, relight1 and relight2 while FrameConstants holds one array, so
// only the start can be matched here; the test below reads row 2 through the array.
static_assert(offsetof(FrameCB, relight0) == offsetof(FrameConstants, relight));
// Catches a member added at the end of just one record, and keeps the memcpy of sizeof gpu within
// cb.
static_assert(sizeof(FrameCB) == sizeof(FrameConstants));

TEST(FrameLayout, TheTwoRecordsOfTheFrameBlockAgree) {
    FrameCB cb{};
    cb.ocean_sun = {1, 2, 3, 4};
    // Distinct values make a swapped row or component show up.
    cb.relight2 = {5, 6, 7, 8};
    FrameConstants gpu{};
    static_assert(std::is_trivially_copyable_v<FrameCB> && std::is_trivially_copyable_v<FrameConstants>);
    std::memcpy(&gpu, &cb, sizeof gpu);
    EXPECT_EQ(gpu.ocean_sun[2], 3.0f);
    EXPECT_EQ(gpu.relight[2][3], 8.0f);
}

}  // namespace
}  // namespace qel::scene_render
