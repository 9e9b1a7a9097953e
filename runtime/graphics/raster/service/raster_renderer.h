// The raster service's renderer: the Voodoo2 pixel engine plus the setup-check
// counters, the reduced pixel modes (tests-only pass, pixel count only), an
// independent span count of each triangle with its per-triangle check and
// start-up self-test, and the exit report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/graphics/raster/raster_switches.h"
#include "runtime/graphics/raster/renderer.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"

namespace qel::graphics {

class RasterRenderer : public voodoo::voodoo_renderer {
public:
    using vertex_t = voodoo::voodoo_renderer::vertex_t;

    // mark_tables_changed marks both texture units' derived state stale; it
    // becomes the flush callback when table_fix is on. With selftest on, the
    // span-count self-test runs (once per process).
    RasterRenderer(running_machine& machine, const voodoo::rgb_t* rgb565, voodoo::voodoo_regs& fbi,
                   voodoo::voodoo_regs* tmu0, voodoo::voodoo_regs* tmu1,
                   const RasterRendererSwitches& switches = raster_renderer_switches(),
                   std::function<void()> mark_tables_changed = {});
    ~RasterRenderer() override;

    // Waits for all queued work; then, when work was pending, clears the flag
    // and runs the flush callback.
    void drain();

    // Pixel count of the renderer's triangle walk over v[0..2], computed
    // independently of it (no clipping).
    static uint32_t span_pixels(const vertex_t* v);
    // Raises the mismatch error when span_pixels(v) differs from the count
    // the rasterizer returned; else counts one compared triangle.
    void verify_span_count(uint32_t rasterizer_count, const vertex_t* v);
    // Enqueues only what the depth and alpha tests need; returns the pixel count.
    uint32_t enqueue_tests_only(voodoo::poly_data& poly, const vertex_t* v);
    // A span callback that draws nothing.
    void no_pixels(int32_t y, const extent_t& extent, const voodoo::poly_data& poly, int threadid);
    // Draws `triangles` generated triangles without pixels and compares the
    // walked count with span_pixels; prints the summary line to stderr.
    void span_count_selftest(uint64_t triangles);

    // Whether a triangle (12.4-rounded vertices) covers any pixel inside the
    // clip rectangle of fbi's fbzMode and clip registers.
    static bool covers_pixels(const voodoo::voodoo_regs& fbi, int32_t yorigin, const vertex_t* v);

    // The report lines the destructor prints; report_setup adds the setup lines.
    std::string exit_report(bool report_setup) const;

    bool work_pending = false;
    std::function<void()> flush_callback;
    VoodooRaster::PixelMode pixel_mode = VoodooRaster::PixelMode::full;
    voodoo::voodoo_regs* tmu0_registers = nullptr;
    voodoo::voodoo_regs* tmu1_registers = nullptr;
    uint64_t tests_only_textured = 0;
    uint64_t tests_only_depth_only = 0;
    uint64_t conversion_failures = 0;
    uint64_t saturated_triangles = 0;
    uint64_t unclipped_leavers = 0;
    bool full_draw_override = false;
    uint64_t skipped_triangles = 0;
    voodoo::voodoo_regs* fbi_registers = nullptr;
    bool count_check = false;
    uint64_t compared_triangles = 0;

private:
    bool report_setup_ = false;
    render_delegate no_pixels_callback_;
};

}  // namespace qel::graphics
