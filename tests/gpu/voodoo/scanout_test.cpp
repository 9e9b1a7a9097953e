// The back end's scan-out pass on the Vulkan device (lavapipe here) at
// scales 1 and 2: latched rows and bands, blank latches, the DAC tables,
// dithering of normal-mode fills by the Y origin, the read-backs; and on the
// recording device: what a latch and a publication record, and a failed
// publication giving its exchange slot back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "tests/gpu/voodoo/backend_fixture.h"

namespace qel::gpu {
namespace {

// Known pictures and fills are drawn into a small colour buffer, latched into the scan-out target
// and compared word by word with values worked out on the CPU. The table cases go through
// clean_backend, which hands one shared back end to the cases of a scale and mode and resets its
// targets between them. Other tests let a recording device log the calls and compare that log with
// the expected commands and resource states. Tests that need a Vulkan device skip without one. The
// variable is set here during static initialisation, so it is in place before a test first asks
// for the device.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

// The patterns below are fitted to this size: red, x * 16 + 8, ends at 248 for x = 15, and green,
// y * 32 + 4, ends at 228 for y = 7. A larger picture would wrap them and repeat colours.
constexpr uint32_t kW = 16, kH = 8;
constexpr uint32_t kBlack = 0xFF000000u;

// The device is made on the first call and shared by the tests that follow. A null result is kept
// as well, so creation is tried once and those tests skip.
Device* vulkan() {
    static const std::unique_ptr<Device> device = test::cpu_vulkan_device();
    return device.get();
}

// One back end per scale and mode for the table cases (lavapipe builds
// each pipeline on first use), its targets made anew for each case.
Backend* clean_backend(unsigned scale, bool exact) {
    Device* device = vulkan();
    if (!device) return nullptr;
    // This static is first reached after vulkan() has built its own, and statics are destroyed in
    // reverse order, so the back ends go before the device they were made on.
    static std::map<std::pair<unsigned, bool>, std::unique_ptr<Backend>> backends;
    // For a new key, operator[] inserts a null pointer, and the reference lets the creation below
    // fill that entry in place.
    std::unique_ptr<Backend>& b = backends[{scale, exact}];
    if (!b) b = create_device_backend(*device, {scale, exact});
    // Passing through a width of 17 makes the next call a real change of size even when the last
    // case left 16 by 8. Without it, rows latched by an earlier case could show where a case
    // expects black.
    b->set_dimensions(kW + 1, kH);
    b->set_dimensions(kW, kH);
    return b.get();
}

// A picture with every pixel different, as ARGB.
uint32_t pattern(uint32_t x, uint32_t y) {
    // Red depends on x alone and green on y alone, so a shifted or flipped picture cannot match.
    // Pixel (3,3) has red 56, green 100 and blue 24 + 48 + 100 = 172, which gives 0xFF3864AC. Blue
    // can pass 255 and is masked.
    return 0xFF000000u | (((x * 16 + 8) & 0xFF) << 16) | (((y * 32 + 4) & 0xFF) << 8) | ((x * 8 + y * 16 + 100) & 0xFF);
}
// Mirroring and inverting nearly cancel out, yet each channel still differs from pattern() once
// cut to 5-6-5. At (0,0) this gives 0xFF071BB3 against 0xFF080464: red 0 against 1, green 6
// against 1, blue 22 against 12. The 15 and 7 are kW - 1 and kH - 1.
uint32_t other_pattern(uint32_t x, uint32_t y) { return pattern(15 - x, 7 - y) ^ 0x00FFFFFFu; }

// An ARGB colour as a 5-6-5 frame buffer holds it, widened, as the scan-out
// target's word (R, G, B, A from the low end).
uint32_t widened(uint32_t argb) {
    // The shifts keep the top 5, 6 and 5 bits of each channel. 0xFF3864AC gives r = 7, g = 25, b =
    // 21.
    const uint32_t r = (argb >> 19) & 31, g = (argb >> 10) & 63, b = (argb >> 3) & 31;
    // Copying the top bits into the low ones makes full intensity 255 instead of 248 or 252. The
    // example becomes 57, 101 and 173, and with red in the low byte the word is 0xFFAD6539.
    return kBlack | ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((b << 3) | (b >> 2)) << 16);
}

// Raw frame-buffer writes of a whole picture into colour buffer `buffer`.
void draw_picture(Backend& backend, uint32_t buffer, uint32_t (*colour)(uint32_t, uint32_t)) {
    // Coordinates are Voodoo pixels at either scale: the same 128 pixels are sent at scale 2,
    // where each must fill a 2 by 2 block of the target.
    std::vector<LfbPixel> pixels;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            LfbPixel p;
            p.x = x;
            p.y = y;
            p.colour = colour(x, y);
            p.has_rgb = 1;
            pixels.push_back(p);
        }
    // 0x200 is bit 9, the colour-write bit that the fills and triangles below set in fbzMode.
    backend.lfb_raw(buffer, 0x200, pixels.data(), pixels.size());
}

