// The GPU back end on the Vulkan device (lavapipe here): a register session
// drawn by the Voodoo2 device's software rasterizer and the same recorded
// stream replayed through the Voodoo state onto the GPU give the same 16-bit
// pixels, in the colour buffer and through the scan-out (fills, Gouraud,
// fog, depth and W buffering, alpha blending, the depth test against
// zaColor and alpha planes, every texture format with placed and committed
// textures, affine and perspective mip-mapped textures, a checkpoint
// restored mid-stream); the scan-out, its publication through the source
// exchange and the normal mode's bound; plus the batching and the texture
// slot table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/texture_slots.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/graphics/voodoo/pci_test_support.h"
#include "tests/gpu/voodoo/backend_fixture.h"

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

std::unique_ptr<Device> vulkan() { return test::cpu_vulkan_device(); }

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

// Replays the session onto the back end and counts the pixels of the back
// buffer, and of its scan-out, that differ from the software rasterizer's,
// reporting the first few.
int compare_back_buffer(Session& s, Backend& backend, const std::string& what, std::set<uint32_t>* colours = nullptr,
                        std::vector<uint32_t>* picture = nullptr) {
    VoodooState state(&backend);
    s.replay(state);
    state.flush_lfb();
    const uint32_t b = state.back_buffer();
    const std::vector<uint32_t> gpu = backend.read_color(b);
    const std::vector<uint32_t> cpu = s.software(b);
    if (picture) *picture = gpu;
    if (gpu.size() != cpu.size()) {
        ADD_FAILURE() << what << ": GPU picture of " << gpu.size() << " pixels";
        return int(cpu.size());
    }
    // In exact mode the scan-out passes the stored 5-6-5 colours through.
    backend.latch_scanout(b, 0, 63, false, nullptr, 0);
    std::vector<uint32_t> shown;
    backend.read_scanout(64, 64, shown);
    int wrong = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        if (colours) colours->insert(cpu[i]);
        if ((gpu[i] & 0xFFFFFF) != cpu[i] && ++wrong <= 5)
            ADD_FAILURE() << what << " pixel " << i % 64 << "," << i / 64 << ": GPU " << std::hex << (gpu[i] & 0xFFFFFF)
                          << ", software " << cpu[i];
        if (shown[i] != (cpu[i] | 0xFF000000u) && ++wrong <= 5)
            ADD_FAILURE() << what << " scan-out pixel " << i % 64 << "," << i / 64 << ": " << std::hex << shown[i]
                          << ", software " << cpu[i];
    }
    return wrong;
}

// One triangle through the raw vertex and start registers, Gouraud red and
// green, alpha from `a` and depth from `z` (start, per x, per y), and W.
void plain_triangle(VoodooDevice& d, const int xy[6], uint32_t red, uint32_t green, const int32_t a[3],
                    const int32_t z[3], const int32_t w[3]) {
    const char* names[6] = {"vertexAx", "vertexAy", "vertexBx", "vertexBy", "vertexCx", "vertexCy"};
    for (int i = 0; i < 6; ++i) put(d, names[i], uint32_t(xy[i] * 16));
    put(d, "startR", red << 12);
    put(d, "dRdX", uint32_t(-(1 << 12)) & 0xFFFFFF);
    put(d, "startG", green << 12);
    put(d, "dGdY", 1u << 12);
    put(d, "startB", 0x40u << 12);
    put(d, "startA", uint32_t(a[0]) & 0xFFFFFF);
    put(d, "dAdX", uint32_t(a[1]) & 0xFFFFFF);
    put(d, "dAdY", uint32_t(a[2]) & 0xFFFFFF);
    put(d, "startZ", uint32_t(z[0]));
    put(d, "dZdX", uint32_t(z[1]));
    put(d, "dZdY", uint32_t(z[2]));
    put(d, "startW", uint32_t(w[0]));
    put(d, "dWdX", uint32_t(w[1]));
    put(d, "dWdY", uint32_t(w[2]));
    put(d, "triangleCMD", 0);
}

