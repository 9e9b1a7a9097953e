// The scene shader's enhancement layers on the Vulkan back end (lavapipe
// here): one probe pixel per case runs shade_pixel on an interpolated vertex
// read from a float texture, with its own draw and frame constants, and the
// picture is read back at that pixel: a surface in full fog gets no specular
// or environment light, lava is never white, a soft shaft fades behind the
// scene, the hit flash tints towards its colour, and with every switch off
// the colour passes unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "runtime/renderer/states/draw_state.h"
#include "tests/renderer/shader/scene_root_vulkan.h"

namespace qel::scene_render {
namespace {

constexpr const char* kProbe = R"(
float4 PSProbeShade(PostOut p) : SV_Target0 {
    int x = int(p.pos.x);
    VsOut v = (VsOut)0;
    v.col = tex0.Load(int3(x, 0, 0));
    v.vpos = tex0.Load(int3(x, 1, 0));
    v.vnrm = tex0.Load(int3(x, 2, 0));
    v.cur = tex0.Load(int3(x, 3, 0));
    v.opos = tex0.Load(int3(x, 4, 0)).xyz;
    v.pos = p.pos;
    float3 base;
    return shade_pixel(v, base).colour;
}
float4 PSProbeGBuffer(PostOut p) : SV_Target0 {
    int x = int(p.pos.x);
    VsOut v = (VsOut)0;
    v.col = tex0.Load(int3(x, 0, 0));
    v.vpos = tex0.Load(int3(x, 1, 0));
    v.vnrm = tex0.Load(int3(x, 2, 0));
    v.cur = tex0.Load(int3(x, 3, 0));
    v.opos = tex0.Load(int3(x, 4, 0)).xyz;
    v.pos = p.pos;
    PsOutRT o = PSRT(v);
    return x % 2 == 0 ? float4(o.albedo.rgb, 1) : o.material;
}
)";

// One probe pixel: its interpolated vertex and its constants.
struct Case {
    float col[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float vpos[4] = {0, 0, 10, 0};
    float vnrm[4] = {0, 0, -1, 0};
    float cur[4] = {0, 0, 0, 10};
    float opos[4] = {0, 0, 0, 0};
    float soft_depth = 0;
    DrawConstants draw{};
    FrameConstants frame{};
};

class ShadingLayers : public test::SceneRootVulkan {
protected:
    // Draws every case into its own pixel and reads the row back (RGBA bytes).
    std::vector<std::uint32_t> shade(const std::vector<Case>& cases, bool fluids, bool maps = false,
                                     const char* entry = "PSProbeShade") {
        const std::string text = std::string(scene_shader_base_text()) + kProbe;
        std::vector<std::pair<std::string, std::string>> macros;
        if (fluids) macros.push_back({"QEL_FLUIDS", "1"});
        if (maps) macros.push_back({"QEL_MATERIAL_MAPS", "1"});
        const gpu::Pipeline pipeline = probe_pipeline(text, entry, macros, "shading layers");

        const auto n = std::uint32_t(cases.size());
        std::vector<float> rows(n * 5 * 4);
        std::vector<float> soft(n * 4, 0.0f);
        for (std::uint32_t x = 0; x < n; ++x) {
            const float* parts[5] = {cases[x].col, cases[x].vpos, cases[x].vnrm, cases[x].cur, cases[x].opos};
            for (int r = 0; r < 5; ++r) std::copy(parts[r], parts[r] + 4, &rows[(r * n + x) * 4]);
            soft[x * 4] = cases[x].soft_depth;
        }
        texture(n, 5, gpu::Format::r32g32b32a32_float, rows.data(), n * 16, 0);
        const std::uint32_t grey = 0xFF404040u;
        texture(1, 1, gpu::Format::r8g8b8a8_unorm, &grey, 4, 1);  // the destination copy
        texture(n, 1, gpu::Format::r32g32b32a32_float, soft.data(), n * 16, 2);
        for (std::uint32_t slot = 3; slot < 6; ++slot) texture(1, 1, gpu::Format::r8g8b8a8_unorm, &grey, 4, slot);

        const gpu::Resource constants = case_constants(cases);
        const gpu::Resource target = device->create_texture(
            {n, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "layers target"});
        device->write_descriptor(rtv, 0, target);
        const float clear[4] = {0, 0, 0, 0};  // a discarded pixel reads back as 0
        list->clear_render_target(rtv, 0, clear);
        for (std::uint32_t x = 0; x < n; ++x) {
            list->set_render_target(rtv, 0);
            list->set_root_signature(root);
            list->set_pipeline(pipeline);
            list->set_descriptor_heap(srv);
            list->set_table(scene_root::texture0, 0);
            list->set_table(scene_root::texture1, 0);
            list->set_table(scene_root::destination, 1);
            list->set_table(scene_root::material_maps, 2);  // t3: the soft shafts' depth copy
            list->set_table(scene_root::ripple_field, 0);
            list->set_constant_buffer(scene_root::frame_constants, constants, kConstantBlock * x);
            list->set_constant_buffer(scene_root::draw_constants, constants, kConstantBlock * x + 4096);
            list->set_viewport({0, 0, float(n), 1});
            list->set_scissor({int(x), 0, int(x) + 1, 1});
            list->draw(3, 1, 0, 0);
        }
        std::vector<std::uint32_t> pixels(n);
        EXPECT_TRUE(read_target(target, n * 4, 1, pixels.data())) << "the GPU finished";
        return pixels;
    }

