// Tests of linear frame-buffer access: write formats and lane orders, byte
// lanes, buffer selection, y origin, bounds, the pixel pipeline path and reads.
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::graphics::VoodooRaster;
using voodoo::voodoo_regs;

constexpr uint32_t kBack = 0x2000, kAux = 0x4000;  // placeholder layout, 64 pixels a row

class Lfb : public ::testing::Test {
protected:
    std::unique_ptr<VoodooRaster> raster = make_raster();

    void mode(uint32_t lfbmode, uint32_t fbzmode = 0) {
        raster->write_register(reg("lfbMode"), lfbmode);
        raster->write_register(reg("fbzMode"), fbzmode);
    }
    uint16_t back(uint32_t x, uint32_t y = 0) { return fb_word(*raster, kBack + 2 * (x + 64 * y)); }
    uint16_t aux(uint32_t x, uint32_t y = 0) { return fb_word(*raster, kAux + 2 * (x + 64 * y)); }
};

TEST_F(Lfb, FormatsAndLaneOrdersConvertToRgb565) {
    struct Case {
        uint32_t format, lanes_order, data;
        uint16_t pixel0, pixel1;
    };
    const Case cases[] = {
        {0, 0, 0x1234F800, 0xF800, 0x1234},             // RGB565 halves
        {0, 1, 0x0000F800, 0x001F, 0x0000},             // red and blue exchanged
        {1, 0, 0x00007C00, 0xF800, 0x0000},             // RGB555 red
        {1, 2, 0x0000F800, 0xF800, 0x0000},             // alpha bit at the bottom: red in bits 15-11
        {2, 0, 0x000003E0, 0x07E0, 0x0000},             // ARGB1555 green widened to 6 bits
        {4, 0, 0x00FF8000, 0xFC00, 0xFFFF},             // RGB888: one pixel (pixel 1 untouched)
        {4, 2, 0x12345600, 0x11AA, 0xFFFF},             // RGBA: red 0x12 green 0x34 blue 0x56
        {5, 3, 0x11223344, 0x3102, 0xFFFF},             // BGRA: blue 0x11 green 0x22 red 0x33
        {12, 0, 0xBEEF07E0, 0x07E0, 0xFFFF},            // RGB565 + depth
        {13, 1, 0x0000001F, 0xF800, 0xFFFF},            // RGB555 with red/blue exchanged
        {14, 0, 0x00008000, 0x0000, 0xFFFF},            // ARGB1555 + depth
    };
    for (const Case& c : cases) {
        raster = make_raster();
        // Pixel 1 (x = 1) starts as 0xFFFF to show whether a one-pixel format touched it.
        mode(1u << 4);
        raster->write_lfb(0, 0xFFFFFFFF, 0xFFFFFFFF);
        mode(1u << 4 | c.format | c.lanes_order << 9);
        raster->write_lfb(0, c.data, 0xFFFFFFFF);
        EXPECT_EQ(back(0), c.pixel0) << "format " << c.format << " lanes " << c.lanes_order;
        EXPECT_EQ(back(1), c.pixel1) << "format " << c.format << " lanes " << c.lanes_order;
    }
}

TEST_F(Lfb, ByteLanesSelectThePixels) {
    struct Case {
        uint32_t format, lanes;
        bool color0, color1, depth0, depth1;
    };
    const Case cases[] = {
        {0, 0x0000FFFF, true, false, false, false},
        {0, 0xFFFF0000, false, true, false, false},
        {12, 0x0000FFFF, true, false, false, false},  // the depth lives in the high half
        {12, 0xFFFF0000, false, false, true, false},
        {15, 0xFFFF0000, false, false, false, true},
        {15, 0x00000000, false, false, false, false},
    };
    for (const Case& c : cases) {
        raster = make_raster();
        mode(1u << 4 | c.format);
        raster->write_lfb(0, 0xABCD1234, c.lanes);
        const uint32_t x1 = c.format == 12 ? 0 : 1;  // one-pixel formats have no pixel 1
        EXPECT_EQ(back(0) != 0, c.color0) << c.format << " " << std::hex << c.lanes;
        if (c.format != 12) {
            EXPECT_EQ(back(1) != 0, c.color1) << c.format << " " << std::hex << c.lanes;
        }
        EXPECT_EQ(aux(0) != 0, c.depth0) << c.format << " " << std::hex << c.lanes;
        if (x1) {
            EXPECT_EQ(aux(1) != 0, c.depth1) << c.format << " " << std::hex << c.lanes;
        }
    }
}

