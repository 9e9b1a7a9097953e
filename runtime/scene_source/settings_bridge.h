// The run-time settings bridge: takes the renderer record the settings ask
// for (from the menu's Apply, or a preview job's change laid over the
// record staged last) and decides per option group whether it is handed to
// the running source as pending renderer or HUD settings or needs a new
// renderer, raises the matching request, and stages the record for the
// next renderer build. Nothing here writes the process environment.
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

// True when `asked` and `current` differ in an option whose change needs a
// new renderer, an unset option standing for its reader's default.
bool needs_new_renderer(const RendererRecord& asked, const RendererRecord& current);

// What the bridge reaches of the running source; `source` null: none runs.
struct BridgeTarget {
    SettingsOverlay* overlay = nullptr;  // the run's overlay (set by SceneSourceRun)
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
    bool record_handed = false;    // no renderer to build: the Voodoo2 scale was handed over at once
};

// The sizes, the scene's view plan (samples, shape, interpolation, latency,
// cull margin) and the HUD of a change, typed: `fields` holds the ones the
// change gives, `size` the scene's internal size.
struct ViewChange {
    RendererRecord fields;
    std::optional<InternalScale> size;
};
// The change of the record the settings ask for: its sizes, plan and HUD
// (an unset field stays unset, as at start), and the scene's internal size
// as the source reads it at start.
ViewChange view_change_of(const RendererRecord& asked);

// Applies the record `asked` to `target` (whose overlay must be set).
BridgeOutcome apply_scene_settings(const RendererRecord& asked, BridgeTarget& target);

}  // namespace qel::scene_source