    // The water resolve over one row of pixels; each pixel's inputs are the
    // water colour, the water surface, the picture under it and the depth
    // copy. Discarded pixels read back as 0.
    struct WaterPixel {
        float colour[4] = {0.2f, 0.5f, 0.6f, 0.5f};
        float surface[4] = {1, 1, 10, 0};  // facing the camera, depth 10, no water
        float under[4] = {0.3f, 0.4f, 0.5f, 1};
        float depth_copy = 0;
        float traced[4] = {0, 0, 0, 0};  // the ray-traced reflection (alpha 1: a hit)
    };
    // `relief`: the water pass's resolve word (tier, traced results, -,
    // debug view).
    std::vector<std::uint32_t> resolve(const std::vector<WaterPixel>& pixels, const FrameConstants& frame,
                                       std::array<float, 4> relief = {0, 0, 0, 0}, std::uint32_t flags = 0) {
        const std::string text(scene_shader_base_text());
        const std::vector<std::pair<std::string, std::string>> macros = {{"QEL_FLUIDS", "1"}, {"QEL_WATER_PASS", "1"}};
        const gpu::Pipeline pipeline = probe_pipeline(text, "PSWaterResolve", macros, "water resolve");
        const auto n = std::uint32_t(pixels.size());
        std::vector<float> colour, surface, under, depth, geometry, traced;
        for (const WaterPixel& w : pixels) {
            traced.insert(traced.end(), w.traced, w.traced + 4);
            colour.insert(colour.end(), w.colour, w.colour + 4);
            surface.insert(surface.end(), w.surface, w.surface + 4);
            under.insert(under.end(), w.under, w.under + 4);
            depth.insert(depth.end(), {w.depth_copy, 0, 0, 0});
            geometry.insert(geometry.end(), {w.surface[0], w.surface[1], 0, 0});
        }
        const gpu::Format f = gpu::Format::r32g32b32a32_float;
        texture(n, 1, f, colour.data(), n * 16, 0);    // t0 water colour
        texture(n, 1, f, surface.data(), n * 16, 1);   // t1 water surface
        texture(n, 1, f, under.data(), n * 16, 2);     // t2 the picture under the water
        texture(n, 1, f, depth.data(), n * 16, 3);     // t3 the depth copy
        const std::vector<float> none(n * 4, 0.0f);
        texture(n, 1, f, traced.data(), n * 16, 4);    // t4, t5 ray-traced results
        texture(n, 1, f, none.data(), n * 16, 5);
        texture(n, 1, f, geometry.data(), n * 16, 6);  // t6 water geometry
        struct Constants {
            FrameConstants frame;
            DrawConstants draw{};
        };
        std::vector<Constants> block{{frame, {}}};
        std::copy(relief.begin(), relief.end(), block[0].draw.relief);
        block[0].draw.flags = flags;
        const gpu::Resource constants = case_constants(block);
        const gpu::Resource target =
            device->create_texture({n, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "resolve target"});
        device->write_descriptor(rtv, 0, target);
        const float clear[4] = {0, 0, 0, 0};
        list->clear_render_target(rtv, 0, clear);
        list->set_render_target(rtv, 0);
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
        list->set_descriptor_heap(srv);
        list->set_table(scene_root::texture0, 0);
        list->set_table(scene_root::texture1, 1);
        list->set_table(scene_root::destination, 2);
        list->set_table(scene_root::material_maps, 3);
        list->set_table(scene_root::ripple_field, 0);
        list->set_constant_buffer(scene_root::frame_constants, constants, 0);
        list->set_constant_buffer(scene_root::draw_constants, constants, 4096);
        list->set_viewport({0, 0, float(n), 1});
        list->set_scissor({0, 0, int(n), 1});
        list->draw(3, 1, 0, 0);
        std::vector<std::uint32_t> out(n);
        EXPECT_TRUE(read_target(target, n * 4, 1, out.data())) << "the GPU finished";
        return out;
    }
};

int channel(std::uint32_t pixel, int k) { return int((pixel >> (8 * k)) & 0xFF); }

// A case whose combine passes the iterated colour, with the camera rows of
// an identity view and the near plane at 1.
Case surface() {
    Case c;
    c.draw.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);
    c.draw.blend_src = glide_blend::src_alpha;
    c.draw.blend_dst = glide_blend::one_minus_src_alpha;
    c.draw.rtmaterial[0] = 2;  // lit surface
    c.draw.rtmaterial[1] = 0.2f;
    c.frame.screen[2] = 1.0f;
    c.frame.world_x = {1, 0, 0, 0};
    c.frame.world_y = {0, 1, 0, 0};
    c.frame.world_z = {0, 0, 1, 0};
    c.frame.light = {0, 0, 1, 1};  // travelling away from the camera: the light is behind the viewer
    return c;
}

TEST_F(ShadingLayers, SpecularAndEnvironmentLightStayOutOfFullFog) {
    Case plain = surface();
    Case lit = surface();
    lit.frame.visual = {1, 2, 0, 2};
    lit.frame.performance = {1, 0.6f, 0.7f, 0.9f};  // a bright sky for the image-based light
    lit.draw.rtmaterial[2] = 1.0f;                   // a metal: f0 is the white texel
    Case fogged = lit;
    fogged.draw.flags = 4u | draw_flag::fog_on;  // the draw takes table fog
    for (auto& row : fogged.frame.fogt) row = {255, 255, 255, 255};
    fogged.frame.fogc = {0.2f, 0.3f, 0.4f, 1.0f};
    Case blinn = lit;
    blinn.frame.visual = {1, 1, 0, 0};
    blinn.draw.rtmaterial[2] = 0.0f;
    const auto px = shade({plain, lit, fogged, blinn}, false);
    if (px.empty()) return;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(px[0], k), 128, 1) << "every switch off: colour_base";
    EXPECT_GT(channel(px[1], 0), 128 + 40) << "the GGX lobe towards a light behind the viewer";
    EXPECT_NEAR(channel(px[2], 0), 51, 1) << "full fog: the fog colour and nothing more";
    EXPECT_NEAR(channel(px[2], 1), 77, 1);
    EXPECT_NEAR(channel(px[2], 2), 102, 1);
    EXPECT_GE(channel(px[3], 0), 128) << "the Blinn-Phong lobe never darkens";
    EXPECT_LE(channel(px[3], 0), 128 + 77) << "and is capped at 0.30";
}

