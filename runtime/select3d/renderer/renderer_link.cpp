// The link of a run without the 3D hero renderer.
#include "runtime/select3d/renderer/renderer_link.h"

namespace qel::select3d {

HeroRendererLink& no_hero_renderer() {
    // process-wide: a link that renders nothing, the same for every caller
    static HeroRendererLink none;
    return none;
}

}  // namespace qel::select3d