// One back end on one Vulkan device for the comparisons below, so that the
// pipelines one case makes serve the next (lavapipe compiles each pipeline
// on first use). Each case starts with a fill of the whole picture.
struct SharedBackend {
    std::unique_ptr<Device> device = vulkan();
    std::unique_ptr<Backend> backend, committed;
    SharedBackend() {
        if (!device) return;
        backend = create_device_backend(*device);
        backend->set_dimensions(64, 64);
        DeviceBackendOptions options;
        options.placed_textures = false;
        committed = create_device_backend(*device, options);
        committed->set_dimensions(64, 64);
    }
};
SharedBackend& shared() {
    static SharedBackend shared;
    return shared;
}
Backend* shared_backend() { return shared().backend.get(); }
// The same with every texture committed instead of placed in a heap.
Backend* shared_committed_backend() { return shared().committed.get(); }

// Depth buffering: two crossing triangles whose depths cross inside their
// overlap, under several depth functions, with the Z buffer, the W buffer,
// the depth bias and a depth-only first pass.
struct DepthCase {
    const char* name;
    uint32_t fbz;  // besides clipping, back buffer and the depth test
    uint32_t za;   // zaColor: the fill's depth and the bias
    bool depth_only_first;
};
constexpr uint32_t kLess = 1u << 5, kGreater = 4u << 5, kLessEqual = 3u << 5, kNotEqual = 5u << 5;
const DepthCase kDepthCases[] = {
    {"z_less", kLess | (1u << 9) | (1u << 10), 0xFFFF, false},
    {"z_greater", kGreater | (1u << 9) | (1u << 10), 0x0000, false},
    {"z_less_without_depth_writes", kLess | (1u << 9), 0x1800, false},
    {"z_less_equal_with_bias", kLessEqual | (1u << 9) | (1u << 10) | (1u << 16), 0xFF80, false},
    {"w_buffer_less", kLess | (1u << 3) | (1u << 9) | (1u << 10), 0xFFFF, false},
    {"z_not_equal_after_a_depth_pass", kNotEqual | (1u << 9) | (1u << 10), 0xFFFF, true},
    {"dithered_z_less", kLess | (1u << 8) | (1u << 9) | (1u << 10), 0xFFFF, false},
};

class DepthBuffering : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthBuffering, MatchesTheSoftwareRasterizer) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    const DepthCase& c = GetParam();
    const int first[6] = {2, 3, 60, 10, 8, 58}, second[6] = {58, 2, 50, 60, 4, 30};
    const int32_t alpha[3] = {0x80 << 12, 0, 0};
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "zaColor", c.za);
    put(*s.device, "color1", 0x00203040);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 10) | (1u << 14));
    put(*s.device, "fastfillCMD", 0);
    const uint32_t fbz = (1u << 0) | (1u << 4) | (1u << 14) | c.fbz;
    // Z rises to the right on the first triangle and downwards on the second.
    const int32_t z1[3] = {0x100000, 0x90000, 0x8000}, z2[3] = {0x800000, 0x8000, 0x60000};
    const int32_t w1[3] = {0x00300000, 0x00080000, 0x00010000}, w2[3] = {0x00900000, 0x00010000, 0x00060000};
    put(*s.device, "fbzMode", c.depth_only_first ? (fbz & ~(1u << 9)) : fbz);
    plain_triangle(*s.device, first, 0xF0, 0x10, alpha, z1, w1);
    put(*s.device, "fbzMode", fbz);
    plain_triangle(*s.device, second, 0x20, 0xE0, alpha, z2, w2);
    if (c.depth_only_first) plain_triangle(*s.device, first, 0xF0, 0x10, alpha, z1, w1);
    std::set<uint32_t> colours;
    EXPECT_EQ(compare_back_buffer(s, *backend, c.name, &colours), 0);
    EXPECT_GE(colours.size(), 10u) << "the triangles show";
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, DepthBuffering, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Alpha blending: a Gouraud triangle, then an overlapping one blended over
// it with alpha rising to the right, by the source and destination codes;
// with dithering and its subtraction, fog (the pre-fog factor) and clipping.
struct BlendCase {
    const char* name;
    uint32_t src, dst;
    uint32_t fbz_extra;
    uint32_t fog;
};
const BlendCase kBlendCases[] = {
    {"alpha_and_one_minus_alpha", 1, 5, 0, 0},
    {"one_and_one_saturate", 4, 4, 0, 0},
    {"destination_colour", 2, 0, 0, 0},
    {"one_minus_destination_and_alpha", 6, 1, 0, 0},
    {"dithered_source_colour_factor", 5, 2, (1u << 8), 0},
    {"dither_subtraction", 1, 5, (1u << 8) | (1u << 19), 0},
    {"dither_subtraction_2x2", 1, 5, (1u << 8) | (1u << 11) | (1u << 19), 0},
    {"saturate_and_pre_fog_colour", 15, 15, 0, 0x21},
    {"destination_alpha", 3, 7, 0, 0},
};