TEST_F(ShadingLayers, LavaIsNeverWhiteAndCreepsWithoutFlow) {
    std::vector<Case> cases;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 24; ++i) {
            Case c = surface();
            c.col[0] = c.col[1] = c.col[2] = 1.0f;  // a white arcade texel
            c.vpos[0] = float(i) * 1.37f;
            c.vpos[2] = 4.0f + float(i % 5) * 2.1f;
            c.vnrm[0] = 0;
            c.vnrm[1] = 1;  // facing up
            c.vnrm[2] = 0;
            c.draw.rtpad2 = 1u << 12 | 1u << 14;
            c.frame.jit[2] = 10.0f + 3.0f * float(t);
            cases.push_back(c);
        }
    const auto px = shade(cases, true);
    if (px.empty()) return;
    int moved = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        const int r = channel(px[i], 0), g = channel(px[i], 1), b = channel(px[i], 2);
        EXPECT_LE(b, 40) << "pixel " << i;
        EXPECT_LE(g, 192) << "pixel " << i;
        EXPECT_GE(r, g) << "pixel " << i;
        if (i < 24 && px[i] != px[i + 24]) ++moved;
    }
    EXPECT_GT(moved, 0) << "a still pool still moves";
    Case plain = cases[0];
    const auto off = shade({plain}, false);
    EXPECT_EQ(channel(off[0], 2), 255) << "without the fluid code the arcade colour stays";
}

TEST_F(ShadingLayers, SoftShaftFadesBehindTheScene) {
    auto shaft = [](float z, float scene_depth, std::uint8_t src) {
        Case c = surface();
        c.draw.flags = draw_flag::screen | draw_flag::soft;
        c.draw.blend_src = src;
        c.col[3] = 0.8f;
        c.vpos[2] = z;
        c.soft_depth = scene_depth;  // near / distance: 0.1 is 10 units away
        return c;
    };
    const auto px = shade({shaft(20, 0.1f, glide_blend::src_alpha), shaft(2, 0.1f, glide_blend::src_alpha),
                           shaft(20, 0.1f, glide_blend::one), shaft(50, 0.0f, glide_blend::src_alpha)},
                          false);
    if (px.empty()) return;
    EXPECT_EQ(channel(px[0], 3), 0) << "behind the scene depth";
    EXPECT_NEAR(channel(px[1], 3), 204, 1) << "far in front keeps its alpha";
    EXPECT_EQ(channel(px[2], 0), 0) << "an additive shaft fades its colour too";
    EXPECT_NEAR(channel(px[3], 3), 204, 1) << "no scene behind: 10,000 units away";
}

TEST_F(ShadingLayers, HitFlashTintsTowardsTheHitColour) {
    Case hit = surface();
    hit.col[0] = hit.col[1] = hit.col[2] = 0.2f;
    hit.draw.rtpad0 = 0x0000FF;
    hit.draw.rtpad1 = 255;
    Case exact = hit;
    exact.draw.flags = draw_flag::screen;
    const auto px = shade({hit, exact}, false);
    if (px.empty()) return;
    EXPECT_NEAR(channel(px[0], 0), int(255 * (0.2f + 0.42f * 0.8f) + 0.5f), 2);
    EXPECT_NEAR(channel(px[0], 1), int(255 * 0.2f * 0.58f + 0.5f), 2);
    EXPECT_NEAR(channel(px[1], 0), 51, 1) << "2D draws keep the arcade colour";
}

TEST_F(ShadingLayers, ParticleQualityWhiteHotAndEnhancedTransparency) {
    Case multiply = surface();
    multiply.draw.flags = draw_flag::particle;
    multiply.draw.blend_src = 2;  // other colour / zero
    multiply.draw.blend_dst = 0;
    multiply.col[0] = multiply.col[1] = multiply.col[2] = 0.0f;
    multiply.frame.finish[3] = 1;
    Case hot = surface();
    hot.col[0] = 0.9f;
    hot.col[1] = 0.6f;
    hot.col[2] = 0.2f;
    hot.draw.spfx[0] = 1.0f;
    hot.draw.spfx[2] = 0.5f;
    Case glass = surface();
    glass.draw.rtmaterial[0] = 9;
    glass.col[3] = 0.05f;
    glass.frame.visual = {0, 0, 1, 0};
    Case glass_water_pass = glass;
    glass_water_pass.draw.flags = draw_flag::water;
    const auto px = shade({multiply, hot, glass, glass_water_pass}, false);
    if (px.empty()) return;
    EXPECT_NEAR(channel(px[0], 0), int(255 * 0.18f + 0.5f), 1) << "a black multiply particle is lifted towards white";
    // Peak 0.9 over the threshold 0.5: hot = smoothstep(0.5, 1, 0.9).
    const float h = 0.8f * 0.8f * (3 - 2 * 0.8f);
    EXPECT_EQ(channel(px[1], 0), 255) << "white-hot lift saturates the brightest channel";
    EXPECT_NEAR(channel(px[1], 2), int(255 * (0.2f * (1 + h) + h * h * 0.25f * 0.9f) + 0.5f), 1);
    EXPECT_NEAR(channel(px[2], 3), int(255 * 0.16f + 0.5f), 1) << "glass takes alpha at least 0.16";
    EXPECT_NEAR(channel(px[2], 0), int(255 * (0.5f * 0.28f + 0.72f * 0.25f) + 0.5f), 8)
        << "mostly the refracted destination copy";
    EXPECT_NEAR(channel(px[3], 3), 13, 1) << "water-pass draws are left to the resolve";
}

