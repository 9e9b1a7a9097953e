// Tests of buffer swaps and of the video-memory layout the init registers place.
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::graphics::VoodooRaster;

// Reported by device_layout() for a buffer the current mode does not have. It cannot be mistaken
// for a real offset, as those stop at 0x1FFFFF.
constexpr uint32_t kAbsent = 0xFFFFFFFF;

TEST(VideoMemoryLayout, ModesPlaceAndClampTheBuffers) {
    struct Case {
        uint32_t mode, n;
        uint32_t c1, c2, aux;
    };
    // Buffers lie n * 4096 bytes apart: n 0x96 puts the second at 0x96000 and the next at
    // 0x12C000. That third place goes to the auxiliary buffer in modes 0 and 3 and to a third
    // color buffer in modes 1 and 2, and mode 2 adds the auxiliary buffer at 3n.
    const Case cases[] = {
        {0, 0x96, 0x96000, kAbsent, 0x12C000},
        {1, 0x96, 0x96000, 0x12C000, kAbsent},
        {2, 0xAA, 0xAA000, 0x154000, 0x1FE000},
        {2, 0xB0, 0xB0000, 0x160000, 0x1FFFFF},  // 0x210000 clamped
        {3, 0x10, 0x10000, kAbsent, 0x20000},
        {0, 0x1FF, 0x1FF000, kAbsent, 0x1FFFFF},
    };
    for (const Case& c : cases) {
        auto raster = make_raster();
        raster->set_device_register(reg("fbiInit5"), c.mode << 9, false);
        // Bit 24 accounts for the 1024 in the row length checked below and the 2 at bit 4 for the
        // other 128.
        raster->set_device_register(reg("fbiInit1"), 1u << 24 | 2u << 4, false);
        raster->set_device_register(reg("fbiInit2"), c.n << 11, true);
        const VoodooRaster::DeviceLayout l = raster->device_layout();
        EXPECT_EQ(l.color_offsets[0], 0u) << c.mode << " " << c.n;
        EXPECT_EQ(l.color_offsets[1], c.c1) << c.mode << " " << c.n;
        EXPECT_EQ(l.color_offsets[2], c.c2) << c.mode << " " << c.n;
        EXPECT_EQ(l.aux_offset, c.aux) << c.mode << " " << c.n;
        EXPECT_EQ(l.row_pixels, 1024u + 128u);
    }
    // fbiInit2 bit 4 means three buffers whatever fbiInit5 says.
    auto raster = make_raster();
    raster->set_device_register(reg("fbiInit5"), 0, false);
    // With mode 0 alone, 0x80000 would be the auxiliary buffer. Bit 4 gives that place to the
    // third color buffer, and no auxiliary buffer remains.
    raster->set_device_register(reg("fbiInit2"), 0x40u << 11 | 1u << 4, true);
    EXPECT_EQ(raster->device_layout().color_offsets[2], 0x80000u);
    EXPECT_EQ(raster->device_layout().aux_offset, kAbsent);
}

TEST(Swaps, RotateTwoOrThreeBuffers) {
    struct Step {
        uint8_t front, back;
    };
    auto raster = make_raster();
    const Step two[] = {{1, 0}, {0, 1}, {1, 0}};
    for (const Step& s : two) {
        EXPECT_EQ(raster->write_register(reg("swapbufferCMD"), 0), 0u);
        EXPECT_EQ(raster->device_layout().front_buffer, s.front);
        EXPECT_EQ(raster->device_layout().back_buffer, s.back);
    }
    raster = make_raster();
    raster->set_device_register(reg("fbiInit2"), 0x40u << 11 | 1u << 4, true);
    // The front index steps 0, 1, 2, 0 and the back buffer is the one after it, modulo three.
    const Step three[] = {{1, 2}, {2, 0}, {0, 1}, {1, 2}};
    for (const Step& s : three) {
        raster->complete_swap(0, 1);
        EXPECT_EQ(raster->displayed_buffer(), s.front);
        EXPECT_EQ(raster->device_layout().back_buffer, s.back);
    }
    EXPECT_EQ(raster->swaps(), 4u);
    // Each swap shifts the history left by four bits and records its vertical blanks in the low
    // digit.
    EXPECT_EQ(raster->register_value(0, reg("fbiSwapHistory")), 0x1111u);
}

TEST(Swaps, HistoryAndHeldSwaps) {
    auto raster = make_raster();
    raster->complete_swap(0, 20);  // 20 vertical blanks record as 15
    raster->write_register(reg("swapbufferCMD"), 1u << 9);  // counted, buffers held
    // The first swap's 15 moves up one digit and the held swap records 0 below it.
    EXPECT_EQ(raster->register_value(0, reg("fbiSwapHistory")), 0xF0u);
    EXPECT_EQ(raster->displayed_buffer(), 1);
    EXPECT_EQ(raster->device_layout().back_buffer, 0);
    EXPECT_EQ(raster->swaps(), 2u);
}

TEST(Swaps, DroppingTheThirdBufferMovesAnIndexTwo) {
    auto raster = make_raster();
    raster->set_device_register(reg("fbiInit2"), 0x40u << 11 | 1u << 4, true);
    raster->complete_swap(0, 0);
    raster->complete_swap(0, 0);  // front 2, back 0
    ASSERT_EQ(raster->displayed_buffer(), 2);
    // Index 2 names no buffer any more, so the front has to move to one that exists.
    raster->set_device_register(reg("fbiInit2"), 0x40u << 11, true);  // mode 0
    EXPECT_EQ(raster->displayed_buffer(), 0);
    EXPECT_EQ(raster->device_layout().color_offsets[2], kAbsent);
}

}  // namespace
