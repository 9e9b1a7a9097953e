// A scripted register stream into the Voodoo2 through its PCI window, as the
// board's bus would deliver a guest's stores: a 64 x 48 mode, colour bars
// through the linear frame buffer into the back buffer, a downloaded texture
// drawn 1:1 on a quad through the setup unit, a swap at vertical retrace.
// The frames after the swap must hold exactly the expected pixels.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_device.h"
#include "tests/graphics/e2e/voodoo_guest_regs.h"

namespace qel::graphics {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr uint64_t kTick = 10'000'000'000ull;
constexpr uint64_t kPeriod = 60 * 63'492'063'492'063ull;  // 60 lines at 15.75 kHz
constexpr uint32_t kQuadX = 16, kQuadY = 8, kQuadSize = 32;

// Eight bars of eight pixels in RGB 5-6-5 and as scanned out (0xAABBGGRR):
// channels only full or empty, so the identity colour table passes them.
constexpr std::array<uint16_t, 8> kBars565 = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
constexpr std::array<uint32_t, 8> kBarsOut = {0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF00FF00,
                                              0xFFFF00FF, 0xFF0000FF, 0xFFFF0000, 0xFF000000};

// The 32x32 texture: diagonal stripes of the bar colours, two texels wide,
// in reverse order so that no stripe continues a bar.
uint32_t texel_index(uint32_t s, uint32_t t) { return 7 - ((s / 2 + t / 2) % 8); }

uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

struct Stream {
    std::vector<VoodooDevice::Frame> frames;
    VoodooDevice device{callbacks()};

    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        c.frame = [this](const VoodooDevice::Frame& f) { frames.push_back(f); };
        return c;
    }
    void reg(uint32_t offset, uint32_t value) { device.write(offset, value, 0xFFFFFFFFu); }
    void vertex(float x, float y, float s, float t, uint32_t command) {
        reg(VG_sVx, fbits(x));
        reg(VG_sVy, fbits(y));
        reg(VG_sS_W0, fbits(s));
        reg(VG_sT_W0, fbits(t));
        reg(command, 1);
    }
    // Runs the device to just past the n-th frame end since time 0.
    void run_frames(uint64_t n) {
        const uint64_t target = n * kPeriod / kTick + 1;
        const uint64_t now = device.diagnostic_state().time;
        if (target > now) device.advance(target - now);
    }
};

std::vector<uint32_t> expected_picture() {
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            bool in_quad = x >= kQuadX && x < kQuadX + kQuadSize && y >= kQuadY && y < kQuadY + kQuadSize;
            out.push_back(in_quad ? kBarsOut[texel_index(x - kQuadX, y - kQuadY)] : kBarsOut[x / 8]);
        }
    return out;
}

TEST(VoodooStream, BarsAndATexturedQuadAppearExactlyAfterTheSwap) {
    Stream v;
    v.device.set_init_enable(1, 0xFFFFFFFFu);
    // 64 pixels a row, video on, buffers 8 KiB apart; 80 x 60 raster, 64 x 48 visible.
    v.reg(VG_fbiInit1, (0x00201102u & ~0x1100u) | (1u << 4));
    v.reg(VG_fbiInit2, 0x80000040u | (2u << 11));
    v.reg(VG_hSync, 8 | (70u << 16));
    v.reg(VG_vSync, 8 | (52u << 16));
    v.reg(VG_backPorch, 4 | (4u << 16));
    v.reg(VG_videoDimensions, kWidth | (kHeight << 16));
    v.reg(VG_clipLeftRight, kWidth);
    v.reg(VG_clipLowYHighY, kHeight);

    // Colour bars into the back buffer, two RGB 5-6-5 pixels a word.
    v.reg(VG_lfbMode, 1u << 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2)
            v.reg(VG_WINDOW_LFB + ((y << 10) | x) * 2, kBars565[x / 8] | uint32_t{kBars565[(x + 1) / 8]} << 16);

    // The texture: level of detail 3 (32x32), RGB 5-6-5, point sampled, the
    // unit's output its own texel.
    v.reg(VG_CHIP_TMU0 | VG_textureMode, 0x08241AC0u);
    v.reg(VG_CHIP_TMU0 | VG_tLOD, (12u << 6) | 12u);
    v.reg(VG_CHIP_TMU0 | VG_texBaseAddr, 0);
    for (uint32_t t = 0; t < 32; ++t)
        for (uint32_t w = 0; w < 16; ++w)
            v.reg(VG_WINDOW_TEX + (3u << 17) + (t << 9) + (w << 2),
                  kBars565[texel_index(2 * w, t)] | uint32_t{kBars565[texel_index(2 * w + 1, t)]} << 16);

    // The quad as a strip of two set-up triangles, one texel a pixel
    // (S and T count 256 across the texture at level 0).
    v.reg(VG_fbzMode, 0x00004201u);  // back buffer, colour writes, clipped
    v.reg(VG_fbzColorPath, 0x08000001u);
    v.reg(VG_sSetupMode, 0x20u);
    const float x0 = kQuadX, y0 = kQuadY, x1 = kQuadX + kQuadSize, y1 = kQuadY + kQuadSize;
    v.vertex(x0, y0, 0, 0, VG_sBeginTriCMD);
    v.vertex(x1, y0, 256, 0, VG_sDrawTriCMD);
    v.vertex(x0, y1, 0, 256, VG_sDrawTriCMD);
    v.vertex(x1, y1, 256, 256, VG_sDrawTriCMD);
    v.reg(VG_swapbufferCMD, 1);  // at the next vertical retrace
    EXPECT_EQ(VG_STATUS_SWAPS(v.device.read(VG_status, 0xFFFFFFFFu)), 1u);

    v.run_frames(4);
    ASSERT_GE(v.frames.size(), 3u);
    EXPECT_EQ(VG_STATUS_SWAPS(v.device.read(VG_status, 0xFFFFFFFFu)), 0u);
    const std::vector<uint32_t> want = expected_picture();
    const VoodooDevice::Frame& last = v.frames.back();
    ASSERT_EQ(last.width, kWidth);
    ASSERT_EQ(last.height, kHeight);
    ASSERT_EQ(last.pixels.size(), want.size());
    for (uint32_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(last.pixels[i], want[i]) << "pixel (" << i % kWidth << ", " << i / kWidth << ")";
    // Before the swap the displayed buffer was never drawn: black.
    for (uint32_t p : v.frames.front().pixels) ASSERT_EQ(p, 0xFF000000u);
    for (size_t i = 0; i < v.frames.size(); ++i) {
        EXPECT_EQ(v.frames[i].sequence, i);
        EXPECT_EQ(v.frames[i].period, kPeriod);
    }
}

}  // namespace
}  // namespace qel::graphics