TEST_F(ShadingLayers, SummoningShowsTheWholeBodyOnlyWhenFormed) {
    auto forming = [](std::uint32_t progress, float y) {
        Case c = surface();
        c.vpos[1] = y;
        c.draw.rtpad1 = progress << 8;
        c.draw.rtpad0 = 0x00FF8040;
        c.draw.summon_origin[0] = 0;
        c.draw.summon_origin[1] = -1;
        c.draw.summon_origin[2] = 10;
        c.draw.summon_origin[3] = 0.5f;  // the body is two units tall
        c.draw.summon_up[1] = 1;
        c.draw.summon_up[3] = 1.3f;
        return c;
    };
    std::vector<Case> cases;
    for (std::uint32_t progress : {255u, 1u})
        for (int k = 0; k < 8; ++k) cases.push_back(forming(progress, -1.0f + 0.3f * float(k)));
    const auto px = shade(cases, false);
    if (px.empty()) return;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(channel(px[k], 3), 255) << "formed: drawn at height " << k;
        EXPECT_EQ(px[8 + k], 0u) << "progress 1: discarded at height " << k;
    }
}

TEST_F(ShadingLayers, OpaqueWaterMirrorsTheSkyUnlessTheResolveDoes) {
    auto water = [](bool resolve_reflects) {
        Case c = surface();
        c.vpos[1] = -2;  // seen from above at a grazing angle
        c.vnrm[1] = 1;
        c.vnrm[2] = 0;
        c.draw.rtmaterial[0] = 8;
        c.draw.rtpad2 = 3u << 12 | 2u << 14 | (resolve_reflects ? 1u << 16 : 0u);
        c.frame.performance = {1, 0.7f, 0.8f, 1.0f};
        c.frame.jit[2] = 2.0f;
        return c;
    };
    Case off = water(false);
    off.draw.rtpad2 = 0;
    const auto px = shade({water(false), water(true), off}, true);
    if (px.empty()) return;
    EXPECT_GT(channel(px[0], 2), channel(px[1], 2) + 20) << "the sky mirror";
    EXPECT_EQ(channel(px[2], 2), 128) << "without a fluid kind the arcade colour stays";
}

TEST_F(ShadingLayers, LavaLightsItsSurroundingsWithinFourteenUnits) {
    auto wall = [](float distance, float glow_on) {
        Case c = surface();
        c.vpos[0] = distance;  // the wall faces the pool across x
        c.vnrm[0] = -1;
        c.vnrm[2] = 0;
        c.frame.lava_n = {1, glow_on, 0, 0};
        c.frame.lava_box[0] = {-2, -2, 0, 12};  // lo x, lo z, hi x, hi z
        c.frame.lava_top[0] = {0, 0, 0, 0};
        return c;
    };
    const auto px = shade({wall(1, 1), wall(13, 1), wall(15, 1), wall(1, 0)}, true);
    if (px.empty()) return;
    EXPECT_GT(channel(px[0], 0), 128 + 40) << "next to the pool";
    EXPECT_GT(channel(px[0], 0), channel(px[0], 2) + 40) << "in the lava's orange";
    EXPECT_GT(channel(px[0], 0), channel(px[1], 0)) << "fading with distance";
    EXPECT_EQ(channel(px[2], 0), 128) << "beyond 14 units";
    EXPECT_EQ(channel(px[3], 0), 128) << "the glow switched off";
}

TEST_F(ShadingLayers, MaterialMapsScaleAlbedoAndAddEmission) {
    // Every map is the opaque grey texel 0x40; texture 0 is point-sampled at
    // the first case's colour, so the base texel is 0.5 grey.
    auto mapped = [](float mask, float emissive_gain) {
        Case c = surface();
        c.draw.flags = 1u | draw_flag::tex0_point;
        c.frame.visual = {1, 0, 0, 0};
        c.frame.light = {0, 0, 0, 0};
        c.draw.matmap[0] = mask;
        c.draw.matmap[2] = emissive_gain;
        c.draw.mattint[0] = c.draw.mattint[1] = c.draw.mattint[2] = 1;
        return c;
    };
    const float grey = 64.0f / 255.0f;
    const auto px = shade({mapped(8, 0), mapped(12, 2), mapped(0, 0)}, false, true);
    if (px.empty()) return;
    const float albedo = grey / 0.5f;  // the map's alpha is 1: its albedo replaces the base
    EXPECT_NEAR(channel(px[0], 0), int(255 * 0.5f * albedo * 1.03f + 0.5f), 2) << "the albedo map";
    const float s = (grey - 0.18f) / 0.5f, rise = s * s * (3 - 2 * s);
    const float cavity = 0.62f + 0.42f * rise;
    EXPECT_NEAR(channel(px[1], 0), int(255 * (0.5f * albedo * (0.84f + 0.19f * cavity) + 0.5f * grey * 2 * 0.3f) + 0.5f), 2)
        << "height darkens the cavities, the emission map adds light";
    EXPECT_EQ(channel(px[2], 0), 128) << "no maps: unchanged";
}