class AlphaBlending : public ::testing::TestWithParam<BlendCase> {};

TEST_P(AlphaBlending, MatchesTheSoftwareRasterizer) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    const BlendCase& c = GetParam();
    const int under[6] = {2, 2, 62, 8, 10, 60}, over[6] = {4, 30, 60, 4, 40, 62};
    const int32_t opaque[3] = {0xFF << 12, 0, 0}, ramp[3] = {0x10 << 12, 4 << 12, 1 << 11};
    const int32_t flat[3] = {0, 0, 0};
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "color1", 0x00102030);
    put(*s.device, "fogColor", 0x00302010);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14));
    put(*s.device, "fastfillCMD", 0);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14) | c.fbz_extra);
    plain_triangle(*s.device, under, 0xC0, 0x30, opaque, flat, flat);
    put(*s.device, "alphaMode", (1u << 4) | (c.src << 8) | (c.dst << 12));
    put(*s.device, "fogMode", c.fog);
    put(*s.device, "clipLeftRight", (3u << 16) | 61u);
    plain_triangle(*s.device, over, 0x40, 0xF0, ramp, flat, flat);
    std::set<uint32_t> colours;
    EXPECT_EQ(compare_back_buffer(s, *backend, c.name, &colours), 0);
    EXPECT_GE(colours.size(), 10u);
    EXPECT_EQ(backend->statistics().find("destination_copies=0 "), std::string::npos) << backend->statistics();
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, AlphaBlending, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The auxiliary buffer's other uses: the depth test against zaColor's depth
// (fbzMode bit 20) and alpha planes in place of depth (bit 18: the stored
// alpha blends as the destination alpha and the drawn alpha is stored).
// Each case draws over a fill of depth 0x8000 and ends with a plain
// depth-tested triangle, so that what the auxiliary buffer holds shows.
constexpr uint32_t kDraw = (1u << 0) | (1u << 9) | (1u << 14);
constexpr uint32_t kTest = 1u << 4, kAuxWrites = 1u << 10, kZaCompare = 1u << 20, kAlphaPlanes = 1u << 18;
const int kFirst[6] = {2, 3, 60, 10, 8, 58}, kSecond[6] = {58, 2, 50, 60, 4, 30}, kThird[6] = {4, 30, 60, 4, 40, 62};
const int32_t kOpaque[3] = {0xFF << 12, 0, 0}, kRamp[3] = {0x10 << 12, 4 << 12, 1 << 11}, kFlat[3] = {0, 0, 0};
const int32_t kZ1[3] = {0x100000, 0x90000, 0x8000}, kZ2[3] = {0x800000, 0x8000, 0x60000};
const int32_t kLowZ[3] = {0x40000, 0x1000, 0x1000};
constexpr uint32_t kDestAlphaBlend = (1u << 4) | (3u << 8) | (7u << 12);  // da + 1 and 256 - da

