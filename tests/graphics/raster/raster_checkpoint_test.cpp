// Tests of the raster checkpoint section (round trip, refused loads) and of
// the GPU checkpoint's size and field positions.
#include <cstring>
#include <vector>

#include "runtime/state/state_archive.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::StateArchive;
using qel::graphics::VoodooRaster;

// The section is the 10493280 bytes in front of kLayoutAt plus 288 bytes of buffer layout and
// later state, so a field added, dropped or resized in the state breaks this number.
constexpr size_t kSectionBytes = 10493568;
// Byte offsets in the section: the frame-buffer state follows the memories.
constexpr size_t kLayoutAt = 3 * (1024 + 72) + 2 * 2048 + 8 + 128 + 0x200000 + 2 * 0x400000;
// Two 4-byte fields and colour offset 0 come first, so offset 1 lies 4 + 4 + 4 = 12 bytes in.
constexpr size_t kColor1At = kLayoutAt + 12;
// The front index follows two 4-byte fields, three colour offsets (12 bytes) and the aux offset,
// 24 bytes in.
constexpr size_t kFrontAt = kLayoutAt + 4 + 4 + 12 + 4;

// Saving and loading go through the same state() call; the direction of the archive alone decides
// whether bytes are written or read.
std::vector<uint8_t> save(VoodooRaster& r) {
    std::vector<uint8_t> bytes;
    StateArchive ar = StateArchive::saving(bytes);
    r.state(ar);
    return bytes;
}

void load(VoodooRaster& r, const std::vector<uint8_t>& bytes) {
    StateArchive ar = StateArchive::loading(bytes);
    r.state(ar);
}

// A service with something in every part of its state.
std::unique_ptr<VoodooRaster> busy_raster() {
    auto r = make_raster();
    r->set_device_register(reg("fbiInit1"), 2u << 4, false);  // 128 pixels a row
    // The 0x40 counts 4096-byte units, so the buffers lie 0x40000 bytes apart and the third starts
    // at 0x80000, which the GPU checkpoint test checks.
    r->set_device_register(reg("fbiInit2"), 0x40u << 11 | 1u << 4, true);
    r->write_register(reg("fbiInit3"), 200u << 22);
    r->write_register(reg("fbzMode"), 1u << 0 | 1u << 9 | 1u << 14);
    r->write_register(reg("clipLeftRight"), 64);
    r->write_register(reg("clipLowYHighY"), 64);
    r->write_register(reg("color1"), 0x00FF8040);
    r->write_register(reg("fastfillCMD"), 0);
    r->write_register(reg("fogTable[5]"), 0x01020304);
    // 0x400 addresses TMU1 alone. Bit 31 of the data makes this a palette write instead of an NCC
    // one: entry 0 becomes 0xFFABCDEF.
    r->write_register(0x400 | reg("nccTable0[6]"), 0x80ABCDEF);
    r->write_register(reg("fstartS"), fbits(3.0f));
    r->write_register(reg("textureMode"), 0x800);
    // Address bit 21 selects TMU1, and the word lands at byte 0x204 of its memory.
    r->write_texture(0x200000 | 0x204, 0x55667788);
    // The vertex registers must be set before sBeginTriCMD, which takes their values as the first
    // vertex of the setup window.
    r->write_register(reg("sVx"), fbits(12.5f));
    r->write_register(reg("sBeginTriCMD"), 1);
    r->write_register(reg("lfbMode"), 1u << 4 | 1u << 8);
    // Colour writes stay on because the pixel pipeline, unlike a direct LFB write, obeys this
    // mask.
    r->write_register(reg("fbzMode"), 1u << 9);
    r->write_lfb(0, 0xFFFF, 0xFFFFFFFF);  // one pipelined pixel: LFB statistics
    r->complete_swap(0, 3);
    return r;
}

TEST(RasterCheckpoint, RoundTripGivesIdenticalBytes) {
    auto original = busy_raster();
    const std::vector<uint8_t> first = save(*original);
    ASSERT_EQ(first.size(), kSectionBytes);

    auto fresh = make_raster();
    load(*fresh, first);
    // Comparing a second save covers the whole section; the checks below confirm that the values
    // also reached the live fields.
    EXPECT_EQ(save(*fresh), first);
    EXPECT_EQ(fresh->swaps(), 1u);
    EXPECT_EQ(fresh->draws(), original->draws());
    EXPECT_EQ(fresh->impl().setup.vertex_count, 1u);
    EXPECT_EQ(fresh->impl().setup.window[0].x, 12.5f);
    EXPECT_EQ(fresh->impl().tmu[1].palette[0], 0xFFABCDEFu);
    // fogTable[5] holds entries 10 and 11; the top byte of 0x01020304 is the blend of entry 11.
    EXPECT_EQ(fresh->impl().renderer->fogblend[11], 0x01);
    EXPECT_EQ(fresh->device_layout().y_origin, 200u);
    EXPECT_EQ(fresh->displayed_buffer(), 1);
    EXPECT_TRUE(std::memcmp(fresh->framebuffer_storage().data(), original->framebuffer_storage().data(), 0x200000) ==
                0);
    // The next triangle rebuilds its texture state from the loaded registers.
    EXPECT_TRUE(fresh->impl().tmu[0].texture_changed);
    EXPECT_TRUE(fresh->impl().tmu[1].palette_changed);
}

