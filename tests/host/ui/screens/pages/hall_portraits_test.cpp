// The Hall of Heroes' portraits: composing a 400 x 1040 portrait from a hero
// and a base picture, the worker's nearest-first order, and the whole road
// from a synthetic disk image's select bank and a HUD pack written at test
// time into the atlas and large textures of a headless interface context.
#include "runtime/host/ui/screens/pages/hall_portraits.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/host/ui/kit/bank_fixture.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::hall_portraits {
namespace {

// Red is the column, green the row and blue a tag of the picture.
std::vector<std::uint32_t> places(int w, int h, std::uint32_t tag) {
    std::vector<std::uint32_t> p(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[std::size_t(y * w + x)] = std::uint32_t(x & 0xFF) | std::uint32_t(y & 0xFF) << 8 | tag << 16;
    return p;
}
std::uint32_t at(const Portrait& p, int x, int y) { return p.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x)]; }
std::uint32_t px(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | 0xFF000000u; }

TEST(HallPortraits, APortraitCutsTheHeroAndItsBaseIntoItsWindow) {
    const std::vector<std::uint32_t> hero = places(128, 256, 1), base = places(128, 64, 2);
    const Portrait p = compose_portrait(hero.data(), 128, 256, base.data(), 128, 64);
    ASSERT_EQ(p.width, 400);
    ASSERT_EQ(p.height, 1040);
    struct Case {
        int x, y;
        std::uint32_t want;
    };
    const Case cases[] = {
        {0, 0, px(6, 44, 1)},       // the window's top-left: hero column 6, row 44
        {3, 3, px(6, 44, 1)},       // four output pixels a unit
        {4, 0, px(7, 44, 1)},
        {0, 847, px(6, 255, 1)},    // the hero's last row
        {0, 848, px(6, 0, 2)},      // the base's first row
        {399, 1039, px(105, 47, 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(at(p, c.x, c.y), c.want) << c.x << "," << c.y;

    // Without a base the hero's last row repeats below it.
    const Portrait alone = compose_portrait(hero.data(), 128, 256, nullptr, 0, 0);
    EXPECT_EQ(at(alone, 0, 1039), px(6, 255, 1));
    // A picture at eight times the size averages 2 x 2 sources, truncating:
    // columns 48 and 49, rows 352 and 353 (green 96 and 97).
    const std::vector<std::uint32_t> big = places(1024, 2048, 3);
    EXPECT_EQ(at(compose_portrait(big.data(), 1024, 2048, nullptr, 0, 0), 0, 0), px(48, 96, 3));
    // Every pixel is opaque.
    for (std::uint32_t v : p.pixels) ASSERT_EQ(v >> 24, 0xFFu);
    // No hero picture, or one without size: nothing.
    EXPECT_TRUE(compose_portrait(nullptr, 128, 256, base.data(), 128, 64).pixels.empty());
    EXPECT_EQ(compose_portrait(hero.data(), 0, 256, nullptr, 0, 0).width, 0);
}

TEST(HallPortraits, TheWorkerBuildsTheSelectedSlotFirstAndThenOutwards) {
    const std::vector<int> from20 = worker_order(20);
    ASSERT_EQ(from20.size(), 42u);
    EXPECT_EQ(std::vector<int>(from20.begin(), from20.begin() + 5), (std::vector<int>{20, 19, 21, 18, 22}));
    std::vector<int> all(42);
    for (int i = 0; i < 42; ++i) all[std::size_t(i)] = i;
    EXPECT_EQ(worker_order(0), all);
    EXPECT_EQ(worker_order(-5), all) << "clamped to the first slot";
    EXPECT_EQ(worker_order(99).front(), 41) << "clamped to the last slot";
}

// A disk whose /select bank holds the Warrior's portrait (#70) and base
// (#146), and nothing for any other class.
std::string select_disk(const std::filesystem::path& folder) {
    std::vector<menu_theme::test::Picture> pictures;
    for (int i = 0; i <= 146; ++i) pictures.push_back({"P" + std::to_string(i), 3, 1, 1, {0}});
    std::vector<std::uint8_t> hero(128 * 256), base(128 * 64);
    for (std::size_t i = 0; i < hero.size(); ++i) hero[i] = std::uint8_t(i / 128);  // grey = row
    for (std::uint8_t& v : base) v = 200;
    pictures[70] = {"WAR", 3, 128, 256, hero};
    pictures[146] = {"WARBASE", 3, 128, 64, base};
    for (const int other : kSelectColYel)
        if (other != 70) pictures[std::size_t(other)] = {"EMPTY" + std::to_string(other), 0, 1, 1, {0}};
    const menu_theme::Bank bank = menu_theme::test::make_bank(pictures);
    test::FsysImageBuilder b;
    const std::uint32_t dir = b.add_dir(test::FsysImageBuilder::kRoot, "select");
    b.add_file(dir, "objects.rom", bank.objects);
    b.add_file(dir, "textures.rom", bank.textures);
    const std::string path = (folder / "disk.img").string();
    b.build().write(path);
    return path;
}

class PortraitRoad : public textures::fixture::PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        reset_portraits();
        PcMenuHostInfo info;
        info.disk = select_disk(root());
        info.filled = true;
        set_pc_menu_host_info(info);
    }
    void TearDown() override {
        reset_portraits();
        set_pc_menu_host_info(PcMenuHostInfo{});
        PackTest::TearDown();
    }
    // Frames until the worker has ended and every result is taken.
    void settle(const RosterEntry* selected) {
        frame(selected);
        if (portrait_cache().worker.joinable()) portrait_cache().worker.join();
        for (int i = 0; i < 12; ++i) frame(selected);
    }
    void frame(const RosterEntry* selected) {
        ctx.make_current();
        ctx.begin_frame(1280, 720, 1.0 / 60);
        update_portraits(selected, 1.0f / 60);
        last = ctx.end_frame();
    }
    ui::UiContext ctx;
    ui::OverlaySnapshot last;
};

TEST_F(PortraitRoad, ClassesComeFromTheSelectBankAndCodeCharactersWithoutArtShowTheirClass) {
    const std::vector<RosterEntry>& roster = HallOfHeroesScreen::full_roster();
    const RosterEntry& warrior = roster[0];
    const RosterEntry& frost = roster[16];  // fights as the Warrior
    ASSERT_EQ(frost.hero_class, 0);
    settle(&frost);
    const PortraitCache& cache = portrait_cache();
    ASSERT_TRUE(cache.slots[0].ready);
    EXPECT_EQ(cache.slots[0].width, 400);
    EXPECT_FALSE(cache.slots[1].ready) << "no picture of class 1 on the disk";
    EXPECT_TRUE(cache.slots[16].ready);
    EXPECT_TRUE(cache.slots[16].use_class_portrait) << "no HUD pack: the class's portrait";
    EXPECT_TRUE(cache.slots[16].pixels.empty());
    EXPECT_EQ(shown_slot(frost), 0);
    EXPECT_EQ(cache.large_slot, 0) << "the selected code character's large picture is its class's";

    // Portrait row 0 is hero row 44 (grey 44); the thumbnail averages 2 x 2.
    EXPECT_EQ(cache.slots[0].pixels[0], px(44, 44, 44));
    EXPECT_EQ(cache.atlas.pixels[0], px(44, 44, 44));
    EXPECT_EQ(cache.atlas.pixels[std::size_t(519) * kAtlasWidth], px(200, 200, 200)) << "the base under the hero";
    // Both textures went out whole, the atlas at 2800 x 1560.
    ui::TextureRegistry* reg = ui::current_textures();
    ASSERT_NE(reg, nullptr);
    EXPECT_TRUE(reg->contains(cache.atlas.id));
    EXPECT_TRUE(reg->contains(cache.large.id));
    EXPECT_EQ(cache.atlas.width * cache.atlas.height, 2800 * 1560);

    // Thumbnails draw from the atlas for the Warrior and the code character,
    // none for a class without a picture.
    ctx.begin_frame(1280, 720, 1.0 / 60);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    EXPECT_TRUE(draw_thumb(list, warrior, ImVec2(0, 0), ImVec2(100, 260), 1, ImGui::GetTime() + 1));
    EXPECT_TRUE(draw_thumb(list, frost, ImVec2(0, 0), ImVec2(100, 260), 1, ImGui::GetTime() + 1));
    EXPECT_FALSE(draw_thumb(list, roster[1], ImVec2(0, 0), ImVec2(100, 260), 1, ImGui::GetTime() + 1));
    ctx.end_frame();

    // A second opening takes the finished portraits without a new worker.
    EXPECT_FALSE(portrait_cache().worker.joinable());
    frame(&warrior);
    EXPECT_FALSE(portrait_cache().worker.joinable());
    EXPECT_TRUE(cache.slots[0].ready);

    // A change of texture packs forgets every portrait and starts again.
    reread();
    frame(&warrior);
    EXPECT_FALSE(cache.slots[16].ready && cache.slots[0].ready && cache.slots[2].ready);
    settle(&warrior);
    EXPECT_TRUE(cache.slots[0].ready);
}

TEST_F(PortraitRoad, ACodeCharacterTakesItsArtFromTheHudPack) {
    using namespace textures::fixture;
    const std::string colm = "00000000000c0137", base = "00000000000ba5e0";
    std::filesystem::create_directories(hud());
    // The colm art at 4x (512 x 1024) in one grey, the base in another.
    write_bytes(hud() / (colm + ".png"), png_bytes(flat(512, 1024, 90, 90, 90), 512, 1024));
    write_bytes(hud() / (base + ".png"), png_bytes(flat(512, 256, 30, 30, 30), 512, 256));
    write_text(hud() / "index.txt", colm + " png\n" + base + " png\n");
    write_text(hud() / "codechars.txt", "FRM 2 0000000000000001 ffffffffffffffff colm\n"
                                        "FRM 1 0000000000000001 " + colm + " colm\n"
                                        "FRM 1 0000000000000002 " + base + " base\n");
    reread();
    const RosterEntry& frost = HallOfHeroesScreen::full_roster()[16];
    settle(&frost);
    const PortraitCache& cache = portrait_cache();
    ASSERT_TRUE(cache.slots[16].ready);
    EXPECT_FALSE(cache.slots[16].use_class_portrait);
    ASSERT_EQ(cache.slots[16].width, 400);
    EXPECT_EQ(cache.slots[16].pixels[0], px(90, 90, 90)) << "player 1's colm art, not the first row's";
    EXPECT_EQ(cache.slots[16].pixels.back(), px(30, 30, 30)) << "the base art under it";
    EXPECT_EQ(shown_slot(frost), 16);
    EXPECT_EQ(cache.large_slot, 16);
}

}  // namespace
}  // namespace qel::hall_portraits
