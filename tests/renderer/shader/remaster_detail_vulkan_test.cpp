// The remaster texture detail on lavapipe: ridges of the texture lift the
// colour and grooves sink it by the relief gain, the finish's micro-grain
// stays within its amplitude and fades on minified surfaces, additive
// particles brighten their mid-tones, the G-buffer albedo carries the gain,
// and below the remaster level every colour is left as it was (1 code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;

std::string scene_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}

// A textured wall with the given texture-detail level; pixel (1, 1) of the
// probe block samples the centre of texel (2, 2).
ProbeCase detailed(float level, std::uint32_t finish_kind = 0) {
    ProbeCase c = test::on_wall(test::probe_surface(), 0.0f, 0.0f);
    c.frame.visual = {0, level, 0, 0};
    c.frame.performance = {1, 0, 0, 0};
    c.draw.rtpad2 = finish_kind << 1;
    c.uv[0] = c.uv[1] = 2.5f / 4.0f - 0.01f;
    return c;
}

// A 4 x 4 texture of `rest` with `centre` at texel (2, 2).
std::vector<std::uint32_t> spot(std::uint32_t centre, std::uint32_t rest) {
    std::vector<std::uint32_t> image(16, rest);
    image[2 * 4 + 2] = centre;
    return image;
}

class RemasterDetail : public test::ShaderProbe {};

TEST_F(RemasterDetail, RidgesLiftAndGroovesSinkTheColourOnlyInRemasterMode) {
    const std::string text = scene_text();
    // Centre 0.5 over 0.125: the ridge term clamps at 0.23, gain 1 + 0.23 x 1.15.
    base_image = spot(0xFF808080u, 0xFF202020u);
    const auto ridge = draw(text, {}, {detailed(2), detailed(1), detailed(0)});
    if (ridge.empty()) return;
    EXPECT_NEAR(channel(ridge[0], 0), int(255 * 0.502f * (1 + 0.23f * 1.15f) + 0.5f), 3) << "a ridge lifts";
    EXPECT_NEAR(channel(ridge[1], 0), 128, 1) << "derived detail without remaster keeps the colour";
    EXPECT_NEAR(channel(ridge[2], 0), 128, 1) << "detail off";
    base_image = spot(0xFF000000u, 0xFFFFFFFFu);
    const auto groove = draw(text, {}, {detailed(2), detailed(1)});
    EXPECT_NEAR(channel(groove[0], 0), int(255 * 0.502f * (1 - 0.23f * 1.15f) + 0.5f), 3) << "a groove sinks";
    EXPECT_NEAR(channel(groove[1], 0), 128, 1);
    base_image = {};
    const auto flat = draw(text, {}, {detailed(2), detailed(1)});
    EXPECT_NEAR(channel(flat[0], 0), 128, 1) << "a flat texture without a finish gains nothing";
    EXPECT_NEAR(channel(flat[1], 0), 128, 1);
}

TEST_F(RemasterDetail, GrainStaysWithinItsAmplitudeAndFadesWhenMinified) {
    const std::string text = scene_text();
    struct Row {
        std::uint32_t kind;
        float level;
        float uv_step;  // per pixel; 1.2 is 4.8 texels a pixel
        int least, most;  // the largest deviation from 128 over the positions
    } const rows[] = {
        {1, 2, 0.01f, 4, 11},  // stone speckle, amplitude 0.075
        {3, 2, 0.01f, 3, 9},   // wood streaks, 0.058
        {4, 2, 0.01f, 0, 4},   // metal streaks, 0.026
        {1, 2, 1.2f, 0, 1},    // minified: no grain
        {1, 1, 0.01f, 0, 1},   // below remaster: no grain
        {0, 2, 0.01f, 0, 1},   // no finish: no grain
    };
    for (const Row& r : rows) {
        std::vector<ProbeCase> cases;
        for (int k = 0; k < 12; ++k) {
            ProbeCase c = detailed(r.level, r.kind);
            c.uv[0] = 0.037f * float(k);
            c.uv[1] = 0.061f * float(k) + 0.02f;
            c.uv[2] = c.uv[3] = r.uv_step;
            cases.push_back(c);
        }
        const auto px = draw(text, {}, cases);
        if (px.empty()) return;
        int largest = 0;
        for (std::uint32_t p : px) largest = std::max(largest, std::abs(channel(p, 0) - 128));
        EXPECT_GE(largest, r.least) << "finish " << r.kind << " level " << r.level << " step " << r.uv_step;
        EXPECT_LE(largest, r.most) << "finish " << r.kind << " level " << r.level << " step " << r.uv_step;
    }
}

TEST_F(RemasterDetail, AdditiveParticlesBrightenTheirMidTones) {
    auto additive = [](float level, std::uint32_t flags) {
        ProbeCase c = detailed(level);
        c.draw.flags = draw_flag::tex0 | flags;
        c.draw.blend_src = glide_blend::one;
        c.draw.blend_dst = glide_blend::src_alpha;
        return c;
    };
    const auto px = draw(scene_text(), {},
                         {additive(2, draw_flag::particle), additive(1, draw_flag::particle), additive(2, 0)});
    if (px.empty()) return;
    const float s = (0.502f - 0.25f) / 0.6f, rise = s * s * (3 - 2 * s);
    EXPECT_NEAR(channel(px[0], 0), int(255 * (0.502f + 0.502f * 0.498f * rise * 0.35f) + 0.5f), 2);
    EXPECT_NEAR(channel(px[1], 0), 128, 1) << "below remaster";
    EXPECT_NEAR(channel(px[2], 0), 128, 1) << "an additive surface that is neither a particle nor an effect";
}

TEST_F(RemasterDetail, GBufferAlbedoCarriesTheGain) {
    base_image = spot(0xFF808080u, 0xFF202020u);
    const auto px = draw(scene_text(), {}, {detailed(2), detailed(1)}, 0xFF808080u, "PSProbeAlbedo");
    if (px.empty()) return;
    EXPECT_NEAR(channel(px[0], 1), int(255 * 0.502f * (1 + 0.23f * 1.15f) + 0.5f), 3);
    EXPECT_NEAR(channel(px[1], 1), 128, 1);
}

}  // namespace
}  // namespace qel::scene_render
