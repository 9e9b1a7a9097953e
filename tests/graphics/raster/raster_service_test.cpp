// Tests of the Voodoo2 raster service's construction, register reads, device
// layout and the register write semantics of each handler kind.
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::graphics::VoodooRaster;
using voodoo::voodoo_regs;

// The service is driven here through its public register, layout and option calls, and the results
// are read back through register_value, the device layout, framebuffer memory or the internal
// state behind impl(). Refused calls are checked by their exact message, which starts with the
// prefix below, and often by showing that the earlier state survived. Writes may queue triangles,
// so tests that compare memory flush first. Conversion tests feed single values chosen at range
// limits and compare the stored bits.
constexpr const char* kPrefix = "Voodoo raster service: ";

// GoogleTest builds a new fixture for each test, so a test starts with a fresh service and the
// flags, counters and registers of another test cannot leak in. The accessor opens the internal
// state that the public interface does not return.
class RasterService : public ::testing::Test {
protected:
    std::unique_ptr<VoodooRaster> raster = make_raster();
    VoodooRaster::Impl& impl() { return raster->impl(); }
};

// The default is 64x64 pixels of 16 bits: 64 * 64 * 2 = 0x2000 bytes per buffer. The colour
// buffers therefore start at 0 and 0x2000 and the auxiliary buffer at 0x4000. 0xFFFFFFFF marks the
// absent third colour buffer, and the y origin is the last row, 63.
TEST_F(RasterService, StartsWithThePlaceholderLayout) {
    const VoodooRaster::DeviceLayout l = raster->device_layout();
    EXPECT_EQ(l.row_pixels, 64u);
    EXPECT_EQ(l.y_origin, 63u);
    EXPECT_EQ(l.color_offsets[0], 0u);
    EXPECT_EQ(l.color_offsets[1], 0x2000u);
    EXPECT_EQ(l.color_offsets[2], 0xFFFFFFFFu);
    EXPECT_EQ(l.aux_offset, 0x4000u);
    EXPECT_EQ(l.front_buffer, 0);
    EXPECT_EQ(l.back_buffer, 1);
    EXPECT_EQ(l.lfb_stride_shift, 10u);
    EXPECT_EQ(raster->framebuffer_storage().size(), 0x200000u);
    EXPECT_EQ(impl().renderer->bilinear_mask, 0xFF);
    EXPECT_EQ(impl().renderer->fogdelta_mask, 0xFC);
    // The change flags start out true although nothing has been written yet, so tests about
    // changes have to clear them first.
    EXPECT_TRUE(impl().tmu[0].texture_changed);
    EXPECT_TRUE(impl().tmu[1].ncc1_changed);
    EXPECT_EQ(impl().tmu[1].index, 1u);
    EXPECT_EQ(raster->pixel_mode(), VoodooRaster::PixelMode::full);
}

