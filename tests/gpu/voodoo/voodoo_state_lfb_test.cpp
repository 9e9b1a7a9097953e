// Linear frame-buffer writes and checkpoints of the replayed Voodoo state:
// format expansion and byte masks, raw and pipeline runs as back-end calls,
// the Y origin, and checkpoints with their frame-buffer image.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/gpu/voodoo/fake_backend.h"

namespace qel::gpu {
namespace {

using testing::FakeBackend;

// The state keeps a pointer to the back end, so backend has to stay declared first: it is then
// built before the state and destroyed after it.
struct Fixture {
    FakeBackend backend;
    VoodooState state{&backend};

    Fixture() {
        // Rows are 64 pixels, buffers 0 and 1 start at 0 and 0x2000, and 0xFFFFFFFF marks the
        // third as absent. Buffer 0 is the front and 1 the back. The 10 is the row shift that at16
        // and at32 rely on, and 383 is the Y origin used by the flip test.
        const uint32_t layout[13] = {64, 0, 0x2000, 0xFFFFFFFFu, 0x4000, 0, 1, 10, 383, 64, 48, 0, 0};
        state.set_layout(layout, 13);
        put(vreg::fbzMode, 1u << 9);
    }
    // The first argument is a chip mask, and 1 selects the frame-buffer chip's registers.
    void put(uint32_t r, uint32_t v) { state.write_register(1, r, v); }
    // Byte address of pixel (x, y) for a two-pixel or a one-pixel format.
    static uint32_t at16(uint32_t x, uint32_t y) { return ((y << 10) + x) * 2; }
    // A row is 1024 pixels apart whatever the visible width, so (7, 1) is (1024 + 7) * 4 = 4124.
    static uint32_t at32(uint32_t x, uint32_t y) { return ((y << 10) + x) * 4; }
    // Writes wait in a pending run, so it must be flushed before the log is read. The log is never
    // cleared: a second call returns the earlier pixels again, which is why the tests take a new
    // fixture for independent checks.
    std::vector<LfbPixel> raw() {
        state.flush_lfb();
        std::vector<LfbPixel> all;
        for (const auto* c : backend.of("lfb_raw")) all.insert(all.end(), c->pixels.begin(), c->pixels.end());
        return all;
    }
};

TEST(VoodooStateLfb, ByteMasksSelectPixelsAndFields) {
    Fixture f;
    f.put(vreg::lfbMode, 0);  // RGB 5-6-5, front buffer
    // A word carries two pixels, the low half being the left one. The mask keeps 0xF800 at x = 4
    // and drops 0x07E0 at x = 5; the red field of 31 widens to 0xFF.
    f.state.write_lfb(Fixture::at16(4, 2), 0x07E0F800, 0x0000FFFF);
    std::vector<LfbPixel> px = f.raw();
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].x, 4u);
    EXPECT_EQ(px[0].y, 2u);
    EXPECT_EQ(px[0].colour & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[0].has_rgb, 1);

    Fixture g;
    g.put(vreg::lfbMode, 12);  // colour 5-6-5 with depth in the upper half
    // Here the halves are fields of one pixel, not two pixels. Masking off the low half still
    // yields a pixel, but one that carries depth alone.
    g.state.write_lfb(Fixture::at32(7, 1), 0xBEEF001F, 0xFFFF0000);
    px = g.raw();
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].has_rgb, 0);
    EXPECT_EQ(px[0].has_depth, 1);
    EXPECT_EQ(px[0].depth, 0xBEEF);

    Fixture h;
    h.state.write_lfb(0, 0x12345678, 0);
    EXPECT_TRUE(h.raw().empty());
}

