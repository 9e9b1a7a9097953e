// The GPU back end on the Vulkan device (lavapipe here): a register session
// drawn by the Voodoo2 device's software rasterizer and the same recorded
// stream replayed through the Voodoo state onto the GPU give the same 16-bit
// pixels; plus the batching and the texture slot table.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/gpu/device/recording_device.h"
#include "runtime/gpu/device/vulkan_device.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/texture_slots.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace qel::gpu {
namespace {

using namespace pci_test;

struct Session {
    std::shared_ptr<testing::FakeLiveLog> log = std::make_shared<testing::FakeLiveLog>();
    std::unique_ptr<VoodooDevice> device = make_device();
    std::unique_ptr<graphics::VoodooDump> recorder =
        std::make_unique<graphics::VoodooDump>(std::make_unique<testing::FakeLiveRenderer>(log));
    std::array<uint32_t, 13> layout{};

    Session() {
        device->impl().dump = recorder.get();
        recorder->device_created();
        device->impl().dump_layout();
    }
    ~Session() { device->impl().dump = nullptr; }

    void replay(VoodooState& state) {
        recorder->flush();
        const std::vector<uint32_t> stream = log->published_stream();
        for (size_t i = 0; i < stream.size();) {
            const uint32_t header = stream[i++];
            const uint32_t count = header >> 8;
            if ((header & 0xFF) == record_kind::layout && count >= 13) std::copy_n(stream.data() + i, 13, layout.begin());
            apply_state_record(state, header & 0xFF, stream.data() + i, count);
            i += count;
        }
    }
    // The software rasterizer's 64 x 64 pixels of colour buffer `b`, widened to 8 bits as R, G, B from the low end.
    std::vector<uint32_t> software(uint32_t b) {
        const std::vector<uint8_t> fb = framebuffer(*device, 0x10000);
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const size_t at = layout[1 + b] + (y * layout[0] + x) * 2;
                const uint32_t v = fb[at] | (fb[at + 1] << 8);
                const uint32_t r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
                out.push_back(((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((bl << 3) | (bl >> 2)) << 16));
            }
        return out;
    }
};

std::unique_ptr<Device> vulkan() {
    try {
        return create_vulkan_device({true, 5000});
    } catch (const DeviceUnavailable&) {
        return nullptr;
    }
}

TEST(DeviceBackend, GouraudTriangleMatchesTheSoftwareRasterizer) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    // One back end for both cases: each starts with a fill of the whole picture.
    const std::unique_ptr<Backend> backend = create_device_backend(*device);
    backend->set_dimensions(64, 64);
    for (const bool dither : {false, true}) {
        Session s;
        small_layout(*s.device, 1);
        const uint32_t fbz = (1u << 0) | (1u << 9) | (1u << 14) | (dither ? 1u << 8 : 0u);
        put(*s.device, "fbzMode", fbz);
        put(*s.device, "color1", 0x00336699);
        put(*s.device, "fastfillCMD", 0);
        for (const Write& w : raw_triangle()) put(*s.device, w.name, w.value);
        // A Gouraud strip of four triangles through the setup unit: one batch on the GPU.
        put(*s.device, "sSetupMode", 1);
        const float strip[6][5] = {{40.5f, 3, 250, 0, 30},   {62, 6.25f, 10, 200, 90}, {41, 24.75f, 90, 60, 250},
                                   {63.5f, 30, 200, 240, 5}, {39, 47.5f, 0, 128, 64},  {60.25f, 62, 255, 255, 255}};
        for (int i = 0; i < 6; ++i) {
            put(*s.device, "sVx", fbits(strip[i][0]));
            put(*s.device, "sVy", fbits(strip[i][1]));
            put(*s.device, "sRed", fbits(strip[i][2]));
            put(*s.device, "sGreen", fbits(strip[i][3]));
            put(*s.device, "sBlue", fbits(strip[i][4]));
            put(*s.device, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 0);
        }
        // Raw frame-buffer writes of RGB 5-6-5 pixel pairs into the back buffer, rows 50 to 53.
        put(*s.device, "lfbMode", 1u << 4);
        for (uint32_t y = 50; y < 54; ++y)
            for (uint32_t x = 0; x < 64; x += 2)
                s.device->write(0x400000 + ((y << 10) + x) * 2, (x * 1031u + y * 77u) * 0x10001u, kAll);

        VoodooState state(backend.get());
        s.replay(state);
        state.flush_lfb();  // as the renderer thread does before each frame
        const uint32_t b = state.back_buffer();
        const std::vector<uint32_t> gpu = backend->read_color(b);
        const std::vector<uint32_t> cpu = s.software(b);
        ASSERT_EQ(gpu.size(), cpu.size());
        int wrong = 0;
        for (size_t i = 0; i < cpu.size(); ++i)
            if ((gpu[i] & 0xFFFFFF) != cpu[i] && ++wrong <= 5)
                ADD_FAILURE() << (dither ? "dithered " : "") << "pixel " << i % 64 << "," << i / 64 << ": GPU "
                              << std::hex << (gpu[i] & 0xFFFFFF) << ", software " << cpu[i];
        EXPECT_EQ(wrong, 0);
        // The picture holds the fill, the triangle and the written rows.
        size_t fill = 0;
        for (uint32_t p : cpu) fill += p == 0x9C6531u;  // colour1 0x336699 as 5-6-5, widened
        EXPECT_GT(fill, 800u);
        EXPECT_LT(fill, 64u * 64u - 1200u);
        if (!dither) {
            EXPECT_NE(backend->statistics().find("triangles=5 batches=1"), std::string::npos) << backend->statistics();
        }
    }
}