struct AuxCase {
    const char* name;
    void (*draw)(VoodooDevice&);
};
const AuxCase kAuxCases[] = {
    {"zacolor_compare_less_writes_the_pixels_depth",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kTest | kLess | kAuxWrites);
         plain_triangle(d, kFirst, 0xF0, 0x10, kOpaque, kZ1, kFlat);
         put(d, "zaColor", 0x1000);
         put(d, "fbzMode", kDraw | kTest | kLess | kAuxWrites | kZaCompare);
         plain_triangle(d, kSecond, 0x20, 0xE0, kOpaque, kZ2, kFlat);
         put(d, "fbzMode", kDraw | kTest | kGreater);
         plain_triangle(d, kThird, 0x80, 0x80, kOpaque, kZ1, kFlat);
     }},
    {"zacolor_compare_greater_equal_without_writes",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kTest | kLess | kAuxWrites);
         plain_triangle(d, kFirst, 0xF0, 0x10, kOpaque, kZ1, kFlat);
         put(d, "zaColor", 0x1000);
         put(d, "fbzMode", kDraw | kTest | (6u << 5) | kZaCompare);
         plain_triangle(d, kSecond, 0x20, 0xE0, kOpaque, kZ2, kFlat);
         put(d, "fbzMode", kDraw | kTest | kGreater);
         plain_triangle(d, kThird, 0x80, 0x80, kOpaque, kZ2, kFlat);
     }},
    {"zacolor_compare_not_equal_to_the_fill",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kTest | kLess | kAuxWrites);
         plain_triangle(d, kFirst, 0xF0, 0x10, kOpaque, kZ1, kFlat);
         put(d, "fbzMode", kDraw | kTest | kNotEqual | kAuxWrites | kZaCompare);  // zaColor still the fill's
         plain_triangle(d, kSecond, 0x20, 0xE0, kOpaque, kZ2, kFlat);
         put(d, "fbzMode", kDraw | kTest | kLess);
         plain_triangle(d, kThird, 0x80, 0x80, kOpaque, kZ1, kFlat);
     }},
    {"alpha_planes_blend_by_the_stored_alpha",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kAuxWrites | kAlphaPlanes);
         plain_triangle(d, kFirst, 0xF0, 0x10, kRamp, kZ1, kFlat);
         put(d, "alphaMode", kDestAlphaBlend);
         put(d, "fbzMode", kDraw | kAlphaPlanes);
         plain_triangle(d, kSecond, 0x20, 0xE0, kRamp, kZ2, kFlat);
         put(d, "alphaMode", 0);
         put(d, "fbzMode", kDraw | kTest | kLess);
         plain_triangle(d, kThird, 0x80, 0x80, kOpaque, kLowZ, kFlat);
     }},
    {"alpha_planes_store_the_blended_alpha",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kAuxWrites | kAlphaPlanes);
         plain_triangle(d, kFirst, 0xF0, 0x10, kRamp, kZ1, kFlat);
         // Alpha factors one and one: the stored alpha becomes source plus destination.
         put(d, "alphaMode", (1u << 4) | (1u << 8) | (5u << 12) | (4u << 16) | (4u << 20));
         put(d, "fbzMode", kDraw | kAuxWrites | kAlphaPlanes);
         plain_triangle(d, kSecond, 0x20, 0xE0, kRamp, kZ2, kFlat);
         put(d, "alphaMode", kDestAlphaBlend);
         put(d, "fbzMode", kDraw | kAlphaPlanes);
         plain_triangle(d, kThird, 0x80, 0x80, kRamp, kLowZ, kFlat);
     }},
    {"alpha_planes_under_the_depth_test",
     [](VoodooDevice& d) {
         put(d, "fbzMode", kDraw | kTest | kLess | kAuxWrites);
         plain_triangle(d, kFirst, 0xF0, 0x10, kOpaque, kZ1, kFlat);
         // The pixel's depth is tested; its alpha is stored.
         put(d, "fbzMode", kDraw | kTest | kGreater | kAuxWrites | kAlphaPlanes);
         plain_triangle(d, kSecond, 0x20, 0xE0, kRamp, kZ2, kFlat);
         put(d, "fbzMode", kDraw | kTest | kLess);
         plain_triangle(d, kThird, 0x80, 0x80, kOpaque, kLowZ, kFlat);
     }},
};

void PrintTo(const AuxCase& c, std::ostream* os) { *os << c.name; }

class AuxiliaryBuffer : public ::testing::TestWithParam<AuxCase> {};

