// Runs the assembled scene shader's shade_pixel (or its G-buffer form) for
// a row of probe cases on the Vulkan back end (lavapipe here). Each case
// owns a 4 x 4 pixel block, so the screen derivatives inside a block are
// those of the case's own surface: the view position and the texture
// coordinates step by the case's per-pixel deltas. The block's pixel (1, 1)
// is read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/states/draw_state.h"
#include "tests/renderer/shader/scene_root_vulkan.h"

namespace qel::scene_render::test {

// Case data rows in t2: colour, view position, view normal, clip position,
// the per-pixel steps of the view position along x and y, uv and its steps.
constexpr const char* kProbeEntries = R"(
VsOut probe_vertex(PostOut p) {
    int x = int(p.pos.x) / 4;
    float2 sub = float2(int2(p.pos.xy) % 4);
    VsOut v = (VsOut)0;
    v.col = dsttex.Load(int3(x, 0, 0));
    float4 dx = dsttex.Load(int3(x, 4, 0)), dy = dsttex.Load(int3(x, 5, 0)), uv = dsttex.Load(int3(x, 6, 0));
    v.vpos = dsttex.Load(int3(x, 1, 0));
    v.vpos.xyz += dx.xyz * sub.x + dy.xyz * sub.y;
    v.vnrm = dsttex.Load(int3(x, 2, 0));
    v.cur = dsttex.Load(int3(x, 3, 0));
    v.uv = uv.xy + float2(uv.z * sub.x, uv.w * sub.y);
    v.uva = v.uv;
    v.opos = v.vpos.xyz;
    v.pos = p.pos;
    return v;
}
float4 PSProbeShade(PostOut p) : SV_Target0 {
    float3 base;
    return shade_pixel(probe_vertex(p), base).colour;
}
float4 PSProbeAlbedo(PostOut p) : SV_Target0 {
    PsOutRT o = PSRT(probe_vertex(p));
    return float4(o.albedo.rgb, 1);
}
float4 PSProbeMaterial(PostOut p) : SV_Target0 {
    return PSRT(probe_vertex(p)).material;
}
)";

struct ProbeCase {
    float col[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float vpos[4] = {0, 0, 10, 0};
    float vnrm[4] = {0, 0, -1, 0};
    float cur[4] = {0, 0, 0, 10};
    float dx[4] = {0.05f, 0, 0, 0};
    float dy[4] = {0, -0.05f, 0, 0};
    float uv[4] = {0.5f, 0.5f, 0.01f, 0.01f};
    DrawConstants draw{};
    FrameConstants frame{};
};

class ShaderProbe : public SceneRootVulkan {
protected:
    // Draws every case with the shader `text` (the assembled scene shader)
    // and the macros, and answers the RGBA bytes of each case's pixel.
    // `base_texel` fills the 4 x 4 texture 0 (or `base_image` does), `second_texel` texture 1,
    // `ripple` (RGBA floats) the 4 x 4 ripple field.
    std::vector<std::uint32_t> draw(const std::string& text, const std::vector<std::pair<std::string, std::string>>& macros,
                                    const std::vector<ProbeCase>& cases, std::uint32_t base_texel = 0xFF808080u,
                                    const char* entry = "PSProbeShade", const float* ripple = nullptr,
                                    std::uint32_t second_texel = 0xFF808080u) {
        const bool float_target = target_format == gpu::Format::r32g32b32a32_float;
        const std::uint32_t bytes = float_target ? 16 : 4;
        const gpu::Pipeline pipeline = probe_pipeline(text + kProbeEntries, entry, macros, "probe", target_format);

        const auto n = std::uint32_t(cases.size());
        std::vector<float> rows(n * 7 * 4);
        for (std::uint32_t x = 0; x < n; ++x) {
            const ProbeCase& c = cases[x];
            const float* parts[7] = {c.col, c.vpos, c.vnrm, c.cur, c.dx, c.dy, c.uv};
            for (int r = 0; r < 7; ++r) std::memcpy(&rows[(r * n + x) * 4], parts[r], 16);
        }
        const std::vector<std::uint32_t> base = base_image.size() == 16 ? base_image : std::vector<std::uint32_t>(16, base_texel);
        texture(4, 4, gpu::Format::r8g8b8a8_unorm, base.data(), 16, 0);       // t0
        const std::vector<std::uint32_t> second(16, second_texel);
        texture(4, 4, gpu::Format::r8g8b8a8_unorm, second.data(), 16, 1);     // t1
        texture(n, 7, gpu::Format::r32g32b32a32_float, rows.data(), n * 16, 2);  // t2: the cases
        const std::vector<std::uint32_t> grey(16, 0xFF404040u);
        for (std::uint32_t slot = 3; slot < 7; ++slot) {
            const bool height = slot == 5 && height_image.size() == 16;
            texture(4, 4, gpu::Format::r8g8b8a8_unorm, height ? height_image.data() : grey.data(), 16, slot);
        }
        std::vector<float> field(16 * 4, 0.0f);
        if (ripple != nullptr) std::memcpy(field.data(), ripple, field.size() * sizeof(float));
        texture(4, 4, gpu::Format::r32g32b32a32_float, field.data(), 64, 7);  // t7

        const gpu::Resource constants = case_constants(cases);
        const gpu::Resource target =
            device->create_texture({4 * n, 4, target_format, true, gpu::state::render_target, "probe target"});
        device->write_descriptor(rtv, 0, target);
        const float clear[4] = {0, 0, 0, 0};
        list->clear_render_target(rtv, 0, clear);
        for (std::uint32_t x = 0; x < n; ++x) {
            list->set_render_target(rtv, 0);
            list->set_root_signature(root);
            list->set_pipeline(pipeline);
            list->set_descriptor_heap(srv);
            list->set_table(scene_root::texture0, 0);
            list->set_table(scene_root::texture1, 1);
            list->set_table(scene_root::destination, 2);
            list->set_table(scene_root::material_maps, 3);
            list->set_table(scene_root::ripple_field, 7);
            list->set_constant_buffer(scene_root::frame_constants, constants, kConstantBlock * x);
            list->set_constant_buffer(scene_root::draw_constants, constants, kConstantBlock * x + 4096);
            list->set_viewport({0, 0, float(4 * n), 4});
            list->set_scissor({int(4 * x), 0, int(4 * x) + 4, 4});
            list->draw(3, 1, 0, 0);
        }
        const std::uint32_t row_bytes = 4 * n * bytes;
        std::vector<std::uint8_t> drawn(std::size_t(row_bytes) * 4);
        EXPECT_TRUE(read_target(target, row_bytes, 4, drawn.data())) << "the GPU finished";
        std::vector<std::uint32_t> pixels(n);
        if (float_target) {
            std::vector<float> all(4 * n * 4 * 4);
            std::memcpy(all.data(), drawn.data(), all.size() * sizeof(float));
            floats.assign(n, {});
            for (std::uint32_t x = 0; x < n; ++x) {
                std::memcpy(floats[x].data(), &all[(1 * 4 * n + 4 * x + 1) * 4], 16);
                for (int k = 0; k < 4; ++k) {
                    const float v = std::min(std::max(floats[x][std::size_t(k)], 0.0f), 1.0f);
                    pixels[x] |= std::uint32_t(v * 255.0f + 0.5f) << (8 * k);
                }
            }
        } else {
            std::vector<std::uint32_t> all(4 * n * 4);
            std::memcpy(all.data(), drawn.data(), all.size() * 4);
            for (std::uint32_t x = 0; x < n; ++x) pixels[x] = all[1 * 4 * n + 4 * x + 1];
        }
        return pixels;
    }

