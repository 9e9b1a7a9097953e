// The game's title lettering as the title font (QEL_MENU_GAME_LETTERING=1,
// read once per process, so this test binary switches it on before any
// test): glyph advances and bitmaps from the FONT32 mask, the hash and the
// underscore never drawn from it, and blank glyphs from a FONT32 picture
// that is not an alpha picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/theme/game_art.h"
#include "tests/host/ui/kit/game_disk_fixture.h"
#include "tests/host/ui/kit/kit_frame.h"

namespace qel::menu_theme {
namespace {

[[maybe_unused]] const bool g_lettering_on = [] {
    ::setenv("QEL_MENU_GAME_LETTERING", "1", 1);
    return true;
}();

// The alpha of the glyph's texels in the uploaded atlas.
std::vector<int> glyph_alpha(const gpu::OverlayTexture& atlas, const ImFontGlyph& g) {
    std::vector<int> out;
    const int x0 = int(std::lround(g.U0 * float(atlas.width))), x1 = int(std::lround(g.U1 * float(atlas.width)));
    const int y0 = int(std::lround(g.V0 * float(atlas.height))), y1 = int(std::lround(g.V1 * float(atlas.height)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(int(atlas.pixels[std::size_t(y) * atlas.width + std::size_t(x)] >> 24));
    return out;
}

const gpu::OverlayTexture* atlas_of(const ui::OverlaySnapshot& s) {
    const gpu::OverlayTexture* t = nullptr;
    for (const auto& x : s.textures)
        if (!x.destroys()) t = &x;
    return t;
}

class GameLettering : public ::testing::Test {
protected:
    void SetUp() override { reset_game_art(); }
    void TearDown() override { reset_game_art(); }
    qel::test::ScratchDir dir{"game_lettering"};
};

TEST_F(GameLettering, TheTitleFontIsTheGamesLettering) {
    ui::test::KitFrame f;
    const std::string path = test::write_disk(dir);
    auto draw = [&] { ensure_loaded(path); };
    f.frame(draw);
    f.frame(draw);
    ImFont* title = title_font();
    ASSERT_NE(title, ui::font(ui::Font::Label));
    EXPECT_STREQ(title->GetDebugName(), "Tolvane Ashkeep FONT32");
    EXPECT_FLOAT_EQ(title->Ascent, 26.0f);
    EXPECT_FLOAT_EQ(title->Descent, -7.0f);
    // Cell height 8 at size 32: every source pixel is 4 texels.
    const ImFontGlyph* a = title->FindGlyphNoFallback('A');
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->AdvanceX, 20.0f) << "(width 4 + 1) x 4";
    EXPECT_FLOAT_EQ(a->X1 - a->X0, 16.0f);
    EXPECT_FLOAT_EQ(a->Y1 - a->Y0, 32.0f);
    const ImFontGlyph* b = title->FindGlyphNoFallback('B');
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->AdvanceX, 16.0f) << "the later record of B wins";
    EXPECT_FLOAT_EQ(title->FindGlyphNoFallback(' ')->AdvanceX, 36.0f);
    // "#" and "_" never come from the lettering: from the merged label face
    // when the build embedded it, else not at all.
    for (const ImWchar c : {ImWchar('#'), ImWchar('_')}) {
        const ImFontGlyph* g = title->FindGlyphNoFallback(c);
        if (ui::qel_font_label_size == 0) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ImFontAtlas own;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        ImFont* label = own.AddFontFromMemoryTTF(const_cast<unsigned char*>(ui::qel_font_label),
                                                 int(ui::qel_font_label_size), 32, &config);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        own.GetTexDataAsAlpha8(&px, &w, &h);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->AdvanceX, label->FindGlyphNoFallback(c)->AdvanceX);
    }
    // The bitmap follows the mask: FONT32 texel (x, y) holds 2 (y * 16 + x).
    const gpu::OverlayTexture* atlas = atlas_of(f.last());
    ASSERT_NE(atlas, nullptr);
    const std::vector<int> alpha = glyph_alpha(*atlas, *a);
    ASSERT_EQ(alpha.size(), 16u * 32u);
    EXPECT_EQ(alpha[0], 0) << "the cell's corner texel is 0";
    EXPECT_GT(alpha[31 * 16 + 15], alpha[0]) << "bottom right is the brightest";
    EXPECT_EQ(alpha[31 * 16 + 15], 2 * (7 * 16 + 3)) << "clamped to the cell's last texel";
}

TEST_F(GameLettering, AFont32ThatIsNoAlphaPictureGivesBlankGlyphs) {
    ui::test::KitFrame f;
    const std::string path = test::write_disk(dir, true, 3);  // INTENSITY_8
    auto draw = [&] { ensure_loaded(path); };
    f.frame(draw);
    f.frame(draw);
    const ImFontGlyph* a = title_font()->FindGlyphNoFallback('A');
    ASSERT_NE(a, nullptr) << "the table is built";
    const gpu::OverlayTexture* atlas = atlas_of(f.last());
    ASSERT_NE(atlas, nullptr);
    for (int v : glyph_alpha(*atlas, *a)) ASSERT_EQ(v, 0);
}

}  // namespace
}  // namespace qel::menu_theme
