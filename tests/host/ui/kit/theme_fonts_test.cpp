// The menu theme's faces and HD pictures: the embedded faces are the ones
// whose digests the set-up recorded; the title font is New Rocker drawn 1.24
// times larger than its size on the nominal line, with the label face merged
// in for what it lacks; the gothic font is its own face; the HUD texture
// pack's HUD font and 8x logo are placed in the atlas and follow the pack.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/theme/interface_packs.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/import/digest.h"
#include "tests/host/ui/kit/game_disk_fixture.h"
#include "tests/host/ui/kit/kit_frame.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::menu_theme {
namespace {

bool faces_embedded() {
    return ui::qel_font_body_size && ui::qel_font_label_size && ui::qel_font_gothic_size && ui::qel_font_title_size;
}

std::string digest(const unsigned char* data, std::uint32_t size) {
    import::Sha256 h;
    h.update(data, size);
    return h.hex();
}

TEST(ThemeFaces, EachEmbeddedFaceHasItsRecordedDigest) {
    if (!faces_embedded()) GTEST_SKIP() << "the set-up fetched no faces; the fallback font draws";
    const std::pair<const char*, std::pair<const unsigned char*, std::uint32_t>> faces[] = {
        {"body", {ui::qel_font_body, ui::qel_font_body_size}},
        {"label", {ui::qel_font_label, ui::qel_font_label_size}},
        {"gothic", {ui::qel_font_gothic, ui::qel_font_gothic_size}},
        {"title", {ui::qel_font_title, ui::qel_font_title_size}},
    };
    std::ifstream list(QEL_SOURCE_DIR "/tools/fonts.txt");
    ASSERT_TRUE(list);
    int checked = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string role, package, pack_sum, file, file_sum;
        fields >> role >> package >> pack_sum >> file >> file_sum;
        for (const auto& [name, face] : faces)
            if (role == name) {
                EXPECT_EQ(digest(face.first, face.second), file_sum) << role;
                ++checked;
            }
    }
    EXPECT_EQ(checked, 4);
}

// A face alone in an atlas of its own at `pixels`.
struct Reference {
    ImFontAtlas atlas;
    ImFont* font = nullptr;
    Reference(const unsigned char* data, std::uint32_t size, float pixels) {
        ImFontConfig c;
        c.FontDataOwnedByAtlas = false;
        c.GlyphRanges = ui::face_glyph_ranges();
        font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &c);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&px, &w, &h);
    }
};

class ThemeFonts : public ::testing::Test {
protected:
    void SetUp() override { reset_game_art(); }
    void TearDown() override { reset_game_art(); }
};

TEST_F(ThemeFonts, TitleIsDrawnLargerOnTheNominalLineWithTheLabelFaceMergedIn) {
    if (!faces_embedded()) GTEST_SKIP() << "the set-up fetched no faces";
    ui::test::KitFrame f;
    EXPECT_EQ(title_font(), ui::font(ui::Font::Label)) << "the label face until the theme's fonts are in the atlas";
    EXPECT_FALSE(gothic_face_loaded());
    f.frame([] { ensure_loaded(""); });
    f.frame([] { ensure_loaded(""); });
    ImFont* title = title_font();
    ASSERT_NE(title, ui::font(ui::Font::Label));
    EXPECT_FLOAT_EQ(title->FontSize, 32.0f);

    const Reference rocker(ui::qel_font_title, ui::qel_font_title_size, 32);
    const Reference cinzel(ui::qel_font_label, ui::qel_font_label_size, 32);
    const ImFontGlyph* h = title->FindGlyphNoFallback('H');
    const ImFontGlyph* ref = rocker.font->FindGlyphNoFallback('H');
    ASSERT_NE(h, nullptr);
    ASSERT_NE(ref, nullptr);
    EXPECT_NEAR((h->Y1 - h->Y0) / (ref->Y1 - ref->Y0), 1.24f, 0.06f) << "glyphs 1.24 times larger";
    EXPECT_NEAR(h->AdvanceX / ref->AdvanceX, 1.24f, 0.06f);
    EXPECT_NEAR(title->Ascent, rocker.font->Ascent, 1.0f) << "the line keeps the nominal ascent";
    EXPECT_NEAR(title->Descent, rocker.font->Descent, 1.0f);
    // The baseline sits at the nominal ascent: "H" reaches below it by 1.24
    // times what it does in the face at its own size.
    EXPECT_NEAR(h->Y1 - std::round(title->Ascent), 1.24f * (ref->Y1 - std::round(rocker.font->Ascent)), 1.0f);

    // What New Rocker lacks comes from Cinzel.
    int merged = 0;
    for (const ImWchar* r = ui::face_glyph_ranges(); r[0] != 0; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            if (rocker.font->FindGlyphNoFallback(ImWchar(c)) != nullptr) continue;
            if (cinzel.font->FindGlyphNoFallback(ImWchar(c)) == nullptr) continue;
            EXPECT_NE(title->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::hex << c;
            ++merged;
        }
    RecordProperty("merged_glyphs", merged);

    ImFont* gothic = gothic_font();
    EXPECT_NE(gothic, title);
    EXPECT_NE(gothic, ui::font(ui::Font::Body));
    EXPECT_STREQ(gothic->ConfigData->Name, "Grenze Gotisch");
    EXPECT_TRUE(gothic_face_loaded());
}

// The HUD pack beside a scratch program folder.
class ThemeHdPictures : public textures::fixture::PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        reset_game_art();
    }
    void TearDown() override {
        reset_game_art();
        set_interface_pack_switches(PackSwitches{});
        PackTest::TearDown();
    }
    qel::test::ScratchDir disk_dir{"theme-hd"};
};

