// The menu theme's game art: the status texts of every way the disk can be
// missing, switched off or unreadable, the pictures read from a synthetic
// disk image and placed in the font atlas (checked in the uploaded atlas
// texels), the title lettering's glyph table, and the emblem atlas.
#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/theme/emblem_art.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "tests/host/ui/kit/game_disk_fixture.h"
#include "tests/host/ui/kit/kit_frame.h"
#include "tests/support/scratch_dir.h"

namespace qel::menu_theme {
namespace {

using test::write_disk;
using ui::rgba;

constexpr const char* kInitial = "Game art: not loaded (no game disk image was named)";

class GameArt : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("QEL_MENU_ART");
        reset_game_art();
    }
    void TearDown() override {
        ::unsetenv("QEL_MENU_ART");
        reset_game_art();
    }
    qel::test::ScratchDir dir{"game_art"};
};

TEST_F(GameArt, TheStatusSaysWhyThereIsNoArt) {
    ui::test::KitFrame f;
    ensure_loaded("");
    EXPECT_EQ(art_status(), kInitial);
    ensure_loaded(write_disk(dir));
    EXPECT_EQ(art_status(), kInitial) << "the first call decides for the whole process";
    EXPECT_FALSE(game_art_loaded());

    reset_game_art();
    ensure_loaded(dir.file("absent.img"));
    EXPECT_EQ(art_status(), "Game art: the disk image was not found; drawn theme");

    reset_game_art();
    ::setenv("QEL_MENU_ART", "0", 1);
    ensure_loaded(write_disk(dir));
    EXPECT_EQ(art_status(), "Game art: off (QEL_MENU_ART=0); drawn theme");
    EXPECT_FALSE(game_art_loaded());

    reset_game_art();
    ::setenv("QEL_MENU_ART", "00", 1);
    ensure_loaded(write_disk(dir));
    EXPECT_TRUE(game_art_loaded()) << "only exactly 0 switches the art off";

    reset_game_art();
    ::unsetenv("QEL_MENU_ART");
    ensure_loaded(write_disk(dir, false));
    EXPECT_EQ(art_status(), "Game art: could not read the disk image (file not found: /fonts/font32.fnt); drawn theme");
    EXPECT_FALSE(game_art_loaded());

    reset_game_art();
    const std::string junk = dir.file("junk.img");
    { std::ofstream(junk) << "not a disk"; }
    ensure_loaded(junk);
    EXPECT_EQ(art_status().rfind("Game art: could not read the disk image (", 0), 0u) << art_status();
}

TEST_F(GameArt, PicturesFromTheDiskArePlacedInTheAtlas) {
    ui::test::KitFrame f;
    const std::string path = write_disk(dir);
    Image logo, scroll, missing;
    auto draw = [&] {
        ensure_loaded(path);
        logo = image(Art::Logo);
        scroll = image(Art::Scroll);
        missing = image(Art::RedScroll);
    };
    f.frame(draw);
    EXPECT_EQ(art_status(), "Game art: logo, parchment scrolls, pewter frames and title lettering read from disk.img "
                            "(in memory only)");
    EXPECT_FALSE(logo.valid) << "placed once the atlas is unlocked, between frames";
    f.frame(draw);
    ASSERT_TRUE(logo.valid);
    EXPECT_TRUE(scroll.valid);
    EXPECT_FALSE(missing.valid) << "a picture the disk lacks";
    EXPECT_EQ(logo.size.x, 3.0f);
    EXPECT_EQ(logo.size.y, 2.0f);
    // The uploaded atlas holds the logo's texels at its coordinates.
    const gpu::OverlayTexture* atlas = nullptr;
    for (const auto& t : f.last().textures)
        if (!t.destroys() && t.width * t.height > 0) atlas = &t;
    ASSERT_NE(atlas, nullptr);
    const int x0 = int(std::lround(logo.uv0.x * float(atlas->width)));
    const int y0 = int(std::lround(logo.uv0.y * float(atlas->height)));
    const int x1 = int(std::lround(logo.uv1.x * float(atlas->width)));
    EXPECT_EQ(x1 - x0, 3);
    auto at = [&](int x, int y) { return atlas->pixels[std::size_t(y) * atlas->width + std::size_t(x)]; };
    EXPECT_EQ(at(x0, y0), rgba(10, 10, 10));
    EXPECT_EQ(at(x0 + 2, y0 + 1), rgba(60, 60, 60));
    EXPECT_EQ(at(x0 - 1, y0 - 1), rgba(10, 10, 10)) << "the border repeats the edge texels";
    EXPECT_EQ(at(x0 + 3, y0 + 2), rgba(60, 60, 60));
    // The 8x logo: each texel an 8 x 8 block.
    const Image big = logo_8x();
    ASSERT_TRUE(big.valid);
    const int bx = int(std::lround(big.uv0.x * float(atlas->width)));
    const int by = int(std::lround(big.uv0.y * float(atlas->height)));
    EXPECT_EQ(at(bx + 7, by + 7), rgba(10, 10, 10));
    EXPECT_EQ(at(bx + 8, by + 7), rgba(20, 20, 20));
    EXPECT_EQ(at(bx + 23, by + 15), rgba(60, 60, 60));
    EXPECT_FALSE(hud_font_atlas().valid);

    // A font reload rebuilds the atlas: the pictures come back.
    ui::load_fonts();
    f.frame(draw);
    f.frame(draw);
    EXPECT_TRUE(image(Art::Logo).valid);
    EXPECT_NE(title_font(), nullptr);
    // The gothic font is its own face when the build embedded it, else the
    // title font stands in (and is no gothic face to thicken).
    EXPECT_EQ(gothic_font() != title_font(), ui::qel_font_gothic_size != 0);
    EXPECT_EQ(gothic_face_loaded(), ui::qel_font_gothic_size != 0);
}

