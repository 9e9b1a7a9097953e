// The platform's side of the buy-health hint: when it asks for interface
// frames (a seat that could show a badge now, or the hint still animating),
// the keyboard seats' glyph styles from their binding sets, and a refusal
// from the run thread passed on once, keeping frames coming for 2.2 s.
#include "runtime/host/health_hint_pass.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/host/input/input_players.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Checks when the hint pass wants frames, which glyphs its seats get and how a refusal reaches the
// hint. Each test sets players on the pass, or notes a refusal, and then queries it with a frame
// whose pointers lead to the fixture's own settings and inputs. The hint's state lives outside the
// fixture, so it is reset before and after each test.
class HealthHintPassTest : public testing::Test {
protected:
    HealthHintPassTest() : inputs_(request_, done_, log_, log_) {
        health_hint::state() = health_hint::State{};
        frame_.settings = &settings_;
        frame_.inputs = &inputs_;
        frame_.price = 100;
        frame_.gold = {500, 500, 500, 500};
        frame_.now_ms = 50000;
    }
    ~HealthHintPassTest() override { health_hint::state() = health_hint::State{}; }

    // Declared before inputs_ because members are built in declaration order and its constructor
    // takes these atomics and the log.
    std::atomic<std::uint32_t> request_{0}, done_{0};
    std::ostringstream log_;
    PlayerInputs inputs_;
    PcSettings settings_;
    HealthHintPass pass_;
    HealthHintPass::Frame frame_;
};

TEST_F(HealthHintPassTest, FramesAreAskedForWhileASeatCouldShowABadge) {
    EXPECT_FALSE(pass_.live(frame_)) << "nobody in play";
    pass_.set_players({300, 900, 300, 300}, 0b0011);
    EXPECT_TRUE(pass_.live(frame_)) << "player 1 is low and can pay";
    struct Case {
        const char* what;
        const char* mode;
        int price;
        // Entries a row leaves out are zero, which does no harm as the mask 0b0011 puts only the
        // first two players in play.
        std::array<int, 4> gold;
        std::array<int, 4> health;
        bool live;
    };
    const Case cases[] = {
        {"hint off", "off", 100, {500, 500}, {300, 300}, false},
        {"no buying", "smart", -1, {500, 500}, {300, 300}, false},
        {"too little gold", "smart", 100, {99, 99}, {300, 300}, false},
        {"not low", "smart", 100, {500, 500}, {480, 900}, false},
        {"always: any health", "always", 100, {500, 500}, {900, 900}, true},
        {"free", "smart", 0, {0, 0}, {300, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame points at settings_, so the new mode reaches the pass without touching the
        // frame, while price and gold are copied in for each row.
        settings_.health_hint = c.mode;
        frame_.price = c.price;
        frame_.gold = c.gold;
        pass_.set_players(c.health, 0b0011);
        EXPECT_EQ(pass_.live(frame_), c.live);
    }
}

TEST_F(HealthHintPassTest, KeyboardSeatsShowTheirBindingSetsGlyphs) {
    pass_.set_players({300, 300, 300, 300}, 0b1111);
    const health_hint_feed::Inputs in = pass_.inputs(frame_);
    EXPECT_EQ(in.mask, 0b1111u);
    const std::array<health_hint::Seat, 4> seats = health_hint_feed::seats(in);
    EXPECT_EQ(seats[0].glyphs, 4);
    EXPECT_EQ(seats[1].glyphs, 5);
    EXPECT_EQ(seats[2].glyphs, 0) << "the third binding set has no buy button";
    EXPECT_EQ(seats[3].glyphs, 0);
    // Only the first two seats could ever show a badge.
    pass_.set_players({900, 900, 300, 300}, 0b1111);
    // Players 3 and 4 are low at 300 and hold 500 gold against a price of 100, yet having no
    // glyphs keeps them from asking for frames.
    EXPECT_FALSE(pass_.live(frame_));
}

TEST_F(HealthHintPassTest, ARefusalIsPassedOnOnceAndKeepsFramesComing) {
    ui::UiContext ctx;
    ctx.make_current();
    ctx.begin_frame(1280, 720, 0.016);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    pass_.draw(list, vp, frame_);
    // No player was set in play, so any later demand for frames can come only from the refusal.
    EXPECT_FALSE(pass_.live(frame_));
    // Player index 1 had 40 of the 100 needed, hence the shortfall of 60; the next draw stamps it
    // with the frame's time.
    pass_.note_refusal(1, 100, 40);
    pass_.draw(list, vp, frame_);
    EXPECT_EQ(health_hint::state().players[1].shortfall, 60);
    EXPECT_EQ(health_hint::state().players[1].refused_at, 50000u);
    frame_.now_ms = 52199;
    EXPECT_TRUE(pass_.live(frame_));
    // Drawn at a later time on purpose: passing the refusal on again would move the stamp from
    // 50000 to 52199.
    pass_.draw(list, vp, frame_);
    EXPECT_EQ(health_hint::state().players[1].refused_at, 50000u) << "the same refusal is not passed on again";
    // 50000 + 2200: the end is exclusive, so 2199 ms after the stamp is still live and 2200 ms is
    // not.
    frame_.now_ms = 52200;
    EXPECT_FALSE(pass_.live(frame_));
    ctx.end_frame();
}

}  // namespace
}  // namespace qel