TEST_F(ThemeHdPictures, TheHudFontAndTheLogoComeFromTheHudPackAndFollowIt) {
    using namespace textures::fixture;
    // The disk's 3 x 2 logo (intensities 10..60) as RGBA.
    Pixels logo;
    for (int v : {10, 20, 30, 40, 50, 60}) logo.insert(logo.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    const Pixels hud_font = pattern(128, 64, 3);
    struct Case {
        const char* name;
        std::uint32_t logo_scale;  // 0: no logo picture in the pack
        bool hud_font;
        bool smooth;
    };
    const Case cases[] = {
        {"both at their scales", 8, true, true},
        {"a logo at 4x keeps the own texels magnified", 4, false, false},
        {"no pack pictures", 0, false, false},
    };
    const std::string disk = test::write_disk(disk_dir);
    ui::test::KitFrame f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(hud());
        std::filesystem::create_directories(hud());
        std::string index;
        const std::string logo_key = key_of(logo, 3, 2);
        if (c.logo_scale != 0) {
            write_bytes(hud() / (logo_key + ".png"),
                        png_bytes(pattern(3 * c.logo_scale, 2 * c.logo_scale, 7), 3 * c.logo_scale, 2 * c.logo_scale));
            index += logo_key + " png\n";
        }
        if (c.hud_font) {
            write_bytes(hud() / "a31e5e1ec700002b.png", png_bytes(enlarge(hud_font, 128, 64, 4), 512, 256));
            index += "a31e5e1ec700002b png\n";
        }
        write_text(hud() / "index.txt", index);
        reread();
        // The interface follows the switches the platform hands it at an Apply.
        menu_theme::set_interface_pack_switches(packs);
        // The atlas as last uploaded.
        gpu::OverlayTexture uploaded;
        for (int i = 0; i < 3; ++i) {
            f.frame([&] { ensure_loaded(disk); });
            for (const auto& t : f.last().textures)
                if (!t.destroys() && t.width * t.height > 0) uploaded = t;
        }

        const Image hud = hud_font_atlas();
        EXPECT_EQ(hud.valid, c.hud_font);
        if (hud.valid) {
            EXPECT_EQ(hud.size.x, 512.0f);
            EXPECT_EQ(hud.size.y, 256.0f);
        }
        bool smooth = true;
        const Image big = logo_8x(&smooth);
        ASSERT_TRUE(big.valid);
        EXPECT_EQ(smooth, c.smooth);
        // The uploaded atlas holds the pack's texels or the logo's own.
        const gpu::OverlayTexture* atlas = &uploaded;
        ASSERT_GT(atlas->width * atlas->height, 0u);
        const int bx = int(std::lround(big.uv0.x * float(atlas->width)));
        const int by = int(std::lround(big.uv0.y * float(atlas->height)));
        const std::uint32_t texel = atlas->pixels[std::size_t(by + 9) * atlas->width + std::size_t(bx + 17)];
        if (c.smooth) {
            const Pixels hd = pattern(24, 16, 7);
            const std::size_t at = 4 * (9 * 24 + 17);
            EXPECT_EQ(texel, ui::rgba(hd[at], hd[at + 1], hd[at + 2], hd[at + 3]));
        } else {
            EXPECT_EQ(texel, ui::rgba(60, 60, 60)) << "the logo's texel (2, 1) magnified 8 times";
        }
    }
}

}  // namespace
}  // namespace qel::menu_theme
