// Voodoo2 swaps and scan-out: a scripted register stream programs a 64 x 48
// mode and draws colour bars through the linear frame buffer; the frame
// callback must see exact pixels, sequence numbers and times, and swaps must
// complete at the vertical blank their interval asks for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;

constexpr uint16_t kFbi = 0x100;
constexpr uint8_t kLfbMode = 0x45;
constexpr uint64_t kTick = 10'000'000'000ull;
constexpr uint64_t kPeriod = 60 * 63'492'063'492'063ull;  // 64 x 48 in a 80 x 60 raster at 15.75 kHz
constexpr uint32_t kWidth = 64, kHeight = 48;
// The power-on fbiInit1 with 64 pixels per row, output unblanked (bit 12)
// and CLUT writes allowed (bit 8).
constexpr uint32_t kInit1 = (0x00201102u & ~0x1100u) | (1u << 4);

// Eight bars of eight pixels in RGB 5-6-5 and as scanned out (0xAABBGGRR).
constexpr std::array<uint16_t, 8> kBars565 = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
constexpr std::array<uint32_t, 8> kBarsOut = {0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF00FF00,
                                              0xFFFF00FF, 0xFF0000FF, 0xFFFF0000, 0xFF000000};

struct Rig {
    std::vector<VoodooDevice::Frame> frames;
    VoodooDevice device{callbacks()};
    Impl& d = device.impl();

    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        c.frame = [this](const VoodooDevice::Frame& f) { frames.push_back(f); };
        return c;
    }
    void reg(uint8_t index, uint32_t value) { d.execute_register(kFbi | index, value, true); }

    // The register stream of a guest bringing up a 64 x 48 double-buffered mode.
    void bring_up() {
        d.init_enable = 1;
        reg(voodoo_reg::fbiInit1, kInit1);
        reg(voodoo_reg::fbiInit2, 0x80000040 | (2u << 11));  // buffers 8 KiB apart
        reg(voodoo_reg::hSync, 8 | (70u << 16));
        reg(voodoo_reg::vSync, 8 | (52u << 16));
        reg(voodoo_reg::backPorch, 4 | (4u << 16));
        reg(voodoo_reg::videoDimensions, kWidth | (kHeight << 16));
    }
    // Fills buffer `buffer` (0 front, 1 back) through the LFB in RGB 5-6-5.
    void paint(uint32_t buffer, const std::array<uint16_t, 8>& bars, uint32_t rows_from = 0) {
        reg(kLfbMode, buffer << 4);
        for (uint32_t y = rows_from; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; x += 2) {
                const uint32_t pixel = (y << 10) | x;
                d.lfb_write(pixel * 2, bars[x / 8] | (uint32_t(bars[(x + 1) / 8]) << 16), 0xFFFFFFFF);
            }
    }
    // Runs until the n-th frame end since time 0 has passed.
    void run_frames(uint64_t n) {
        const uint64_t target = n * kPeriod / kTick + 1;
        const uint64_t now = d.device_time.bus_ticks();
        if (target > now) device.advance(target - now);
    }
};

std::vector<uint32_t> picture(const std::array<uint32_t, 8>& top, const std::array<uint32_t, 8>& bottom,
                              uint32_t split_row) {
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) out.push_back((y < split_row ? top : bottom)[x / 8]);
    return out;
}

TEST(VoodooScanout, ColourBarsReachTheFrameCallbackAtTheFramePeriod) {
    Rig rig;
    rig.bring_up();
    rig.paint(0, kBars565);
    rig.run_frames(3);
    ASSERT_EQ(rig.frames.size(), 3u);
    for (uint64_t k = 0; k < 3; ++k) {
        const VoodooDevice::Frame& f = rig.frames[k];
        EXPECT_EQ(f.sequence, k);
        EXPECT_EQ(f.time, (k + 1) * kPeriod / kTick);
        EXPECT_EQ(f.period, kPeriod);
        EXPECT_EQ(f.width, kWidth);
        EXPECT_EQ(f.height, kHeight);
        EXPECT_EQ(f.pixels, picture(kBarsOut, kBarsOut, kHeight)) << "frame " << k;
    }
}