TEST_F(GameArt, TheLetteringTableTakesOnlyWhatFitsAndNeverTheHash) {
    ui::test::KitFrame f;
    ensure_loaded(write_disk(dir));
    EXPECT_TRUE(lettering_has('A'));
    EXPECT_TRUE(lettering_has('B'));
    EXPECT_FALSE(lettering_has('#')) << "the hash is never drawn from the lettering";
    EXPECT_FALSE(lettering_has('C')) << "a record past the picture's width";
    EXPECT_FALSE(lettering_has('_'));
    EXPECT_TRUE(lettering_has(' '));
    EXPECT_FALSE(lettering_has(200));
}

// Without any game file the first load puts the program's own emblems in
// the atlas (none were there before, so every toast and page drew the
// fallback): 7 x 7 cells of 256 texels, each of the 48 used ones centred
// on a colour of its own, the 49th empty.
TEST_F(GameArt, TheProgramsOwnEmblemsAreInTheAtlasFromTheStart) {
    ui::test::KitFrame f;
    ensure_loaded("");
    f.frame([] { ensure_loaded(""); });
    f.frame([] { ensure_loaded(""); });
    const Image e = image(Art::Emblems);
    ASSERT_TRUE(e.valid);
    EXPECT_EQ(e.size.x, 1792.0f);
    EXPECT_EQ(e.size.y, 1792.0f);
    std::uint32_t w = 0, h = 0;
    const std::vector<std::uint32_t>& texels = emblem_texels(&w, &h);
    ASSERT_EQ(w, 1792u);
    ASSERT_EQ(h, 1792u);
    EXPECT_EQ(texels, draw_emblem_atlas()) << "the same picture every time";
    std::vector<std::uint32_t> centres;
    for (std::uint32_t cell = 0; cell < 49; ++cell) {
        const std::uint32_t x = cell % 7 * 256 + 128, y = cell / 7 * 256 + 128;
        const std::uint32_t c = texels[std::size_t(y) * w + x];
        const std::uint32_t corner = texels[std::size_t(y - 127) * w + x - 127];
        EXPECT_EQ(corner >> 24, 0u) << "cell " << cell << " is a disc on a clear ground";
        if (cell == 48) {
            EXPECT_EQ(c, 0u) << "the last cell is empty";
            continue;
        }
        EXPECT_EQ(c >> 24, 255u) << "cell " << cell;
        centres.push_back(c);
    }
    std::sort(centres.begin(), centres.end());
    EXPECT_EQ(std::unique(centres.begin(), centres.end()), centres.end()) << "every cell has its own centre";
}

// The program starts drawing its emblems at start, off the interface thread:
// the theme takes the picture once it is done, the same picture as drawn in
// place, and a frame before then waits for nothing.
TEST_F(GameArt, TheEmblemsDrawnAtStartAreTakenOnceDone) {
    start_drawing_emblems();
    const std::vector<std::uint32_t>* drawn = nullptr;
    while ((drawn = drawn_emblems()) == nullptr) std::this_thread::yield();
    EXPECT_EQ(*drawn, draw_emblem_atlas());
    ui::test::KitFrame f;
    f.frame([] { ensure_loaded(""); });
    f.frame([] { ensure_loaded(""); });
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(&emblem_texels(&w, &h) != drawn, true) << "the theme keeps a copy of its own";
    EXPECT_EQ(emblem_texels(&w, &h), *drawn);
    EXPECT_TRUE(image(Art::Emblems).valid);
}

