// Tests of the Voodoo renderer's state: shared texel tables, dither lookups,
// pipeline-key normalisation, rasterizer selection, fast fill refusals and
// the error exits.
#include <gtest/gtest.h>

#include "runtime/graphics/raster/dither.h"
#include "tests/graphics/raster/raster_fixture.h"

namespace {

using namespace raster_test;
using voodoo::rasterizer_params;
using voodoo::rgb_t;
using voodoo::voodoo_regs;

// A narrow field is widened by repeating its own bits from the top, so the largest code reaches
// 255 and 0 stays 0. In 0x49, three-bit 010 becomes 01001001 = 73 and two-bit 01 becomes 01010101
// = 85.
TEST(SharedTables, FormatsWidenTheirFields) {
    const voodoo::shared_tables& t = tables();
    EXPECT_EQ(sizeof(voodoo::shared_tables), 790656u);
    EXPECT_EQ(t.rgb332[0xFF], rgb_t(0xFFFFFFFF));
    EXPECT_EQ(t.rgb332[0x49], rgb_t(255, 73, 73, 85));  // 010 010 01
    EXPECT_EQ(t.alpha8[0x37], rgb_t(0x37373737));
    EXPECT_EQ(t.int8[0x37], rgb_t(0xFF373737));
    EXPECT_EQ(t.ai44[0xA5], rgb_t(0xAA555555));
    // Green has six bits and so fewer repeated ones: 100000 becomes 10000010 = 130, while five-bit
    // 10000 becomes 10000100 = 132.
    EXPECT_EQ(t.rgb565[0x8410], rgb_t(255, 132, 130, 132));  // 10000 100000 10000
    EXPECT_EQ(t.argb1555[0x8000 | (1 << 10)], rgb_t(255, 8, 0, 0));
    EXPECT_EQ(t.argb1555[0x7FFF], rgb_t(0x00FFFFFF));
    EXPECT_EQ(t.argb4444[0x1234], rgb_t(0x11223344));
    EXPECT_EQ(t.texel[0], t.rgb332);
    EXPECT_EQ(t.texel[8], t.rgb332);
    EXPECT_EQ(t.texel[13], t.int8);
    EXPECT_EQ(t.texel[12], t.argb4444);
    // These formats have no table entry; the pointer stays null, so it must be tested before it is
    // indexed.
    for (int f : {1, 5, 6, 7, 9, 14, 15}) EXPECT_EQ(t.texel[f], nullptr) << f;
}

// An index is row * 2048 + column * 512, plus 256 for the six-bit green half, plus the 8-bit
// value.
TEST(DitherHelper, LookupsFollowTheMatrices) {
    using voodoo::dither_helper;
    // Value 103 at row 1 column 0 (4x4 entry 12, 2x2 entry 11).
    EXPECT_EQ(dither_helper::s_dither4_lookup[1 * 2048 + 0 * 512 + 103], 13);
    EXPECT_EQ(dither_helper::s_dither4_lookup[1 * 2048 + 0 * 512 + 256 + 103], 26);
    EXPECT_EQ(dither_helper::s_dither2_lookup[0 * 2048 + 0 * 512 + 103], 13);  // entry 8
    // The brightest input must stay at the field maximum, 31 or 63, however much the matrix adds;
    // one step more would not fit the field.
    EXPECT_EQ(dither_helper::s_dither4_lookup[3 * 2048 + 0 * 512 + 255], 31);
    EXPECT_EQ(dither_helper::s_dither4_lookup[3 * 2048 + 0 * 512 + 256 + 255], 63);
    // Without dither the value is just cut down: 103 / 8 = 12 and 103 / 4 = 25, one less than the
    // 13 and 26 found with matrix entry 12.
    EXPECT_EQ(dither_helper::s_nodither_lookup[3 * 512 + 103], 12);
    EXPECT_EQ(dither_helper::s_nodither_lookup[3 * 512 + 256 + 103], 25);
}

TEST(RendererPools, SlotsMatchTheRecordSizes) {
    EXPECT_LE(sizeof(voodoo::poly_data), 448u);
    EXPECT_EQ((poly_array<voodoo::rasterizer_texture, 2>::ITEMS_PER_CHUNK), 512u);
    EXPECT_EQ((poly_array<voodoo::rasterizer_palette, 8>::ITEMS_PER_CHUNK), 64u);
}

// One row of register values and the key they must reduce to. The expected words stand in the
// order generic, fbzcp, alphamode, fogmode, fbzmode, texmode0, texmode1.
struct KeyCase {
    const char* name;
    uint32_t fbzcp, alphamode, fogmode, fbzmode, tex0mode, tex1mode, trexinit1, fbiinit3;
    bool tmu0_on, tmu1_on;
    rasterizer_params expected;
};

// Bits without effect on the drawing are cleared, so that equivalent register sets share a key. In
// generic, bits 0 and 1 say that TMU0 and TMU1 take part and bits 2 and 3 that they pass their
// texel through; a unit that takes no part gets 0xFFFFFFFF as its texture mode. A combining TMU0
// over a pass-through TMU1 thus gives 1 + 2 + 8 = 0xB.
TEST(RasterizerParams, NormalisesRegisters) {
    constexpr uint32_t pt = (1u << 18) | (1u << 27);  // pass-through combine
    // The row for 16-bit formats turns 0xD25 into 0x805: format 0xD falls into class 8 and bit 5
    // is dropped.
    const KeyCase cases[] = {
        {"alpha test and blending off keep only the low byte", 0, 0xFF00120E, 0x0E, 0xC3FF, 0, 0, 0, 0, false, false,
         {0, 0, 0, 0, 0x03FF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"alpha test on keeps its function, drops the reference", 0, 0xFF00000F, 0, 0, 0, 0, 0, 0, false, false,
         {0, 0, 0x0F, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"blending keeps the factors", 0x0C000000, 0xAB045119, 0xC1, 0, 0, 0, 0, 0, false, false,
         {0, 0, 0x045119, 0xC1, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"textured TMU0 pass-through", 0x08482435, 0x45119, 0xC1, 0xB0779, 0x0ACF | pt | (1u << 12), 0, 0, 0, true,
         false, {0x5, 0x00482435, 0x45119, 0xC1, 0xB0779, 0x0ACF, 0xFFFFFFFF}},
        {"TMU1 pass-through under a combining TMU0", 0x00602439, 0x45119, 0xC1, 0xB0779, 0x0009, 0x080F | pt, 0, 0,
         true, true, {0xB, 0x00602439, 0x45119, 0xC1, 0xB0779, 0x0009, 0x080F}},
        {"16-bit format classes", 0x1, 0, 0, 0, 0xD25, 0, 0, 0, true, false, {0x1, 0x1, 0, 0, 0, 0x805, 0xFFFFFFFF}},
        {"TMU config word bit", 0x1, 0, 0, 0, pt, 0, 1u << 18, 0, true, false,
         {0x1, 0x1, 0, 0, 0, 0x80000000u | pt, 0xFFFFFFFF}},
        {"fbiInit3 bit 6 disables both units", 0x1, 0, 0, 0, pt, pt, 0, 1u << 6, true, true,
         {0, 0x1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"texel other zeroed with factor 0: untextured", 0x101, 0, 0, 0, pt, 0, 0, 0, true, false,
         {0, 0x101, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"texel other alpha zeroed: untextured", 0x20004, 0, 0, 0, pt, 0, 0, 0, true, false,
         {0, 0x20004, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"texel alpha as colour factor keeps the unit", 0x20804, 0, 0, 0, pt, 0, 0, 0, true, false,
         {0x5, 0x20804, 0, 0, 0, pt & 0x40000FFF, 0xFFFFFFFF}},
        {"choosing the local colour by texel alpha is no texel term", 0x80, 0, 0, 0, pt, 0, 0, 0, true, false,
         {0, 0x80, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        voodoo_regs fbi, tmu0, tmu1;
        fbi[voodoo_regs::fbzColorPath] = c.fbzcp;
        fbi[voodoo_regs::alphaMode] = c.alphamode;
        fbi[voodoo_regs::fogMode] = c.fogmode;
        fbi[voodoo_regs::fbzMode] = c.fbzmode;
        fbi[voodoo_regs::fbiInit3] = c.fbiinit3;
        tmu0[voodoo_regs::textureMode] = c.tex0mode;
        // A smallest LOD of 0x20, 8.0 in quarter steps, takes the unit out.
        tmu0[voodoo_regs::tLOD] = c.tmu0_on ? 0 : 0x20;
        tmu0[voodoo_regs::trexInit1] = c.trexinit1;
        tmu1[voodoo_regs::textureMode] = c.tex1mode;
        tmu1[voodoo_regs::tLOD] = c.tmu1_on ? 0 : 0x20;
        rasterizer_params p;
        p.compute(fbi, &tmu0, &tmu1);
        EXPECT_EQ(p, c.expected) << std::hex << p.generic << " " << p.fbzcp << " " << p.alphamode << " "
                                 << p.fogmode << " " << p.fbzmode << " " << p.texmode0 << " " << p.texmode1;
    }
    // Absent TMUs take no part whatever their registers would say.
    voodoo_regs fbi;
    // The same colour path reads a texel in the table above, yet without a unit no participation
    // bit may be set.
    fbi[voodoo_regs::fbzColorPath] = 0x1;
    rasterizer_params p;
    p.compute(fbi, nullptr, nullptr);
    EXPECT_EQ(p.generic, 0u);
}

// Each word carries a single bit and the seven results land on seven different bits, so nothing
// cancels in the XOR and a word left out shows as a missing bit.
TEST(RasterizerParams, HashRotatesEachWord) {
    const rasterizer_params p{1, 0x00000001, 0x10, 0x1, 0x1, 0x1, 0x1};
    EXPECT_EQ(p.hash(), 1u ^ 0x10u ^ (1u << 12) ^ (1u << 18) ^ (1u << 24) ^ (1u << 30) ^ (1u << 6));
}

TEST(RasterizerSelection, FindsTableEntriesAndFallsBackToGeneric) {
    Fixture f;
    const size_t entries = f.renderer->rasterizer_list.size();
    // Registers must be set before poly(), because the key is already filled in when it returns.
    f.fbi[voodoo_regs::fbzMode] = 0x631;  // a row of the table
    voodoo::poly_data& a = f.poly();
    f.draw(a, 0, 0, 10, 0, 0, 10);
    ASSERT_NE(a.info, nullptr);
    EXPECT_FALSE(a.info->is_generic);
    const voodoo::rasterizer_info* first = a.info;
    voodoo::poly_data& b = f.poly();
    f.draw(b, 0, 0, 10, 0, 0, 10);
    EXPECT_EQ(b.info, first);
    EXPECT_EQ(first->use_count, 2u);
    EXPECT_EQ(f.renderer->raster_hash[first->hash % 97], first);

    f.fbi[voodoo_regs::fbzMode] = 0x633;  // chroma key on: no row
    voodoo::poly_data& c = f.poly();
    f.draw(c, 0, 0, 10, 0, 0, 10);
    EXPECT_TRUE(c.info->is_generic);
    EXPECT_EQ(c.info, f.renderer->generic_rasterizers[0]);
    // The fallback adds no entry, so keys outside the table do not make the list grow.
    EXPECT_EQ(f.renderer->rasterizer_list.size(), entries);
    f.wait();
}

TEST(RasterizerSelection, HitMovesToTheFrontOfItsBucket) {
    Fixture f;
    auto& r = *f.renderer;
    f.fbi[voodoo_regs::fbzMode] = 0x631;
    voodoo::poly_data& a = f.poly();
    const uint32_t bucket = a.raster.hash() % 97;
    // Put a foreign entry in front of the bucket.
    voodoo::rasterizer_info decoy;
    // The draw below has another key, so the search has to walk past the decoy to reach the real
    // entry.
    decoy.params.generic = 0xF;
    decoy.hash = decoy.params.hash();
    decoy.next = r.raster_hash[bucket];
    r.raster_hash[bucket] = &decoy;
    f.draw(a, 0, 0, 10, 0, 0, 10);
    EXPECT_EQ(r.raster_hash[bucket], a.info);
    EXPECT_EQ(a.info->next, &decoy);
    f.wait();
    // Unlink the decoy again (it sits behind the real entry).
    r.raster_hash[bucket]->next = decoy.next;
}

TEST(Renderer, FastFillWithoutWritesQueuesNothing) {
    Fixture f;
    // Bits 9 and 10, the colour and aux write enables, are both clear.
    f.fbi[voodoo_regs::fbzMode] = 0x100;
    voodoo::poly_data& p = f.poly();
    EXPECT_EQ(f.renderer->enqueue_fastfill(p), 0u);
    EXPECT_EQ(f.renderer->units().count(), 0u);
}

TEST(Renderer, FatalErrorsThrowTheirMessages) {
    try {
        voodoo::voodoo_renderer::fatalerror("bad texture %lld", 42);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad texture 42");
    }
    // Without arguments the text must come through as it stands.
    try {
        voodoo::voodoo_renderer::fatalerror("plain");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "plain");
    }
}

}  // namespace