TEST(VoodooScanout, NoFrameCallbackMeansNoScanOut) {
    VoodooDevice device{VoodooDevice::Callbacks{}};
    Impl& d = device.impl();
    d.execute_register(kFbi | voodoo_reg::hSync, 8 | (70u << 16), true);
    d.execute_register(kFbi | voodoo_reg::vSync, 8 | (52u << 16), true);
    d.execute_register(kFbi | voodoo_reg::backPorch, 4 | (4u << 16), true);
    d.execute_register(kFbi | voodoo_reg::videoDimensions, kWidth | (kHeight << 16), true);
    device.advance(2 * kPeriod / kTick);
    EXPECT_EQ(d.frame_counter, 1u);
    EXPECT_EQ(d.next_scan_line, 0u);  // nothing was scanned
}

TEST(VoodooScanout, BlankedOutputIsOpaqueBlack) {
    Rig rig;
    rig.bring_up();
    rig.paint(0, kBars565);
    rig.reg(voodoo_reg::fbiInit1, kInit1 | (1u << 12));
    rig.run_frames(1);
    ASSERT_EQ(rig.frames.size(), 1u);
    EXPECT_EQ(rig.frames[0].pixels, std::vector<uint32_t>(kWidth * kHeight, 0xFF000000u));
}

TEST(VoodooScanout, SwapMidFrameShowsOldLinesAboveAndNewBelow) {
    Rig rig;
    rig.bring_up();
    rig.paint(0, kBars565);
    std::array<uint16_t, 8> reds{};
    reds.fill(0xF800);
    rig.paint(1, reds);
    // Run into the middle of the first frame: the frame end is screen line 52,
    // so after 8 + 4 + 20 lines the beam is on frame row 20.
    rig.device.advance((8 + 4 + 20) * 63'492'063'492'063ull / kTick + 1);
    ASSERT_EQ(rig.d.beam_line(), 24u);
    rig.reg(voodoo_reg::swapbufferCMD, 0);
    EXPECT_FALSE(rig.d.swap_waiting);
    EXPECT_EQ(rig.d.raster.displayed_buffer(), 1u);
    rig.run_frames(1);
    ASSERT_EQ(rig.frames.size(), 1u);
    std::array<uint32_t, 8> red_out{};
    red_out.fill(0xFF0000FF);
    // Rows up to and including the beam's row come from the old buffer.
    EXPECT_EQ(rig.frames[0].pixels, picture(kBarsOut, red_out, 21));
}

TEST(VoodooScanout, ClutChangeAppliesToLinesScannedAfterIt) {
    Rig rig;
    rig.bring_up();
    std::array<uint16_t, 8> whites{};
    whites.fill(0xFFFF);
    rig.paint(0, whites);
    rig.device.advance((8 + 4 + 10) * 63'492'063'492'063ull / kTick + 1);
    // Entries 31 and 32 black: full-scale components now map to black (a
    // black entry 32 after a coloured entry 31 would read as white).
    rig.reg(voodoo_reg::clutData, (31u << 24) | 0x000000);
    rig.reg(voodoo_reg::clutData, (32u << 24) | 0x000000);
    rig.run_frames(1);
    ASSERT_EQ(rig.frames.size(), 1u);
    std::array<uint32_t, 8> white_out{}, black_out{};
    white_out.fill(0xFFFFFFFF);
    black_out.fill(0xFF000000);
    EXPECT_EQ(rig.frames[0].pixels, picture(white_out, black_out, 11));
}

