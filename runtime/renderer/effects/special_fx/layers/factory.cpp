/*
 * Builds one layer object of each effect kind with its default constructor and hands the caller
 * sole ownership through the common SpfxLayer base.
 */
#include "runtime/renderer/effects/special_fx/layers/factory.h"

#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"

namespace qel::spfx {

std::vector<std::unique_ptr<SpfxLayer>> make_spfx_layers() {
    std::vector<std::unique_ptr<SpfxLayer>> layers;
    // The push order is the element order of the result, so moving a line reorders the layers for
    // whoever walks the list. A new kind needs a push here and its include above.
    layers.push_back(std::make_unique<DecalLayer>());
    layers.push_back(std::make_unique<ParticleLayer>());
    layers.push_back(std::make_unique<SpfxRibbonLayer>());
    layers.push_back(std::make_unique<SpfxEchoLayer>());
    layers.push_back(std::make_unique<SpfxDistortionLayer>());
    layers.push_back(std::make_unique<SpfxScreenLayer>());
    layers.push_back(std::make_unique<SpfxRimLayer>());
    return layers;
}

}  // namespace qel::spfx
