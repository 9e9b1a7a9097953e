// Overlay snapshot: ImGui's draw data copied into an owned overlay record.
#include "runtime/host/ui/overlay_snapshot.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::ui {

// Flattens ImGui's separate draw lists into one vertex array and one index array, rebasing each
// kept command onto them. The geometry is copied, so fade_vertices can change alpha in place
// without touching ImGui's buffers. The byte copy and the alpha position both rely on the vertex
// size asserted here.
static_assert(sizeof(ImDrawVert) == OverlaySnapshot::kVertexBytes, "ImGui vertices are 20 bytes");
static_assert(sizeof(ImDrawIdx) == 2, "ImGui indices are 16-bit");

OverlaySnapshot snapshot_overlay(const ImDrawData& data, TextureRegistry& textures) {
    OverlaySnapshot s;
    s.display_pos[0] = data.DisplayPos.x;
    s.display_pos[1] = data.DisplayPos.y;
    s.display_size[0] = data.DisplaySize.x;
    s.display_size[1] = data.DisplaySize.y;
    std::uint32_t vertex_base = 0, index_base = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        const std::size_t vbytes = std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
        const std::size_t at = s.vertices.size();
        s.vertices.resize(at + vbytes);
        if (vbytes != 0) std::memcpy(s.vertices.data() + at, list->VtxBuffer.Data, vbytes);
        s.indices.insert(s.indices.end(), list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // A skipped command's indices were still copied above, so later offsets stay right.
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            OverlayCommand c;
            c.clip_rect = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            c.texture_key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            c.element_count = cmd.ElemCount;
            c.first_index = index_base + cmd.IdxOffset;
            // Index values stay relative to their own list: after a first list of 100 vertices,
            // index 3 of the second reaches vertex 103 when VtxOffset is 0.
            c.vertex_offset = vertex_base + cmd.VtxOffset;
            textures.mark_used(c.texture_key);
            s.commands.push_back(c);
        }
        // Bases count elements, not bytes, and move only after the list's commands have used them.
        vertex_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
        index_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
    }
    // The registry's records are the frame's texture records.
    s.textures = textures.take_changes();
    return s;
}

void fade_vertices(OverlaySnapshot& s, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    for (std::size_t v = 0; v < s.vertex_count(); ++v) {
        // Alpha is the last of the vertex's 20 bytes; 255 at factor 0.5 becomes 128.
        std::uint8_t& alpha = s.vertices[v * OverlaySnapshot::kVertexBytes + 19];
        alpha = static_cast<std::uint8_t>(std::floor(alpha * factor + 0.5f));
    }
}

float menu_fade_factor(double seconds_open, double slowmo) {
    // The negated test also turns NaN into 1, which keeps the divisor nonzero.
    if (!(slowmo >= 1.0)) slowmo = 1.0;
    const double t = seconds_open / (0.18 * slowmo);
    if (t >= 1.0) return 1.0f;
    // A negative time counts as 0 and gives factor 0; 0.09 s at normal speed gives about 0.875.
    const double u = 1.0 - std::max(t, 0.0);
    return static_cast<float>(1.0 - u * u * u);
}

}  // namespace qel::ui