TEST(DeviceBackend, AffineTexturedQuadMatchesTheSoftwareRasterizer) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    // TMU0 passes its own texel on (zero other, add local); clamped in s and
    // t; point sampling, then bilinear filtering.
    const uint32_t local = (1u << 6) | (1u << 7) | (1u << 12) | (1u << 18) | (1u << 21) | (1u << 27);
    // One back end for both cases: each starts with a fill of the whole picture.
    const std::unique_ptr<Backend> backend = create_device_backend(*device);
    backend->set_dimensions(64, 64);
    for (const uint32_t filter : {0u, 6u}) {
        Session s;
        small_layout(*s.device, 1);
        put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14));
        put(*s.device, "color1", 0x00101010);
        put(*s.device, "fastfillCMD", 0);
        put(*s.device, "fbzColorPath", 0x1u | 0x4u | (1u << 27));
        put(*s.device, "textureMode", (10u << 8) | local | filter);
        put(*s.device, "tLOD", 20u | (20u << 6) | (5u << 8) | (5u << 2));  // level 5 only: 8 x 8 texels
        s.device->write((4u << 10) | at("tLOD"), 1u << 5, kAll);            // TMU1 off
        for (uint32_t t = 0; t < 8; ++t)
            for (uint32_t w = 0; w < 4; ++w) {
                const uint32_t a = (t * 4 + w) * 0x0841u, b = (63 - t * 8 - w) * 0x1041u;
                s.device->write(0x800000 | (5u << 17) | (t << 9) | (w << 2), (a & 0xFFFF) | (b & 0xFFFF) << 16, kAll);
            }
        put(*s.device, "sSetupMode", 0x20);
        const float quad[4][4] = {{16, 8, 0, 0}, {48, 8, 256, 0}, {16, 40, 0, 256}, {48, 40, 256, 256}};
        for (int i = 0; i < 4; ++i) {
            put(*s.device, "sVx", fbits(quad[i][0]));
            put(*s.device, "sVy", fbits(quad[i][1]));
            put(*s.device, "sS_W0", fbits(quad[i][2]));
            put(*s.device, "sT_W0", fbits(quad[i][3]));
            put(*s.device, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 0);
        }

        VoodooState state(backend.get());
        s.replay(state);
        const uint32_t b = state.back_buffer();
        const std::vector<uint32_t> gpu = backend->read_color(b);
        const std::vector<uint32_t> cpu = s.software(b);
        int wrong = 0, textured = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            textured += cpu[i] != 0x101010u;
            if ((gpu[i] & 0xFFFFFF) != cpu[i] && ++wrong <= 5)
                ADD_FAILURE() << "filter " << filter << " pixel " << i % 64 << "," << i / 64 << ": GPU " << std::hex
                              << (gpu[i] & 0xFFFFFF) << ", software " << cpu[i];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(textured, 900);
        EXPECT_GE(std::set<uint32_t>(cpu.begin(), cpu.end()).size(), 30u) << "the quad shows the texture's texels";
    }
}

