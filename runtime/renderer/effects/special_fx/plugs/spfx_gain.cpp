// The special-effects engine's glow of a draw: the emitters the frame's scan
// classified give their emissive gain and hot threshold to the draws that
// belong to them.
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

bool SceneRenderer::Impl::spfx_gain(std::uint32_t node, std::uint32_t piece, std::uint8_t src, float& gain,
                                    float& threshold) const {
    if (!spfx || !spfx->core || !spfx->frame_active) return false;
    float length = 0;
    return spfx->core->gain_of(node, piece, src, gain, threshold, length);
}

}  // namespace qel::scene_render
