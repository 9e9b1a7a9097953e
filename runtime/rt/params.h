// The parameter block of one frame of ray-traced lighting: quality levels,
// view, key light, up to 128 view-space point lights, bounce settings, the
// lighting mood and the previous frame's reprojection. A plain value: the
// light gatherers append to it, the mood fills `relight`, and the lighting
// passes turn it into their frame constants. Every integer level is clamped
// by the consumer, so any value is safe here.
#pragma once

#include <array>
#include <cstdint>

namespace qel::rt {

struct Params {
    // A point light in view space (three vectors of four floats).
    struct Light {
        std::array<float, 3> pos{};
        float range = 0;  // world units; the consumer scales it by 2.5 and the mood's reach
        std::array<float, 4> reserved{};  // zero from the light sources; passed through unchanged
        std::array<float, 3> color{};
        float intensity = 0;
    };

    // The lighting mood as the ray-traced passes see it.
    struct Relight {
        bool on = false;
        float curve_s = 1, curve_p = 1, curve_floor = 0;
        float unshaded = 1;
        float vertex_shade = 1;
        float actor_ambient = 1;
        std::array<float, 8> caps{0.7f, 0.48f, 0.38f, 0.72f, 0.45f, 0.5f, 0.0f, 0.9f};
        float mood_a = 0;  // specular strength, copied even when `on` is false
        float mood_b = 0;  // specular roughness, the same way
        float traced_light = 1;
        float reach = 1;
        float knee = 1;
        std::array<float, 2> extra_caps{0, 0};
    };

    static constexpr std::uint32_t kMaxLights = 128;

    std::int32_t level = 2;       // ray-tracing level 0..4
    std::int32_t gi_level = 0;    // indirect-light level 0..3
    std::int32_t debug_view = 0;  // handed to the shaders unchanged
    std::int32_t width = 0, height = 0;
    std::array<std::int32_t, 4> window{};  // left, top, right, bottom (exclusive) in target pixels
    std::array<float, 4> viewp{};
    std::array<float, 3> screen{};  // game width, 384, view scale
    std::array<float, 4> jitter{};  // this frame's x, y, then the previous frame's
    std::array<float, 4> light{0, 0, 1, 0};  // key-light vector and intensity
    std::array<float, 4> shade{};
    std::array<float, 9> view_rot{};  // world-to-view rotation, row-major
    std::array<float, 3> cam_up{0, 1, 0};
    std::array<float, 3> sky{};
    float scale = 10.0f;
    bool history = false;
    bool ray_reconstruction = false;
    std::array<Light, kMaxLights> lights{};
    std::uint32_t light_count = 0;  // never above kMaxLights
    std::int32_t pt_level = 0;      // path tracing 0..4, 0 = off
    bool pt_adapt = false;
    std::int32_t bounce_quality = 3;
    std::int32_t bounce_depth = 2;
    std::int32_t translucent_shadows = 0;
    std::int32_t shadow_lights = 4;
    // Affine transforms as four columns of three floats: x, y, z axes, origin.
    std::array<float, 12> c2w{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 12> w2v{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    Relight relight{};
    std::int32_t reflections = 0;  // 0 off, 1 standard, 2 high
    bool enhanced_ao = false;
    bool rgb_translucent_shadows = false;
    std::array<float, 4> viewp_prev{};
    // Current camera to previous view: three rows of four floats.
    std::array<float, 12> c2p{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::array<std::uint32_t, 4> srv{};        // renderer heap slots the passes read (4, 11, 12, 3)
    std::array<std::uint32_t, 2> srv_extra{};  // two more (1, 13)
};

}  // namespace qel::rt