    // When it holds 16 texels (rows of 4), texture 0 takes this picture in
    // place of the uniform `base_texel`.
    std::vector<std::uint32_t> base_image;
    // Likewise the material height map (t5) in place of the grey 0x40.
    std::vector<std::uint32_t> height_image;
    // With r32g32b32a32_float the cases' pixels are also kept as floats
    // (for effects below one 8-bit step); draw answers them saturated.
    gpu::Format target_format = gpu::Format::r8g8b8a8_unorm;
    std::vector<std::array<float, 4>> floats;
};

inline int channel(std::uint32_t pixel, int k) { return int((pixel >> (8 * k)) & 0xFF); }

// A lit scene surface with texture 0 whose combine passes the iterated
// colour, drawn with an identity view-to-world.
inline ProbeCase probe_surface() {
    ProbeCase c;
    c.draw.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);
    c.draw.blend_src = glide_blend::src_alpha;
    c.draw.blend_dst = glide_blend::one_minus_src_alpha;
    c.draw.flags = draw_flag::tex0;
    c.draw.rtmaterial[0] = 2;
    c.draw.rtmaterial[1] = 0.5f;
    c.frame.screen[2] = 1.0f;
    c.frame.world_x = {1, 0, 0, 0};
    c.frame.world_y = {0, 1, 0, 0};
    c.frame.world_z = {0, 0, 1, 0};
    c.frame.light = {0, 0, 1, 1};
    return c;
}

// The case as a floor below the camera at view height y, at (x, z).
inline ProbeCase on_floor(ProbeCase c, float x, float z, float y = -2.0f) {
    const float p[4] = {x, y, z, 0}, n[4] = {0, 1, 0, 0}, dx[4] = {0.05f, 0, 0, 0}, dy[4] = {0, 0, -0.05f, 0};
    std::memcpy(c.vpos, p, 16), std::memcpy(c.vnrm, n, 16), std::memcpy(c.dx, dx, 16), std::memcpy(c.dy, dy, 16);
    return c;
}
// The case as a wall facing the camera at depth z, at (x, y).
inline ProbeCase on_wall(ProbeCase c, float x, float y, float z = 10.0f) {
    const float p[4] = {x, y, z, 0}, n[4] = {0, 0, -1, 0}, dx[4] = {0.05f, 0, 0, 0}, dy[4] = {0, -0.05f, 0, 0};
    std::memcpy(c.vpos, p, 16), std::memcpy(c.vnrm, n, 16), std::memcpy(c.dx, dx, 16), std::memcpy(c.dy, dy, 16);
    return c;
}

}  // namespace qel::scene_render::test
