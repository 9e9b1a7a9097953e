// The frame constants of the ray-traced lighting (RtFrame, 2,000 bytes,
// constant buffer b0 of every pass), the 48-byte point lights of path
// tracing, and the fill that turns a frame's Params into them. Rows named
// srv, u and pu hold unsigned integers (heap slots or counts); all others
// are floats. The layout is read by the shaders and fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/rt/params.h"
#include "runtime/rt/rt_switches.h"

namespace qel::rt {

using F4 = std::array<float, 4>;
using U4 = std::array<std::uint32_t, 4>;

struct RtFrame {
    F4 viewp, screen, rtsize, light_dir, up_dir, radii, counts, strength, shadeg, light, sky, window, jit, temporal,
        gi_ref, atmosphere, quality;
    U4 srv0, u0, u1, u2, u3, u4;
    F4 v2w0, v2w1, v2w2, emit;
    U4 u5, u6, u7;
    std::array<F4, 72> light_data;  // 24 lights of three vectors
    F4 pt0, pt1, pt2;
    U4 pu0, pu1;
    F4 c2w0, c2w1, c2w2, w2v0, w2v1, w2v2, pt3, pt4, rl0, rl1, rl2, rl3;
    U4 u8, u9;
    F4 viewp_prev, c2p0, c2p1, c2p2;
};
static_assert(sizeof(RtFrame) == 2000);
static_assert(offsetof(RtFrame, quality) == 256 && offsetof(RtFrame, srv0) == 272 && offsetof(RtFrame, u4) == 352 &&
              offsetof(RtFrame, emit) == 416 && offsetof(RtFrame, u7) == 464 && offsetof(RtFrame, light_data) == 480 &&
              offsetof(RtFrame, pt0) == 1632 && offsetof(RtFrame, pu0) == 1680 && offsetof(RtFrame, c2w0) == 1712 &&
              offsetof(RtFrame, w2v0) == 1760 && offsetof(RtFrame, pt3) == 1808 && offsetof(RtFrame, rl0) == 1840 &&
              offsetof(RtFrame, u8) == 1904 && offsetof(RtFrame, viewp_prev) == 1936 && offsetof(RtFrame, c2p2) == 1984);

// One point light of path tracing (root SRV t4).
struct PtLight {
    F4 pos_range;
    F4 color_intensity;
    F4 radius;
};
static_assert(sizeof(PtLight) == 48);

// The lighting's members that the fill reads and writes.
struct FillState {
    bool history_valid = false;
    std::uint32_t frame_counter = 0;
    bool cache_reset = false;
    float cache_cell = 0;
    int cache_level = 0;
    float pt_scale = 1;
    double window_pixels = 1;
    std::uint32_t shadow_lights = 4;
};

struct FillInputs {
    std::uint32_t base = 0;  // first heap slot of the lighting
    std::uint32_t width = 0, height = 0;  // of the lighting targets
    bool path_tracing = false;  // the path-tracing route this frame
    bool has_translucent = false;  // the frame has translucent-shadow instances
    RtOptions options;
    RtFrameOptions frame_options;
};

// The route values of a frame, which the passes choose by.
struct Route {
    bool path_tracing = false;
    int d = 0;  // route index
    int level = 0;  // clamp(level, 0, 4)
    bool indirect_traced = false;  // J
    std::uint32_t parity = 0;
};
Route route_of(const Params& params, bool path_tracing_allowed, std::uint32_t frame_counter);

// Clears `out` and fills it (and, on the path-tracing route, the first
// min(light_count, 128) entries of `pt_lights`); sets history_valid.
void fill_frame(const Params& params, const FillInputs& in, FillState& state, RtFrame& out, PtLight* pt_lights);

}  // namespace qel::rt