// read_register takes a byte offset, four times the register index, so index 0x96 is read at
// 0x258. Registers whose value depends on a running device are refused with their name rather than
// answered with a stale number.
TEST_F(RasterService, ReadsAnswerOnlyTheDrawingEnginesRegisters) {
    raster->set_device_register(voodoo_regs::intrCtrl, 0x1234, false);
    EXPECT_EQ(raster->read_register(0x004), 0x1234u);
    raster->set_device_register(0x96, 0xABCD, false);
    EXPECT_EQ(raster->read_register(0x96 * 4), 0xABCDu);

    struct Refused {
        uint16_t offset;
        const char* message;
    };
    // The last two offsets fail before a register is looked up: 0x002 is not a multiple of 4, and
    // 0x400 is index 0x100, one past the last of the 256 registers.
    const Refused refused[] = {
        {0x000, "register read requires a clocked device or is invalid: status"},
        {0x7A * 4, "register read requires a clocked device or is invalid: cmdfifoptr"},
        {0x81 * 4, "register read requires a clocked device or is invalid: vretrace"},
        {0x86 * 4, "register read requires a clocked device or is invalid: fbiinit2"},
        {0x90 * 4, "register read requires a clocked device or is invalid: hvretrace"},
        {0x08, "register read requires a clocked device or is invalid: invalid"},
        {0x002, "invalid read register offset"},
        {0x400, "invalid read register offset"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(failure_of([&] { raster->read_register(r.offset); }), std::string(kPrefix) + r.message) << r.offset;
    // Banks are 0 for the frame-buffer chip and 1 and 2 for the two texture units, so 3 is out of
    // range.
    EXPECT_EQ(failure_of([&] { raster->register_value(3, 0); }), std::string(kPrefix) + "invalid register bank");
}

TEST_F(RasterService, StatisticsReadsFoldTheLfbCounters) {
    impl().lfb_stats.pixels_out = 5;
    impl().renderer->thread_stats[2].pixels_out = 2;
    impl().fbi[voodoo_regs::fbiPixelsOut] = 1;
    // The read adds the pending counts to the register, 1 + 5 + 2 = 8, and zeroes them. Without
    // the reset a second read would count the same pixels twice.
    EXPECT_EQ(raster->read_register(voodoo_regs::fbiPixelsOut * 4), 8u);
    EXPECT_EQ(impl().lfb_stats.pixels_out, 0);
    EXPECT_EQ(impl().renderer->thread_stats[2].pixels_out, 0);
    // nopCMD bit 0 (chip field 0 = all chips) clears them again.
    EXPECT_EQ(raster->write_register(0x0048, 1), 0u);
    EXPECT_EQ(raster->register_value(0, voodoo_regs::fbiPixelsOut), 0u);
}

TEST_F(RasterService, DeviceLayoutIsValidatedBeforeItApplies) {
    // This is a 640x480 layout: 640 * 480 * 2 = 0x96000 bytes per buffer, so the auxiliary buffer
    // follows the two colour buffers at 0x12C000. Buffer 1 is in front, which is what
    // displayed_buffer returns.
    VoodooRaster::DeviceLayout good{640, {0, 0x96000, 0xFFFFFFFF}, 0x12C000, 1, 0, 10, 479};
    raster->set_device_layout(good);
    EXPECT_EQ(raster->device_layout().row_pixels, 640u);
    EXPECT_EQ(raster->displayed_buffer(), 1);

    // The edit is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Bad {
        void (*edit)(VoodooRaster::DeviceLayout&);
        const char* message;
    };
    const Bad bad[] = {
        {[](VoodooRaster::DeviceLayout& l) { l.row_pixels = 2049; }, "invalid device layout metadata"},
        {[](VoodooRaster::DeviceLayout& l) { l.lfb_stride_shift = 0; }, "invalid device layout metadata"},
        {[](VoodooRaster::DeviceLayout& l) { l.lfb_stride_shift = 12; }, "invalid device layout metadata"},
        {[](VoodooRaster::DeviceLayout& l) { l.y_origin = 2048; }, "invalid device layout metadata"},
        {[](VoodooRaster::DeviceLayout& l) { l.back_buffer = 3; }, "invalid device layout metadata"},
        {[](VoodooRaster::DeviceLayout& l) { l.color_offsets[2] = 0x200000; }, "invalid device color-buffer offset"},
        {[](VoodooRaster::DeviceLayout& l) { l.aux_offset = 0x200000; }, "invalid device auxiliary-buffer offset"},
        {[](VoodooRaster::DeviceLayout& l) { l.front_buffer = 2; }, "selected device color buffer is absent"},
    };
    for (const Bad& b : bad) {
        VoodooRaster::DeviceLayout l = good;
        // Each rejected layout also asks for 320 pixels per row. If a failing call had applied
        // some fields before it threw, the width read afterwards would be 320 instead of 640.
        l.row_pixels = 320;
        b.edit(l);
        EXPECT_EQ(failure_of([&] { raster->set_device_layout(l); }), std::string(kPrefix) + b.message);
        EXPECT_EQ(raster->device_layout().row_pixels, 640u);
    }
    VoodooRaster::DeviceLayout edge = good;
    // 0x1FFFFE is the last 16-bit pixel of the 0x200000-byte memory and is accepted, while the
    // table above has 0x200000 refused. The check concerns where a buffer starts, not whether a
    // whole buffer fits behind that point.
    edge.color_offsets[2] = 0x1FFFFE;
    raster->set_device_layout(edge);
    EXPECT_EQ(raster->device_layout().color_offsets[2], 0x1FFFFEu);
}

// A write encoding holds the register index in its low 8 bits and the chip select in the next 4,
// so 0x1000 is the first value with a bit beyond both. For register 0x4A the value counts as well:
// its bit 0 asks for a swap synchronised to vertical blank.
TEST_F(RasterService, RefusedWritesNameTheirReason) {
    struct Case {
        uint16_t encoding;
        uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {0x1000, 0, "register encoding exceeds Voodoo chip-select space"},
        {0x0000, 0, "unimplemented or reserved register write"},   // status is read-only
        {0x0001, 0, "clocked or unimplemented register handler: intrctrl"},
        {0x0091, 0, "clocked or unimplemented register handler: fbiinit5_7"},
        {0x00BE, 0, "clocked or unimplemented register handler: unimplemented"},  // bltCommand
        {0x0084, 0, "device/FIFO reset is outside the raster-only service"},
        {0x004A, 1, "vblank-synchronized swap requires the clocked device service"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_of([&] { raster->write_register(c.encoding, c.value); }), std::string(kPrefix) + c.message)
            << std::hex << c.encoding;
    // A refused swap must not be counted.
    EXPECT_EQ(raster->swaps(), 0u);
}

// Register writes draw the same whatever floating-point environment the
// caller is in (here rounding toward zero with denormals flushed), and leave
// the caller's environment as it was, plain stores that skip opening the
// device environment included.
TEST(RasterServiceEnvironment, WritesDrawTheSameUnderAnyCallerEnvironment) {
    // The coordinates are not multiples of 1/16; 2.3 * 16 is 36.8, for example. A result that
    // depended on the rounding mode could therefore come out differently in the two runs.
    const std::vector<std::pair<uint16_t, uint32_t>> writes = {
        {reg("fbzMode"), 1u << 0 | 1u << 9},
        {reg("clipLeftRight"), 64},
        {reg("clipLowYHighY"), 64},
        {reg("color1"), 0x00102030},
        {reg("fastfillCMD"), 0},
        {reg("fvertexAx"), fbits(2.3f)},
        {reg("fvertexAy"), fbits(1.7f)},
        {reg("fvertexBx"), fbits(41.9f)},
        {reg("fvertexBy"), fbits(5.1f)},
        {reg("fvertexCx"), fbits(6.6f)},
        {reg("fvertexCy"), fbits(44.45f)},
        {reg("fstartR"), fbits(200.3f)},
        {reg("fdRdX"), fbits(-3.1f)},
        {reg("fstartG"), fbits(64.7f)},
        {reg("fdGdY"), fbits(2.2f)},
        {reg("ftriangleCMD"), 0},
        // Plain stores while the triangle may still be queued, then another triangle.
        {reg("color0"), 0x11223344},
        {reg("fvertexBx"), fbits(60.05f)},
        {reg("fvertexCy"), fbits(30.35f)},
        {reg("fstartB"), fbits(99.9f)},
        {reg("ftriangleCMD"), 0},
    };
    // The reference picture is drawn before the control register is changed, so it reflects the
    // normal environment.
    auto expected = make_raster();
    for (const auto& [target, value] : writes) expected->write_register(target, value);
    expected->flush();

    auto raster = make_raster();
    const unsigned caller = _mm_getcsr();
    // The 0x1F80 part keeps the floating-point exceptions masked, so inexact results do not trap.
    const unsigned hostile = 0x1F80u | 0x6000u | 0x8040u;   // round toward zero, flush to zero, denormals are zero
    _mm_setcsr(hostile);
    unsigned seen = hostile;
    for (const auto& [target, value] : writes) {
        raster->write_register(target, value);
        // Masking with ~0x3F drops the six sticky exception flags, which ordinary arithmetic may
        // set. The test on seen keeps the first deviation: once a write has changed the
        // environment, later writes cannot hide it.
        if (seen == hostile) seen = _mm_getcsr() & ~0x3Fu;
    }
    raster->flush();
    // The caller's environment is restored before the checks, so GoogleTest does not run with the
    // altered rounding.
    _mm_setcsr(caller);
    EXPECT_EQ(seen, hostile) << "the caller's environment after every write";
    const auto a = expected->framebuffer_storage(), b = raster->framebuffer_storage();
    // The sizes are asserted first because the comparison reads a.size() bytes from both buffers.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
    // One register of each kind is compared: color0 is a plain store, and startR is the converted
    // result of fstartR.
    for (uint8_t i : {uint8_t(voodoo_regs::color0), uint8_t(voodoo_regs::startR)})
        EXPECT_EQ(expected->register_value(0, i), raster->register_value(0, i));
}

// In the chip field 0x0200 selects the first texture unit, 0x0400 the second and 0x0800 a third
// that is absent here; a field of 0 addresses every chip. The register's mask is applied in each
// selected bank, so 0x12345678 becomes 0x5678 in vertexAx.
TEST_F(RasterService, PassiveWritesReachTheSelectedChipsMasked) {
    raster->write_register(0x0200 | reg("textureMode"), 0x1);  // TMU0 only
    EXPECT_EQ(raster->register_value(1, reg("textureMode")), 1u);
    EXPECT_EQ(raster->register_value(2, reg("textureMode")), 0u);
    raster->write_register(reg("vertexAx"), 0x12345678);  // all chips, 16-bit mask
    for (uint32_t bank = 0; bank < 3; ++bank) EXPECT_EQ(raster->register_value(bank, reg("vertexAx")), 0x5678u);
    raster->write_register(0x0800 | reg("vertexAy"), 7);  // only an absent chip: nothing
    EXPECT_EQ(raster->register_value(0, reg("vertexAy")), 0u);
    raster->write_register(0x0200 | reg("fbzColorPath"), 0xFFFFFFFF);  // TMU0 only, 30-bit mask
    EXPECT_EQ(raster->register_value(0, reg("fbzColorPath")), 0u);
    EXPECT_EQ(raster->register_value(1, reg("fbzColorPath")), 0x3FFFFFFFu);
    EXPECT_EQ(raster->register_value(2, reg("fbzColorPath")), 0u);

    // With a triangle queued a plain store leaves it queued (the triangle
    // holds its own copy of the colour path); the chroma range, which the
    // spans read from the register as they draw, waits for it.
    const std::pair<uint16_t, uint32_t> triangle[] = {
        {reg("clipLeftRight"), 64},         {reg("clipLowYHighY"), 64},          {reg("fvertexAx"), fbits(2.3f)},
        {reg("fvertexAy"), fbits(1.7f)},    {reg("fvertexBx"), fbits(41.9f)},    {reg("fvertexBy"), fbits(5.1f)},
        {reg("fvertexCx"), fbits(6.6f)},    {reg("fvertexCy"), fbits(44.45f)},   {reg("ftriangleCMD"), 0},
    };
    for (const auto& [target, value] : triangle) raster->write_register(target, value);
    // The checks below mean something only while work is queued, hence an assertion that stops the
    // test.
    ASSERT_NE(raster->impl().renderer->units().count(), 0u) << "the triangle is queued";
    raster->write_register(0x0400 | reg("fbzColorPath"), 0xC0000005);  // TMU1 only
    EXPECT_NE(raster->impl().renderer->units().count(), 0u) << "the store left the triangle queued";
    // The 30-bit mask removes the top two bits: 0xC0000005 becomes 5. The other two banks keep
    // their values.
    EXPECT_EQ(raster->register_value(2, reg("fbzColorPath")), 5u);
    EXPECT_EQ(raster->register_value(1, reg("fbzColorPath")), 0x3FFFFFFFu);
    EXPECT_EQ(raster->register_value(0, reg("fbzColorPath")), 0u);
    raster->write_register(reg("chromaRange"), 0x12345678);
    EXPECT_EQ(raster->impl().renderer->units().count(), 0u) << "the chroma range store drained the triangle";
    EXPECT_EQ(raster->register_value(0, reg("chromaRange")), 0x12345678u);
}

// A float write lands in the integer register of the same quantity. Colours have 12 fraction bits,
// so 1.5 * 4096 = 6144; vertices have 4, so 2.5 * 16 = 40.
TEST_F(RasterService, FloatFormsConvertAsTheChipDoes) {
    struct Case {
        const char* name;
        uint32_t bits;
        uint32_t expected;
        const char* target;
    };
    // Overflow has two stages. 2^20 * 4096 is 2^32, whose low 32 bits are 0, whereas 2^43
    // saturates to 0x7FFFFFFF. Negative saturation is symmetric at -0x7FFFFFFF, not the smallest
    // 32-bit integer. The saturated vertex value keeps its upper bits, unlike an integer write to
    // vertexAx, which is masked to 16 bits.
    const Case cases[] = {
        {"fstartR", fbits(1.5f), 6144, "startR"},
        {"fstartR", fbits(-1.0f), uint32_t(-4096), "startR"},
        {"fstartR", 0x49800000, 0, "startR"},  // 2^20: the low 32 bits of m << 9
        {"fstartR", 170u << 23, 0x7FFFFFFF, "startR"},
        {"fstartR", 0x00000001, 0, "startR"},  // denormal
        {"fstartR", 0xFF800000, uint32_t(-0x7FFFFFFF), "startR"},  // -inf
        {"fvertexAx", fbits(2.5f), 40, "vertexAx"},
        {"fvertexAx", 178u << 23, 0x7FFFFFFF, "vertexAx"},  // saturated; stored whole
    };
    for (const Case& c : cases) {
        raster->write_register(reg(c.name), c.bits);
        EXPECT_EQ(raster->register_value(0, reg(c.target)), c.expected) << c.name << " " << std::hex << c.bits;
    }
}

// S, T and W are kept as signed 64-bit values with 32 fraction bits, whichever register form wrote
// them. S and T belong to the texture units, while W also goes to the frame-buffer chip.
TEST_F(RasterService, IteratorFormsReachTheirSixtyFourBitState) {
    VoodooRaster::Impl& s = impl();
    raster->write_register(0x0200 | reg("startS"), 0xFFFFFFFF);  // TMU0 only, 14.18
    // The integer is sign-extended and then scaled from 18 to 32 fraction bits: -1 shifted left by
    // 14 gives -2^14.
    EXPECT_EQ(s.tmu[0].regs.starts, -(int64_t(1) << 14));
    EXPECT_EQ(s.tmu[1].regs.starts, 0);
    raster->write_register(reg("startW"), 0x40000000);  // 2.30 = 1.0 into every chip
    EXPECT_EQ(s.fbi.startw, int64_t(1) << 32);
    EXPECT_EQ(s.tmu[1].regs.startw, int64_t(1) << 32);
    EXPECT_EQ(raster->register_value(0, reg("startW")), 0u);  // not stored as a register

    raster->write_register(reg("fstartS"), fbits(1.0f));
    EXPECT_EQ(s.tmu[0].regs.starts, int64_t(1) << 32);
    EXPECT_EQ(s.tmu[1].regs.starts, int64_t(1) << 32);
    EXPECT_EQ(s.fbi.starts, 0);
    raster->write_register(reg("fdTdY"), 0xFFC00000);  // negative NaN
    // A NaN saturates according to its sign bit, and the negative limit is again symmetric, one
    // above the smallest 64-bit integer.
    EXPECT_EQ(s.tmu[1].regs.dtdy, -std::numeric_limits<int64_t>::max());
    raster->write_register(reg("fstartW"), fbits(-0.5f));
    EXPECT_EQ(s.fbi.startw, -(int64_t(1) << 31));
    raster->write_register(reg("fdWdX"), fbits(0x1p-40f));  // e = 87: m >> 31
    // 2^-40 scaled by 2^32 is below one unit and becomes 0. The next write, 2^-30, gives 2^2 = 4.
    EXPECT_EQ(s.tmu[0].regs.dwdx, 0);
    raster->write_register(reg("fdWdX"), fbits(0x1p-30f));
    EXPECT_EQ(s.tmu[0].regs.dwdx, 4);
}

TEST_F(RasterService, TextureAndTableWritesFlagOnlyRealChanges) {
    VoodooRaster::Impl& s = impl();
    // The flags start out set, so they are cleared here; otherwise the EXPECT_TRUE checks below
    // would pass without any write.
    for (auto& unit : s.tmu) unit.texture_changed = unit.palette_changed = unit.palette_alpha_changed = false;
    for (auto& unit : s.tmu) unit.ncc0_changed = unit.ncc1_changed = false;
    raster->write_register(reg("textureMode"), 0);  // the stored value
    EXPECT_FALSE(s.tmu[0].texture_changed);
    raster->write_register(0x0400 | reg("textureMode"), 0x800);
    EXPECT_FALSE(s.tmu[0].texture_changed);
    EXPECT_TRUE(s.tmu[1].texture_changed);

    // With bit 31 set, a write to this table stores a palette entry instead, and the NCC register
    // keeps its value. Bits 24-30 hold 127, which selects the pair 254 and 255; table entry 4
    // writes the even one and entry 5 the odd one. The colour is stored with its top byte at 0xFF.
    raster->write_register(0x0200 | reg("nccTable0[4]"), 0xFF000000 | 0x123456);
    EXPECT_EQ(s.tmu[0].palette[254], 0xFF123456u);
    EXPECT_TRUE(s.tmu[0].palette_changed);
    EXPECT_TRUE(s.tmu[0].palette_alpha_changed);
    EXPECT_EQ(raster->register_value(1, reg("nccTable0[4]")), 0u);
    raster->write_register(0x0200 | reg("nccTable0[5]"), 0xFF000000 | 0x00003F);
    EXPECT_EQ(s.tmu[0].palette[255], 0xFF00003Fu);
    // The alpha palette reads the same 24 bits as four 6-bit fields, so 0x3F fills the lowest
    // field and leaves the other three at 0.
    EXPECT_EQ(s.tmu[0].palette_alpha[255], 0x000000FFu);  // 6-bit 63 widens to 255
    EXPECT_FALSE(s.tmu[1].palette_changed);

    // With bit 31 clear the value is an ordinary NCC entry. It reaches both units and flags table
    // 1 but not table 0. Writing the same value again must leave the flag clear.
    raster->write_register(reg("nccTable1[2]"), 0x55);
    EXPECT_EQ(raster->register_value(2, reg("nccTable1[2]")), 0x55u);
    EXPECT_TRUE(s.tmu[1].ncc1_changed);
    EXPECT_FALSE(s.tmu[1].ncc0_changed);
    s.tmu[1].ncc1_changed = false;
    raster->write_register(reg("nccTable1[2]"), 0x55);
    EXPECT_FALSE(s.tmu[1].ncc1_changed);
}

TEST_F(RasterService, FogTableSargbAndNopUpdateTheirTargets) {
    VoodooRaster::Impl& s = impl();
    // One register packs two fog entries, so fogTable[3] fills entries 6 and 7. Each entry takes
    // its delta from the lower byte and its blend from the byte above. The register copy itself
    // stays 0.
    raster->write_register(reg("fogTable[3]"), 0x44332211);
    EXPECT_EQ(s.renderer->fogdelta[6], 0x11);
    EXPECT_EQ(s.renderer->fogblend[6], 0x22);
    EXPECT_EQ(s.renderer->fogdelta[7], 0x33);
    EXPECT_EQ(s.renderer->fogblend[7], 0x44);
    EXPECT_EQ(raster->register_value(0, reg("fogTable[3]")), 0u);

    // The packed colour is split into the four float registers: alpha 0x80 = 128, red 0xFF = 255,
    // green 0x40 = 64, blue 1.
    raster->write_register(reg("sARGB"), 0x80FF4001);
    EXPECT_EQ(raster->register_value(0, reg("sRed")), fbits(255.0f));
    EXPECT_EQ(raster->register_value(0, reg("sGreen")), fbits(64.0f));
    EXPECT_EQ(raster->register_value(0, reg("sBlue")), fbits(1.0f));
    EXPECT_EQ(raster->register_value(0, reg("sAlpha")), fbits(128.0f));

    s.fbi[0x97] = 9;
    s.fbi[voodoo_regs::fbiZfuncFail] = 3;
    // Bit 1 of nopCMD clears register 0x97 and leaves the pixel statistics alone; bit 0 is what
    // clears those.
    raster->write_register(reg("nopCMD"), 2);
    EXPECT_EQ(s.fbi[0x97], 0u);
    EXPECT_EQ(s.fbi[voodoo_regs::fbiZfuncFail], 3u);
}

TEST_F(RasterService, InitRegistersPlaceTheBuffers) {
    // The y origin comes from the bits starting at 22.
    raster->write_register(reg("fbiInit3"), 479u << 22);
    EXPECT_EQ(raster->device_layout().y_origin, 479u);
    // The row width is counted in tiles of 64 pixels: 10 * 64 = 640.
    raster->write_register(reg("fbiInit1"), (10u << 4));  // 640 pixels per row
    EXPECT_EQ(raster->device_layout().row_pixels, 640u);
    // The buffer size is counted in pages of 4096 bytes: 0x96 * 0x1000 = 0x96000. The second
    // colour buffer starts one buffer size in and the auxiliary buffer two.
    raster->write_register(reg("fbiInit2"), 0x96u << 11);
    EXPECT_EQ(raster->device_layout().color_offsets[1], 0x96000u);
    EXPECT_EQ(raster->device_layout().aux_offset, 0x12C000u);
    raster->write_register(reg("fbiInit4"), 5);
    EXPECT_EQ(raster->register_value(0, reg("fbiInit4")), 5u);

    // fbiInit5 and fbiInit6 act only through the device's own path.
    raster->set_device_register(reg("fbiInit6"), 1u << 30, true);
    EXPECT_EQ(raster->device_layout().row_pixels, 672u);
    // The last argument decides whether the value takes effect. With false the register is stored
    // and the layout stays; the same value with true gives the third colour buffer a place at 2 *
    // 0x96000 = 0x12C000.
    raster->set_device_register(reg("fbiInit5"), 2u << 9, false);
    EXPECT_EQ(raster->device_layout().color_offsets[2], 0xFFFFFFFFu);
    raster->set_device_register(reg("fbiInit5"), 2u << 9, true);
    EXPECT_EQ(raster->device_layout().color_offsets[2], 0x12C000u);
    // A write_register call to this register is refused as a device reset in the test above,
    // whereas the device's own path accepts the value.
    raster->set_device_register(reg("fbiInit0"), 0x7, true);  // just stored
    EXPECT_EQ(raster->register_value(0, reg("fbiInit0")), 7u);
}

TEST_F(RasterService, PixelModeAndOptionsAreStored) {
    raster->set_pixel_mode(VoodooRaster::PixelMode::count_only);
    EXPECT_EQ(raster->pixel_mode(), VoodooRaster::PixelMode::count_only);
    // A value outside the enumeration throws, and the mode chosen before it stays in force.
    EXPECT_NE(failure_of([&] { raster->set_pixel_mode(VoodooRaster::PixelMode(7)); }), "");
    EXPECT_EQ(raster->pixel_mode(), VoodooRaster::PixelMode::count_only);
    // The second argument arrives as the queue's filter. The first also has a limited range: 0 is
    // accepted and 9 is refused.
    raster->set_render_options(0, 4);
    EXPECT_EQ(impl().queue->filter, 4u);
    EXPECT_NE(failure_of([&] { raster->set_render_options(9, 1); }), "");
}

}  // namespace
