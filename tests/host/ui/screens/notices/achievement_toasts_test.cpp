// Achievement toasts: the resting slab at three window sizes, the timeline
// of one toast and the hand-over to the next, a viewport too small to start
// one, the queue fed from the tracker, and the description and title
// fitting.
#include "runtime/host/ui/screens/notices/achievement_toasts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

using namespace achievement_toasts;

const achievements::Definition kFirst{7, "first_foe", "First Blood", "Defeat your first foe.", 5, achievements::Tier::Quick, 1, ""};
const achievements::Definition kSecond{12, "ashen_crown", "Ashen Crown", "", 50, achievements::Tier::Legendary, 1, ""};

TEST(AchievementToasts, TheRestingSlabSitsBesideTheCentralBandOrBelowTheTopWhenThereIsNoRoom) {
    struct Case {
        float w, h;
        float s, x0, x1, y;
    };
    const Case cases[] = {
        {1920, 1080, 1.0f, 1296, 1896, 164},  // 16:9: too little room beside the band, lower down
        {3840, 1080, 1.0f, 3290, 3816, 24},   // 32:9: beside the band, at the top
        {1280, 720, 2.0f / 3.0f, 864, 1264, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        const Geometry g = layout(ImVec2(0, 0), ImVec2(c.w, c.h), 1.0f, 2000, 3000, 1);
        EXPECT_NEAR(g.s, c.s, 1e-4);
        EXPECT_EQ(g.x0, c.x0);
        EXPECT_EQ(g.x1, c.x1);
        EXPECT_EQ(g.y, c.y);
        EXPECT_EQ(g.x, g.x0) << "settled after its entry";
        EXPECT_FLOAT_EQ(g.a, 1.0f);
    }
    // A viewport that does not start at the origin moves the slab with it.
    const Geometry g = layout(ImVec2(100, 50), ImVec2(1920, 1080), 1.0f, 2000, 3000, 1);
    EXPECT_EQ(g.x0, 1396);
    EXPECT_EQ(g.y, 214);
}

TEST(AchievementToasts, ItFadesAndSlidesInOvershootsAndLeavesToTheRight) {
    const ImVec2 size(1920, 1080);
    EXPECT_FLOAT_EQ(layout({}, size, 1, 0, kLifeMs, 1).a, 0.0f);
    EXPECT_FLOAT_EQ(layout({}, size, 1, 80, kLifeMs - 80, 1).a, 0.5f);
    EXPECT_FLOAT_EQ(layout({}, size, 1, 160, kLifeMs - 160, 1).a, 1.0f);
    EXPECT_EQ(layout({}, size, 1, 0, kLifeMs, 1).x, 1296 + 330) << "starts 0.55 w to the right";
    EXPECT_LT(layout({}, size, 1, 400, kLifeMs - 400, 1).x, 1296) << "overshoots to the left";
    EXPECT_EQ(layout({}, size, 1, 520, kLifeMs - 520, 1).x, 1296);
    EXPECT_FLOAT_EQ(layout({}, size, 1, 5940, 260, 1).a, 0.5f);
    EXPECT_EQ(layout({}, size, 1, 6200, 0, 1).x, 1296 + 360) << "leaves by 0.6 w";
    // Height: one reserved line for an empty description, three at most.
    const Geometry one = layout({}, size, 1, 600, 600, 0), three = layout({}, size, 1, 600, 600, 3);
    EXPECT_EQ(one.h, layout({}, size, 1, 600, 600, 1).h);
    EXPECT_EQ(three.h - one.h, 2 * one.line);
}

// Whether a toast starts: at once with its emblem drawable, else once it
// has waited the bound since it first waited, emblem or not.
TEST(AchievementToasts, AToastStartsOnceItsEmblemCanDrawOrOnceItHasWaitedTheBound) {
    struct Look {
        std::uint64_t now;
        bool drawable;
        bool starts;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"drawable at the first look", {{1000, true, true}}},
        {"drawable some looks on", {{1000, false, false}, {1016, false, false}, {9000, true, true}}},
        {"never drawable",
         {{1000, false, false}, {1000 + kEmblemWaitMs - 1, false, false}, {1000 + kEmblemWaitMs, false, true}}},
        {"first looked at tick 0 (counted from 1)", {{0, false, false}, {kEmblemWaitMs, false, false}, {kEmblemWaitMs + 1, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toast t{&kFirst, 0};
        for (const Look& look : c.looks) EXPECT_EQ(start_due(t, look.drawable, look.now), look.starts) << look.now;
    }
}

class ToastFrame : public testing::Test {
protected:
    // The toasts' theme is loaded first (its emblems in the atlas), as a
    // run's first toast finds it after its wait.
    void SetUp() override {
        for (int n = 0; n < 8 && !emblems_placed(); ++n) {
            ctx_.make_current();
            ctx_.begin_frame(1920, 1080, 1.0f / 60);
            menu_theme::ensure_loaded("");
            ctx_.end_frame();
        }
        ASSERT_TRUE(emblems_placed());
    }
    void TearDown() override { menu_theme::reset_game_art(); }
    bool emblems_placed() {
        ctx_.make_current();
        ctx_.begin_frame(1920, 1080, 1.0f / 60);
        const bool placed = menu_theme::image(menu_theme::Art::Emblems).valid;
        ctx_.end_frame();
        return placed;
    }
    // One interface frame drawing the toasts at `now`; whether the emblems
    // were in the atlas it drew with, and the vertices the toasts drew.
    struct Drawn {
        bool emblems = false;
        int vertices = 0;
    };
    Drawn frame(std::deque<Toast>& queue, std::uint64_t now, ImVec2 size = ImVec2(1920, 1080)) {
        ctx_.make_current();
        ctx_.begin_frame(size.x, size.y, 1.0f / 60);
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const int before = list->VtxBuffer.Size;
        draw(list, ImVec2(0, 0), size, 1.0f, queue, now);
        const Drawn d{menu_theme::image(menu_theme::Art::Emblems).valid, list->VtxBuffer.Size - before};
        ctx_.end_frame();
        return d;
    }
    ui::UiContext ctx_;
};

TEST_F(ToastFrame, OneToastAtATimeAndTheDrawThatRetiresOneStartsTheNext) {
    std::deque<Toast> queue;
    achievements::Tracker tracker;
    tracker.unlock(&kFirst);
    tracker.unlock(&kSecond);
    int chimes = 0;
    take_unlocks(queue, tracker, [&] { ++chimes; });
    EXPECT_EQ(chimes, 2) << "two unlocks together sound together";
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_TRUE(tracker.take_new_unlocks().empty());

    // A viewport below 64 pixels starts nothing.
    frame(queue, 1000, ImVec2(63, 600));
    EXPECT_EQ(queue.front().shown_at, 0u);
    frame(queue, 2000);
    EXPECT_EQ(queue.front().shown_at, 2000u);
    frame(queue, 2000 + kLifeMs - 1);
    EXPECT_EQ(queue.size(), 2u);
    frame(queue, 2000 + kLifeMs);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().definition, &kSecond);
    EXPECT_EQ(queue.front().shown_at, 2000 + kLifeMs) << "started by the call that retired the first";
    frame(queue, 2000 + 2 * kLifeMs);
    EXPECT_TRUE(queue.empty());
}

// While the open menu holds the queue, a toast that was showing loses no
// life and none that waits is started: each shows its whole life after.
TEST_F(ToastFrame, AHeldQueueStartsTheFrontToastAgainWhenItIsNextDrawn) {
    std::deque<Toast> queue;
    achievements::Tracker tracker;
    tracker.unlock(&kFirst);
    tracker.unlock(&kSecond);
    take_unlocks(queue, tracker, [] {});
    frame(queue, 1000);
    ASSERT_EQ(queue.front().shown_at, 1000u);
    hold(queue);  // the menu opens halfway through the first toast's life
    hold(queue);  // and stays open past it
    EXPECT_EQ(queue.size(), 2u);
    frame(queue, 1000 + 3 * kLifeMs);
    ASSERT_EQ(queue.size(), 2u) << "the held toast was not retired unseen";
    EXPECT_EQ(queue.front().definition, &kFirst);
    EXPECT_EQ(queue.front().shown_at, 1000 + 3 * kLifeMs);
    frame(queue, 1000 + 4 * kLifeMs);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().definition, &kSecond);
    std::deque<Toast> none;
    hold(none);
    EXPECT_TRUE(none.empty());
}

// The first toast of a run may come before any themed screen has drawn (the
// default presenter draws none before play): the toast loads the theme it
// draws, so its medallion finds the emblems in the atlas a frame or two on
// (many on a loaded machine). Its life starts then: it ran from its first
// frame, and on a slow machine the toast slid out before its emblem showed.
TEST_F(ToastFrame, TheFirstToastOfARunLoadsTheEmblemsItDrawsAndStartsItsLifeWithThem) {
    menu_theme::reset_game_art();
    std::deque<Toast> queue;
    queue.push_back(Toast{&kFirst, 0});
    bool placed = false;
    std::uint64_t placed_at = 0;
    for (std::uint64_t now = 1000; now < 9000 && !placed; now += 2000) {
        const Drawn d = frame(queue, now);
        placed = d.emblems;
        if (placed) placed_at = now;
        if (!placed) {
            EXPECT_EQ(queue.front().shown_at, 0u) << "started at " << now << " without its emblem";
            EXPECT_EQ(d.vertices, 0) << "drawn without its emblem";
        } else {
            EXPECT_EQ(queue.front().shown_at, now) << "started with its emblem";
            EXPECT_GT(d.vertices, 0);
        }
    }
    EXPECT_TRUE(placed) << "no emblems in the atlas after the toast's first frames";
    EXPECT_GT(placed_at, 1000u) << "the emblems were in the atlas at the toast's first frame: no wait shown";
}

TEST_F(ToastFrame, TheDescriptionWrapsIntoThreeLinesAndTheTitleShrinksThenIsCut) {
    ctx_.make_current();
    ctx_.begin_frame(1920, 1080, 1.0f / 60);
    ImFont* font = ui::font(ui::Font::Body);
    const float size = 22;
    const float word = font->CalcTextSizeA(size, FLT_MAX, 0, "word word").x;
    EXPECT_TRUE(wrap_description(font, size, "", 100).empty());
    const std::vector<std::string> two = wrap_description(font, size, "word word word word", word + 1);
    EXPECT_EQ(two, (std::vector<std::string>{"word word", "word word"}));
    const std::vector<std::string> cut =
        wrap_description(font, size, "word word word word word word word, word word", word + 1);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0], "word word");
    EXPECT_EQ(cut[1], "word word");
    EXPECT_EQ(cut[2].substr(cut[2].size() - 3), "...");
    EXPECT_NE(cut[2][cut[2].size() - 4], ',');
    EXPECT_NE(cut[2][cut[2].size() - 4], ' ');
    EXPECT_LE(font->CalcTextSizeA(size, FLT_MAX, 0, cut[2].c_str()).x, word + 1);
    // A first word wider than the column takes the line alone.
    EXPECT_EQ(wrap_description(font, size, "Unbreakable", 5).size(), 1u);

    const float title = font->CalcTextSizeA(46, FLT_MAX, 0, "A Very Long Title Indeed").x;
    // Room for the title at 36.3: it shrinks to 36 and stays whole.
    const FittedTitle shrunk = fit_title(font, 46, "A Very Long Title Indeed", title * 36.3f / 46);
    EXPECT_EQ(shrunk.text, "A Very Long Title Indeed");
    EXPECT_EQ(shrunk.size, 36);
    const FittedTitle cut_title = fit_title(font, 46, "A Very Long Title Indeed", 0.3f * title);
    EXPECT_EQ(cut_title.size, std::round(0.65f * 46)) << "no smaller than 65 %";
    EXPECT_EQ(cut_title.text.substr(cut_title.text.size() - 3), "...");
    EXPECT_LE(font->CalcTextSizeA(cut_title.size, FLT_MAX, 0, cut_title.text.c_str()).x, 0.3f * title);
    ctx_.end_frame();
}

