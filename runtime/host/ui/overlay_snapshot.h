// Overlay snapshot: one finished interface frame copied out of ImGui into
// the menu overlay record (gpu::OverlayFrame): the display rectangle, the
// vertices as ImGui lays them out (20 bytes: position, texture coordinate,
// RGBA colour), the indices of all draw lists one after another, the draw
// commands pointing into both, and the texture changes of the frame. The
// SDL renderer path draws it; the GPU presenter takes it as it is.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/host/ui/texture_registry.h"

struct ImDrawData;

namespace qel::ui {

using OverlaySnapshot = gpu::OverlayFrame;
using OverlayCommand = gpu::OverlayCommand;

// Copies `data`, marks the textures it draws with as used and takes the
// registry's changes of this frame. Callback commands and commands without
// elements are left out.
OverlaySnapshot snapshot_overlay(const ImDrawData& data, TextureRegistry& textures);

// Scales every vertex's alpha by `factor` (0..1), rounding to nearest.
void fade_vertices(OverlaySnapshot& snapshot, float factor);

// The PC menu's fade-in after opening: 1 - (1 - t)^3 with t the seconds
// since it opened over 0.18 s times the slow-motion factor; 1 once done.
float menu_fade_factor(double seconds_open, double slowmo = 1.0);

}  // namespace qel::ui