// One target takes all the bad loads in turn, and its full state is compared after each, so a load
// that fails halfway through cannot leave a change unnoticed.
TEST(RasterCheckpoint, RefusedLoadsLeaveTheServiceAsItWas) {
    const std::vector<uint8_t> good = save(*busy_raster());
    // The bytes are taken by value, so each case patches its own copy and the good section stays
    // intact.
    auto put32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return bytes;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"front index 3", put32(good, kFrontAt, 3), "invalid framebuffer checkpoint"},
        {"colour offset 1 at the end", put32(good, kColor1At, 0x200000), "invalid framebuffer checkpoint"},
        {"stride shift 12", put32(good, kFrontAt + 8, 12), "invalid framebuffer checkpoint"},
        {"row pixels negative", put32(good, 3 * (1024 + 72) + 2 * 2048, 0xFFFFFFFF), "invalid framebuffer checkpoint"},
        {"truncated", truncated, "truncated checkpoint"},
        {"empty", {}, "truncated checkpoint"},
    };
    auto target = make_raster();
    // This differs from the 0x00FF8040 in the saved section, so a partly applied load would show.
    target->write_register(reg("color1"), 0x1234);
    const std::vector<uint8_t> before = save(*target);
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of([&] { load(*target, c.bytes); }), c.message) << c.what;
        EXPECT_EQ(save(*target), before) << c.what;
    }
    // An absent colour buffer 1 is a valid layout.
    auto other = make_raster();
    // 0xFFFFFFFF marks a buffer as absent and is accepted, while 0x200000, the first byte past
    // frame-buffer memory, is refused above.
    load(*other, put32(good, kColor1At, 0xFFFFFFFF));
    EXPECT_EQ(other->device_layout().color_offsets[1], 0xFFFFFFFFu);
}

TEST(RasterCheckpoint, GpuCheckpointHasItsLayout) {
    auto fresh = make_raster();
    const std::vector<uint32_t> words = fresh->gpu_checkpoint();
    // 1923 words of registers, tables and setup state, 2 * 1048576 of texture memory, 524288 of
    // frame buffer and 4 buffer offsets make 2623367.
    ASSERT_EQ(words.size(), 2623367u);
    EXPECT_EQ(words[1846], 64u);
    EXPECT_EQ(words[1847], 63u);
    EXPECT_EQ(words[2623363], 0u);
    EXPECT_EQ(words[2623364], 0x2000u);
    EXPECT_EQ(words[2623365], 0xFFFFFFFFu);
    EXPECT_EQ(words[2623366], 0x4000u);

    auto busy = busy_raster();
    const std::vector<uint32_t> b = busy->gpu_checkpoint();
    VoodooRaster::Impl& s = busy->impl();
    EXPECT_EQ(b[reg("color1")], 0x00FF8040u);
    // Each register block takes 274 words, 256 registers and 18 words of wider values, so TMU0
    // starts at 274 and TMU1 at 548.
    EXPECT_EQ(b[548 + reg("textureMode")], 0x800u);          // TMU1 registers
    EXPECT_EQ(b[274 + 256], uint32_t(s.tmu[0].regs.starts));  // TMU0 start S, low word
    EXPECT_EQ(b[274 + 257], uint32_t(s.tmu[0].regs.starts >> 32));
    EXPECT_EQ(b[1334], 0xFFABCDEFu);                   // TMU1 palette
    // Four blend bytes share a word, lowest entry in the low byte: entry 11 (0x01) is at bit 24
    // and entry 10 (0x03) at bit 16.
    EXPECT_EQ(b[1848 + 2], 0x01u << 24 | 0x03u << 16);        // fogblend[8..11]
    EXPECT_EQ(b[1880], fbits(12.5f));                         // setup window V0.x
    EXPECT_EQ(b[1922], 1u);                                   // vertex count
    EXPECT_EQ(b[1050499 + 0x204 / 4], 0x55667788u);           // TMU1 memory
    EXPECT_EQ(b[2623365], 0x80000u);
}

}  // namespace
