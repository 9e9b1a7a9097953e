// Batching of the Voodoo2 raster service: register writes that queued spans
// do not read leave the queued drawing alone, so triangles gather into one
// batch for the thread pool; writes of what queued spans read (the chroma
// range, the fog table, the pixel counters, the buffers and rows) and LFB and
// texture memory writes wait for it first. Either way the picture is the one
// drawn on a single thread.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::graphics::VoodooRaster;

constexpr uint32_t kFbzClipRgb = (1u << 0) | (1u << 9);
constexpr uint32_t kFbzChroma = 1u << 1;

std::unique_ptr<VoodooRaster> make_raster_on(uint32_t threads) {
    auto raster = make_raster();
    raster->set_render_options(threads, 1);
    raster->write_register(reg("clipLeftRight"), 64);
    raster->write_register(reg("clipLowYHighY"), 64);
    raster->write_register(reg("fbzMode"), kFbzClipRgb);
    return raster;
}

// Deterministic pseudo-random numbers for the scene.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float coordinate() { return float(next() % 1100) / 16.0f - 2.0f; }   // a little past the 64 x 64 clip
};

// One triangle of the scene: its vertices, colours and gradients.
void triangle(VoodooRaster& r, Lcg& rng) {
    r.write_register(reg("fvertexAx"), fbits(rng.coordinate()));
    r.write_register(reg("fvertexAy"), fbits(rng.coordinate()));
    r.write_register(reg("fvertexBx"), fbits(rng.coordinate()));
    r.write_register(reg("fvertexBy"), fbits(rng.coordinate()));
    r.write_register(reg("fvertexCx"), fbits(rng.coordinate()));
    r.write_register(reg("fvertexCy"), fbits(rng.coordinate()));
    r.write_register(reg("fstartR"), fbits(float(rng.next() % 256)));
    r.write_register(reg("fstartG"), fbits(float(rng.next() % 256)));
    r.write_register(reg("fstartB"), fbits(float(rng.next() % 256)));
    r.write_register(reg("fstartA"), fbits(float(rng.next() % 256)));
    r.write_register(reg("fdRdX"), fbits(float(int(rng.next() % 9) - 4)));
    r.write_register(reg("fdGdY"), fbits(float(int(rng.next() % 9) - 4)));
    r.write_register(reg("fdAdX"), fbits(float(int(rng.next() % 5) - 2)));
    r.write_register(reg("ftriangleCMD"), 0);
}

// Writes between triangles that queued spans do not read: the colour path,
// the blend, fog colour and mode, the chroma key, constant colours, depth
// constant, stipple and texture registers. Blending makes the order of the
// triangles visible in the picture; the chroma test is on throughout.
void state_writes(VoodooRaster& r, Lcg& rng) {
    const uint32_t pick = rng.next();
    r.write_register(reg("fbzColorPath"), (pick & 1) ? 2u : 0u);   // iterated RGB or color1
    r.write_register(reg("alphaMode"), (pick & 2) ? (1u << 4) | (1u << 8) | (5u << 12) : 0u);
    r.write_register(reg("fogMode"), (pick & 4) ? 1u : 0u);
    r.write_register(reg("fogColor"), rng.next());
    r.write_register(reg("color0"), rng.next());
    r.write_register(reg("color1"), rng.next());
    r.write_register(reg("chromaKey"), rng.next() & 0xFFFFFF);
    r.write_register(reg("zaColor"), rng.next());
    r.write_register(reg("stipple"), rng.next());
    r.write_register(reg("fbzMode"), kFbzClipRgb | kFbzChroma);
    r.write_register(reg("textureMode"), rng.next() & 0xFFF);
    r.write_register(reg("sARGB"), rng.next());
}

// A triangle across most of the 64 x 64 clip.
void big_triangle(VoodooRaster& r) {
    r.write_register(reg("fvertexAx"), fbits(1.5f));
    r.write_register(reg("fvertexAy"), fbits(2.25f));
    r.write_register(reg("fvertexBx"), fbits(62.0f));
    r.write_register(reg("fvertexBy"), fbits(8.5f));
    r.write_register(reg("fvertexCx"), fbits(20.75f));
    r.write_register(reg("fvertexCy"), fbits(61.0f));
    r.write_register(reg("fstartR"), fbits(200.0f));
    r.write_register(reg("ftriangleCMD"), 0);
}

struct Scene {
    std::vector<uint8_t> pixels;
    uint32_t pixels_out = 0;
    uint64_t waits_before_flush = 0;
    uint64_t parallel_waits = 0;
};

// 48 blended triangles with state writes between them; with `mid_waits`, a
// chroma range write (a range that keys out most colours) and a fog table
// write in the middle, both read by the spans.
Scene draw_scene(uint32_t threads, bool mid_waits) {
    auto r = make_raster_on(threads);
    Lcg rng{7};
    for (int i = 0; i < 48; ++i) {
        if (mid_waits && i == 24) {
            r->write_register(reg("chromaRange"), (1u << 28) | (1u << 27) | 0x00FFFFFFu);
            r->write_register(reg("fogTable[5]"), 0x80FF40C0u);
        }
        state_writes(*r, rng);
        triangle(*r, rng);
    }
    Scene s;
    const qel::graphics::raster_work::Queue& q = *r->impl().queue;
    s.waits_before_flush = q.serial_waits + q.parallel_waits;
    r->flush();
    s.parallel_waits = q.parallel_waits;
    s.pixels_out = r->read_register(uint16_t(reg("fbiPixelsOut") * 4));
    const auto fb = r->framebuffer_storage();
    s.pixels.assign(fb.begin(), fb.begin() + 64 * 64 * 2 * 2);
    return s;
}