TEST_F(ShadingLayers, HostGlowsTakeTheirFalloffOrShowTheHeatHaze) {
    Case glow = surface();
    glow.draw.flags = draw_flag::host_glow;
    glow.col[0] = 0.8f;
    glow.col[1] = 0.4f;
    glow.col[2] = 0.2f;
    glow.col[3] = 1.0f;
    Case haze = glow;
    haze.draw.flags = draw_flag::host_glow | draw_flag::displaced_copy;
    // The haze's colour alpha is its opacity.
    Case faint = haze;
    faint.col[3] = 0.5f;
    const auto px = shade({glow, haze, faint}, false);
    if (px.empty()) return;
    EXPECT_EQ(channel(px[1], 3), 255) << "an opaque haze over an opaque texel";
    EXPECT_NEAR(channel(px[2], 3), 128, 1) << "half the opacity";
    // The falloff texel is the first case's own colour (texture 0 at its corner).
    EXPECT_NEAR(channel(px[0], 0), int(255 * 0.8f * 0.8f + 0.5f), 1);
    EXPECT_NEAR(channel(px[0], 2), int(255 * 0.2f * 0.2f + 0.5f), 1);
    EXPECT_EQ(channel(px[1], 0), 0x40) << "the heat haze shows the destination copy";
    EXPECT_EQ(channel(px[1], 2), 0x40);
}

TEST_F(ShadingLayers, AGlowCardsLightOnlyAdds) {
    // One case: texture 0 at its corner mixes the colour row with the last
    // row, so the texel is the colour with alpha (1 + -1) / 2 = 0.
    Case card = surface();
    card.draw.flags = 1u | draw_flag::glow_card;
    card.col[0] = 0.9f;
    card.col[1] = 0.8f;
    card.col[2] = 0.3f;
    std::copy(card.col, card.col + 3, card.opos);
    card.opos[3] = -1.0f;
    const auto px = shade({card}, false);
    if (px.empty()) return;
    EXPECT_EQ(channel(px[0], 3), 0) << "no coverage where the texel is clear";
    EXPECT_GT(channel(px[0], 0), 60) << "but its light is added";
    EXPECT_GE(channel(px[0], 0), channel(px[0], 2));
}

TEST_F(ShadingLayers, GBufferTakesTheMapAlbedoAndTheShadedMaterial) {
    // Even pixels read the albedo target, odd ones the material target.
    auto mapped = [](float mask) {
        Case c = surface();
        c.draw.flags = 1u | draw_flag::tex0_point;
        c.frame.visual = {1, 0, 0, 0};
        c.frame.light = {0, 0, 0, 0};
        c.draw.matmap[0] = mask;
        c.draw.matmap[2] = 2;
        c.draw.mattint[0] = c.draw.mattint[1] = c.draw.mattint[2] = 1;
        c.draw.rtmaterial[3] = 0.1f;
        return c;
    };
    const float grey = 64.0f / 255.0f;
    const auto px = shade({mapped(8), mapped(8), mapped(6), mapped(6)}, false, true, "PSProbeGBuffer");
    if (px.empty()) return;
    EXPECT_NEAR(channel(px[0], 0), int(255 * 0.5f * (grey / 0.5f) + 0.5f), 1) << "albedo x the map's albedo";
    EXPECT_NEAR(channel(px[1], 3), int(255 * 0.1f + 0.5f), 1) << "emission as the draw gives it";
    EXPECT_NEAR(channel(px[3], 2), 64, 1) << "metallic from the map";
    EXPECT_NEAR(channel(px[3], 3), int(255 * grey * 2 + 0.5f), 1) << "the emission map's emission";
    EXPECT_EQ(channel(px[2], 0), 128) << "without the albedo bit the base stays";
}

TEST_F(ShadingLayers, RealmMistVeilsTheFloor) {
    Case mist = surface();
    mist.vpos[1] = -1;  // on the floor, one unit below the camera
    mist.frame.world_y[3] = 1;
    mist.frame.atmosphere = {1, 0, 0, 0};
    mist.frame.atmosphere_tint = {1, 0, 0, 0};
    Case clear = mist;
    clear.frame.atmosphere = {0, 0, 0, 0};
    const auto px = shade({mist, clear}, false);
    if (px.empty()) return;
    EXPECT_NEAR(channel(px[0], 1), int(128 * 0.84f), 2) << "the mist's opacity is capped at 0.16";
    EXPECT_NEAR(channel(px[0], 0), int(255 * (0.5f + 0.16f * 0.16f) + 0.5f), 2);
    EXPECT_EQ(channel(px[1], 1), 128);
}

TEST_F(ShadingLayers, GoreStainsInkTheirSphereOnly) {
    std::vector<Case> cases;
    for (int k = 0; k < 32; ++k) {
        Case c = surface();
        c.opos[0] = -0.8f + 0.05f * float(k);
        c.opos[1] = 0.1f * float(k % 5);
        c.opos[2] = 0.03f * float(k % 7);
        c.draw.rtpad2 = 1;
        c.draw.stain_sphere[0][3] = 1.0f;
        c.draw.stain_pigment[0][0] = 0.9f;
        c.draw.stain_pigment[0][3] = 1.0f;
        cases.push_back(c);
    }
    Case outside = cases[0];
    outside.opos[0] = 3.0f;
    cases.push_back(outside);
    const auto px = shade(cases, false);
    if (px.empty()) return;
    int inked = 0;
    for (int k = 0; k < 32; ++k) {
        EXPECT_LE(channel(px[k], 1), 128) << "pixel " << k;
        EXPECT_GE(channel(px[k], 0), channel(px[k], 1)) << "pixel " << k;
        if (channel(px[k], 1) < 120) ++inked;
    }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(channel(px[32], 1), 128) << "outside its sphere";
}