TEST_F(Lfb, AuxiliaryWordsAndSwaps) {
    mode(1u << 4 | 2, 1u << 18);  // ARGB1555, aux holds alpha
    raster->write_register(reg("zaColor"), 0x7F000000);
    raster->write_lfb(0, 0x80000000, 0xFFFFFFFF);
    EXPECT_EQ(back(1), 0x0000);
    EXPECT_EQ(aux(1), 0x00FF);
    EXPECT_EQ(aux(0), 0x0000);

    // Format 5: no alpha plane in the aux (bit 18 clear) and no depth: aux untouched.
    mode(1u << 4 | 5);
    raster->write_lfb(4 * 10, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(aux(10), 0);
    // Depth defaults come from zaColor bits 15-0 only for the pipeline; a
    // direct format-15 write stores both halves.
    mode(1u << 4 | 15);
    raster->write_lfb(4 * 20, 0x22221111, 0xFFFFFFFF);
    EXPECT_EQ(aux(40), 0x1111);
    EXPECT_EQ(aux(41), 0x2222);
    // Bit 12 reverses bytes first, then bit 11 exchanges halves.
    mode(1u << 4 | 1u << 12 | 1u << 11);
    raster->write_lfb(4 * 30, 0x11223344, 0xFFFFFFFF);
    EXPECT_EQ(back(60), 0x4433);  // 0x11223344 -> 0x44332211 -> 0x22114433
    EXPECT_EQ(back(61), 0x2211);
    EXPECT_EQ(raster->register_value(0, voodoo_regs::fbiPixelsOut), 7u);
}

TEST_F(Lfb, BuffersRowsAndBounds) {
    // Write buffer 2: nothing, no failure.
    mode(2u << 4);
    raster->write_lfb(0, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(back(0), 0);
    EXPECT_EQ(fb_word(*raster, 0), 0);
    // Front buffer, row 3 (1024-pixel LFB rows: word index 3 * 512).
    mode(0);
    raster->write_lfb(4 * 3 * 512, 0x0000FFFF, 0xFFFFFFFF);
    EXPECT_EQ(fb_word(*raster, 2 * 64 * 3), 0xFFFF);
    // Bottom origin: row = 63 - y.
    mode(1u << 4 | 1u << 13);
    raster->write_lfb(0, 0x0000FFFF, 0xFFFFFFFF);
    EXPECT_EQ(back(0, 63), 0xFFFF);
    // y = 128 gives row -65, before the back buffer's 64 rows above it.
    EXPECT_EQ(failure_of([&] { raster->write_lfb(4 * 128 * 512, 1, 0xFFFFFFFF); }),
              "Voodoo raster service: LFB write precedes allocated framebuffer memory");
    EXPECT_EQ(failure_of([&] { raster->write_lfb(0x400000, 1, 0xFFFFFFFF); }),
              "Voodoo raster service: out-of-range LFB write");
    EXPECT_EQ(failure_of([&] { raster->write_lfb(2, 1, 0xFFFFFFFF); }),
              "Voodoo raster service: out-of-range LFB write");
    mode(3);
    EXPECT_EQ(failure_of([&] { raster->write_lfb(0, 1, 0xFFFFFFFF); }),
              "Voodoo raster service: reserved LFB pixel format");
}

TEST_F(Lfb, AWritePastTheEndKeepsOnlyTheWordsInside) {
    // The back buffer's first pixel is the last word of memory, so pixel 1
    // lies one word past the end.
    VoodooRaster::DeviceLayout l = raster->device_layout();
    l.color_offsets[1] = 0x1FFFFE;
    l.aux_offset = 0xFFFFFFFF;
    raster->set_device_layout(l);
    mode(1u << 4);
    raster->write_lfb(0, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(fb_word(*raster, 0x1FFFFE), 0xFFFF);
    mode(1u << 4 | 1u << 8, 1u << 9);
    EXPECT_EQ(failure_of([&] { raster->write_lfb(0, 0xFFFFFFFF, 0xFFFFFFFF); }),
              "Voodoo raster service: pipelined LFB access has no bounded reference memory behavior");
}

TEST_F(Lfb, PipelinedWritesPassTheTestsAndMasks) {
    mode(1u << 4 | 15);
    raster->write_lfb(0, 0x00001000, 0xFFFFFFFF);
    // Colour and aux writes on, depth test "less" against the stored 0x1000.
    mode(1u << 4 | 1u << 8 | 12, 1u << 9 | 1u << 10 | 1u << 4 | 1u << 5);
    raster->write_lfb(0, 0x0800F800, 0xFFFFFFFF);  // depth 0x0800 passes
    EXPECT_EQ(back(0), 0xF800);
    EXPECT_EQ(aux(0), 0x0800);
    raster->write_lfb(0, 0x0900001F, 0xFFFFFFFF);  // depth 0x0900 is not less
    EXPECT_EQ(back(0), 0xF800);
    EXPECT_EQ(raster->read_register(voodoo_regs::fbiZfuncFail * 4), 1u);
    EXPECT_EQ(raster->read_register(voodoo_regs::fbiPixelsOut * 4), 3u);  // two direct, one pipelined
    // Colour writes off: the direct path would ignore the mask, the pipeline does not.
    mode(1u << 4 | 1u << 8, 0);
    raster->write_lfb(4 * 4, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(back(8), 0);
}

TEST_F(Lfb, ReadsSelectAndSwap) {
    mode(1u << 4);
    raster->write_lfb(0, 0x22221111, 0xFFFFFFFF);
    struct Case {
        uint32_t lfbmode;
        uint32_t expected;
    };
    const Case cases[] = {
        {1u << 6, 0x22221111},
        {1u << 6 | 1u << 15, 0x11112222},
        {1u << 6 | 1u << 16, 0x11112222},
        {1u << 6 | 1u << 15 | 1u << 16, 0x22221111},
        {0, 0},
        {3u << 6, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        raster->write_register(reg("lfbMode"), c.lfbmode);
        EXPECT_EQ(raster->read_lfb(0), c.expected) << std::hex << c.lfbmode;
    }
    raster->write_register(reg("lfbMode"), 1u << 6 | 1u << 13);
    EXPECT_EQ(failure_of([&] { raster->read_lfb(128 * 2048); }),
              "Voodoo raster service: LFB read precedes allocated framebuffer memory");
    EXPECT_EQ(failure_of([&] { raster->read_lfb(0x400000); }), "Voodoo raster service: out-of-range LFB read");
    // Past the end of memory: all ones.
    VoodooRaster::DeviceLayout l = raster->device_layout();
    l.row_pixels = 2048;
    raster->set_device_layout(l);
    raster->write_register(reg("lfbMode"), 1u << 6);
    EXPECT_EQ(raster->read_lfb(1023u * 2048), 0xFFFFFFFFu);
}

}  // namespace
