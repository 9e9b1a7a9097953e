// Fluid surfaces of the object pass: each surface draw's fluid kind (lava,
// ice, water) with its rtpad2 bits and flow, and where the batch goes: drawn
// now, deferred to the water pass, kept for the ocean list, and whether it is
// drawn again by the water resolve. The lists themselves hold GPU records and
// live in the renderer; these rules only decide.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "runtime/renderer/rules/material_rules.h"
#include "runtime/renderer/surfaces/fluid_frame.h"

namespace qel::scene_render::rules {

namespace fluid_kind {
constexpr std::uint8_t none = 0, lava = 1, ice = 2, water = 3;
}

struct FluidOptions {
    int water_quality = 0;    // 0 off, 1 standard, 2 enhanced, 3 ultra
    bool water_pass = false;  // one sample per pixel, water on, not exact, post effects on
    int level = -1;           // the level given to the fluid frame (9: the ice level)
    int ocean = 2;            // QEL_SCENE_OCEAN; 0 switches ocean water off
};

// What the fluid rule reads of one surface draw.
struct FluidDraw {
    std::uint32_t texture = 0xFFFFFFFFu;  // the batch's texture id
    bool writes_depth = false;
    std::uint32_t flags = 0;              // the draw constants' flags
    TextureFacts tex;                      // the first texture
    bool named_water = false;
    std::uint8_t goo_kind = 0;             // 0..7
    std::uint8_t fx_kind = 0;
    // Whether the surface lies level in the world (asked only for water names
    // and map entries of kind 3).
    std::function<bool()> level_surface;
};

struct FluidDecision {
    std::uint8_t kind = 0;
    std::uint32_t rtpad2 = 0;   // bits OR'd into rtpad2
    bool flow = false;          // the fluid flow is applied to the draw
    bool lava_draw = false;     // counts as a lava draw (pack emission at least 2.0)
    bool fluid_draw = false;    // counts as another fluid draw
};

// The draw rule over the fluid caches: the renderer's one fluid-kind cache
// (texture id -> kind), which the fluid frame's lava and water tests fill
// too. Without `share` the rule keeps caches of its own.
class FluidKinds {
public:
    FluidDecision decide(const FluidOptions& options, const FluidDraw& draw);
    void share(surfaces::FluidCaches& caches) { shared_ = &caches; }
    surfaces::FluidCaches& caches() { return shared_ != nullptr ? *shared_ : own_; }

private:
    surfaces::FluidCaches own_;
    surfaces::FluidCaches* shared_ = nullptr;
};

// Where one batch goes once its fluid kind and class are known.
struct RouteInput {
    std::uint8_t kind = 0;
    std::uint32_t rtpad2 = 0;
    std::uint32_t cls = 0;
    bool writes_depth = false;
    int mesh_kind = 0;
    std::uint8_t blend_src = 1, blend_dst = 5;
    std::uint32_t object_flags = 0;
    bool translucent_object = false;  // the object pass's translucent flag
    bool rt_active = false;
    bool texture_present = false;     // the batch has a first texture
    TextureFacts tex;
    bool named_water = false;
    bool light_map_valid = false;
    bool water_pass_pending = false;  // the water-pass list is not empty
    bool ocean_pending = false;       // the ocean list is not empty
};

enum class Route : std::uint8_t { draw_now, water_pass, ocean_list };

struct RouteDecision {
    Route route = Route::draw_now;
    bool writes_depth = false;   // after the depth-write rule
    bool ocean_flag = false;     // the record's ocean flag
    bool count_ocean = false;
    bool count_deferred = false;
    bool flush_first = false;    // flush the pending water-pass list before this batch
    bool also_resolve = false;   // drawn now and also queued for the water resolve
};

RouteDecision route_batch(const FluidOptions& options, const RouteInput& in);

}  // namespace qel::scene_render::rules