FrameConstants water_frame(std::uint32_t width) {
    FrameConstants f{};
    f.rt = {float(width), 1, 0, 0};
    f.screen = {512, 384, 1, 0};
    f.viewp = {256, 256, 256, 192};
    f.world_x = {1, 0, 0, 0};
    f.world_y = {0, 1, 0, 0};
    f.world_z = {0, 0, 1, 0};
    return f;
}

TEST_F(ShadingLayers, WaterResolveCodesAndDepths) {
    using P = WaterPixel;
    std::vector<P> px(12);
    // 0: snow-covered ice (gloss 0); 1: glossy ice seen at a grazing angle.
    px[0].surface[3] = 0.505f;
    px[1].surface[0] = 0.5f;  // facing up
    px[1].surface[1] = 1.0f;
    px[1].surface[3] = 0.535f;
    for (int k = 0; k < 3; ++k) px[1].under[k] = 0.05f;  // dark under a bright sky
    // 2..4: translucent water with nothing under it; 5..7: over a shallow bed.
    for (int k = 2; k < 8; ++k) px[k].surface[3] = 0.6f;
    for (int k = 5; k < 8; ++k) px[k].depth_copy = 1.0f / 10.8f;
    // 8: a one-pixel crack between the ocean pixels 9 and 7... 9 and 10 are ocean.
    px[9].surface[3] = 0.575f;
    px[11].surface[3] = 0.575f;
    // 10 is the crack between 9 and 11; 8 stays uncovered.
    FrameConstants frame = water_frame(12);
    frame.performance = {1, 1.0f, 1.0f, 1.0f};
    frame.viewp[3] = 300;  // the row lies below the view centre: the camera looks down on the water
    const auto out = resolve(px, frame);
    if (out.empty()) return;
    EXPECT_NEAR(channel(out[0], 0), int(0.3f * 255 + 0.5f), 1) << "snow-covered ice gets no mirror";
    EXPECT_NEAR(channel(out[0], 2), int(0.5f * 255 + 0.5f), 1);
    EXPECT_GT(channel(out[1], 2), 13 + 8) << "glossy ice mirrors the sky";
    EXPECT_EQ(out[2], out[3]) << "no bed: 24 units deep, no caustics";
    EXPECT_EQ(out[3], out[4]);
    EXPECT_NE(out[2], out[5]) << "a shallow bed shows through";
    EXPECT_TRUE(out[5] != out[6] || out[6] != out[7]) << "with caustics on it";
    EXPECT_EQ(out[8], 0u) << "no water: discarded";
    EXPECT_NE(out[10], 0u) << "the crack between two ocean pixels shows the ocean";
    EXPECT_EQ(channel(out[10], 3), 255);
}

// Water caustics on the surroundings: a wall facing a water box within 12
// units of it takes the tinted caustic pattern (never darker); beyond 12
// units, more than 12.5 above the top, facing away or with the strength 0
// it keeps its colour.
TEST_F(ShadingLayers, WaterCausticsLightWallsBesideTheWater) {
    auto wall = [](float distance, float height, float facing, float strength, float z) {
        Case c = surface();
        c.vpos[0] = distance;  // the water lies at x below 0
        c.vpos[1] = height;
        c.vpos[2] = z;
        c.vnrm[0] = facing;
        c.vnrm[2] = 0;
        c.frame.water_n = {1, strength, 0, 0};
        c.frame.water_box[0] = {-10, -10, 0, 10};  // lo x, lo z, hi x, hi z
        c.frame.water_top[0] = {0, 0, 0, 0};
        c.frame.jit[2] = 1.5f;
        return c;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 16; ++k) cases.push_back(wall(1, 2, -1, 1, 2.0f + 0.53f * float(k)));   // 0..15 near
    for (int k = 0; k < 4; ++k) cases.push_back(wall(13, 2, -1, 1, 2.0f + 1.7f * float(k)));   // 16.. beyond 12
    for (int k = 0; k < 4; ++k) cases.push_back(wall(1, 13, -1, 1, 2.0f + 1.7f * float(k)));   // 20.. too high
    for (int k = 0; k < 4; ++k) cases.push_back(wall(1, 2, 1, 1, 2.0f + 1.7f * float(k)));     // 24.. facing away
    for (int k = 0; k < 4; ++k) cases.push_back(wall(1, 2, -1, 0, 2.0f + 1.7f * float(k)));    // 28.. strength 0
    const auto px = shade(cases, true);
    if (px.empty()) return;
    int brightest = 0;
    for (int k = 0; k < 16; ++k) {
        EXPECT_GE(channel(px[std::size_t(k)], 2), 127) << "caustics never darken, pixel " << k;
        brightest = std::max(brightest, channel(px[std::size_t(k)], 2) - channel(px[std::size_t(k)], 0));
    }
    EXPECT_GT(brightest, 6) << "the pattern's lines in the water's blue-green tint";
    for (std::size_t k = 16; k < px.size(); ++k)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(px[k], ch), 128, 1) << "pixel " << k;
}

// The octahedral code of a view-space normal, as the water targets hold it.
std::array<float, 2> octahedral(float x, float y, float z) {
    const float s = std::fabs(x) + std::fabs(y) + std::fabs(z);
    x /= s, y /= s, z /= s;
    float ex = x, ey = y;
    if (z < 0) {
        ex = (1 - std::fabs(y)) * (x >= 0 ? 1.0f : -1.0f);
        ey = (1 - std::fabs(x)) * (y >= 0 ? 1.0f : -1.0f);
    }
    return {ex * 0.5f + 0.5f, ey * 0.5f + 0.5f};
}

