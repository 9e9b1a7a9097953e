// The lighting mood in the scene shader on the Vulkan back end (lavapipe
// here): the shader with the mood compiled in draws a character pixel with the mood's
// constants and its colour follows the mood's shade factor and rim, while
// neutral constants (and the shader without the mood) leave it unchanged.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/renderer/lighting/relight.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "runtime/renderer/states/draw_state.h"
#include "tests/renderer/shader/scene_root_vulkan.h"

namespace qel::scene_render {
namespace {

// One pixel per column through shade_pixel: a character lit by the game
// (direct shade 0.6, ambient 0.3), facing the camera in column 0 and turned
// sideways in column 1.
constexpr const char* kProbe = R"(
float4 PSProbeMood(PostOut i) : SV_Target0 {
    VsOut v = (VsOut)0;
    v.col = float4(0.8, 0.8, 0.8, 1.0);
    v.cur = float4(0, 0, 0, 1);
    v.vpos = float4(0, 0, 5, 0.3);
    v.vnrm = int(i.pos.x) == 0 ? float4(0, 0, -1, 0.6) : float4(1, 0, 0, 0.6);
    float3 base;
    return shade_pixel(v, base).colour;
}
)";

class MoodShaderVulkan : public test::SceneRootVulkan {
protected:
    MoodShaderVulkan() : SceneRootVulkan(2) {}

    // Draws the probe with the given frame constants; returns the two pixels.
    std::vector<std::uint32_t> draw(const std::string& source, const FrameConstants& frame) {
        const gpu::Pipeline pipeline = probe_pipeline(source, "PSProbeMood", {}, "mood probe");

        const std::uint32_t texel = 0xFFFFFFFFu;
        const gpu::Resource white = texture(1, 1, gpu::Format::r8g8b8a8_unorm, &texel, 4, 0);
        for (std::uint32_t slot = 1; slot < 8; ++slot) device->write_descriptor(srv, slot, white);

        struct Constants {
            FrameConstants frame;
            DrawConstants draw{};
        };
        std::vector<Constants> block{{frame, {}}};
        DrawConstants& d = block[0].draw;
        d.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);  // the iterated colour
        d.blend_src = glide_blend::one;
        d.blend_dst = glide_blend::zero;
        d.shademode = 1;
        d.rtclass = 2;
        const gpu::Resource constants = case_constants(block);

        const gpu::Resource target =
            device->create_texture({2, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "target"});
        device->write_descriptor(rtv, 0, target);
        list->set_render_target(rtv, 0);
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
        list->set_descriptor_heap(srv);
        list->set_table(scene_root::texture0, 0);
        list->set_table(scene_root::texture1, 0);
        list->set_table(scene_root::destination, 0);
        list->set_table(scene_root::material_maps, 0);
        list->set_table(scene_root::ripple_field, 0);
        list->set_constant_buffer(scene_root::draw_constants, constants, 4096);
        list->set_constant_buffer(scene_root::frame_constants, constants, 0);
        list->set_viewport({0, 0, 2, 1});
        list->set_scissor({0, 0, 2, 1});
        list->draw(3, 1, 0, 0);
        std::vector<std::uint32_t> out(2, 0);
        EXPECT_TRUE(read_target(target, 8, 1, out.data())) << "the GPU finished";
        return out;
    }
};

int red(std::uint32_t pixel) { return int(pixel & 0xFF); }

TEST_F(MoodShaderVulkan, CharacterShadeAndRimFollowTheMood) {
    const std::string base(scene_shader_base_text());
    SceneShaderFeatures features;
    features.lighting_mood = true;
    std::ostringstream log;
    const std::string spliced = assemble_scene_shader(features, log).text + kProbe;
    ASSERT_EQ(log.str(), "");

    FrameConstants neutral{};
    neutral.relight0 = {1, 1, 0, 0};
    neutral.relight1 = {1, 1, 1, 0};
    neutral.relight2 = {1, 0, 0, 0};
    // Mood off: both pixels keep the game's 0.8, with and without the mood's code.
    const auto off = draw(spliced, neutral);
    EXPECT_NEAR(red(off[0]), 204, 1);
    EXPECT_NEAR(red(off[1]), 204, 1);
    const auto plain = draw(base + kProbe, neutral);
    EXPECT_NEAR(red(plain[0]), 204, 1);

    // Actor ambient 0.5 and guard 0.6: old shade 0.9, new max(0.75, 0.54),
    // factor 0.833; the rim of 0.25 lights only the pixel seen edge-on.
    FrameConstants mood = neutral;
    mood.relight1 = {1, 0.5f, 0.6f, 0.25f};
    const auto on = draw(spliced, mood);
    EXPECT_NEAR(red(on[0]), 0.8 * 0.75 / 0.9 * 255, 1.5);
    EXPECT_NEAR(red(on[1]), (0.8 * 0.75 / 0.9 + 0.25) * 255, 1.5);
}

}  // namespace
}  // namespace qel::scene_render