TEST_P(AuxiliaryBuffer, MatchesTheSoftwareRasterizer) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    const AuxCase& c = GetParam();
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "zaColor", 0x8000);
    put(*s.device, "color1", 0x00203040);
    put(*s.device, "fbzMode", kDraw | kAuxWrites);
    put(*s.device, "fastfillCMD", 0);
    c.draw(*s.device);
    std::set<uint32_t> colours;
    EXPECT_EQ(compare_back_buffer(s, *backend, c.name, &colours), 0);
    EXPECT_GE(colours.size(), 6u) << "the triangles show";
    EXPECT_EQ(backend->statistics().find(" depth_copies=0"), std::string::npos) << "the shader made the test";
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, AuxiliaryBuffer, ::testing::ValuesIn(kAuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Perspective texturing with mip levels: a quad receding to the top, W of
// the far edge a quarter of the near one, the texture repeated so that the
// far rows minify. Levels 5 to 8 (8 x 8 down to 1 x 1) in texture memory,
// each its own colour ramp. Point and bilinear filtering, LOD dithering, a
// LOD bias, and split levels.
struct PerspectiveCase {
    const char* name;
    uint32_t filter;     // textureMode bits 1-4
    uint32_t lod_extra;  // tLOD bias and split bits
};
const PerspectiveCase kPerspectiveCases[] = {
    {"point", 0, 0},
    {"bilinear", 6, 0},
    {"bilinear_lod_dither", 6 | 0x10, 0},
    {"bilinear_lod_bias", 6, 0x3Cu << 12},
    {"point_split_odd_levels", 0, (1u << 19) | (1u << 18)},
};

class PerspectiveTexturing : public ::testing::TestWithParam<PerspectiveCase> {};

TEST_P(PerspectiveTexturing, MipmappedQuadMatchesTheSoftwareRasterizer) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    const PerspectiveCase& c = GetParam();
    const uint32_t local = (1u << 12) | (1u << 18) | (1u << 21) | (1u << 27);
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14));
    put(*s.device, "color1", 0x00101010);
    put(*s.device, "fastfillCMD", 0);
    put(*s.device, "fbzColorPath", 0x1u | 0x4u | (1u << 27));
    put(*s.device, "textureMode", 1u | (10u << 8) | local | c.filter);
    put(*s.device, "tLOD", 20u | (32u << 6) | c.lod_extra);
    s.device->write((4u << 10) | at("tLOD"), 1u << 5, kAll);  // TMU1 off
    for (uint32_t level = 5; level <= 8; ++level) {
        const uint32_t size = 256u >> level;
        for (uint32_t t = 0; t < size; ++t)
            for (uint32_t w = 0; w < std::max(size / 2, 1u); ++w) {
                const uint32_t base = (level - 5) * 8;
                const uint32_t a = ((t * 3 + w * 2 + base) & 31) * 0x0841u, b = ((31 - t - w * 5 - base) & 31) * 0x1041u;
                s.device->write(0x800000 | (level << 17) | (t << 9) | (w << 2), (a & 0xFFFF) | (b & 0xFFFF) << 16, kAll);
            }
    }
    put(*s.device, "sSetupMode", 0x30);  // W0, S0 and T0
    // x, y, 1/W, S/W, T/W: near W 1 at the bottom, far W 4 at the top.
    const float quad[4][5] = {{2, 60, 1.0f, 0, 2048},
                              {62, 60, 1.0f, 2048, 2048},
                              {20, 4, 0.25f, 0, 0},
                              {44, 4, 0.25f, 2048 * 0.25f, 0}};
    for (int i = 0; i < 4; ++i) {
        put(*s.device, "sVx", fbits(quad[i][0]));
        put(*s.device, "sVy", fbits(quad[i][1]));
        put(*s.device, "sWtmu0", fbits(quad[i][2]));
        put(*s.device, "sS_W0", fbits(quad[i][3]));
        put(*s.device, "sT_W0", fbits(quad[i][4]));
        put(*s.device, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 0);
    }
    std::set<uint32_t> colours;
    EXPECT_EQ(compare_back_buffer(s, *backend, c.name, &colours), 0);
    EXPECT_GE(colours.size(), 25u) << "the quad shows the texture's texels";
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, PerspectiveTexturing, ::testing::ValuesIn(kPerspectiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every defined texture format the TMU decodes, point sampled and blended over the
// fill by the texel's alpha, as the software rasterizer draws it. Palette
// and NCC formats read tables written by the case.
class TextureFormats : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TextureFormats, TexturedQuadMatchesTheSoftwareRasterizer) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    const uint32_t format = GetParam();
    const uint32_t local = (1u << 6) | (1u << 7) | (1u << 12) | (1u << 18) | (1u << 21) | (1u << 27);
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 14));
    put(*s.device, "color1", 0x00406080);
    put(*s.device, "fastfillCMD", 0);
    put(*s.device, "fbzColorPath", 0x1u | 0x4u | (1u << 27));
    put(*s.device, "alphaMode", (1u << 4) | (1u << 8) | (5u << 12));
    put(*s.device, "textureMode", (format << 8) | local);
    put(*s.device, "tLOD", 20u | (20u << 6));
    s.device->write((4u << 10) | at("tLOD"), 1u << 5, kAll);  // TMU1 off
    // Palette entries (bit 31, index in bits 23-30) and NCC table 0.
    for (uint32_t i = 0; i < 256; i += 2) {
        const std::string reg = "nccTable0[" + std::to_string(4 + (i / 2) % 8) + "]";
        put(*s.device, reg.c_str(), (1u << 31) | (i << 23) | ((i * 0x010305u) & 0xFFFFFF));
    }
    for (uint32_t k = 0; k < 12; ++k) {
        const std::string reg = "nccTable1[" + std::to_string(k) + "]";
        put(*s.device, reg.c_str(), 0x10203040u * (k + 1) ^ 0x5A5A5A5Au);
    }
    for (uint32_t t = 0; t < 8; ++t)
        for (uint32_t w = 0; w < 4; ++w)
            s.device->write(0x800000 | (5u << 17) | (t << 9) | (w << 2), (t * 0x9E3779B1u) ^ (w * 0x85EBCA77u), kAll);
    put(*s.device, "sSetupMode", 0x20);
    const float quad[4][4] = {{8, 8, 0, 0}, {56, 8, 256, 0}, {8, 56, 0, 256}, {56, 56, 256, 256}};
    for (int i = 0; i < 4; ++i) {
        put(*s.device, "sVx", fbits(quad[i][0]));
        put(*s.device, "sVy", fbits(quad[i][1]));
        put(*s.device, "sS_W0", fbits(quad[i][2]));
        put(*s.device, "sT_W0", fbits(quad[i][3]));
        put(*s.device, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 0);
    }
    std::set<uint32_t> colours;
    std::vector<uint32_t> placed, committed;
    EXPECT_EQ(compare_back_buffer(s, *backend, "format " + std::to_string(format), &colours, &placed), 0);
    EXPECT_GE(colours.size(), 2u);
    // Placed textures (the shared back end's, at growing heap offsets) and committed ones draw alike.
    EXPECT_EQ(compare_back_buffer(s, *shared_committed_backend(), "committed format " + std::to_string(format), nullptr,
                                  &committed),
              0);
    EXPECT_EQ(placed, committed);
    EXPECT_EQ(backend->statistics().find(" placed_textures=0 "), std::string::npos) << backend->statistics();
    EXPECT_NE(shared_committed_backend()->statistics().find(" placed_textures=0 "), std::string::npos);
}

