// Test fixture of the Voodoo renderer: register files, a small colour and aux
// buffer, the shared tables, texture memory and helpers that fill triangle
// records by hand the way triangle setup does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/raster/renderer.h"
#include "runtime/graphics/raster/shared_tables.h"

namespace raster_test {

using voodoo::voodoo_regs;

inline const voodoo::shared_tables& tables() {
    static const auto t = std::make_unique<voodoo::shared_tables>();
    return *t;
}

// 12.12 fixed point of a value.
constexpr int32_t fx12(double v) { return int32_t(v * 4096.0); }
// 32 fractional bits.
constexpr int64_t fx32(double v) { return int64_t(v * 4294967296.0); }

struct Fixture {
    int32_t width = 64;
    int32_t height = 64;

    running_machine machine;
    voodoo_regs fbi, tmu0, tmu1;
    std::vector<uint16_t> color;
    std::vector<uint16_t> aux;
    std::vector<uint8_t> texram0 = std::vector<uint8_t>(0x400000, 0);
    std::vector<uint8_t> texram1 = std::vector<uint8_t>(0x400000, 0);
    std::unique_ptr<voodoo::voodoo_renderer> renderer;

    explicit Fixture(bool with_tmus = true, uint32_t threads = 1, uint32_t filter = 1, int32_t w = 64, int32_t h = 64)
        : width(w), height(h), color(size_t(w * h), 0), aux(size_t(w * h), 0) {
        renderer = std::make_unique<voodoo::voodoo_renderer>(machine, uint16_t(0x1234), tables().rgb565, fbi,
                                                             with_tmus ? &tmu0 : nullptr,
                                                             with_tmus ? &tmu1 : nullptr);
        renderer->rowpixels = width;
        renderer->yorigin = height - 1;
        set_options(threads, filter);
        // TMUs sit out unless a test enables them (tLOD bit 5: lodmin 8.0).
        tmu0[voodoo_regs::tLOD] = 0x20;
        tmu1[voodoo_regs::tLOD] = 0x20;
    }

    void set_options(uint32_t threads, uint32_t filter) {
        qel::graphics::raster_work::set_options(renderer->work_queue(), threads, filter);
    }

    // A record for the current registers with the buffers, the clip window
    // covering the buffer and the colour registers copied in.
    voodoo::poly_data& poly() {
        voodoo::poly_data& p = renderer->alloc_poly();
        p.destbase = color.data();
        p.depthbase = aux.data();
        p.tex0 = p.tex1 = nullptr;
        p.clipleft = 0;
        p.clipright = uint16_t(width);
        p.cliptop = 0;
        p.clipbottom = uint16_t(height);
        p.ax = p.ay = 0;
        p.color0 = fbi[voodoo_regs::color0];
        p.color1 = fbi[voodoo_regs::color1];
        p.chromakey = fbi[voodoo_regs::chromaKey];
        p.fogcolor = fbi[voodoo_regs::fogColor];
        p.zacolor = fbi[voodoo_regs::zaColor];
        p.stipple = fbi[voodoo_regs::stipple];
        p.alpharef = uint8_t(fbi[voodoo_regs::alphaMode] >> 24);
        return p;
    }

    // Texture state of a TMU from its registers (texture memory at base 0).
    voodoo::rasterizer_texture& texture(int unit, const voodoo::rgb_t* lookup) {
        voodoo::rasterizer_texture& t = renderer->textures.next();
        voodoo_regs& regs = unit == 0 ? tmu0 : tmu1;
        t.recompute(regs, unit == 0 ? texram0.data() : texram1.data(), 0x3FFFFF,
                    lookup ? lookup : tables().texel[(regs[voodoo_regs::textureMode] >> 8) & 0xF], 0x7FFFF, 3);
        return t;
    }

    uint32_t draw(voodoo::poly_data& p, float x0, float y0, float x1, float y1, float x2, float y2) {
        const voodoo::voodoo_renderer::vertex_t v[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
        return renderer->enqueue_triangle(p, v);
    }

    // Draws a one-row span of n pixels at row y from x (a triangle that
    // covers exactly that span) and waits.
    void span(voodoo::poly_data& p, int32_t x, int32_t y, int32_t n) {
        const float fx = float(x), fy = float(y);
        // Row y's centre meets the middle vertex: the span is [x, x + n).
        draw(p, fx, fy, fx + float(n), fy + 0.5f, fx, fy + 1.0f);
        wait();
    }

    void wait() { renderer->wait("test"); }
    uint64_t work_parallel_waits() const { return renderer->work_queue()->parallel_waits; }

    uint16_t& pixel(int32_t x, int32_t y) { return color[size_t(y * width + x)]; }
    uint16_t& depth(int32_t x, int32_t y) { return aux[size_t(y * width + x)]; }
};

// 5:6:5 packing without dithering.
constexpr uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

}  // namespace raster_test