// DAC tables: identities of the widened values, or their inverses.
std::vector<uint8_t> tables(bool inverted) {
    // The 128 bytes are 32 five-bit entries at 0, 64 six-bit entries at 32 and 32 five-bit entries
    // at 96. Entry 21 of a five-bit part holds 173, the value widened() gives, so these tables
    // must change nothing.
    std::vector<uint8_t> t(128);
    for (uint32_t i = 0; i < 32; ++i) t[i] = t[96 + i] = uint8_t((i << 3) | (i >> 2));
    for (uint32_t i = 0; i < 64; ++i) t[32 + i] = uint8_t((i << 2) | (i >> 4));
    // 255 - v flips all eight bits, which is why the inverted case expects the colour bytes XORed
    // with 0xFF and alpha left alone.
    if (inverted)
        for (uint8_t& v : t) v = uint8_t(255 - v);
    return t;
}

// One act on a clean back end and the whole picture it must leave. The members are plain function
// pointers, so the lambdas in the table cannot capture anything.
struct LatchCase {
    const char* name;
    void (*act)(Backend&);
    uint32_t (*expect)(uint32_t x, uint32_t y);  // Voodoo pixel -> scan-out word
};

const LatchCase kLatchCases[] = {
    {"one_row_converts_exactly_its_rows",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         // Both row numbers are inclusive, so 3 to 3 is a band of one row. The other rows keep the
         // black of the new target.
         b.latch_scanout(0, 3, 3, false, nullptr, 0);
     },
     [](uint32_t x, uint32_t y) { return y == 3 ? widened(pattern(x, y)) : kBlack; }},
    {"last_row_past_the_bottom_is_cut",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         b.latch_scanout(0, 5, 1000, false, nullptr, 0);
     },
     [](uint32_t x, uint32_t y) { return y >= 5 ? widened(pattern(x, y)) : kBlack; }},
    {"blank_latch_writes_opaque_black_over_a_picture",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         b.latch_scanout(0, 0, kH - 1, false, nullptr, 0);
         // The full latch before this one puts the picture in rows 2 to 4, so black there can only
         // come from the blank latch.
         b.latch_scanout(0, 2, 4, true, nullptr, 0);
     },
     [](uint32_t x, uint32_t y) { return y >= 2 && y <= 4 ? kBlack : widened(pattern(x, y)); }},
    {"identity_tables_equal_no_tables",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         // The vector is a temporary that dies at the end of this statement, so the table pointer
         // holds only during the call, while the result is read back later.
         b.latch_scanout(0, 0, kH - 1, false, tables(false).data(), 0);
     },
     [](uint32_t x, uint32_t y) { return widened(pattern(x, y)); }},
    {"inverted_tables_invert_the_picture",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         b.latch_scanout(0, 0, kH - 1, false, tables(true).data(), 0);
     },
     [](uint32_t x, uint32_t y) { return widened(pattern(x, y)) ^ 0x00FFFFFFu; }},
    {"buffer_two_is_read_from_its_own_slot",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         // Buffer 0 holds a different picture, so a latch that read the wrong buffer would show.
         draw_picture(b, 2, other_pattern);
         b.latch_scanout(2, 0, kH - 1, false, nullptr, 0);
     },
     [](uint32_t x, uint32_t y) { return widened(other_pattern(x, y)); }},
    {"a_latch_sees_the_drawing_queued_before_it_and_no_later",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         b.latch_scanout(0, 0, 3, false, nullptr, 0);
         draw_picture(b, 0, other_pattern);
         b.latch_scanout(0, 4, kH - 1, false, nullptr, 0);
     },
     [](uint32_t x, uint32_t y) { return y < 4 ? widened(pattern(x, y)) : widened(other_pattern(x, y)); }},
    {"out_of_range_latches_are_ignored",
     [](Backend& b) {
         draw_picture(b, 0, pattern);
         // The three bad latches are a buffer number past the last one, a band starting at row 8
         // below the bottom row 7, and a band whose first row comes after its last. The picture
         // drawn before them would show if one took effect.
         b.latch_scanout(3, 0, kH - 1, false, nullptr, 0);
         b.latch_scanout(0, kH, kH + 4, false, nullptr, 0);
         b.latch_scanout(0, 5, 4, false, nullptr, 0);
     },
     [](uint32_t, uint32_t) { return kBlack; }},
};