TEST(DeviceBackend, FoggedTrianglesMatchTheSoftwareRasterizer) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    // Fog from the table by W with dithering, by Z, by W, and fog added; a
    // fog colour darker than parts of the triangle.
    // One back end for all cases: each starts with a fill of the whole picture.
    const std::unique_ptr<Backend> backend = create_device_backend(*device);
    backend->set_dimensions(64, 64);
    for (const uint32_t fog_mode : {0x41u, 0x11u, 0x19u, 0x03u, 0x21u}) {
        Session s;
        small_layout(*s.device, 1);
        put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14));
        put(*s.device, "color1", 0);
        put(*s.device, "fastfillCMD", 0);
        put(*s.device, "fogColor", 0x00204080);
        put(*s.device, "fogMode", fog_mode);
        for (uint32_t i = 0; i < 32; ++i)
            put(*s.device, (std::string("fogTable[") + std::to_string(i) + "]").c_str(),
                ((i * 8) << 8) | (0x5Cu) | ((i * 8 + 4) << 24) | (0xA6u << 16));
        for (const Write& w : raw_triangle()) {
            if (std::string(w.name) == "triangleCMD") continue;
            put(*s.device, w.name, w.value);
        }
        put(*s.device, "startZ", 0x100000);
        put(*s.device, "dZdX", 0x30000);
        put(*s.device, "dZdY", 0x51000);
        put(*s.device, "startW", 0x00400000);  // W: 32 fraction bits, written as a quarter
        put(*s.device, "dWdX", 0x00100000);
        put(*s.device, "dWdY", 0x00230000);
        put(*s.device, "triangleCMD", 0);

        VoodooState state(backend.get());
        s.replay(state);
        const uint32_t b = state.back_buffer();
        const std::vector<uint32_t> gpu = backend->read_color(b);
        const std::vector<uint32_t> cpu = s.software(b);
        int wrong = 0;
        for (size_t i = 0; i < cpu.size(); ++i)
            if ((gpu[i] & 0xFFFFFF) != cpu[i] && ++wrong <= 5)
                ADD_FAILURE() << "fog mode " << std::hex << fog_mode << " pixel " << std::dec << i % 64 << "," << i / 64
                              << ": GPU " << std::hex << (gpu[i] & 0xFFFFFF) << ", software " << cpu[i];
        EXPECT_EQ(wrong, 0) << std::hex << fog_mode;
        EXPECT_GE(std::set<uint32_t>(cpu.begin(), cpu.end()).size(), 20u) << std::hex << fog_mode;
    }
}

