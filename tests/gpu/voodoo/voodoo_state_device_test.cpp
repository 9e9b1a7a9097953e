// The replayed Voodoo state against the device: a register session on the
// Voodoo2 device is recorded through its register-stream recorder, replayed
// into a VoodooState, and both must hold the same registers, iterators and
// texture memory; the software rasterizer's checkpoint restores the same.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/gpu/voodoo/fake_backend.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace qel::gpu {
namespace {

using namespace pci_test;
using testing::FakeBackend;

struct Recorded {
    std::shared_ptr<testing::FakeLiveLog> log = std::make_shared<testing::FakeLiveLog>();
    std::unique_ptr<VoodooDevice> device = make_device();
    std::unique_ptr<graphics::VoodooDump> recorder =
        std::make_unique<graphics::VoodooDump>(std::make_unique<testing::FakeLiveRenderer>(log));

    Recorded() {
        device->impl().dump = recorder.get();
        recorder->device_created();
        device->impl().dump_layout();
    }
    ~Recorded() { device->impl().dump = nullptr; }

    // Replays everything recorded so far; returns the number of records.
    size_t replay(VoodooState& state) {
        recorder->flush();
        const std::vector<uint32_t> stream = log->published_stream();
        size_t records = 0;
        for (size_t i = 0; i < stream.size(); ++records) {
            const uint32_t header = stream[i++];
            const uint32_t count = header >> 8;
            apply_state_record(state, header & 0xFF, stream.data() + i, count);
            i += count;
        }
        return records;
    }
};

void session(VoodooDevice& d) {
    small_layout(d, 1);
    for (const Write& w : drawing_state()) put(d, w.name, w.value);
    for (const Write& w : raw_triangle()) put(d, w.name, w.value);
    // A textured, Gouraud triangle through the setup unit.
    put(d, "textureMode", (10u << 8) | 1u);
    put(d, "tLOD", (5u << 2) | (5u << 8));
    put(d, "texBaseAddr", 0x100);
    put(d, "sSetupMode", 0x3Fu);
    const float v[3][5] = {{3.25f, 2.5f, 250, 10, 40}, {57.75f, 9, 20, 230, 90}, {8.5f, 45.5f, 60, 80, 240}};
    for (int i = 0; i < 3; ++i) {
        put(d, "sVx", fbits(v[i][0]));
        put(d, "sVy", fbits(v[i][1]));
        put(d, "sRed", fbits(v[i][2]));
        put(d, "sGreen", fbits(v[i][3]));
        put(d, "sBlue", fbits(v[i][4]));
        put(d, "sAlpha", fbits(128));
        put(d, "sWb", fbits(1.0f / (1 + i)));
        put(d, "sWtmu0", fbits(1.0f / (1 + i)));
        put(d, "sS_W0", fbits(8.0f * i));
        put(d, "sT_W0", fbits(4.0f * i));
        put(d, "sVz", fbits(7));
        put(d, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 0);
    }
    // Float-register forms, a fog table entry, a palette entry and an NCC table.
    put(d, "fvertexAx", fbits(10.25f));
    put(d, "fstartG", fbits(17.5f));
    put(d, "fdSdX", fbits(0.75f));
    put(d, "fogTable[2]", 0x04030201);
    put(d, "nccTable0[6]", 0x80000000u | (9u << 24) | 0x445566);
    put(d, "nccTable1[2]", 0x11223344);
    put(d, "fogColor", 0x00405060);
    put(d, "alphaMode", 0x12345);
    // A texture download.
    for (uint32_t i = 0; i < 32; ++i) d.write(0x800000 | (5u << 17) | ((i / 4) << 9) | ((i % 4) << 2), 0x01234567u * i, kAll);
}

TEST(VoodooStateDevice, ReplayedStreamReachesTheDevicesRegisterState) {
    Recorded r;
    session(*r.device);
    FakeBackend backend;
    VoodooState state(&backend);
    ASSERT_GT(r.replay(state), 3u);
    r.device->raster().flush();
    const graphics::VoodooRaster& raster = r.device->raster();

    for (unsigned i = 0; i < 256; ++i) {
        const glide::RegisterHandler h = glide::register_map[i].handler;
        const bool kept = h == glide::RegisterHandler::passive || h == glide::RegisterHandler::fpassive_4 ||
                          h == glide::RegisterHandler::fpassive_12 || h == glide::RegisterHandler::texture;
        if (!kept) continue;
        if (glide::register_map[i].chips & 1) {
            EXPECT_EQ(state.fbi_regs()[i], raster.register_value(0, uint8_t(i))) << glide::register_map[i].name;
        }
        if (glide::register_map[i].chips & 2) {
            EXPECT_EQ(state.tmu(0).regs[i], raster.register_value(1, uint8_t(i))) << "TMU0 " << glide::register_map[i].name;
        }
    }
    // The setup unit's derived registers and the palette entry.
    EXPECT_EQ(state.tmu(0).palette[18], 0xFF000000u | 0x89445566u);
    EXPECT_EQ(state.tmu(0).regs[vreg::nccTable1 + 2], 0x11223344u);
    // Two triangles reached the back end: the register one and the setup one.
    EXPECT_EQ(backend.count("triangle"), 2u);
    EXPECT_EQ(backend.count("fastfill"), 1u);
    // TMU0 and TMU1 sample equal (empty) textures for the first triangle, one
    // key; the setup triangle's RGB 5-6-5 texture is the second.
    EXPECT_EQ(backend.count("define_texture"), 2u);
}

TEST(VoodooStateDevice, SoftwareCheckpointRestoresTheSameState) {
    Recorded r;
    session(*r.device);
    FakeBackend backend;
    VoodooState live(&backend);
    r.replay(live);

    const std::vector<uint32_t> words = r.device->raster().gpu_checkpoint();
    VoodooState restored(&backend);
    restored.restore_checkpoint(words.data(), words.size());
    EXPECT_EQ(restored.fbi_regs()[vreg::startR], live.fbi_regs()[vreg::startR]);
    EXPECT_EQ(restored.fbi_regs()[vreg::dGdY], live.fbi_regs()[vreg::dGdY]);
    EXPECT_EQ(restored.fbi_regs()[vreg::fbzMode], live.fbi_regs()[vreg::fbzMode]);
    EXPECT_EQ(restored.tmu(0).dsdx, live.tmu(0).dsdx);
    EXPECT_EQ(restored.tmu(0).startw, live.tmu(0).startw);
    EXPECT_EQ(restored.fbi_startw(), live.fbi_startw());
    EXPECT_EQ(restored.tmu(0).palette[18], live.tmu(0).palette[18]);
    EXPECT_TRUE(restored.tmu(0).memory == live.tmu(0).memory);
    EXPECT_EQ(restored.setup_count(), live.setup_count());
    for (unsigned k = 0; k < 14; ++k) EXPECT_EQ(restored.setup_vertex(2)[k], live.setup_vertex(2)[k]) << k;
}

}  // namespace
}  // namespace qel::gpu
