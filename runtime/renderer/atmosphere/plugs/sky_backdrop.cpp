// The sky's far-art sampling in the scene shader: wherever the sky will run
// and upsampling is not switched off, the scene shader compiles the sky
// backdrop's file in (its surface texture reads take their far-field form).
// Whether the scene shader holds it (a user's shader file may not) decides
// whether the frames write the backdrop band into the frame constants.
#include <sstream>

#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/atmosphere/plugs/sky_switches.h"

namespace qel::scene_render {

void SceneRenderer::Impl::sky_backdrop_features(SceneShaderFeatures& features, const Environment& environment) {
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    atmosphere_state->sky_backdrop = false;
    atmosphere::SkyLevelInputs in;
    in.option = options.sky;
    in.draw_distance = levels.draw_distance;
    const SkySwitches switches = SkySwitches::read(environment);
    in.no_maxfog = switches.no_maxfog;
    const int level = atmosphere::sky_level_uncapped(in);
    if (level <= 0 || options.exact565 != 0 || options.effects == 0 ||
        switches.no_upscale)
        return;
    features.sky_backdrop = true;
    features.sky_ultra = level > 1;
    // The compiler reports a shader without the sky's file; here only the outcome.
    std::ostringstream quiet;
    atmosphere_state->sky_backdrop = assemble_scene_shader(features, quiet).sky_backdrop;
}

}  // namespace qel::scene_render
