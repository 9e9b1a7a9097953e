// Overlay snapshot: one finished interface frame as plain data, owned and
// free of ImGui: the display rectangle, the vertices as ImGui lays them out
// (20 bytes: position, texture coordinate, RGBA colour), the indices of all
// draw lists one after another, the draw commands pointing into both, and
// the texture changes of the frame. The SDL renderer path draws it; a GPU
// presenter can take it as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/host/ui/texture_registry.h"

struct ImDrawData;

namespace qel::ui {

struct OverlayCommand {
    float clip[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    std::uint64_t texture = 0;
    std::uint32_t element_count = 0;
    std::uint32_t first_index = 0;    // into the frame's index list
    std::uint32_t vertex_offset = 0;  // into the frame's vertex list
};

struct OverlaySnapshot {
    static constexpr std::size_t kVertexBytes = 20;
    float display_pos[2] = {0, 0};
    float display_size[2] = {0, 0};
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<OverlayCommand> commands;
    std::vector<TextureUpload> textures;

    std::size_t vertex_count() const { return vertices.size() / kVertexBytes; }
    bool empty() const { return commands.empty(); }
};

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