TEST(DeviceBackend, ScanOutConvertsLatchedRowsThroughTheDacTables) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    const std::unique_ptr<Backend> backend = create_device_backend(*device);
    backend->set_dimensions(16, 8);
    std::vector<LfbPixel> pixels;
    for (uint32_t x = 0; x < 16; ++x) {
        LfbPixel p;
        p.x = x;
        p.y = 2;
        p.colour = 0xFF000000u | (x * 16) << 16 | 0x8000 | (255 - x * 16);
        p.has_rgb = 1;
        pixels.push_back(p);
    }
    backend->lfb_raw(1, 0x200, pixels.data(), pixels.size());
    std::vector<uint32_t> out;
    backend->read_scanout(16, 8, out);
    EXPECT_EQ(out, std::vector<uint32_t>(16 * 8, 0xFF000000u)) << "nothing latched yet";

    backend->latch_scanout(1, 0, 7, false, nullptr, 0);
    backend->read_scanout(20, 8, out);  // wider than the target: the rest is black
    ASSERT_EQ(out.size(), 20u * 8);
    const std::vector<uint32_t> colour = backend->read_color(1);
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(out[2 * 20 + x], colour[2 * 16 + x] | 0xFF000000u) << x;
    EXPECT_EQ(out[2 * 20 + 17], 0xFF000000u);
    EXPECT_EQ(out[0], 0xFF000000u);

    // Tables that invert red; a blank band over row 2 afterwards.
    uint8_t clut[128];
    for (int i = 0; i < 32; ++i) clut[i] = uint8_t(255 - i * 8), clut[96 + i] = uint8_t(i * 8);
    for (int i = 0; i < 64; ++i) clut[32 + i] = uint8_t(i * 4);
    backend->latch_scanout(1, 2, 2, false, clut, 0);
    backend->read_scanout(16, 8, out);
    EXPECT_EQ(out[2 * 16 + 0] & 0xFF, 255u - ((colour[2 * 16] & 0xFF) >> 3) * 8);
    backend->latch_scanout(1, 2, 2, true, nullptr, 0);
    backend->read_scanout(16, 8, out);
    EXPECT_EQ(out[2 * 16 + 5], 0xFF000000u);
}

TEST(DeviceBackend, EqualStatesShareADrawAndFogChangesSplitThem) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device);
    backend->set_dimensions(64, 64);
    DrawState state;
    state.fbzMode = 1u << 9;
    TriangleSetup tri;
    tri.x[1] = 10;
    tri.y[2] = 10;
    backend->triangle(state, tri);
    backend->triangle(state, tri);
    state.fog_generation = 2;
    backend->triangle(state, tri);
    backend->finish();
    const std::vector<std::string> draws = device.executed_lines("draw");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(backend->statistics().find("triangles=3 batches=2"), std::string::npos) << backend->statistics();

    DrawState masked;
    backend->triangle(masked, tri);
    EXPECT_NE(backend->statistics().find("masked_triangles_skipped=1"), std::string::npos);
}

TEST(DeviceBackend, TextureSlotsGiveWayLeastRecentlyUsedFirst) {
    TextureSlots slots(1, 2);
    EXPECT_EQ(slots.insert(10), 1u);
    EXPECT_EQ(slots.insert(20), 2u);
    EXPECT_EQ(slots.use(10), 1u);
    std::optional<uint64_t> evicted;
    EXPECT_EQ(slots.insert(30, &evicted), 2u);  // 20 was used least recently
    EXPECT_EQ(evicted, 20u);
    EXPECT_FALSE(slots.contains(20));
    EXPECT_EQ(slots.evictions(), 1u);

    // A back end with two texture slots keeps defining textures past them.
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, {1, true, 2});
    for (uint64_t key = 1; key <= 5; ++key) {
        DecodedTexture t;
        t.width = t.height = 2;
        t.levels[0].assign(4, uint32_t(key));
        backend->define_texture(key, std::move(t));
    }
    EXPECT_NE(backend->statistics().find("texture_evictions=3"), std::string::npos) << backend->statistics();
    EXPECT_TRUE(backend->has_texture(4));  // asked for: kept over 5
    EXPECT_TRUE(backend->has_texture(5));
    EXPECT_FALSE(backend->has_texture(1));
    DecodedTexture t;
    t.width = t.height = 2;
    backend->define_texture(6, std::move(t));
    EXPECT_TRUE(backend->has_texture(5));
    EXPECT_FALSE(backend->has_texture(4));
}

}  // namespace
}  // namespace qel::gpu