class Latches : public ::testing::TestWithParam<std::tuple<LatchCase, unsigned>> {};

TEST_P(Latches, WriteTheirBandOfTheScanOutTarget) {
    const auto& [c, scale] = GetParam();
    Backend* backend = clean_backend(scale, true);
    if (!backend) GTEST_SKIP() << "no Vulkan device";
    c.act(*backend);
    std::vector<uint32_t> out;
    // The size is given in Voodoo pixels, but the words come back at target size, 32 by 16 at
    // scale 2.
    backend->read_scanout(kW, kH, out);
    const uint32_t w = kW * scale;
    ASSERT_EQ(out.size(), uint64_t(w) * kH * scale);
    int wrong = 0;
    for (uint32_t y = 0; y < kH * scale; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Integer division maps each scale by scale block to one Voodoo pixel: at scale 2,
            // target pixel (7,5) belongs to (3,2).
            const uint32_t want = c.expect(x / scale, y / scale);
            // The increment sits behind the comparison, so wrong counts every differing pixel
            // while only the first five are printed.
            if (out[y * w + x] != want && ++wrong <= 5)
                ADD_FAILURE() << c.name << " target pixel " << x << "," << y << ": " << std::hex << out[y * w + x]
                              << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, Latches, ::testing::Combine(::testing::ValuesIn(kLatchCases), ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, so a new case needs a name of that
                             // form that is not yet in the table.
                             return std::string(std::get<0>(info.param).name) + "_scale_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A normal-mode fill keeps 8-bit colour and its dither tag, and the scan-out
// dithers it; an exact-mode fill is dithered as it is drawn. Both must give
// the same picture, with the dither rows counted from the Y origin when the
// fill asks for it.
struct DitherCase {
    const char* name;
    uint32_t fbz;  // besides the colour writes
    uint32_t y_origin;
};
// Bit 8 turns dithering on, bit 11 picks the 2x2 matrix and bit 17 counts rows from the Y origin.
// The first case gives an origin without bit 17, and it must then have no effect.
const DitherCase kDitherCases[] = {
    {"dithered_4x4", 1u << 8, 5},
    {"dithered_4x4_from_the_y_origin", (1u << 8) | (1u << 17), 5},
    {"dithered_2x2_from_the_y_origin", (1u << 8) | (1u << 11) | (1u << 17), 7},
    {"undithered_from_the_y_origin", 1u << 17, 5},
};

class DitheredFills : public ::testing::TestWithParam<std::tuple<DitherCase, unsigned>> {};

// Callers check vulkan() first, because the back end is used here without a null test.
std::vector<uint32_t> filled_scanout(unsigned scale, bool exact, const DitherCase& c) {
    Backend* backend = clean_backend(scale, exact);
    DrawState state;
    state.fbzMode = (1u << 9) | c.fbz;
    state.color1 = 0x00837B6Au;  // no channel a multiple of 8: the dither shows
    state.y_origin = c.y_origin;
    // The fill's right and bottom limits are exclusive, unlike the inclusive last row of the latch
    // below.
    backend->fastfill(state, 0, kW, 0, kH);
    // The latch needs the same origin as the fill: a normal-mode fill is dithered only at this
    // point, and another origin would shift its rows against the exact picture.
    backend->latch_scanout(0, 0, kH - 1, false, nullptr, c.y_origin);
    std::vector<uint32_t> out;
    backend->read_scanout(kW, kH, out);
    return out;
}

TEST_P(DitheredFills, ScanOutOfANormalFillEqualsTheExactFill) {
    if (!vulkan()) GTEST_SKIP() << "no Vulkan device";
    const auto& [c, scale] = GetParam();
    const std::vector<uint32_t> normal = filled_scanout(scale, false, c);
    const std::vector<uint32_t> exact = filled_scanout(scale, true, c);
    ASSERT_EQ(normal.size(), exact.size());
    int wrong = 0;
    for (size_t i = 0; i < exact.size(); ++i)
        if (normal[i] != exact[i] && ++wrong <= 5)
            ADD_FAILURE() << c.name << " target pixel " << i % (kW * scale) << "," << i / (kW * scale) << ": normal "
                          << std::hex << normal[i] << ", exact " << exact[i];
    EXPECT_EQ(wrong, 0);
    // An undithered fill is one flat colour whatever the origin, so the last case, which sets bit
    // 17, could never differ from its plain twin.
    if (c.fbz & (1u << 8)) {
        // The dither rows differ from the screen rows: not the same picture as counted from row 0.
        DitherCase plain = c;
        plain.fbz &= ~(1u << 17);
        plain.y_origin = 0;
        const bool from_origin = (c.fbz & (1u << 17)) != 0;
        // The two pictures must differ exactly when the case sets bit 17. For the first case they
        // must be equal, which shows that its origin of 5 was ignored.
        EXPECT_EQ(filled_scanout(scale, false, plain) != normal, from_origin);
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceBackend, DitheredFills,
                         ::testing::Combine(::testing::ValuesIn(kDitherCases), ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_scale_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(DeviceBackend, ReadBacksCutToTheTargetAndReturnTheTopRowFirst) {
    Device* device = vulkan();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    for (const unsigned scale : {1u, 2u}) {
        const std::unique_ptr<Backend> backend = create_device_backend(*device, {scale, true});
        // The vector starts with the wrong size and stale values, so the read must replace both.
        std::vector<uint32_t> out(3, 7);
        backend->read_scanout(4, 2, out);  // no target yet: black
        EXPECT_EQ(out, std::vector<uint32_t>(4 * 2 * scale * scale, kBlack));
        EXPECT_TRUE(backend->read_color(0).empty());

        backend->set_dimensions(kW, kH);
        draw_picture(*backend, 0, pattern);
        backend->latch_scanout(0, 0, kH - 1, false, nullptr, 0);
        // The request is 4 columns and 2 rows larger than the picture, and the words outside the
        // target must come back black, not as a neighbouring row.
        backend->read_scanout(kW + 4, kH + 2, out);
        const uint32_t w = (kW + 4) * scale;
        ASSERT_EQ(out.size(), uint64_t(w) * (kH + 2) * scale);
        int wrong = 0;
        for (uint32_t y = 0; y < (kH + 2) * scale; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const bool inside = x < kW * scale && y < kH * scale;
                wrong += out[y * w + x] != (inside ? widened(pattern(x / scale, y / scale)) : kBlack);
            }
        EXPECT_EQ(wrong, 0) << "scale " << scale;

        // The colour buffer is stored bottom-up; its read-back starts at the top row.
        const std::vector<uint32_t> colour = backend->read_color(0);
        ASSERT_EQ(colour.size(), uint64_t(kW) * kH * scale * scale);
        for (const uint32_t y : {0u, kH - 1})
            EXPECT_EQ(colour[uint64_t(y) * scale * kW * scale + 3 * scale] | kBlack, widened(pattern(3, y)));
        // Four reads were made, but the two before set_dimensions had no target and are not
        // counted. The spaces around the text keep it from matching a longer number such as 20.
        EXPECT_NE(backend->statistics().find(" readbacks=2 "), std::string::npos) << backend->statistics();
    }
}

// The recording device's resource in slot `slot` of the first descriptor
// heap of `count` slots.
uint32_t resource_in(const RecordingDevice& device, uint32_t heap_count, uint32_t slot) {
    // Zero stands for no heap found yet and, as the result, for a slot never written. Later writes
    // to the slot replace earlier ones, so the answer is what the slot holds at the end of the
    // log.
    uint64_t heap = 0;
    uint32_t found = 0;
    for (const RecordedCall& c : device.calls()) {
        if (c.op == "create_descriptor_heap" && c.args[2] == heap_count && heap == 0) heap = c.args[0];
        if (c.op == "write_descriptor" && c.args[0] == heap && c.args[1] == slot) found = uint32_t(c.args[2]);
    }
    return found;
}

TEST(DeviceBackend, ALatchIsReplayedInOrderWithTheDrawsOfItsFlush) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device);
    backend->set_dimensions(kW, kH);
    DrawState state;
    state.fbzMode = 1u << 9;
    state.draw_buffer = 1;
    TriangleSetup tri;
    tri.x[1] = 10;
    tri.y[2] = 6;
    backend->triangle(state, tri);
    backend->latch_scanout(1, 2, 5, false, nullptr, 0);
    backend->triangle(state, tri);
    backend->finish();

    const uint32_t buffer1 = resource_in(device, 16384, 16381);
    ASSERT_NE(buffer1, 0u);
    ASSERT_NE(resource_in(device, 4, 3), 0u) << "the scan-out target in render-target slot 3";
    EXPECT_EQ(resource_in(device, 4, 1), buffer1) << "render-target slot 1 and shader-resource slot 16,381 hold buffer 1";
    std::vector<std::string> lines;
    // Only draws, barriers on buffer 1 and binds of the scan-out target are kept, so the
    // comparison fixes their order without depending on other commands.
    for (const RecordedCall& c : device.executed()) {
        if (c.op == "draw" || (c.op == "barrier" && c.args[0] == buffer1)) lines.push_back(c.text);
        if (c.op == "set_render_target" && c.args[1] == 3) lines.push_back("scan-out target");
    }
    // State 0x4 is render target and 0x80 shader-readable. Buffer 1 must become readable before
    // the latch, the middle draw, samples it, and go back before the next triangle. That triangle
    // starts at vertex 3 because both triangles of the flush share one vertex buffer.
    const std::vector<std::string> expected = {
        "draw 3 x1 from 0",
        "barrier r" + std::to_string(buffer1) + " 0x4 -> 0x80",
        "scan-out target",
        "draw 3 x1 from 0",
        "barrier r" + std::to_string(buffer1) + " 0x80 -> 0x4",
        "draw 3 x1 from 3",
    };
    EXPECT_EQ(lines, expected);
    const std::vector<std::string> tables = device.executed_lines("set_table");
    EXPECT_NE(std::find(tables.begin(), tables.end(), "set_table 1 slot 16381"), tables.end());
    const std::vector<std::string> scissors = device.executed_lines("set_scissor");
    // The latch's inclusive rows 2 to 5 become a scissor with an exclusive bottom edge of 6.
    EXPECT_NE(std::find(scissors.begin(), scissors.end(), "set_scissor 0 2 16 6"), scissors.end()) << "the band, rows 2 to 5";
    EXPECT_EQ(device.state_of(Resource{buffer1}), state::render_target);
    EXPECT_NE(backend->statistics().find(" latches=1 "), std::string::npos);
}

TEST(DeviceBackend, PublicationCopiesTheScanOutTargetWithoutWaitingForIt) {
    // The order of declaration matters: the exchange and the back end hold pointers to what is
    // declared above them and are destroyed first.
    RecordingDevice device;
    SourceExchange exchange;
    exchange.bind_device(&device, {});
    DeviceBackendOptions options;
    options.scale = 2;
    options.exchange = &exchange;
    const std::unique_ptr<Backend> backend = create_device_backend(device, options);
    backend->set_dimensions(kW, kH);
    backend->latch_scanout(0, 0, kH - 1, false, nullptr, 0);
    backend->finish();
    const uint32_t scanout = resource_in(device, 4, 3);
    const std::string s = std::to_string(scanout);

    // Rounds 0 and 1 take new slots; round 2 the slot of round 0, shown since.
    for (int round = 0; round < 3; ++round) {
        const size_t calls_before = device.calls().size(), executed_before = device.executed().size();
        // At scale 2 the width 12 becomes 24, and the height 20 becomes 40 but is cut to the
        // target's 16. The image keeps the uncut 12 by 20 as its source size.
        backend->publish_scanout(12, 20, 40 + round, 1000, 16);  // the height is cut to the target's
        std::vector<std::string> recorded;
        for (size_t i = executed_before; i < device.executed().size(); ++i) recorded.push_back(device.executed()[i].text);
        bool fresh = false;
        SourceImage* image = exchange.acquire(&fresh);
        ASSERT_NE(image, nullptr);
        const std::string t = std::to_string(image->texture.id);
        // 0x800 is the copy-source state and 0x400 the copy-destination state. No barrier is
        // expected ahead of the copy for a new slot's texture, only for a reused one.
        std::vector<std::string> expected = {"barrier r" + s + " 0x4 -> 0x800"};
        if (round == 2) expected.push_back("barrier r" + t + " 0x80 -> 0x400");  // shown before: shader-readable
        expected.push_back("copy_texture_region r" + t + " <- r" + s + " (0 0 24 16)");
        expected.push_back("barrier r" + s + " 0x800 -> 0x4");
        expected.push_back("barrier r" + t + " 0x400 -> 0x80");
        EXPECT_EQ(recorded, expected) << "round " << round;
        for (size_t i = calls_before; i < device.calls().size(); ++i)
            EXPECT_NE(device.calls()[i].op, "wait") << "the CPU does not wait for the copy";
        EXPECT_TRUE(fresh);
        EXPECT_TRUE(image->readable);
        EXPECT_EQ(image->width, 24u);
        EXPECT_EQ(image->height, 16u);
        EXPECT_EQ(image->source_width, 12u);
        EXPECT_EQ(image->source_height, 20u);
        EXPECT_EQ(image->sequence, uint64_t(40 + round));
    }
    EXPECT_NE(backend->statistics().find(" publishes=3 latches=1 gpu_waits=0 "), std::string::npos) << backend->statistics();
    exchange.clear();
}

TEST(DeviceBackend, AFailedPublicationGivesItsExchangeSlotBack) {
    // The fifth publication reuses the first list, still in flight on a held
    // GPU: its wait fails; a lost device fails the submission itself.
    for (const bool lose : {false, true}) {
        RecordingDevice device;
        SourceExchange exchange;
        exchange.bind_device(&device, {});
        DeviceBackendOptions options;
        options.exchange = &exchange;
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        backend->set_dimensions(kW, kH);
        device.hold_gpu(!lose);
        // With the GPU held, four publications go through before a list has to be reused. With the
        // device lost, the first one already fails.
        const int good = lose ? 0 : 4;
        for (int i = 0; i < good; ++i) backend->publish_scanout(kW, kH, i, 0, 0);
        if (lose) device.lose_device();
        EXPECT_THROW(backend->publish_scanout(kW, kH, 9, 0, 0), DeviceLost);
        EXPECT_EQ(exchange.writing(), -1) << "the reservation is given back";
        // Nothing is acquired in this test, so the good publications all stay queued, and the
        // failed one must not add to them or to the counters.
        EXPECT_EQ(exchange.waiting(), uint32_t(good));
        EXPECT_EQ(exchange.published.load(), uint64_t(good));
        EXPECT_NE(backend->statistics().find(" publishes=" + std::to_string(good) + " "), std::string::npos);
        if (!lose) {
            // The wait is counted even though it ended in failure.
            EXPECT_NE(backend->statistics().find(" gpu_waits=1 "), std::string::npos) << backend->statistics();
        }
        device.hold_gpu(false);
        exchange.clear();
    }
}

TEST(DeviceBackend, PublicationRefusesAnExchangeOnAnotherDevice) {
    RecordingDevice device, other;
    SourceExchange exchange;
    exchange.bind_device(&other, {});
    DeviceBackendOptions options;
    options.exchange = &exchange;
    const std::unique_ptr<Backend> backend = create_device_backend(device, options);
    backend->set_dimensions(kW, kH);
    // A texture of one device cannot be the target of a copy on another. This is a caller's
    // mistake, so it raises logic_error, not DeviceLost, and must leave no slot reserved.
    EXPECT_THROW(backend->publish_scanout(kW, kH, 1, 0, 0), std::logic_error);
    EXPECT_EQ(exchange.writing(), -1);
    EXPECT_EQ(exchange.published.load(), 0u);
}

TEST(SourceExchange, CancelWriteFreesTheReservedSlotAndQueuesNothing) {
    RecordingDevice device;
    SourceExchange exchange;
    exchange.bind_device(&device, {});
    SourceImage* first = exchange.begin_write(8, 8);
    // writing() is the index of the reserved slot, or -1 when none is reserved.
    EXPECT_EQ(exchange.writing(), 0);
    exchange.cancel_write(first);
    EXPECT_EQ(exchange.writing(), -1);
    EXPECT_EQ(exchange.waiting(), 0u);
    EXPECT_THROW(exchange.end_write(first), std::logic_error) << "nothing is reserved any more";
    // It starts as true so that the check below proves acquire() clears it even when it returns no
    // image.
    bool fresh = true;
    EXPECT_EQ(exchange.acquire(&fresh), nullptr);
    EXPECT_FALSE(fresh);
    // The slot and its texture serve the next writer.
    const Resource texture = first->texture;
    SourceImage* again = exchange.begin_write(8, 8);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->texture, texture);
    // Cancelling a slot that is not the reserved one changes nothing.
    exchange.cancel_write(first + 1);
    EXPECT_EQ(exchange.writing(), 0);
    // This succeeds only because the stray cancel left the reservation in place.
    exchange.end_write(again);
    EXPECT_EQ(exchange.waiting(), 1u);
    exchange.clear();
}

TEST(DeviceBackend, StatisticsListEveryCounterInOrder) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, {2, true});
    backend->set_dimensions(kW, kH);
    // The whole line must match, so a counter added, renamed or moved needs a change here too.
    // Only the compile time may vary. The target is 16 * 2 by 8 * 2, and the single set_dimensions
    // call counts as one recreation.
    const std::regex line(
        "Vulkan adapter=\"recording device\" scale=2 target=32x16 triangles=0 batches=0 flushes=0 fastfills=0 "
        "textures=0 texture_bytes=0 pipelines=0 shader_compile_ms=[0-9.e+-]+ shader_cache_hits=0 readbacks=0 "
        "publishes=0 latches=0 gpu_waits=0 lfb_pixels=0 lfb_depth_only_skipped=0 lfb_outside=0 "
        "lfb_pipeline_unsupported=0 float_depth=0 exact=1 destination_copies=0 masked_triangles_skipped=0 "
        "target_recreations=1 texture_evictions=0 placed_textures=0 texture_heaps=0 depth_copies=0");
    EXPECT_TRUE(std::regex_match(backend->statistics(), line)) << backend->statistics();
}

}  // namespace
}  // namespace qel::gpu
