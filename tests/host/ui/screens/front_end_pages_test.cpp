// The front end's drawing in headless interface frames on a clock the test
// steps: the pause's hit rectangles with the entry slide, the confirmation's
// buttons, a closing screen leaving the stored rectangles alone, no menu
// over the boot black, and the held picture drawn under the launch curtain
// only once the presenter holds it.
#include "runtime/host/ui/screens/front_end_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "runtime/gpu/device/overlay_frame.h"
#include "runtime/host/ui/ui_context.h"

namespace qel::ui {
namespace {

constexpr float kW = 1280, kH = 720;

struct Rig {
    double t = 1000;
    PictureHold hold;
    std::ostringstream out;
    UiContext context{1.0f};
    FrontEndPages pages{hold, FrontEndHooks{[this] { return t; }, {}, {}, &out}, front_end::Timing{}};
    front_end::Model& m = pages.model();

    OverlaySnapshot frame() {
        context.make_current();
        context.begin_frame(kW, kH, 1.0 / 60);
        pages.draw(1.0f);
        return context.end_frame();
    }
    // Past every fade, with the fonts baked.
    void settle() {
        t += 10;
        frame();
        frame();
    }
    bool draws_held_picture() {
        const OverlaySnapshot s = frame();
        for (const auto& c : s.commands)
            if (c.texture_key == gpu::kHeldPictureKey) return true;
        return false;
    }
};

TEST(FrontEndPages, ThePausesRowsCarryTheEntrySlideAndTheConfirmationItsButtons) {
    Rig r;
    r.m.show_pause(1);
    r.settle();
    ASSERT_EQ(r.m.item_rects.size(), 5u) << "Resume, Achievements, Options, Exit to Menu, Multiplayer Party";
    const front_end::Rect first = r.m.item_rects[0];
    for (std::size_t i = 1; i < r.m.item_rects.size(); ++i)
        EXPECT_GT(r.m.item_rects[i].y0, r.m.item_rects[i - 1].y0);
    EXPECT_LT(first.x0, kW / 2);
    EXPECT_GT(first.x1, kW / 2);
    EXPECT_TRUE(r.m.button_rects.empty());

    // 0.05 s into a new entry the rows are still 12 x p^3 pixels low.
    r.m.replay_enter();
    r.t += 0.05;
    r.frame();
    const double p = 1 - 0.05 / 0.22;
    EXPECT_FLOAT_EQ(r.m.item_rects[0].y0 - first.y0, float(std::round(p * p * p * 12)));

    r.settle();
    r.m.choose(front_end::Action::exit_to_menu);
    r.frame();
    ASSERT_EQ(r.m.button_rects.size(), 2u);
    EXPECT_LT(r.m.button_rects[0].x1, r.m.button_rects[1].x0) << "the leave button left of Keep Playing";

    // Closing: the leave animation draws the pause again, but the stored
    // rectangles stay those of the live screen.
    r.m.back();
    r.frame();
    const auto rows = r.m.item_rects;
    r.m.hide();
    r.t += 0.05;
    r.frame();
    ASSERT_EQ(r.m.item_rects.size(), rows.size());
    EXPECT_EQ(r.m.item_rects[0].y0, rows[0].y0);
    EXPECT_TRUE(r.pages.drawing()) << "the leave still runs";
    r.t += 1;
    r.frame();
    EXPECT_FALSE(r.pages.drawing());
}

TEST(FrontEndPages, NoTitleMenuOverTheBootBlackAndItsRowsOnceRevealed) {
    Rig r;
    r.m.show_title();
    r.frame();
    EXPECT_TRUE(r.m.item_rects.empty()) << "the game is not ready: boot black only";
    r.m.set_game_ready(true);
    r.t += 3.5;  // the start-up gate gives up on a scene picture
    r.m.set_game_ready(true);
    EXPECT_NE(r.out.str().find("(no scene source); fading in"), std::string::npos) << r.out.str();
    r.settle();
    EXPECT_EQ(r.m.item_rects.size(), r.m.items().size());
}

TEST(FrontEndPages, TheHeldPictureShowsUnderTheLaunchCurtainOnceThePresenterHoldsIt) {
    Rig r;
    r.hold.supported = true;
    r.m.show_pause(0);  // a clear picture: the hold asks the presenter to keep it
    r.settle();
    r.m.hold_start(true);
    ASSERT_NE(r.m.hold_ticket(), 0u);
    EXPECT_EQ(r.hold.request.load(), r.m.hold_ticket());
    r.t += 1;
    EXPECT_FALSE(r.draws_held_picture()) << "not before the presenter holds it: black";
    r.hold.ready = r.m.hold_ticket();
    EXPECT_TRUE(r.draws_held_picture());
    r.hold.ready = 0;
    EXPECT_FALSE(r.draws_held_picture()) << "a dropped hold shows black again";

    Rig unsupported;
    unsupported.m.show_pause(0);
    unsupported.m.hold_start(true);
    EXPECT_EQ(unsupported.m.hold_ticket(), 0u) << "no presenter holds pictures: no request";
    EXPECT_EQ(unsupported.hold.request.load(), 0u);
}

}  // namespace
}  // namespace qel::ui
