// Voodoo2 triangle setup unit: the three-vertex window of strips and fans,
// the single-precision start values and gradients written into the register
// file as the chip's setup unit does, and the hand-over of each triangle to
// the software renderer.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/graphics/raster/rasterizer_params.h"
#include "runtime/graphics/raster/service/raster_state.h"
#include "runtime/graphics/raster/texture.h"
#include "runtime/graphics/raster/voodoo_regs.h"

namespace qel::glide {
struct VertexBatch;
}

namespace voodoo {

// One vertex of the setup unit; positions in pixels.
struct setup_vertex {
    float x = 0, y = 0, z = 0, wb = 0;
    float r = 0, g = 0, b = 0, a = 0;
    float s0 = 0, t0 = 0, w0 = 0;
    float s1 = 0, t1 = 0, w1 = 0;
};

}  // namespace voodoo

namespace qel::graphics {

class RasterRenderer;
struct SetupSwitches;

// Everything of the raster service that setup reads or writes. The service
// builds one over its own members; tests build one over their own.
struct SetupTarget {
    voodoo::voodoo_regs& fbi;
    TextureUnitState& tmu0;
    TextureUnitState& tmu1;
    FrameBufferState& frame_buffer;  // memory, buffer offsets, front/back, chip mask
    RasterRenderer& renderer;        // also holds rowpixels and yorigin
    uint64_t& draws;                 // setup triangles attempted
    ForcedClipSave& forced_clip;
    const SetupSwitches& switches;   // usually setup_switches() (setup_validation.h)
};

// Cycle costs of the setup unit.
inline constexpr uint32_t kTriangleBaseCycles = 100;

class TriangleSetup {
public:
    TriangleSetup();

    // V0 (oldest), V1, V2 (newest) and the vertices taken since the last start.
    std::array<voodoo::setup_vertex, 3> window{};
    uint32_t vertex_count = 0;

    // The vertex the setup registers sVx ... sWtmu1 of the FBI describe.
    static voodoo::setup_vertex register_vertex(const voodoo::voodoo_regs& fbi);

    // sBeginTriCMD: the register vertex fills the whole window; count 1.
    void begin_triangle(const voodoo::voodoo_regs& fbi);
    // sDrawTriCMD after the caller's checks: shifts the register vertex into
    // the window and draws when 3 or more vertices are there. Chip cycles.
    uint32_t draw_triangle(SetupTarget& target);
    // A command-FIFO triangle packet: checks, forced clip, setup and drawing
    // for each triangle it completes. Sum of the chip cycles (0 when empty).
    int64_t append_batch(SetupTarget& target, const qel::glide::VertexBatch& batch);
    // Sets up and draws V0, V1, V2 of the window. Chip cycles.
    uint32_t setup_and_draw_triangle(SetupTarget& target);
    // The chip's triangle command: draws what the vertex, start and gradient
    // registers hold (subpixel correction first when enabled). Chip cycles.
    uint32_t draw_from_registers(SetupTarget& target);

    // The decode state of texture unit 0 or 1, rebuilt first when its
    // registers or tables changed. Valid until the unit changes again.
    const voodoo::rasterizer_texture& prepare_texture(SetupTarget& target, uint32_t unit);

    // Restores the clip registers of a forced-clip triangle after draining
    // the renderer; nothing when no forced clip is active.
    static void end_forced_clip(SetupTarget& target);

private:
    // Per-unit decode state and the colour tables it may point at; rebuilt
    // only while no queued triangle reads them.
    struct UnitCache {
        voodoo::rasterizer_texture texture;
        voodoo::rasterizer_palette ncc[2];
        voodoo::rasterizer_palette palette;
        voodoo::rasterizer_palette palette_alpha;
        bool built = false;
        bool ncc_built[2] = {false, false};
        bool palette_built = false;
        bool palette_alpha_built = false;
    };
    std::array<UnitCache, 2> units_{};
};

// Register indexes of the setup unit (FBI only).
namespace setup_regs {
inline constexpr uint32_t fbiTrianglesOut = 0x97;
inline constexpr uint32_t sSetupMode = 0x98;
inline constexpr uint32_t sVx = 0x99, sVy = 0x9A, sARGB = 0x9B;
inline constexpr uint32_t sRed = 0x9C, sGreen = 0x9D, sBlue = 0x9E, sAlpha = 0x9F;
inline constexpr uint32_t sVz = 0xA0, sWb = 0xA1;
inline constexpr uint32_t sWtmu0 = 0xA2, sS_W0 = 0xA3, sT_W0 = 0xA4;
inline constexpr uint32_t sWtmu1 = 0xA5, sS_W1 = 0xA6, sT_W1 = 0xA7;
inline constexpr uint32_t sDrawTriCMD = 0xA8, sBeginTriCMD = 0xA9;
}  // namespace setup_regs

// The setup arithmetic shared by drawing and the checks (single precision,
// the chip's order of operations).
float setup_divisor(const voodoo::setup_vertex* v);
// True when sSetupMode culls a triangle of this divisor at this vertex count.
bool setup_culled(uint32_t setup_mode, float divisor, uint32_t vertex_count);
struct SetupGradient {
    float start = 0, dx = 0, dy = 0;
};
// Start and gradients of one vertex field; scale 4096 or 2^32.
SetupGradient setup_gradient(const voodoo::setup_vertex* v, float voodoo::setup_vertex::*field, float divisor,
                             float scale);

// Float-to-fixed conversions of the setup unit: truncation toward zero;
// anything out of range, NaN included, becomes the most negative value.
int32_t setup_to_fixed32(float value);
int64_t setup_to_fixed64(float value);
// A position in pixels as signed 12.4: the low 16 bits of x * 16, sign-extended.
int32_t setup_to_12_4(float value);

}  // namespace qel::graphics