// Formats 7 and 15 are reserved: the software rasterizer reads them as 0,
// the replayed state as palette formats; no game uses them.
INSTANTIATE_TEST_SUITE_P(DeviceBackend, TextureFormats,
                         ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u, 14u));

TEST(DeviceBackend, ACheckpointRestoredMidStreamGivesTheSameLaterFrame) {
    Backend* backend = shared_backend();
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    // First half: a fill and a depth-writing triangle. Then the software
    // rasterizer's checkpoint. Second half: a depth-tested triangle over the
    // first, a blended one and raw frame-buffer rows.
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "zaColor", 0xFFFF);
    put(*s.device, "color1", 0x00304050);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 9) | (1u << 10) | (1u << 14));
    put(*s.device, "fastfillCMD", 0);
    const uint32_t fbz = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 14);
    put(*s.device, "fbzMode", fbz);
    const int first[6] = {2, 3, 60, 10, 8, 58}, second[6] = {58, 2, 50, 60, 4, 30}, third[6] = {4, 30, 60, 4, 40, 62};
    const int32_t opaque[3] = {0xFF << 12, 0, 0}, ramp[3] = {0x10 << 12, 4 << 12, 1 << 11}, flat[3] = {0, 0, 0};
    const int32_t z1[3] = {0x100000, 0x90000, 0x8000}, z2[3] = {0x800000, 0x8000, 0x60000};
    plain_triangle(*s.device, first, 0xF0, 0x10, opaque, z1, flat);
    s.recorder->flush();
    const size_t middle = s.log->published_stream().size();
    const std::vector<uint32_t> checkpoint = s.device->raster().gpu_checkpoint();
    plain_triangle(*s.device, second, 0x20, 0xE0, opaque, z2, flat);
    put(*s.device, "alphaMode", (1u << 4) | (1u << 8) | (5u << 12));
    plain_triangle(*s.device, third, 0x40, 0xF0, ramp, z2, flat);
    put(*s.device, "lfbMode", 1u << 4);
    for (uint32_t y = 40; y < 44; ++y)
        for (uint32_t x = 0; x < 64; x += 2)
            s.device->write(0x400000 + ((y << 10) + x) * 2, (x * 1031u + y * 77u) * 0x10001u, kAll);

    std::vector<uint32_t> a;
    EXPECT_EQ(compare_back_buffer(s, *backend, "whole stream", nullptr, &a), 0);

    // From the checkpoint on, as after a state load: reset, layout, init
    // enable and the checkpoint, then the second half of the stream.
    // New targets (cleared), as a renderer started at the load would have.
    backend->set_dimensions(32, 32);
    backend->set_dimensions(64, 64);
    VoodooState state(backend);
    apply_state_record(state, record_kind::reset, nullptr, 0);
    state.set_layout(s.layout.data(), s.layout.size());
    const uint32_t init_enable = 1;
    apply_state_record(state, record_kind::init_enable, &init_enable, 1);
    apply_state_record(state, record_kind::checkpoint, checkpoint.data(), checkpoint.size());
    const std::vector<uint32_t> stream = s.log->published_stream();
    for (size_t i = middle; i < stream.size();) {
        const uint32_t header = stream[i++], count = header >> 8;
        apply_state_record(state, header & 0xFF, stream.data() + i, count);
        i += count;
    }
    state.flush_lfb();
    const uint32_t b = state.back_buffer();
    const std::vector<uint32_t> c = backend->read_color(b);
    ASSERT_EQ(a.size(), c.size());
    int wrong = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] & 0xFFFFFF) != (c[i] & 0xFFFFFF) && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << i % 64 << "," << i / 64 << ": restored " << std::hex << c[i] << ", whole " << a[i];
    EXPECT_EQ(wrong, 0);
}