TEST(VoodooStateLfb, FormatsAndLanesExpandColours) {
    struct Case {
        uint32_t lfb_mode;
        uint32_t data;
        uint32_t colour;  // ARGB of pixel 0
    };
    // Bits 9 and 10 of the mode choose the channel order. Read as ABGR, 0x80112233 has blue 0x11,
    // green 0x22 and red 0x33, which gives 0x80332211 as ARGB.
    const Case cases[] = {
        {5, 0x80112233, 0x80112233},                // ARGB 8-8-8-8
        {5 | (1u << 9), 0x80112233, 0x80332211},    // ABGR
        {5 | (2u << 9), 0x11223380, 0x80112233},    // RGBA
        {5 | (3u << 9), 0x33221180, 0x80112233},    // BGRA: the bytes reversed
        {4, 0xFF112233, 0x00112233},                // x-RGB 8-8-8, alpha from zaColor (0)
        {2, 0x00008000 | (31u << 10), 0xFFFF0000},  // ARGB 1-5-5-5
        {1, 31u << 5, 0x0000FF00},                  // x-RGB 5-5-5
    };
    for (const Case& c : cases) {
        Fixture f;
        f.put(vreg::lfbMode, c.lfb_mode);
        f.state.write_lfb(0, c.data, 0xFFFFFFFF);
        const std::vector<LfbPixel> px = f.raw();
        // Only presence is required, since the 16-bit formats can give two pixels for one word. It
        // must be an ASSERT because px[0] is read next.
        ASSERT_FALSE(px.empty()) << c.lfb_mode;
        EXPECT_EQ(px[0].colour, c.colour) << std::hex << c.lfb_mode;
    }
}

TEST(VoodooStateLfb, YOriginFlipsRawRowsOnly) {
    Fixture f;
    // Bit 13 turns on the flip, row = 383 - y. Row 0 becomes 383, while row 400 would become -17
    // and is dropped, so one pixel is left.
    f.put(vreg::lfbMode, 5 | (1u << 13));
    f.state.write_lfb(Fixture::at32(0, 0), 0xFF000000, 0xFFFFFFFF);
    f.state.write_lfb(Fixture::at32(0, 400), 0xFF000000, 0xFFFFFFFF);
    std::vector<LfbPixel> px = f.raw();
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].y, 383u);

    // Bit 8 sends writes through the pixel pipeline. The same row 400 now survives, because it is
    // passed on unflipped together with the mode word.
    f.put(vreg::lfbMode, 5 | (1u << 13) | (1u << 8));
    f.state.write_lfb(Fixture::at32(0, 400), 0xFF000000, 0xFFFFFFFF);
    EXPECT_EQ(f.backend.count("lfb_pipeline"), 0u);
    f.state.flush_lfb();
    const auto pipeline = f.backend.of("lfb_pipeline");
    ASSERT_EQ(pipeline.size(), 1u);
    EXPECT_EQ(pipeline[0]->pixels[0].y, 400u);
    EXPECT_EQ(pipeline[0]->args[0], 5u | (1u << 13) | (1u << 8));
    // The fog table goes out before the first pipeline write.
    size_t fog = 0, lfb = 0;
    // Positions are stored as i + 1 so that 0 can mean the call was not seen.
    for (size_t i = 0; i < f.backend.calls.size(); ++i) {
        if (f.backend.calls[i].op == "set_fog_table") fog = i + 1;
        if (f.backend.calls[i].op == "lfb_pipeline") lfb = i + 1;
    }
    EXPECT_TRUE(fog != 0 && fog < lfb);
}

TEST(VoodooStateLfb, RunsBreakWhenTheTargetChanges) {
    Fixture f;
    f.put(vreg::lfbMode, 5);
    f.state.write_lfb(Fixture::at32(0, 0), 1, 0xFFFFFFFF);
    f.state.write_lfb(Fixture::at32(1, 0), 2, 0xFFFFFFFF);
    // Bit 4 moves the target from buffer 0 to buffer 1. Pixels of both must not share a run, since
    // a run names its buffer once, in args[0].
    f.put(vreg::lfbMode, 5 | (1u << 4));  // back buffer
    f.state.write_lfb(Fixture::at32(2, 0), 3, 0xFFFFFFFF);
    f.state.flush_lfb();
    const auto runs = f.backend.of("lfb_raw");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->args[0], 0u);
    EXPECT_EQ(runs[0]->pixels.size(), 2u);
    EXPECT_EQ(runs[1]->args[0], 1u);
    // A triangle command sends a pending run first.
    f.state.write_lfb(Fixture::at32(3, 0), 4, 0xFFFFFFFF);
    // No flush_lfb here: the third run has to come from the command itself, or the triangle would
    // be drawn ahead of earlier pixels.
    f.put(32, 0);
    EXPECT_EQ(f.backend.count("lfb_raw"), 3u);
}