// A copy that keeps no saves (another copy keeps the folder, or none was
// given) once announced its unlocks as any other: its toasts say they are
// not kept.
TEST(AchievementToasts, TheToastsOfARunThatKeepsNoSavesSaySo) {
    test::ScratchDir dir;
    // A file of its own for each case: the kept one writes its unlock.
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    struct Case {
        const char* what;
        std::string path;
        bool write;
        bool loaded;
        const char* kicker;
    } cases[] = {
        {"kept in its folder", path("kept.ini"), true, true, "Achievement Unlocked"},
        {"another copy keeps the folder", path("elsewhere.ini"), false, true, "Unlocked - Not Kept"},
        {"run unsaved", "", true, true, "Unlocked - Not Kept"},
        {"never loaded", path("unloaded.ini"), true, false, "Unlocked - Not Kept"},
    };
    for (const Case& c : cases) {
        achievements::Tracker tracker;
        ::testing::internal::CaptureStdout();
        if (c.loaded) tracker.load(c.path, "1.0", c.write);
        ::testing::internal::GetCapturedStdout();
        tracker.unlock(&kFirst);
        std::deque<Toast> queue;
        take_unlocks(queue, tracker, [] {});
        ASSERT_EQ(queue.size(), 1u) << c.what;
        EXPECT_STREQ(kicker_text(queue.front()), c.kicker) << c.what;
    }
}

TEST(AchievementToasts, TierColoursAndNames) {
    EXPECT_EQ(tier_colour(0), IM_COL32(205, 127, 72, 255));
    EXPECT_EQ(tier_colour(3), IM_COL32(186, 120, 255, 255));
    EXPECT_EQ(tier_colour(9), IM_COL32(224, 178, 82, 255));
    EXPECT_EQ(tier_colour(2, false), IM_COL32(110, 104, 112, 255));
    EXPECT_STREQ(achievements::tier_name(achievements::Tier::Heroic), "Heroic");
    EXPECT_STREQ(achievements::tier_name(achievements::Tier(4)), "");
}

}  // namespace
}  // namespace qel
