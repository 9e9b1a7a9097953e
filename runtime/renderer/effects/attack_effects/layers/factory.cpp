/*
 * Builds the full set of effect layers as one list that the caller owns, each layer only
 * constructed here and not yet given a device.
 */
#include "runtime/renderer/effects/attack_effects/layers/factory.h"

#include "runtime/renderer/effects/attack_effects/layers/decal/decal_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/distortion/distortion_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/particles/particle_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/rim/rim_layer.h"
#include "runtime/renderer/effects/attack_effects/layers/screen/screen_layer.h"

namespace qel::spfx {

std::vector<std::unique_ptr<SpfxLayer>> make_spfx_layers() {
    std::vector<std::unique_ptr<SpfxLayer>> layers;
    // The push order fixes each layer's index, from the decal layer at 0 to the rim layer at 6, so
    // moving or inserting a line renumbers the layers after it.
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
