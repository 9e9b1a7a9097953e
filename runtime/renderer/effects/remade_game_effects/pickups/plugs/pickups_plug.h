// The pickup effects in the frame: the renderer's state of them (the item
// scan, the GPU object, this frame's instances, the per-slot counts and the
// timing log) and the placement of an item's effect on its prop model. The
// renderer makes it at construction when prop packs were loaded; the plug
// points (effects/remade_game_effects/pickups/plugs/pickups_plug.cpp) drive it through the frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_fx_gpu.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_instances.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_items.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_timing.h"
#include "runtime/renderer/props/prop_library.h"

namespace qel::scene_render {

// The read QEL_SCENE_PICKUP_FX_LOG and QEL_SCENE_PICKUP_FX_ALIAS of an
// environment (a null value: unset).
effects::PickupItemsOptions pickup_items_options(const char* log_value, const char* alias_value);

struct PickupState {
    explicit PickupState(effects::PickupItemsOptions options) : items(std::move(options)) {}

    effects::PickupFxItems items;
    std::unique_ptr<effects::PickupFxGpu> gpu;
    // QEL_SCENE_PICKUP_FX_ONLY: only the instances of this style name.
    std::string only;
    bool only_set = false;
    // The frame: the items scanned (cleared by the draw), the pass recorded.
    bool scanned = false;
    bool pass_ran = false;
    std::vector<effects::PickupFxGpuInst> instances;
    std::array<std::uint32_t, 2> drawn{};  // instances drawn per frame slot
    effects::PickupFxTiming timing;
    // The hub's boss keys placed this frame (before the pass), emptied at
    // the frame end.
    std::vector<effects::PickupHubKey> hub_keys;
};

// Where an item's effect sits on its prop model: of the item's objects that
// the prop library gives a model, the one with the most triangles, placed
// as the object pass places it (the frame time, the camera).
class PropPlacement final : public effects::PickupPlacement {
public:
    using MeshOf = std::function<const scene::Mesh*(const scene::SceneObject&)>;
    PropPlacement(const props::PropLibrary& library, std::span<const scene::SceneObject> objects, float time,
                  const scene::Mat34& camera, MeshOf mesh_of)
        : library_(library), objects_(objects), time_(time), camera_(camera), mesh_of_(std::move(mesh_of)) {}
    bool model_world(const effects::PickupFxItems::Item& item, scene::Mat34& out) const override;

private:
    const props::PropLibrary& library_;
    std::span<const scene::SceneObject> objects_;
    float time_;
    scene::Mat34 camera_;
    MeshOf mesh_of_;
};

}  // namespace qel::scene_render
