// Test fixture of the triangle setup unit: register sets, frame-buffer and
// texture memory, a layout of two colour buffers and an aux buffer, a
// RasterRenderer and the SetupTarget over them.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/graphics/raster/service/raster_renderer.h"
#include "runtime/graphics/raster/service/setup_validation.h"
#include "runtime/graphics/raster/service/triangle_setup.h"
#include "runtime/graphics/raster/shared_tables.h"
#include "runtime/graphics/raster/work/device_fp_env.h"

namespace setup_test {

using qel::graphics::RasterRenderer;
using qel::graphics::SetupTarget;
using voodoo::setup_vertex;
using R = voodoo::voodoo_regs;
namespace sr = qel::graphics::setup_regs;

// Built on first use and then shared by every fixture, since the tables take 790656 bytes. The
// static owner keeps the pointers handed to the texture units valid while tests run.
inline const voodoo::shared_tables& tables() {
    static const auto t = std::make_unique<voodoo::shared_tables>();
    return *t;
}

// fbzMode bits the tests use.
constexpr uint32_t kClip = 1u << 0;
constexpr uint32_t kDepth = 1u << 4;
constexpr uint32_t kRgbWrite = 1u << 9;
constexpr uint32_t kAuxWrite = 1u << 10;
// Value 1 of the two-bit draw buffer field at bits 14 and 15, which picks color_offsets[1]; 0
// picks color_offsets[0].
constexpr uint32_t kBackBuffer = 1u << 14;

// Members are destroyed in reverse order, so the renderer goes before the registers and memory it
// works on. Keep it declared after them.
struct SetupFixture {
    int32_t width;
    int32_t height;
    qel::graphics::setup_math::ScopedDeviceEnvironment fp_env;
    running_machine machine;
    voodoo::voodoo_regs fbi;
    qel::graphics::TextureUnitState tmu0, tmu1;
    std::vector<uint8_t> fb_memory = std::vector<uint8_t>(qel::graphics::kFrameBufferBytes, 0);
    std::vector<uint8_t> tex_memory0 = std::vector<uint8_t>(qel::graphics::kTextureMemoryBytes, 0);
    std::vector<uint8_t> tex_memory1 = std::vector<uint8_t>(qel::graphics::kTextureMemoryBytes, 0);
    qel::graphics::FrameBufferState fb;
    std::unique_ptr<RasterRenderer> renderer;
    uint64_t draws = 0;
    qel::graphics::ForcedClipSave forced_clip;
    qel::graphics::SetupSwitches switches;
    qel::graphics::TriangleSetup setup;

    explicit SetupFixture(int32_t w = 64, int32_t h = 64, const qel::graphics::RasterRendererSwitches& rs = {})
        : width(w), height(h) {
        tmu1.index = 1;
        tmu0.memory = tex_memory0.data();
        tmu1.memory = tex_memory1.data();
        tmu0.lookups = tmu1.lookups = tables().texel;
        // Texture units sit out unless a test enables them (lodmin 8.0).
        tmu0.regs[R::tLOD] = 0x20;
        tmu1.regs[R::tLOD] = 0x20;
        fb.memory = fb_memory.data();
        // Each buffer is packed at two bytes a pixel. At 64 x 64 that is 8192 bytes: colour buffer
        // 0 at 0, colour buffer 1 at 8192 and the aux buffer at 16384.
        const uint32_t bytes = uint32_t(w * h * 2);
        fb.color_offsets[0] = 0;
        fb.color_offsets[1] = bytes;
        fb.color_offsets[2] = qel::graphics::kAbsentBuffer;
        fb.aux_offset = 2 * bytes;
        renderer = std::make_unique<RasterRenderer>(machine, tables().rgb565, fbi, &tmu0.regs, &tmu1.regs, rs);
        renderer->rowpixels = w;
        // With the Y origin flipped, line y lands on row yorigin - y, so h - 1 puts the last line,
        // 63 of 64, on row 0.
        renderer->yorigin = h - 1;
        qel::graphics::raster_work::set_options(renderer->work_queue(), 1, 1);
        // Clip to the whole buffer, colour writes on, iterated RGB.
        fbi[R::fbzMode] = kClip | kRgbWrite;
        set_clip(0, uint32_t(w), 0, uint32_t(h));
    }

    // Queued work may still write into fb_memory; it has to finish before the vectors are freed.
    ~SetupFixture() { renderer->wait(); }

    // The target refers to the fixture's own state: registers or offsets changed after this call
    // are seen through a target already made.
    SetupTarget target() { return SetupTarget{fbi, tmu0, tmu1, fb, *renderer, draws, forced_clip, switches}; }

    // Right and high are exclusive, so 0 and 64 cover columns 0 to 63. The lower bound goes into
    // the upper 16 bits, and an inverted or empty rectangle is stored unchanged.
    void set_clip(uint32_t left, uint32_t right, uint32_t low, uint32_t high) {
        fbi[R::clipLeftRight] = left << 16 | right;
        fbi[R::clipLowYHighY] = low << 16 | high;
    }

    // Pixel of colour buffer `buffer`.
    uint16_t pixel(int buffer, int32_t x, int32_t y) const {
        // Rows are counted from the buffer's start at the fixture width, not at rowpixels, and the
        // low byte comes first. Call renderer->wait() before reading.
        const uint8_t* p = fb_memory.data() + fb.color_offsets[buffer] + size_t(y * width + x) * 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    const uint8_t* color_bytes(int buffer) const { return fb_memory.data() + fb.color_offsets[buffer]; }
    size_t buffer_bytes() const { return size_t(width * height * 2); }
};

inline setup_vertex vertex(float x, float y, float r = 0, float g = 0, float b = 0) {
    setup_vertex v;
    v.x = x;
    v.y = y;
    v.r = r;
    v.g = g;
    v.b = b;
    return v;
}

inline qel::glide::Vertex packet_vertex(const setup_vertex& s) {
    using F = qel::glide::Vertex;
    qel::glide::Vertex v{};
    v.values[F::x] = s.x;
    v.values[F::y] = s.y;
    v.values[F::z] = s.z;
    v.values[F::wb] = s.wb;
    v.values[F::r] = s.r;
    v.values[F::g] = s.g;
    v.values[F::b] = s.b;
    v.values[F::a] = s.a;
    v.values[F::s0] = s.s0;
    v.values[F::t0] = s.t0;
    v.values[F::w0] = s.w0;
    v.values[F::s1] = s.s1;
    v.values[F::t1] = s.t1;
    v.values[F::w1] = s.w1;
    // One bit for each of the 14 values set above: 2^14 - 1 = 0x3FFF.
    v.present = 0x3FFF;
    return v;
}

inline qel::glide::VertexBatch batch(uint32_t setup_mode, uint8_t command, const std::vector<setup_vertex>& vs) {
    qel::glide::VertexBatch b;
    b.setup_mode = setup_mode;
    b.command = command;
    for (const setup_vertex& v : vs) b.vertices.push_back(packet_vertex(v));
    return b;
}

// Comparing bit patterns also tells 0.0 from -0.0, which == does not.
inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace setup_test
