/*
 * Checks how an overlay's movie picture takes the place of the game's texture. The movie name is
 * read from a path in guest RAM, a hook is asked for that name and a frame number, and the plan
 * then creates, refills or reuses a resource or falls back to the game's texture.
 * record_movie_upload stores an upload in the MovieTexture, and later plans compare serial and
 * size with it. The hook reads the fixture's fields when it is called, so a test changes them
 * between plans.
 */
#include "runtime/renderer/rules/hud/movie_frame.h"

#include <gtest/gtest.h>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

struct MovieFixture : ::testing::Test {
    TestRam t;
    std::int32_t serial = 5;
    std::uint32_t width = 4, height = 2;
    std::size_t bytes = 4 * 2 * 4;
    std::vector<std::string> asked;
    MovieFrameHook hook = [this](const char* name, int frame, MovieFrame& out) {
        asked.push_back(std::string(name) + "#" + std::to_string(frame));
        out.pixels = std::make_shared<std::vector<std::uint8_t>>(bytes);
        out.width = width;
        out.height = height;
        out.serial = serial;
        return true;
    };
    // Selects slot 3, whose table entry lies 40 * 3 = 120 bytes into the table and begins with the
    // guest address of the path text.
    void path(const std::string& p) {
        t.u32(kMovieSlotWord, 3);
        t.u32(kMovieTable + 40 * 3, 0x80300000);
        t.text(0x80300000, p);
    }
};

TEST_F(MovieFixture, MovieNameFromTheSlotsPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The prefix has to be exactly "movies/" in lower case, and something must follow it; the
    // extension stays in the name.
    for (const Case c : {Case{"movies/intro.mov", "intro.mov"}, Case{"movies/", nullptr}, Case{"movie/intro", nullptr},
                         Case{"MOVIES/intro", nullptr}}) {
        path(c.path);
        const auto name = current_movie_name(t.ram);
        EXPECT_EQ(name.has_value(), c.name != nullptr) << c.path;
        if (c.name && name) {
            EXPECT_EQ(*name, c.name);
        }
    }
    path("movies/intro");
    t.u32(kMovieSlotWord, 36);
    EXPECT_FALSE(current_movie_name(t.ram)) << "slot 36";
    t.u32(kMovieSlotWord, 3);
    t.u32(kMovieTable + 40 * 3, 0x00300000);
    EXPECT_FALSE(current_movie_name(t.ram)) << "not a usable guest address";
}

TEST_F(MovieFixture, UploadOncePerSerialAndReuseTheResourceForTheSameSize) {
    path("movies/intro");
    MovieTexture tex;
    // The upper half of the frame word, 0x0012, does not reach the hook: it is asked for frame 7.
    MoviePlan plan = plan_movie_frame(t.ram, 0x00120007, hook, tex, 100);
    EXPECT_EQ(plan.action, MovieAction::create);
    EXPECT_EQ(asked.back(), "intro#7");
    record_movie_upload(tex, plan);
    EXPECT_EQ(plan_movie_frame(t.ram, 7, hook, tex, 100).action, MovieAction::reuse) << "same serial: no upload";
    serial = 6;
    EXPECT_EQ(plan_movie_frame(t.ram, 8, hook, tex, 100).action, MovieAction::refill) << "new serial, same size";
    width = 8;
    bytes = 8 * 2 * 4;
    EXPECT_EQ(plan_movie_frame(t.ram, 8, hook, tex, 100).action, MovieAction::create) << "new size";
    EXPECT_EQ(plan_movie_frame(t.ram, 8, hook, tex, kSrvLimit).action, MovieAction::game_texture)
        << "descriptor heap full";
}

TEST_F(MovieFixture, UnusablePicturesKeepTheGamesTexture) {
    path("movies/intro");
    MovieTexture tex;
    // A 4 x 2 picture of four bytes per pixel needs 32 bytes, so 31 is one short.
    bytes = 4 * 2 * 4 - 1;
    EXPECT_EQ(plan_movie_frame(t.ram, 1, hook, tex, 0).action, MovieAction::game_texture) << "short pixels";
    bytes = 32;
    height = 0;
    EXPECT_EQ(plan_movie_frame(t.ram, 1, hook, tex, 0).action, MovieAction::game_texture) << "no height";
    EXPECT_EQ(plan_movie_frame(t.ram, 1, {}, tex, 0).action, MovieAction::game_texture) << "no overlay";
    const MovieFrameHook refuse = [](const char*, int, MovieFrame&) { return false; };
    height = 2;
    EXPECT_EQ(plan_movie_frame(t.ram, 1, refuse, tex, 0).action, MovieAction::game_texture);
}

}  // namespace
}  // namespace qel::scene_render::rules
