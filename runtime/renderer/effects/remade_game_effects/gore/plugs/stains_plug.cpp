// The gore stains in the frame: the stain cache is begun once per frame with
// the gore record's epoch (emptied while gore is off), and each frame object
// drawn with depth writes gets its eight stain spheres and pigments in its
// draw constants, with the stain shading switched on when any is visible;
// objects under a monster generator stay clean.
#include <algorithm>
#include <vector>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace {

bool stains_on(const FrameRequest* request) {
    return request != nullptr && request->gore.state != nullptr && request->gore.level != 0;
}

}  // namespace

void SceneRenderer::Impl::gore_stains_begin() {
    const bool on = stains_on(request);
    gore_stains.begin(on ? request->gore.state->generation : 0, on);
    // The frame's generator list: every monster generator the gore tracker
    // saw this frame glows, each with its scene node.
    std::vector<std::uint32_t> generators;
    if (on)
        for (const gore::GeneratorGlow& g : request->gore.state->generator_glows)
            if (g.node != 0) generators.push_back(g.node);
    std::sort(generators.begin(), generators.end());
    generators.erase(std::unique(generators.begin(), generators.end()), generators.end());
    gore_exemption.begin_frame(std::move(generators));
}

void SceneRenderer::Impl::gore_stain_inputs(const scene::SceneObject& object, const DrawStateA& state,
                                            DrawConstants& cb) {
    // Stains stay on scene surfaces: not on draws that leave depth alone,
    // nor on nodes outside the game's scene graph.
    if (!stains_on(request) || state.depth_write == 0 || object.node > 0xBFFFFFFFu) return;
    if (request->ram.base != nullptr && gore_exemption.exempt(request->ram, object)) return;
    effects::StainObject in;
    in.key = std::uint64_t(object.node) | (std::uint64_t(object.serial) << 32);
    in.node = object.node;
    in.radius = object.model_04;
    in.world = object.world;
    const effects::StainSet stains = gore_stains.sample(in, *request->gore.state, request->values.time);
    for (std::size_t k = 0; k < stains.size(); ++k) {
        const effects::StainRecord& s = stains[k];
        for (int a = 0; a < 3; ++a) {
            cb.stain_sphere[k][a] = s.centre[a];
            cb.stain_pigment[k][a] = s.colour[a];
        }
        cb.stain_sphere[k][3] = s.radius;
        cb.stain_pigment[k][3] = s.strength;
    }
    cb.rtpad2 |= rules::stain_flag(cb.stain_pigment);
}

}  // namespace qel::scene_render