// A checkpoint in the layout the software rasterizer writes.
std::vector<uint32_t> checkpoint(uint32_t row_pixels, uint32_t y_origin, uint16_t pixel0, uint32_t colour1) {
    // The reader finds fields by position alone, so the order and size of each block below must
    // match it exactly. Registers come first, then the row width and Y origin, texture memory, the
    // frame buffer and its offsets.
    std::vector<uint8_t> b;
    auto add = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto zeros = [&](size_t n) { b.insert(b.end(), n, 0); };
    std::vector<uint32_t> fbi(256, 0);
    fbi[vreg::color1] = colour1;
    add(fbi.data(), 1024);
    zeros(72 + 2 * (1024 + 72) + 2 * 2048);
    add(&row_pixels, 4);
    add(&y_origin, 4);
    zeros(128 + 168 + 4 + 2 * (4u << 20));
    // An index rather than a pointer, because growing the vector can move its storage.
    const size_t fb = b.size();
    zeros(2u << 20);
    std::memcpy(&b[fb], &pixel0, 2);
    const uint32_t offsets[4] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x100000};
    add(offsets, 16);
    // All blocks are multiples of four bytes, so the division loses nothing.
    std::vector<uint32_t> words(b.size() / 4);
    std::memcpy(words.data(), b.data(), b.size());
    return words;
}

TEST(VoodooStateCheckpoint, RestoresRegistersAndRedrawsTheFrameBuffer) {
    Fixture f;
    // Y origin 1 means rows 0 and 1 are redrawn, each as one run of four pixels.
    const std::vector<uint32_t> words = checkpoint(4, 1, 0xF800, 0x123);
    f.state.restore_checkpoint(words.data(), words.size());
    EXPECT_EQ(f.state.fbi_regs()[vreg::color1], 0x123u);
    EXPECT_EQ(f.state.row_pixels(), 4u);
    EXPECT_EQ(f.state.y_origin(), 1u);
    const auto rows = f.backend.of("lfb_raw");
    ASSERT_EQ(rows.size(), 2u);  // rows 0 and y origin 1 of buffer 0
    // Neither the fixture's 0x200 nor the zeroed checkpoint registers contain this value, so the
    // redraw supplies it itself.
    EXPECT_EQ(rows[0]->args[1], 0x600u);
    ASSERT_EQ(rows[0]->pixels.size(), 4u);
    EXPECT_EQ(rows[0]->pixels[0].colour, 0xFFFF0000u);
    EXPECT_EQ(rows[0]->pixels[0].has_depth, 1);

    Fixture far;
    // A Y origin of 5000 suppresses the redraw, yet the registers must still be restored.
    const std::vector<uint32_t> big = checkpoint(4, 5000, 0, 7);
    far.state.restore_checkpoint(big.data(), big.size());
    EXPECT_EQ(far.state.fbi_regs()[vreg::color1], 7u);
    EXPECT_EQ(far.backend.count("lfb_raw"), 0u);
}

TEST(VoodooStateCheckpoint, WaitsForABackendUnlessASwapComesFirst) {
    FakeBackend backend;
    VoodooState state;
    const std::vector<uint32_t> words = checkpoint(4, 0, 0, 0);
    state.restore_checkpoint(words.data(), words.size());
    // The restore had nowhere to draw, so the image is held until a back end arrives. Y origin 0
    // makes it a single row.
    state.set_backend(&backend);
    EXPECT_EQ(backend.count("lfb_raw"), 1u);

    FakeBackend later;
    VoodooState swapped;
    swapped.restore_checkpoint(words.data(), words.size());
    // The swap discards the held image, so attaching a back end afterwards draws nothing.
    swapped.swap(0);
    swapped.set_backend(&later);
    EXPECT_EQ(later.count("lfb_raw"), 0u);
}

TEST(VoodooStateCheckpoint, TruncatedCheckpointLeavesTheStateAlone) {
    Fixture f;
    f.put(vreg::color1, 99);
    std::vector<uint32_t> words = checkpoint(4, 0, 0, 5);
    // One word short. The checkpoint holds 5 in color1, so finding 99 afterwards shows the length
    // is checked before anything is overwritten.
    words.resize(words.size() - 1);
    try {
        f.state.restore_checkpoint(words.data(), words.size());
        FAIL() << "a short checkpoint was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "truncated checkpoint");
    }
    EXPECT_EQ(f.state.fbi_regs()[vreg::color1], 99u);
    // One word over 64 MiB, to reach the upper size limit as well.
    std::vector<uint32_t> huge((64u << 20) / 4 + 1);
    EXPECT_THROW(f.state.restore_checkpoint(huge.data(), huge.size()), std::runtime_error);
}

}  // namespace
}  // namespace qel::gpu
