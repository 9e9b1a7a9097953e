// The factory of the special-effects layers: one layer of each kind
// in the renderer's order (decals, particles, ribbons, echo,
// distortion, screen, rim), each without GPU objects. It consults no
// setting; the caller chooses layers by the layer mask (LayerSet).
#pragma once

#include <memory>
#include <vector>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"

namespace qel::spfx {

[[nodiscard]] std::vector<std::unique_ptr<SpfxLayer>> make_spfx_layers();

}  // namespace qel::spfx
