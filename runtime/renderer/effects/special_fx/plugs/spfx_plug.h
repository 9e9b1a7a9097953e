// The special effects engine in the renderer: its options, the director
// (core), the additive light pass, the drawing layers kept after their
// start-up, one upload ring per frame slot, and what the per-frame scan
// keeps between frames (the plain-object caches, the vertex samples). The
// renderer makes it at construction with a special-effects level above 0;
// the scan (spfx_scan.cpp) builds the engine's frame before the objects and
// the plug points (spfx_plug.cpp) record the layers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_scan_keys.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_profile.h"
#include "runtime/scene/scene_frame.h"
#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_set.h"
#include "runtime/renderer/effects/special_fx/layers/lights/light_pass.h"

namespace qel::scene_render {

struct SpfxState {
    spfx::SpfxOptions options;
    std::unique_ptr<spfx::SpfxCore> core;
    std::unique_ptr<spfx::SpfxLightPass> light_pass;
    spfx::LayerSet layers;
    // One upload ring per frame slot (only when a layer was kept), mapped
    // once; the slot's allocator restarts with each scan.
    std::array<gpu::Resource, 2> rings{};
    std::array<std::optional<spfx::SlotUploadRing>, 2> ring;
    bool ready = false;
    bool frame_active = false;
    std::array<std::uint32_t, 2> lights_drawn{};
    std::array<std::uint32_t, 2> layers_recorded{};
    double light_ms_sum = 0, layer_ms_sum = 0;
    std::uint32_t timed_frames = 0;
    bool profiling = false;  // QEL_SPFX_PROF
    bool node_mask_test = false;  // the test hook spfx_node_mask_heroes
    spfx::SpfxScanProfile profile;  // the scan's phases while profiling
    std::string description;  // what the start-up loaded
    // The scan's caches.
    spfx::SpfxSampleCache samples;
    spfx::SpfxPlainSet plain;
    std::vector<std::uint64_t> slot_keys;
    std::vector<std::uint8_t> slot_valid, slot_pre;
    std::uint32_t failed_reads = 0;
    std::uint64_t own_frames = 0;
    // The frame of the last scan (the node masks draw its objects).
    const scene::SceneFrame* frame = nullptr;
    scene::GuestRam ram;
};

// A texture's effect palette for texture preparation, in the prepared
// texture's 27-float layout: core, rim, smoke, luma, valid, histogram.
void effect_palette(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, float (&out)[27]);

}  // namespace qel::scene_render