TEST(DeviceBackend, NormalModeScanOutStaysWithinOneStepOfTheSoftwareRasterizer) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    // Outside exact mode the colour buffers keep 8 bits and the dither tag,
    // and the scan-out dithers; depth, blending over dithered colour and fog.
    DeviceBackendOptions options;
    options.exact = false;
    const std::unique_ptr<Backend> backend = create_device_backend(*device, options);
    backend->set_dimensions(64, 64);
    Session s;
    small_layout(*s.device, 1);
    put(*s.device, "zaColor", 0xFFFF);
    put(*s.device, "color1", 0x00304050);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 14));
    put(*s.device, "fastfillCMD", 0);
    put(*s.device, "fbzMode", (1u << 0) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 14));
    const int first[6] = {2, 3, 60, 10, 8, 58}, second[6] = {58, 2, 50, 60, 4, 30};
    const int32_t opaque[3] = {0xFF << 12, 0, 0}, ramp[3] = {0x10 << 12, 4 << 12, 1 << 11}, flat[3] = {0, 0, 0};
    const int32_t z1[3] = {0x100000, 0x90000, 0x8000}, z2[3] = {0x800000, 0x8000, 0x60000};
    plain_triangle(*s.device, first, 0xF0, 0x10, opaque, z1, flat);
    put(*s.device, "alphaMode", (1u << 4) | (1u << 8) | (5u << 12));
    plain_triangle(*s.device, second, 0x20, 0xE0, ramp, z2, flat);

    VoodooState state(backend.get());
    s.replay(state);
    const uint32_t b = state.back_buffer();
    backend->latch_scanout(b, 0, 63, false, nullptr, 0);
    std::vector<uint32_t> out;
    backend->read_scanout(64, 64, out);
    const std::vector<uint32_t> cpu = s.software(b);
    ASSERT_EQ(out.size(), cpu.size());
    int worst = 0, differing = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        int d = 0;
        for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int((out[i] >> k) & 0xFF) - int((cpu[i] >> k) & 0xFF)));
        worst = std::max(worst, d);
        differing += d != 0;
    }
    // One 5-bit step of red or blue (8 in 8 bits, 9 after widening).
    EXPECT_LE(worst, 9);
    EXPECT_LT(differing, int(cpu.size()) / 4) << "most pixels are exact";
}