// The screen-space reflection of the resolve: glossy ice at pixel 16 tilted
// towards +x mirrors a red wall of the depth copy to its right; without the
// wall it mirrors the dark sky; a ray that turns back towards the camera
// finds nothing (the wall changes nothing).
TEST_F(ShadingLayers, WaterResolveMirrorsTheSceneAlongTheReflectedRay) {
    using P = WaterPixel;
    auto row = [](bool wall, float tilt) {
        std::vector<P> px(64);
        for (P& p : px) p.surface[3] = 0;
        const auto code = octahedral(std::sin(tilt), 0, -std::cos(tilt));
        P& ice = px[16];
        ice.surface[0] = code[0];
        ice.surface[1] = code[1];
        ice.surface[3] = 0.535f;  // glossy ice
        for (int k = 0; k < 3; ++k) ice.under[k] = 0.7f;
        for (std::size_t x = 24; x < 64 && wall; ++x) {
            px[x].depth_copy = 1.0f / 10.15f;
            px[x].under[0] = 1.0f;
            px[x].under[1] = px[x].under[2] = 0.0f;
        }
        return px;
    };
    FrameConstants frame = water_frame(64);  // a black sky, no sun
    const std::array<float, 4> relief = {2, 0, 0, 0};
    const float sideways = 1.0472f, back = 0.5236f;  // 60 and 30 degrees
    const auto walled = resolve(row(true, sideways), frame, relief);
    if (walled.empty()) return;
    const auto open = resolve(row(false, sideways), frame, relief);
    const auto back_walled = resolve(row(true, back), frame, relief);
    const auto back_open = resolve(row(false, back), frame, relief);
    EXPECT_GT(channel(walled[16], 0), channel(open[16], 0) + 8) << "the red wall in the mirror";
    EXPECT_LE(channel(walled[16], 1), channel(open[16], 1) + 1) << "and nothing of the other channels";
    EXPECT_EQ(back_walled[16], back_open[16]) << "a ray towards the camera returns nothing";
}

// Foam of translucent water, read through the foam debug view: a shore
// where thin water's depth changes fast across the screen foams, the same
// thin water over a flat bed does not, nor deep water among water; deep
// water beside a pixel without water foams. Ocean water foams in its
// shallows except in a clear pool. The thickness view shows water with
// nothing under it as 24 units deep; the last view is the picture under it.
TEST_F(ShadingLayers, WaterResolveFoamsAtShoresAndShowsItsDebugViews) {
    using P = WaterPixel;
    auto water_at = [](float dz, float code) {
        P p;
        p.surface[3] = code;
        p.depth_copy = dz > 0 ? 1.0f / (10.0f + dz) : 0.0f;
        return p;
    };
    std::vector<P> px;
    for (float dz : {0.55f, 0.7f, 0.85f, 1.0f, 1.15f}) px.push_back(water_at(dz, 0.6f));  // 0..4 a shelving shore
    for (int k = 0; k < 3; ++k) px.push_back(water_at(0.85f, 0.6f));                    // 5..7 thin, flat
    for (int k = 0; k < 3; ++k) px.push_back(water_at(5.0f, 0.6f));                     // 8..10 deep
    px.push_back(water_at(5.0f, 0.6f));                                                 // 11 beside no water
    px.push_back(water_at(0, 0));                                                       // 12 no water
    px.push_back(water_at(0, 0.6f));                                                    // 13 nothing under
    FrameConstants frame = water_frame(std::uint32_t(px.size()));
    const auto foam = resolve(px, frame, {1, 0, 0, 8});
    if (foam.empty()) return;
    EXPECT_GT(channel(foam[2], 0), 80) << "the shore foams";
    EXPECT_EQ(channel(foam[6], 0), 0) << "thin water over a flat bed";
    EXPECT_EQ(channel(foam[9], 0), 0) << "deep water among water";
    EXPECT_GT(channel(foam[11], 0), 100) << "the water ends beside it";
    EXPECT_EQ(foam[12], 0u) << "no water: discarded";
    const auto thick = resolve(px, frame, {1, 0, 0, 6});
    EXPECT_EQ(channel(thick[13], 0), 255) << "nothing under it: 24 units";
    EXPECT_NEAR(channel(thick[9], 0), 53, 2) << "5 units of 24";
    const auto under = resolve(px, frame, {1, 0, 0, 10});
    EXPECT_NEAR(channel(under[9], 0), 77, 1) << "the picture under the water";
    EXPECT_NEAR(channel(under[9], 2), 128, 1);

    // Ocean shallows, in the sea and in a clear pool, over flat beds.
    std::vector<P> ocean;
    for (int k = 0; k < 5; ++k) ocean.push_back(water_at(0.3f, 0.575f));
    FrameConstants sea = water_frame(5);
    const auto sea_foam = resolve(ocean, sea, {1, 0, 0, 8});
    EXPECT_GT(channel(sea_foam[2], 0), 60) << "ocean shallows foam";
    sea.ocean_h[3] = 1;
    const auto pool_foam = resolve(ocean, sea, {1, 0, 0, 8});
    EXPECT_EQ(channel(pool_foam[2], 0), 0) << "a clear pool never foams";
}