TEST(RasterBatching, WritesQueuedSpansDoNotReadLetTrianglesGatherAndDrawAsOneThreadDoes) {
    const Scene one = draw_scene(1, false);
    const Scene eight = draw_scene(8, false);
    EXPECT_EQ(eight.waits_before_flush, 0u) << "no write waited for the queued triangles";
    EXPECT_GT(eight.parallel_waits, 0u) << "the one batch went to the pool";
    EXPECT_EQ(one.pixels, eight.pixels);
    EXPECT_EQ(one.pixels_out, eight.pixels_out);
    EXPECT_GT(one.pixels_out, 0u);
}

TEST(RasterBatching, WritesQueuedSpansReadWaitAndDrawAsOneThreadDoes) {
    const Scene one = draw_scene(1, true);
    const Scene eight = draw_scene(8, true);
    EXPECT_GT(eight.waits_before_flush, 0u) << "the chroma range and fog table writes waited";
    EXPECT_EQ(one.pixels, eight.pixels);
    EXPECT_EQ(one.pixels_out, eight.pixels_out);
    EXPECT_NE(one.pixels, draw_scene(1, false).pixels) << "the chroma range and fog table change the picture";
}

// With one triangle queued on the pool, each write either leaves it queued
// or waits for it, as the spans read what it changes.
TEST(RasterBatching, EachWriteWaitsExactlyWhenQueuedSpansReadWhatItChanges) {
    struct Case {
        const char* what;
        std::function<void(VoodooRaster&)> write;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"color1", [](VoodooRaster& r) { r.write_register(reg("color1"), 0x123456); }, false},
        {"fbzMode", [](VoodooRaster& r) { r.write_register(reg("fbzMode"), kFbzClipRgb | kFbzChroma); }, false},
        {"chromaKey", [](VoodooRaster& r) { r.write_register(reg("chromaKey"), 0x00FF00); }, false},
        {"clipLeftRight", [](VoodooRaster& r) { r.write_register(reg("clipLeftRight"), 32); }, false},
        {"fvertexAx", [](VoodooRaster& r) { r.write_register(reg("fvertexAx"), fbits(3.0f)); }, false},
        {"fstartS", [](VoodooRaster& r) { r.write_register(reg("fstartS"), fbits(3.0f)); }, false},
        {"dWdX", [](VoodooRaster& r) { r.write_register(reg("dWdX"), 5); }, false},
        {"sARGB", [](VoodooRaster& r) { r.write_register(reg("sARGB"), 0x80FF4001); }, false},
        {"sBeginTriCMD", [](VoodooRaster& r) { r.write_register(reg("sBeginTriCMD"), 1); }, false},
        {"textureMode", [](VoodooRaster& r) { r.write_register(reg("textureMode"), 0x1); }, false},
        {"nccTable0[2]", [](VoodooRaster& r) { r.write_register(reg("nccTable0[2]"), 0x55); }, false},
        {"second triangle", [](VoodooRaster& r) { r.write_register(reg("ftriangleCMD"), 0); }, false},
        {"fastfillCMD", [](VoodooRaster& r) { r.write_register(reg("fastfillCMD"), 0); }, false},
        {"chromaRange", [](VoodooRaster& r) { r.write_register(reg("chromaRange"), 1u << 28); }, true},
        {"fogTable[3]", [](VoodooRaster& r) { r.write_register(reg("fogTable[3]"), 0x44332211); }, true},
        {"nopCMD", [](VoodooRaster& r) { r.write_register(reg("nopCMD"), 1); }, true},
        {"swapbufferCMD", [](VoodooRaster& r) { r.write_register(reg("swapbufferCMD"), 0); }, true},
        {"fbiInit1", [](VoodooRaster& r) { r.write_register(reg("fbiInit1"), 1u << 4); }, true},
        {"LFB write", [](VoodooRaster& r) { r.write_lfb(0, 0x12345678, 0xF); }, true},
        {"texture write", [](VoodooRaster& r) { r.write_texture(0, 0x12345678); }, true},
    };
    for (const Case& c : cases) {
        auto r = make_raster_on(8);
        big_triangle(*r);
        VoodooRaster::Impl& s = r->impl();
        ASSERT_TRUE(s.renderer->work_pending) << c.what;
        ASSERT_NE(s.renderer->units().count(), 0u) << c.what;
        const uint64_t waits = s.queue->serial_waits + s.queue->parallel_waits;
        c.write(*r);
        EXPECT_EQ(!s.renderer->work_pending, c.waits) << c.what;
        EXPECT_EQ(s.queue->serial_waits + s.queue->parallel_waits > waits, c.waits) << c.what;
    }
}

}  // namespace
