// Every pipeline a renderer can ask for: all numbered special pipelines and
// scene pipelines under each value of each draw mode and draw switch, for
// the tests that create them on a device.
#pragma once

#include <string>
#include <vector>

#include "runtime/renderer/states/pipeline_state.h"

namespace qel::scene_render::test {

// Builds a flat list of labelled pipeline descriptions for a test to walk, creating one pipeline
// from each. A case pairs a name for failure messages with a description made from the caller's
// shader set; nothing here touches a device. The list runs from the special pipelines through the
// draw modes and the blend, depth and switch variants to one exact 5-6-5 case, with the sample
// count handed to each. The scene groups vary one kind of input and leave the others at a common
// base, so a failing label points at what caused it.
struct PipelineCase {
    std::string what;
    ScenePipelineDesc desc;
};

// Depth test and depth write are on unless a caller passes 0; fields not named here keep what
// DrawStateA's own initialisation gives them.
inline DrawStateA draw_state(std::uint8_t src, std::uint8_t dst, std::uint8_t test = 1, std::uint8_t write = 1) {
    DrawStateA s;
    s.blend_src = src;
    s.blend_dst = dst;
    s.depth_test = test;
    s.depth_write = write;
    return s;
}

// The special pipelines, then the scene pipelines, at `samples`.
inline std::vector<PipelineCase> every_pipeline(const SceneShaderSet& shaders, std::uint32_t samples) {
    std::vector<PipelineCase> out;
    for (SpecialPipeline p : kSpecialPipelines)
        out.push_back({"special " + std::to_string(number(p)), special_pipeline_desc(p, shaders, samples)});

    struct Mode {
        const char* what;
        DrawModes modes;
    };
    // Turns a setter into a DrawModes value, so a table row can change one or two fields and leave
    // the rest at their defaults.
    auto m = [](auto set) {
        DrawModes d;
        set(d);
        return d;
    };
    // Not a full cross product: early_depth_kind 2 and 3 and gbuffer_blend appear only together
    // with gbuffer_pass. A new mode value needs its own row to be covered.
    const Mode modes[] = {
        {"plain", {}},
        {"G-buffer", m([](DrawModes& d) { d.gbuffer_pass = 1; })},
        {"lava", m([](DrawModes& d) { d.fluid_kind = 1; })},
        {"ice", m([](DrawModes& d) { d.fluid_kind = 2; })},
        {"other fluid", m([](DrawModes& d) { d.fluid_kind = 3; })},
        {"G-buffer lava", m([](DrawModes& d) { d.gbuffer_pass = 1, d.fluid_kind = 1; })},
        {"slime", m([](DrawModes& d) { d.slime_draw = 1; })},
        {"G-buffer slime", m([](DrawModes& d) { d.gbuffer_pass = 1, d.slime_draw = 1; })},
        {"early depth", m([](DrawModes& d) { d.early_depth_kind = 1; })},
        {"early depth lava", m([](DrawModes& d) { d.early_depth_kind = 1, d.fluid_kind = 1; })},
        {"G-buffer early depth", m([](DrawModes& d) { d.gbuffer_pass = 1, d.early_depth_kind = 1; })},
        {"G-buffer solid world", m([](DrawModes& d) { d.gbuffer_pass = 1, d.early_depth_kind = 2; })},
        {"G-buffer solid relief", m([](DrawModes& d) { d.gbuffer_pass = 1, d.early_depth_kind = 3; })},
        {"displacement", m([](DrawModes& d) { d.tess_mode = 1; })},
        {"PN triangles", m([](DrawModes& d) { d.tess_mode = 2; })},
        {"G-buffer displacement", m([](DrawModes& d) { d.gbuffer_pass = 1, d.tess_mode = 1; })},
        {"glow card", m([](DrawModes& d) { d.glow_card = 1; })},
        {"G-buffer glow card", m([](DrawModes& d) { d.gbuffer_pass = 1, d.glow_card = 1; })},
        {"G-buffer blend", m([](DrawModes& d) { d.gbuffer_pass = 1, d.gbuffer_blend = 1; })},
        {"overlay", m([](DrawModes& d) { d.overlay_mode = 1; })},
    };
    PipelineOptions options;
    options.samples = samples;
    const DrawStateA alpha = draw_state(glide_blend::src_alpha, glide_blend::one_minus_src_alpha);
    for (const Mode& mode : modes)
        out.push_back({std::string("scene ") + mode.what, scene_pipeline_desc(alpha, {}, mode.modes, options, shaders)});
    struct Switch {
        const char* what;
        DrawStateA state;
        DrawSwitches switches;
    };
    // The three flags are positional. The first three rows turn on one each; the last three leave
    // them off and vary the blend codes and depth bits instead.
    const Switch switches[] = {
        {"opaque, alpha to coverage", draw_state(glide_blend::one, glide_blend::zero), {true, false, false}},
        {"culled", alpha, {false, true, false}},
        {"particle copies", alpha, {false, false, true}},
        {"other colour, no depth", draw_state(glide_blend::other_colour, glide_blend::zero, 0, 0), {}},
        {"one minus other colour, depth write only", draw_state(6, 6, 0, 1), {}},
        {"additive, depth test only", draw_state(glide_blend::src_alpha, glide_blend::one, 1, 0), {}},
    };
    for (const Switch& s : switches)
        out.push_back({std::string("scene ") + s.what, scene_pipeline_desc(s.state, s.switches, {}, options, shaders)});
    // Copied from options, so the exact case keeps the requested sample count.
    PipelineOptions exact = options;
    exact.exact565 = true;
    out.push_back({"scene exact", scene_pipeline_desc(alpha, {}, {}, exact, shaders)});
    return out;
}

}  // namespace qel::scene_render::test