// The emblem picture is wider than the atlas ImGui sizes for the glyphs, so
// the atlas is built again wide enough for it. A later build (a toast's
// first text at a size not baked yet) packs at the glyphs' width again:
// the emblems must be packed there afresh, never written at the place an
// earlier, wider build gave them (past the end of the narrower texture).
TEST_F(GameArt, TheEmblemsStayInTheTextureWhenTheAtlasIsBuiltAgain) {
    ui::test::KitFrame f;
    const std::vector<std::uint32_t> want = draw_emblem_atlas();
    const float sizes[] = {0, 37.0f, 51.0f, 23.0f};  // 0: the first build
    for (const float size : sizes) {
        // The text asks for its size in one frame, the next builds and
        // uploads the atlas: the last upload of three frames.
        std::optional<gpu::OverlayTexture> uploaded;
        for (int n = 0; n < 3; ++n) {
            f.frame([&] {
                ensure_loaded("");
                if (size > 0) ui::text("Achievement unlocked", ui::Font::Body, size, IM_COL32_WHITE);
            });
            for (const auto& t : f.last().textures)
                if (!t.destroys() && t.width * t.height > 0 && n > 0) uploaded = t;
        }
        ASSERT_TRUE(uploaded) << "text at " << size << " builds the atlas again";
        const gpu::OverlayTexture* atlas = &*uploaded;
        const Image e = image(Art::Emblems);
        ASSERT_TRUE(e.valid) << size;
        ASSERT_LE(e.uv1.x, 1.0f) << size;
        ASSERT_LE(e.uv1.y, 1.0f) << size;
        const int x0 = int(std::lround(e.uv0.x * float(atlas->width)));
        const int y0 = int(std::lround(e.uv0.y * float(atlas->height)));
        EXPECT_EQ(int(std::lround(e.uv1.x * float(atlas->width))) - x0, 1792) << size;
        for (std::uint32_t cell = 0; cell < 49; ++cell) {
            const std::uint32_t x = cell % 7 * 256 + 128, y = cell / 7 * 256 + 128;
            EXPECT_EQ(atlas->pixels[std::size_t(y0 + int(y)) * atlas->width + std::size_t(x0 + int(x))],
                      want[std::size_t(y) * 1792 + x])
                << "cell " << cell << " after text at " << size;
        }
    }
}

TEST_F(GameArt, ASyntheticEmblemAtlasIsPlacedToo) {
    ui::test::KitFrame f;
    std::vector<std::uint32_t> cells(14 * 14);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = rgba(int(i % 14) * 10, int(i / 14) * 10, 7);
    install_emblems(14, 14, cells);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(emblem_texels(&w, &h).size(), 196u);
    EXPECT_EQ(w, 14u);
    ensure_loaded("");
    f.frame([] { ensure_loaded(""); });
    f.frame([] { ensure_loaded(""); });
    const Image e = image(Art::Emblems);
    ASSERT_TRUE(e.valid) << "the emblems need no disk";
    EXPECT_EQ(e.size.x, 14.0f);
}

TEST_F(GameArt, TheLogoIsDrawnAtWholeMultiples) {
    ui::test::KitFrame f;
    const std::string path = write_disk(dir);
    struct Row {
        float room_w, room_h;
        bool drawn;
        float w, h;
    };
    // The logo is 3 x 2.
    const Row rows[] = {{8.1f, 100, true, 6, 4}, {100, 100, true, 24, 16}, {2.9f, 100, false, 0, 0}, {30, 5.9f, true, 6, 4}};
    auto draw = [&] { ensure_loaded(path); };
    f.frame(draw);
    for (const Row& r : rows) {
        ImVec2 a, b;
        bool got = false;
        f.frame([&] {
            draw();
            got = draw_logo_pixel_perfect(ImGui::GetWindowDrawList(), ImVec2(100.3f, 10.6f), r.room_w, r.room_h,
                                          IM_COL32_WHITE, &a, &b);
        });
        EXPECT_EQ(got, r.drawn) << r.room_w;
        if (!got) continue;
        EXPECT_EQ(b.x - a.x, r.w);
        EXPECT_EQ(b.y - a.y, r.h);
        EXPECT_EQ(a.y, 11.0f);
        EXPECT_EQ(a.x, std::round(100.3f - r.w / 2));
    }
}

TEST_F(GameArt, EmblemsComeFromTheirCellOfTheAtlas) {
    ui::test::KitFrame f;
    install_emblems(14, 14, std::vector<std::uint32_t>(196, rgba(1, 2, 3)));
    ImVec2 uv_a, uv_b;
    auto draw = [&](int number, int tier) {
        f.frame([&] {
            ensure_loaded("");
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int start = list->VtxBuffer.Size;
            draw_achievement_emblem(list, number, tier, true, ImVec2(0, 0), ImVec2(10, 10), IM_COL32_WHITE);
            if (list->VtxBuffer.Size >= start + 4) {
                uv_a = list->VtxBuffer[start].uv;
                uv_b = list->VtxBuffer[start + 2].uv;
            }
        });
    };
    draw(1, 0);
    draw(1, 0);
    const Image e = image(Art::Emblems);
    ASSERT_TRUE(e.valid);
    const float cw = (e.uv1.x - e.uv0.x) / 7, ch = (e.uv1.y - e.uv0.y) / 7;
    struct Row {
        int number, tier, cell;
    };
    for (const Row& r : {Row{1, 0, 0}, Row{40, 0, 39}, Row{0, 2, 42}, Row{41, 7, 43}}) {
        draw(r.number, r.tier);
        EXPECT_NEAR(uv_a.x, e.uv0.x + float(r.cell % 7) * cw, 1e-6) << r.number;
        EXPECT_NEAR(uv_a.y, e.uv0.y + float(r.cell / 7) * ch, 1e-6) << r.number;
        EXPECT_NEAR(uv_b.x, e.uv0.x + float(r.cell % 7 + 1) * cw, 1e-6) << r.number;
    }
}

}  // namespace
}  // namespace qel::menu_theme
