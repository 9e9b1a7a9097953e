// Menu overlay record: one finished interface frame as plain data, the way
// the interface layer builds it and both the GPU presenter and the SDL
// renderer path draw it. Vertices keep the interface library's 20-byte
// layout (position, texture coordinate, RGBA colour), indices are 16-bit and
// the commands point into both; the texture uploads and removals of the
// frame travel with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::gpu {

// The texture id that names the picture the presenter holds: the letters
// "QELHOLD" and the byte 1, most significant byte first.
constexpr std::uint64_t kHeldPictureKey = 0x51454C484F4C4401ull;

// The most interface texture bytes one frame uploads. A change that brings
// more (a new font atlas is 32 MB) goes up over several frames while the
// overlay drawn so far stays on the screen, so that no frame waits for a
// whole large copy. While one goes up, a small change beside it is put in
// force at once, unless its overlay draws with a texture still going up.
constexpr std::uint64_t kOverlayUploadBytesPerFrame = 4ull << 20;
constexpr bool overlay_change_goes_up_staged(std::uint64_t texture_bytes, bool one_going_up) {
    return one_going_up || texture_bytes > kOverlayUploadBytesPerFrame;
}

// A texture upload; a record with no pixels and zero size destroys the
// texture of that id.
struct OverlayTexture {
    std::uint64_t id = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // RGBA8 (red in the low byte), rows packed
    bool destroys() const { return width == 0 && height == 0 && pixels.empty(); }
};

// One indexed draw.
struct OverlayCommand {
    std::array<float, 4> clip_rect = {0, 0, 0, 0};  // x0, y0, x1, y1 in overlay coordinates
    std::uint64_t texture_key = 0;
    std::uint32_t element_count = 0;
    std::uint32_t first_index = 0;    // into the frame's index list
    std::uint32_t vertex_offset = 0;  // added to every index: into the frame's vertex list
};

// Overlay vertex, 20 bytes: position, texture coordinates, RGBA8 colour
// (red in the low byte).
struct OverlayVertex {
    float x = 0, y = 0, u = 0, v = 0;
    std::uint32_t colour = 0;
};
static_assert(sizeof(OverlayVertex) == 20, "overlay vertices are 20 bytes");

struct OverlayFrame {
    static constexpr std::size_t kVertexBytes = sizeof(OverlayVertex);
    // The overlay's coordinate space, stretched onto the whole target.
    std::array<float, 2> display_pos = {0, 0};
    std::array<float, 2> display_size = {0, 0};
    std::vector<std::uint8_t> vertices;  // OverlayVertex records, back to back
    std::vector<std::uint16_t> indices;  // of all draw lists, not rebased
    std::vector<OverlayCommand> commands;
    std::vector<OverlayTexture> textures;

    std::size_t vertex_count() const { return vertices.size() / kVertexBytes; }
    bool empty() const { return commands.empty(); }
    void add_vertex(const OverlayVertex& v);
    // The vertex at `index` (which must be below vertex_count()).
    OverlayVertex vertex(std::size_t index) const;
};

// Whether any of `commands` draws with a texture of `ids`.
bool draws_with_any(const std::vector<OverlayCommand>& commands, const std::vector<std::uint64_t>& ids);

}  // namespace qel::gpu