// Capillary ripples from tier 2, read through the Fresnel debug view: they
// tilt translucent water's mirror near the camera and fade out where a
// pixel covers many of their wavelengths.
TEST_F(ShadingLayers, CapillaryRipplesFromTierTwoFadeWithDistance) {
    using P = WaterPixel;
    constexpr std::size_t kWidth = 256, kHalf = kWidth / 2;
    std::vector<P> px(kWidth);
    for (std::size_t k = 0; k < px.size(); ++k) {
        const auto code = octahedral(0, 0.95f, -0.31f);  // seen at a grazing angle
        px[k].surface[0] = code[0];
        px[k].surface[1] = code[1];
        px[k].surface[2] = k < kHalf ? 1.0f : 400.0f;  // a pixel covers 0.03 or 13 units
        px[k].surface[3] = 0.6f;
    }
    FrameConstants frame = water_frame(std::uint32_t(kWidth));
    frame.performance = {1, 0.6f, 0.7f, 0.9f};  // a bright sky to mirror
    frame.jit[2] = 0.7f;
    const auto plain = resolve(px, frame, {1, 0, 0, 5});
    if (plain.empty()) return;
    const auto rippled = resolve(px, frame, {2, 0, 0, 5});
    int near = 0, far = 0;
    for (std::size_t k = 0; k < kWidth; ++k)
        for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs(channel(plain[k], ch) - channel(rippled[k], ch));
            (k < kHalf ? near : far) = std::max(k < kHalf ? near : far, d);
        }
    EXPECT_GT(near, 6) << "the ripples tilt the mirror near the camera";
    const auto shaded = resolve(px, frame, {2, 0, 0, 0});
    EXPECT_NE(shaded, rippled) << "the debug view is not the picture";
    EXPECT_LE(far, 1) << "far away they fade";
}

// With ray-traced results available the resolve mirrors each pixel's own
// traced hit (not the first pixel's); without them, or without a hit, the
// sky stays.
TEST_F(ShadingLayers, WaterResolveTakesEachPixelsOwnTracedReflection) {
    using P = WaterPixel;
    std::vector<P> px(6);
    for (P& p : px) {
        const auto code = octahedral(0, 0.95f, -0.31f);  // seen at a grazing angle: a strong mirror
        p.surface[0] = code[0];
        p.surface[1] = code[1];
        p.surface[3] = 0.56f;  // opaque water
    }
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, px[3].traced);
    FrameConstants frame = water_frame(6);
    const auto traced = resolve(px, frame, {1, 1, 0, 0});
    if (traced.empty()) return;
    const auto untraced = resolve(px, frame, {1, 0, 0, 0});
    EXPECT_GT(channel(traced[3], 0), channel(untraced[3], 0) + 20) << "pixel 3 mirrors its hit";
    for (std::size_t k : {0u, 1u, 2u, 4u, 5u}) EXPECT_EQ(traced[k], untraced[k]) << "no hit at pixel " << k;
}

// The resolve is submitted with the frame's fog switch: its mirrors (of
// ice, opaque, translucent and ocean water) take the table fog at the water
// surface's depth and lose their glints, exactly like a fogged draw; with
// the switch off, or a table without fog at that depth, they keep the sky.
TEST_F(ShadingLayers, WaterResolveFogsItsReflectionsWithTheFramesTableFog) {
    using P = WaterPixel;
    std::vector<P> px(4);
    const float codes[4] = {0.535f, 0.56f, 0.6f, 0.575f};  // glossy ice, opaque, translucent, ocean
    for (std::size_t k = 0; k < px.size(); ++k) {
        const auto code = octahedral(0, 0.95f, -0.31f);  // seen at a grazing angle: a strong mirror
        px[k].surface[0] = code[0];
        px[k].surface[1] = code[1];
        px[k].surface[3] = codes[k];
        for (int ch = 0; ch < 3; ++ch) px[k].under[ch] = 0.2f;
    }
    FrameConstants frame = water_frame(4);
    frame.performance = {1, 0.0f, 0.1f, 1.0f};  // a blue sky to mirror
    frame.ocean_h = {0.0f, 0.1f, 1.0f, 0};
    frame.ocean_z = {0.0f, 0.1f, 1.0f, 0};
    frame.fogc = {1.0f, 0.5f, 0.0f, 1.0f};  // orange, signed fog
    frame.light = {0, 1, 0, 1};              // a sun that glints
    for (auto& entry : frame.fogt) entry = {255, 255, 255, 255};
    const std::array<float, 4> relief = {1, 0, 0, 0};
    const auto clear = resolve(px, frame, relief, 0);
    if (clear.empty()) return;
    const auto fogged = resolve(px, frame, relief, draw_flag::fog_on);
    const auto mirror = resolve(px, frame, {1, 0, 0, 3}, draw_flag::fog_on);  // the reflection view
    FrameConstants thin = frame;
    for (auto& entry : thin.fogt) entry = {0, 0, 0, 0};
    const auto no_fog_here = resolve(px, thin, relief, draw_flag::fog_on);
    const auto clear_mirror = resolve(px, frame, {1, 0, 0, 3}, 0);
    const int orange[3] = {255, 128, 0};
    auto from_orange = [&](std::uint32_t c) {
        int d = 0;
        for (int ch = 0; ch < 3; ++ch) d += std::abs(channel(c, ch) - orange[ch]);
        return d;
    };
    for (std::size_t k = 0; k < px.size(); ++k) {
        EXPECT_GT(from_orange(clear_mirror[k]), 60) << "the sky and the sun in the mirror, pixel " << k;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(channel(mirror[k], ch), orange[ch], 3) << "in full fog the mirror is the fog colour, pixel " << k;
        EXPECT_LT(from_orange(fogged[k]), from_orange(clear[k]) - 20) << "the water fogged towards orange, pixel " << k;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(channel(no_fog_here[k], ch), channel(clear[k], ch), 1) << "no fog at that depth, pixel " << k;
    }
}

}  // namespace
}  // namespace qel::scene_render
