// The sky's far-art sampling spliced into the scene shader: wherever the sky
// will run and upsampling is not switched off, the two texture samples of a
// surface's colour take their far-field form, the sampling function goes in
// front of the fog, and the ultra define first. Whether the splice held (the
// scene shader's lines may have moved) decides whether the frames write the
// backdrop band into the frame constants.
#include <sstream>

#include "runtime/renderer/atmosphere/gpu/sky/sky_backdrop_shader.h"
#include "runtime/renderer/core/plugs/atmosphere/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

void SceneRenderer::Impl::sky_backdrop_inserts(SceneShaderInserts& inserts, const Environment& environment) {
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    atmosphere_state->sky_backdrop = false;
    atmosphere::SkyLevelInputs in;
    in.option = options.sky;
    in.variable = environment("QEL_SCENE_SKY");
    in.draw_distance = levels.draw_distance;
    in.no_maxfog = environment("QEL_SCENE_SKY_NO_MAXFOG") != nullptr;
    const int level = atmosphere::sky_level_uncapped(in);
    if (level <= 0 || options.exact565 != 0 || options.effects == 0 ||
        environment("QEL_SCENE_SKY_NO_UPSCALE") != nullptr)
        return;
    inserts.sky_backdrop = true;
    inserts.sky_ultra = level > 1;
    inserts.sky_replacements = {
        {"float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv));",
         "float4 second = sample_tex_far(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv), i);"},
        {"texel = sample_grad(tex0, F_CLAMP_S0, F_CLAMP_T0, tuv, dx, dy);",
         "texel = sample_tex_far(tex0, F_CLAMP_S0, F_CLAMP_T0, tuv, dx, dy, i);"},
    };
    inserts.sky_block = atmosphere::sky_backdrop_block();
    // The compiler reports a splice that did not hold; here only the outcome.
    std::ostringstream quiet;
    atmosphere_state->sky_backdrop = assemble_scene_shader(inserts, quiet).sky_backdrop;
}

}  // namespace qel::scene_render