TEST(DeviceBackend, PublishedScanOutReachesThePresenterThroughTheSourceExchange) {
    const std::unique_ptr<Device> device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    DeviceBackendOptions options;
    options.scale = 2;
    options.exchange = &exchange;
    const std::unique_ptr<Backend> backend = create_device_backend(*device, options);
    backend->publish_scanout(16, 8, 1, 2, 3);  // no target yet: nothing
    EXPECT_EQ(exchange.published.load(), 0u);
    backend->set_dimensions(16, 8);
    std::vector<LfbPixel> pixels;
    for (uint32_t x = 0; x < 16; ++x) {
        LfbPixel p;
        p.x = x;
        p.y = x % 8;
        p.colour = 0xFF000000u | (x * 16) << 16 | 0x4000 | (255 - x * 16);
        p.has_rgb = 1;
        pixels.push_back(p);
    }
    backend->lfb_raw(0, 0x200, pixels.data(), pixels.size());
    backend->latch_scanout(0, 0, 7, false, nullptr, 0);
    std::vector<uint32_t> expected;
    backend->read_scanout(12, 8, expected);  // 24 x 16 target pixels
    // Twice: the second publication reuses a slot the presenter could read.
    for (uint64_t sequence : {7u, 8u}) {
        backend->publish_scanout(12, 8, sequence, 1000 + sequence, 99);
        bool fresh = false;
        SourceImage* image = exchange.acquire(&fresh);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(fresh);
        EXPECT_TRUE(image->readable);
        EXPECT_EQ(image->width, 24u);
        EXPECT_EQ(image->height, 16u);
        EXPECT_EQ(image->source_width, 12u);
        EXPECT_EQ(image->source_height, 8u);
        EXPECT_EQ(image->sequence, sequence);
        EXPECT_EQ(image->bus_time, 1000 + sequence);
        EXPECT_EQ(image->period, 99u);
        // The slot's texels, read back, are the scan-out picture.
        const uint32_t pitch = (image->texture_width * 4 + 255) & ~255u;
        const Resource readback =
            device->create_buffer({uint64_t(pitch) * image->texture_height, HeapType::readback, state::copy_dest, "check"});
        std::unique_ptr<CommandList> list = device->create_command_list();
        list->reset();
        list->barrier(image->texture, state::pixel_shader_resource, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, pitch, image->texture);
        list->barrier(image->texture, state::copy_source, state::pixel_shader_resource);
        list->close();
        device->execute(*list);
        const Fence fence = device->create_fence(0);
        device->signal(fence, 1);
        wait_or_throw(*device, fence, 1, 5000, "check");
        const auto* texels = static_cast<const uint8_t*>(device->map(readback));
        int wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 24; ++x) {
                uint32_t v;
                std::memcpy(&v, texels + uint64_t(y) * pitch + x * 4, 4);
                wrong += v != expected[y * 24 + x];
            }
        EXPECT_EQ(wrong, 0);
        device->destroy(readback);
    }
    EXPECT_EQ(exchange.published.load(), 2u);
    EXPECT_NE(backend->statistics().find("publishes=2"), std::string::npos) << backend->statistics();
    exchange.clear();
}

// The depth target is what the back end's options ask for, as the device's
// configuration hands them on: float depth at a scale above 1 outside exact
// mode unless 16-bit depth is asked for; 16-bit at 1x and in exact mode.
TEST(DeviceBackend, TheDepthTargetFollowsTheOptionsItIsMadeWith) {
    const struct {
        unsigned scale;
        bool exact, depth16;
        const char* float_depth;
    } cases[] = {{2, false, false, "1"}, {2, false, true, "0"}, {1, false, false, "0"}, {3, true, false, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " exact " << c.exact << " depth16 " << c.depth16);
        RecordingDevice device;
        const std::unique_ptr<Backend> backend =
            create_device_backend(device, backend_options(c.scale, c.exact, c.depth16));
        const std::string stats = backend->statistics();
        EXPECT_NE(stats.find(std::string(" float_depth=") + c.float_depth + " "), std::string::npos) << stats;
        backend->finish();
    }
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

// Evicting ahead of an insertion (the back end does so before it makes the
// new texture, so that a failed creation leaves no key behind): the freed
// slot serves the next key, and an empty table evicts nothing.
TEST(DeviceBackend, AnEvictedSlotServesTheNextKey) {
    TextureSlots slots(5, 2);
    EXPECT_FALSE(slots.evict_least_recent().has_value());
    slots.insert(10);
    slots.insert(20);
    EXPECT_TRUE(slots.full());
    EXPECT_EQ(slots.evict_least_recent(), 10u);
    EXPECT_FALSE(slots.full());
    EXPECT_EQ(slots.insert(30), 5u) << "10's slot";
    EXPECT_TRUE(slots.full());
    EXPECT_EQ(slots.evictions(), 1u);
    EXPECT_EQ(slots.size(), 2u);
}

}  // namespace
}  // namespace qel::gpu
