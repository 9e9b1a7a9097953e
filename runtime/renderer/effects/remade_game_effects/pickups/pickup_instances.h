// The pickup effects of one frame as GPU instances: a model effect and a
// glint placed on each item's prop model, a style effect round the item's
// bounds, and the sparkles of the hub's boss keys; then filtered and sorted
// by kind, so that one draw serves each kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_items.h"
#include "runtime/scene/matrix.h"

namespace qel::effects {

// One instance (the shader's `Inst`: eight float4).
struct PickupFxGpuInst {
    float pos_rad[4];    // world position; radius
    float kind_seed[4];  // kind; seed; draw mode (0 replaces, 1 over a kept draw, 1.4 with bloom balance); visibility
    float c0[4];         // first colour; strength, treasure code or variant
    float c1[4];         // second colour; pool strength, bottom offset or model height
    float mx[4], my[4], mz[4], mo[4];  // the prop model's view-space axes and origin (zero for style effects)
};
static_assert(sizeof(PickupFxGpuInst) == 128);

constexpr std::size_t kPickupMaxInstances = 256;

// ((node x 0x9E3779B1) >> 8) / 2^24.
float pickup_seed(std::uint32_t node);

struct PickupHubKey {
    scene::Mat34 world = scene::kMatIdentity;
    char letter = 'A';
};

// Where an item's prop model is placed this frame (the model of the item's
// objects with the most triangles); false when none is.
class PickupPlacement {
public:
    virtual ~PickupPlacement() = default;
    virtual bool model_world(const PickupFxItems::Item& item, scene::Mat34& out) const = 0;
};

struct PickupBuild {
    scene::Mat34 view = scene::kMatIdentity;  // world to view
    bool enhanced = false;                    // the renderer's enhanced materials
    int log_level = 0;
    const PickupPlacement* placement = nullptr;  // none: no model effects or glints
    std::span<const PickupHubKey> hub_keys;
};

// The instances of the seen items, then of the hub keys, in push order.
std::vector<PickupFxGpuInst> build_pickup_instances(std::span<const PickupFxItems::Item> items,
                                                    const PickupBuild& build);

// Keeps only the kinds whose style name equals `only` (null: all), then
// sorts stably by kind.
void order_pickup_instances(std::vector<PickupFxGpuInst>& instances, const char* only);

// The game's projection: view space to game pixels (x / depth x scale + centre).
struct PickupProjection {
    scene::Mat34 view = scene::kMatIdentity;  // world to view
    float x_scale = 1, y_scale = 1, x_centre = 0, y_centre = 0;
};

// The placement log: one "pickup fx at:" line per instance in front of the
// camera (positive view depth), with the frame time, the kind's style name,
// the projected pixel position and the radius in pixels.
std::string pickup_at_lines(std::span<const PickupFxGpuInst> instances, const PickupProjection& projection,
                            float time);

}  // namespace qel::effects