TEST(VoodooScanout, GammaTablesInterpolateTheClut) {
    Rig rig;
    rig.d.rebuild_gamma();
    EXPECT_EQ(rig.d.gamma_red[0], 0);
    EXPECT_EQ(rig.d.gamma_red[31], 255);
    EXPECT_EQ(rig.d.gamma_green[63], 255);
    EXPECT_EQ(rig.d.gamma_blue[16], 136);  // halfway between entries 16 (132) and 17 (140)
    EXPECT_EQ(rig.d.clut[32], 0x20FFFFFFu);
    EXPECT_EQ(rig.d.clut[4], 0x04212121u);
    // A black entry 32 after a coloured entry 31 reads as white.
    rig.bring_up();
    rig.reg(voodoo_reg::clutData, 0x20000000);
    rig.run_frames(1);
    EXPECT_EQ(rig.d.clut[32], 0x20FFFFFFu);
}

TEST(VoodooScanout, UpdatePartialBounds) {
    Rig rig;
    rig.bring_up();
    rig.d.next_scan_line = 10;
    rig.d.update_partial(9);
    EXPECT_EQ(rig.d.next_scan_line, 10u);
    rig.d.update_partial(400);  // scans up to y end only
    EXPECT_EQ(rig.d.next_scan_line, 401u);
    // A layout that points the displayed rows past the memory is refused.
    rig.d.next_scan_line = 0;
    VoodooRaster::DeviceLayout layout = rig.d.raster.device_layout();
    layout.color_offsets[layout.front_buffer] = uint32_t(rig.d.raster.framebuffer_storage().size() - 64);
    rig.d.raster.set_device_layout(layout);
    try {
        rig.d.update_partial(10);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Voodoo2 device: scanout leaves framebuffer memory");
    }
}

TEST(VoodooSwap, RetraceIntervalsCompleteAtTheRightVerticalBlank) {
    struct Case {
        uint32_t value;
        uint64_t completes_after_vblanks;  // 0: during the write
        uint32_t stall_cycles;
    };
    const Case cases[] = {
        {0x000, 0, 0},
        {0x010, 0, 0},
        {0x001, 1, 9'000'000},  // interval 0: the next retrace
        {0x003, 1, 18'000'000},
        {0x005, 2, 27'000'000},
        {0x011, 8, 81'000'000},
        // An interval above the held maximum of 250 waits for 250 retraces.
        {0x1FF, 250, 256 * 9'000'000u},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.bring_up();
        // Start right after a completed swap, in the middle of a frame.
        rig.reg(voodoo_reg::swapbufferCMD, 0);
        rig.device.advance(kPeriod / 2 / kTick);
        const uint64_t swaps = rig.d.raster.swaps();
        EXPECT_EQ(rig.d.execute_register(kFbi | voodoo_reg::swapbufferCMD, c.value, true), c.stall_cycles);
        if (c.completes_after_vblanks == 0) {
            EXPECT_EQ(rig.d.raster.swaps(), swaps + 1) << c.value;
            EXPECT_FALSE(rig.d.swap_waiting);
            continue;
        }
        EXPECT_TRUE(rig.d.swap_waiting);
        EXPECT_EQ(rig.d.swap_value, c.value);
        // The n-th vertical blank start after the write is the n-th frame end.
        rig.run_frames(c.completes_after_vblanks - 1);
        rig.device.advance(1);
        EXPECT_EQ(rig.d.raster.swaps(), swaps) << c.value;
        rig.run_frames(c.completes_after_vblanks);
        EXPECT_EQ(rig.d.raster.swaps(), swaps + 1) << c.value;
        EXPECT_FALSE(rig.d.swap_waiting);
        EXPECT_EQ(rig.d.vblank_count, 0u);
    }
}

TEST(VoodooSwap, CompletedSwapLowersThePendingCountAndEndsTheStall) {
    Rig rig;
    rig.bring_up();
    rig.d.pending_swaps = 1;
    rig.d.stall_deadline = rig.d.device_time.plus_core_cycles(9'000'000);
    rig.d.stalled = true;
    rig.reg(voodoo_reg::swapbufferCMD, 0x1);
    rig.run_frames(1);
    EXPECT_EQ(rig.d.pending_swaps, 0u);
    EXPECT_FALSE(rig.d.stall_deadline.has_value());
    EXPECT_FALSE(rig.d.stalled);
}

}  // namespace
}  // namespace qel::graphics
