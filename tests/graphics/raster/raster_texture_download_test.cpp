// Tests of texture downloads: window decoding, addressing by texel size and
// download mode, data swaps, dropped writes and refusals.
#include <cstring>

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::graphics::VoodooRaster;

// Address is a byte offset into the unit's memory. It is not checked, so four bytes must exist
// from there; memcpy reads them without an alignment requirement.
uint32_t texel_word(VoodooRaster& r, uint32_t unit, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, r.impl().tmu_memory[unit].data() + address, 4);
    return v;
}

// Builds a texture-port address. For example unit 1, level 0, row 1, word 1 gives 0x200204.
// Nothing is masked, so a word above 127 or a row above 255 would spill into the next field.
uint32_t window(uint32_t unit, uint32_t level, uint32_t row, uint32_t word) {
    return unit << 21 | level << 17 | row << 9 | word << 2;
}

TEST(TextureDownload, AddressesFollowTheUnitsRegisters) {
    struct Case {
        const char* what;
        uint32_t unit;
        uint32_t texmode;      // the unit's textureMode
        uint32_t tmu0_bit31;   // TMU0's sequential 8-bit download
        uint32_t tlod;         // aspect and width bits
        uint32_t base;         // texBaseAddr (8-byte units)
        uint32_t level, row, word;
        uint32_t address;
    };
    // A 16-bit row of 256 texels takes 512 bytes, and level 1 starts after 256 * 256 * 2 = 131072.
    // In 8-bit mode a word number counts two columns, so word 2 is column 4; in sequential mode it
    // counts four.
    const Case cases[] = {
        {"16-bit row 1", 0, 0x800, 0, 0, 0, 0, 1, 0, 512},
        {"16-bit word 3", 0, 0x800, 0, 0, 0, 0, 0, 3, 12},
        {"16-bit with base", 1, 0x800, 0, 0, 0x100, 0, 1, 1, 0x800 + 512 + 4},
        {"8-bit, two columns a word", 0, 0, 0, 0, 0, 0, 0, 1, 0},  // column 2 aligns down to 0
        {"8-bit, second pair", 0, 0, 0, 0, 0, 0, 0, 2, 4},
        {"8-bit sequential from TMU0 for unit 1", 1, 0, 1, 0, 0, 0, 0, 1, 4},
        {"16-bit level 1 of a 256x256", 0, 0x800, 0, 0, 0, 1, 1, 0, 131072 + 256},
        {"narrow texture (aspect 1): 128 wide", 0, 0x800, 0, 1u << 21, 0, 0, 1, 0, 256},
    };
    for (const Case& c : cases) {
        auto raster = make_raster();
        const uint16_t chip = uint16_t(c.unit == 0 ? 0x200 : 0x400);
        raster->write_register(chip | reg("textureMode"), c.texmode);
        // Only TMU0 gets bit 31, while unit 1's own textureMode keeps it clear: the download mode
        // is taken from TMU0 for either unit.
        if (c.tmu0_bit31) raster->write_register(0x200 | reg("textureMode"), c.texmode | 0x80000000u);
        raster->write_register(chip | reg("tLOD"), c.tlod);
        raster->write_register(chip | reg("texBaseAddr"), c.base);
        raster->write_texture(window(c.unit, c.level, c.row, c.word), 0xA1B2C3D4);
        EXPECT_EQ(texel_word(*raster, c.unit, c.address), 0xA1B2C3D4u) << c.what;
        EXPECT_FALSE(raster->impl().tmu[c.unit].texture_changed) << c.what;
    }
}

TEST(TextureDownload, DataSwapsAndDirectWrites) {
    auto raster = make_raster();
    raster->write_register(0x200 | reg("textureMode"), 0x800);
    // Bit 25 reverses the four bytes and bit 26 exchanges the 16-bit halves. Both together turn
    // 0x11223344 into 0x44332211 and then 0x22114433.
    raster->write_register(0x200 | reg("tLOD"), 3u << 25);
    raster->write_texture(0, 0x11223344);
    EXPECT_EQ(texel_word(*raster, 0, 0), 0x22114433u);
    raster->write_register(0x200 | reg("tLOD"), 1u << 25);
    raster->write_texture(4, 0x11223344);
    EXPECT_EQ(texel_word(*raster, 0, 4), 0x44332211u);
    // The register write itself is accepted. The refusal comes with the texture write, before
    // memory changes.
    raster->write_register(0x200 | reg("tLOD"), 1u << 27);
    EXPECT_EQ(failure_of([&] { raster->write_texture(8, 1); }), "qel_voodoo_raster: Unsupported texture direct write");
    EXPECT_EQ(texel_word(*raster, 0, 8), 0u);
}

TEST(TextureDownload, IgnoredAndRefusedWrites) {
    auto raster = make_raster();
    raster->write_texture(0x400000, 0xFFFFFFFF);  // unit 2
    raster->write_texture(0x7FFFFC, 0xFFFFFFFF);  // unit 3
    raster->write_texture(window(0, 9, 0, 0), 0xFFFFFFFF);  // level 9
    EXPECT_EQ(texel_word(*raster, 0, 0), 0u);
    EXPECT_EQ(texel_word(*raster, 1, 0), 0u);
    // One past the last address of the four-unit window; the next case lies inside it but is not a
    // multiple of four.
    EXPECT_EQ(failure_of([&] { raster->write_texture(0x800000, 0); }),
              "Voodoo raster service: out-of-range texture-port write");
    EXPECT_EQ(failure_of([&] { raster->write_texture(2, 0); }),
              "Voodoo raster service: out-of-range texture-port write");
    // A unit the chip mask leaves out drops the write.
    raster->impl().fb.chip_mask = 3;
    // Unit 1 answers to mask bit 2, in line with its chip select 0x400, so a mask of 3 keeps unit
    // 0 and leaves unit 1 out.
    raster->write_texture(window(1, 0, 0, 0), 0xFFFFFFFF);
    EXPECT_EQ(texel_word(*raster, 1, 0), 0u);
}

}  // namespace
