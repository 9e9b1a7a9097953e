// GPU Voodoo renderer: the drawing back end that the replayed chip state
// drives, and the records it receives for draws, textures and frame-buffer
// writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::gpu {

// The texture one TMU samples for a draw; key 0 means none.
struct TextureBinding {
    uint64_t key = 0;
    uint32_t width_mask = 0;
    uint32_t height_mask = 0;
    uint32_t first_level = 0;
    uint32_t last_level = 0;
    bool operator==(const TextureBinding&) const = default;
};

// The registers every draw carries, in the layout the back end reads.
struct DrawState {
    uint32_t fbzColorPath = 0;
    uint32_t fogMode = 0;
    uint32_t alphaMode = 0;
    uint32_t fbzMode = 0;
    uint32_t textureMode[2] = {};
    uint32_t tLOD[2] = {};
    uint32_t tDetail[2] = {};
    uint32_t color0 = 0, color1 = 0;
    uint32_t fogColor = 0, zaColor = 0, chromaKey = 0, chromaRange = 0;
    uint32_t stipple = 0;
    uint32_t tmu_mask = 0;    // bit 0 TMU0, bit 1 TMU1
    uint32_t tmu_config = 0;  // TMU0 delivers its configuration word
    uint32_t clip_left = 0, clip_right = 0, clip_top = 0, clip_bottom = 0;
    uint32_t y_origin = 0;
    uint32_t draw_buffer = 0;
    uint64_t fog_generation = 0;
    TextureBinding texture[2];
    bool operator==(const DrawState&) const = default;
    // Equal in every field before `texture`.
    bool same_registers(const DrawState& other) const;
};

// Plane equations of one triangle, 61 signed words (see TriangleSetup).
struct TriPlanes {
    std::array<int32_t, 61> words{};
};

struct TriangleSetup {
    float x[3] = {};  // vertices A, B, C in pixels
    float y[3] = {};
    TriPlanes planes;
};

// One texture with its mip levels; texels are bytes R, G, B, A from the low end.
struct DecodedTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t first_level = 0;
    uint32_t last_level = 0;
    std::array<std::vector<uint32_t>, 9> levels;
};

// One pixel of a linear frame-buffer write.
struct LfbPixel {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t colour = 0;  // ARGB
    uint16_t depth = 0;
    uint8_t has_rgb = 0;
    uint8_t has_alpha = 0;
    uint8_t has_depth = 0;
    bool operator==(const LfbPixel&) const = default;
};

// What VoodooState draws through. Slot order is part of the interface.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void define_texture(uint64_t key, DecodedTexture&& texture) = 0;
    virtual bool has_texture(uint64_t key) = 0;
    virtual void set_fog_table(const uint8_t blend[64], const uint8_t delta[64]) = 0;
    virtual void triangle(const DrawState& state, const TriangleSetup& setup) = 0;
    virtual void fastfill(const DrawState& state, uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) = 0;
    virtual void lfb_raw(uint32_t buffer, uint32_t fbz_mode, const LfbPixel* pixels, uint64_t count) = 0;
    virtual void lfb_pipeline(const DrawState& state, uint32_t mode, const LfbPixel* pixels, uint64_t count) = 0;
    virtual void reset() = 0;
    virtual void set_dimensions(uint32_t width, uint32_t height) = 0;
    virtual std::vector<uint32_t> read_color(uint32_t buffer) = 0;
    virtual uint32_t target_width() const = 0;
    virtual uint32_t target_height() const = 0;
    virtual void latch_scanout(uint32_t buffer, uint32_t first_row, uint32_t last_row, bool blank,
                               const uint8_t* clut, uint32_t y_origin) = 0;
    virtual void read_scanout(uint32_t width, uint32_t height, std::vector<uint32_t>& out) = 0;
    virtual void publish_scanout(uint32_t width, uint32_t height, uint64_t sequence, uint64_t bus_time,
                                 uint64_t period) = 0;
    virtual uint32_t scale() const = 0;
    virtual void finish() = 0;
    virtual std::string statistics() const = 0;
};

}  // namespace qel::gpu
