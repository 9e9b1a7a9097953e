// The run-time settings bridge: takes (name, value) pairs of settings from
// the menu and decides per name whether the value is staged in the settings
// overlay, handed to the running source as pending renderer or HUD settings,
// or needs a new renderer, and raises the matching request. Nothing here
// writes the process environment: the staged values reach the renderer
// record the overlay hands over at the next renderer build.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/settings_overlay.h"

namespace qel::scene_source {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The names whose change needs a new renderer, with the value assumed when
// the variable is unset or empty (used only to tell whether a value changed).
struct RecreateOption {
    const char* name;
    const char* assumed;  // null: QEL_SCENE_MATERIAL_MAPS' rule
};
extern const std::array<RecreateOption, 40> kRecreateOptions;

// What the bridge reaches of the running source; `source` null: none runs.
struct BridgeTarget {
    SettingsOverlay* overlay = nullptr;  // null: the process's overlay
    SourceControl* source = nullptr;
    // The running source's control, looked up at the start of every call in
    // place of `source` (null: `source` as given).
    std::function<SourceControl*()> running;
    // Starts the source when none was started yet; returns the running
    // source's control afterwards (null when none runs).
    std::function<SourceControl*()> start;
    // Recomputes the picture hand-over flag after `enabled` changed.
    std::function<void()> enabled_changed;
    std::function<void(std::uint32_t)> set_enhancements;  // the live capture's mask
    std::function<void(std::uint8_t)> set_gore_level;
};

// What one call decided (for the caller's log and for tests).
struct BridgeOutcome {
    bool settings_handed = false;  // pending renderer settings handed over
    bool hud_handed = false;
    bool rebuild = false;          // a renderer rebuild was requested
    bool anisotropy_changed = false;
    bool record_handed = false;    // no renderer to build: the Voodoo2 scale was handed over at once
};

// The sizes, the scene's view plan (samples, shape, interpolation, latency,
// cull margin) and the HUD of a change, typed: `fields` holds the ones the
// change gives (staged as they are), `size` the scene's internal size.
struct ViewChange {
    RendererRecord fields;
    std::optional<InternalScale> size;
};
// The change of the record the settings ask for: its sizes, plan and HUD
// (an unset field stays unset, as at start), and the scene's internal size
// as the source reads it at start.
ViewChange view_change_of(const RendererRecord& asked);
// The change of (name, value) pairs (an option preview's or a test's): the
// later of QEL_SCENE_INTERNAL and QEL_RENDER_SCALE gives the size.
ViewChange view_change_of(const SettingPairs& settings);

// Applies `view` and the other options of `settings`; the pairs' own sizes,
// plan and HUD are not read.
BridgeOutcome apply_scene_settings(const SettingPairs& settings, const ViewChange& view, BridgeTarget& target);
// Applies `settings` with their sizes, plan and HUD read from the pairs.
BridgeOutcome apply_scene_settings(const SettingPairs& settings, BridgeTarget& target);

// The process's bridge, over the registered target.
void set_bridge_target(const BridgeTarget& target);
BridgeOutcome scene_source_apply(const SettingPairs& settings);
BridgeOutcome scene_source_apply(const SettingPairs& settings, const RendererRecord& asked);

}  // namespace qel::scene_source
