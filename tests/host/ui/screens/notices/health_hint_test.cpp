// The buy-health hint over a stepped clock: when the badge comes up, stays
// and leaves (smart and always modes, the hysteresis, who can never get
// one), purchases and their burst, the dimming and the heartbeat, refusals
// keeping frames coming, and the badges' places in the HUD plates at
// 1920 × 1080 and 1280 × 720 (full width and the centred 4:3 picture),
// also as the layout log writes them; with the HD HUD's font atlas the
// badge is drawn from its glyphs in the game's screen units.
#include "runtime/host/ui/screens/notices/health_hint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

using namespace health_hint;

constexpr std::uint64_t kFrameMs = 16;
constexpr float kDt = 0.016f;  // the frame time matches the clock's step

Seat seat(int health, int gold, int glyphs = 1) { return Seat{true, health, gold, glyphs}; }

class HealthHintClock : public testing::Test {
protected:
    HealthHintClock() {
        ctx_.make_current();
        ctx_.begin_frame(1920, 1080, kDt);
        font_ = menu_theme::gothic_font();
    }
    ~HealthHintClock() override { ctx_.end_frame(); }

    // One frame at the current time, then the clock moves on by a frame.
    Frame step(const std::array<Seat, 4>& seats, Mode mode = Mode::smart, int price = 100,
               ImVec2 size = ImVec2(1920, 1080), bool four_by_three = false) {
        const Frame f = advance(state_, font_, ImVec2(0, 0), size, four_by_three, mode, price, seats, now_, kDt);
        now_ += kFrameMs;
        return f;
    }
    // Frames for `ms` milliseconds; the last frame's result.
    Frame run(std::uint64_t ms, const std::array<Seat, 4>& seats, Mode mode = Mode::smart, int price = 100) {
        Frame f;
        const std::uint64_t end = now_ + ms;
        while (now_ < end) f = step(seats, mode, price);
        return f;
    }
    const Player& p0() const { return state_.players[0]; }

    ui::UiContext ctx_;
    ImFont* font_ = nullptr;
    State state_;
    std::uint64_t now_ = 10000;
};

TEST_F(HealthHintClock, ASmartBadgeComesBelow400StaysUntil480AndFadesInAndOut) {
    EXPECT_FALSE(run(500, {seat(420, 500)}).badges[0].shown) << "not low yet";
    Frame f = step({seat(399, 500)});
    EXPECT_TRUE(f.badges[0].shown);
    EXPECT_NEAR(p0().visibility, kDt / 0.28f, 1e-5);
    f = run(300, {seat(399, 500)});
    EXPECT_FLOAT_EQ(p0().visibility, 1.0f) << "in within 0.28 s";
    EXPECT_EQ(f.badges[0].label, "100");
    f = run(500, {seat(470, 500)});
    EXPECT_FLOAT_EQ(p0().visibility, 1.0f) << "stays up below 480 once up";
    step({seat(480, 500)});
    EXPECT_EQ(p0().shown_since, 0u);
    EXPECT_LT(p0().visibility, 1.0f);
    run(300, {seat(480, 500)});
    EXPECT_GT(p0().visibility, 0.0f) << "the fade out lasts 0.35 s";
    f = run(100, {seat(480, 500)});
    EXPECT_FLOAT_EQ(p0().visibility, 0.0f);
    EXPECT_FALSE(f.badges[0].shown);
    EXPECT_FALSE(run(300, {seat(450, 500)}).badges[0].shown) << "coming back needs health below 400 again";
}

TEST_F(HealthHintClock, PlayersWhoCannotBuyNeverGetABadge) {
    struct Case {
        const char* what;
        Seat seat;
        Mode mode;
        int price;
    };
    const Case cases[] = {
        {"hint off", seat(100, 500), Mode::off, 100},
        {"no buying", seat(100, 500), Mode::always, -1},
        {"too little gold", seat(100, 99), Mode::smart, 100},
        {"no device", seat(100, 500, 0), Mode::smart, 100},
        {"health beyond the counter", seat(9999, 500), Mode::always, 100},
        {"not in play", Seat{false, 100, 500, 1}, Mode::always, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_ = State{};
        EXPECT_FALSE(run(600, {c.seat}, c.mode, c.price).badges[0].shown);
        EXPECT_FLOAT_EQ(p0().visibility, 0.0f);
    }
    // Always mode shows at any health, at 65 % while health is not low.
    state_ = State{};
    const Frame f = run(600, {seat(900, 500)}, Mode::always);
    ASSERT_TRUE(f.badges[0].shown);
    EXPECT_NEAR(f.badges[0].opacity, 0.65f, 1e-5);
    EXPECT_EQ(run(100, {seat(900, 500)}, Mode::always, 0).badges[0].label, "Free");
}

TEST_F(HealthHintClock, APurchasePlaysItsBurstAndHidesTheBadgeMeanwhileEvenWithTheHintOff) {
    run(400, {seat(300, 500)});
    ASSERT_FLOAT_EQ(p0().visibility, 1.0f);
    const float centre = step({seat(300, 500)}).badges[0].centre_x;
    Frame f = step({seat(700, 400)});  // 100 gold spent, 400 health gained
    EXPECT_EQ(p0().purchase_at, now_ - kFrameMs);
    EXPECT_EQ(p0().gained, 400);
    ASSERT_TRUE(f.bursts[0].shown);
    EXPECT_EQ(f.bursts[0].text, "+400");
    EXPECT_FLOAT_EQ(f.bursts[0].centre.x, centre);
    // The burst's ring widens and fades, the text rises; the badge leaves and
    // cannot come back while the burst plays, even at low health.
    const Frame later = run(700, {seat(200, 400)});
    EXPECT_GT(later.bursts[0].ring_radius, f.bursts[0].ring_radius);
    EXPECT_LT(later.bursts[0].ring_alpha, f.bursts[0].ring_alpha);
    EXPECT_LT(later.bursts[0].text_pos.y, f.bursts[0].text_pos.y);
    EXPECT_FALSE(later.badges[0].shown);
    EXPECT_EQ(p0().shown_since, 0u);
    f = run(720, {seat(200, 400)});
    EXPECT_FALSE(f.bursts[0].shown) << "the burst lasts 1.4 s";
    EXPECT_NE(p0().shown_since, 0u) << "then the badge comes back";

    // With the hint off nothing shows, yet a purchase still bursts.
    state_ = State{};
    run(100, {seat(300, 500)}, Mode::off);
    f = step({seat(500, 300)}, Mode::off);
    EXPECT_TRUE(f.bursts[0].shown);
    EXPECT_FALSE(f.badges[0].shown);
    EXPECT_GT(f.bursts[0].centre.x, 0.0f) << "a badge never seen bursts at its own place";

    // Spending less than the price or gaining nothing is no purchase; a
    // negative price detects none.
    state_ = State{};
    run(100, {seat(300, 500)});
    EXPECT_FALSE(step({seat(500, 450)}).bursts[0].shown);
    EXPECT_FALSE(step({seat(500, 300)}).bursts[0].shown);
    state_ = State{};
    run(100, {seat(300, 500)}, Mode::smart, -1);
    EXPECT_FALSE(step({seat(800, 100)}, Mode::smart, -1).bursts[0].shown);
}

TEST_F(HealthHintClock, FreeHealthIsSeenAsALargeRiseWhileTheBadgeIsMostlyUp) {
    step({seat(300, 0)}, Mode::smart, 0);
    EXPECT_FALSE(step({seat(600, 0)}, Mode::smart, 0).bursts[0].shown) << "the badge was not half up yet";
    run(500, {seat(300, 0)}, Mode::smart, 0);
    EXPECT_FALSE(step({seat(499, 0)}, Mode::smart, 0).bursts[0].shown) << "a rise below 200";
    state_ = State{};
    run(500, {seat(300, 0)}, Mode::smart, 0);
    const Frame f = step({seat(500, 0)}, Mode::smart, 0);
    ASSERT_TRUE(f.bursts[0].shown);
    EXPECT_EQ(f.bursts[0].text, "+200");
}

TEST_F(HealthHintClock, APlayerWhoLeavesPlayForgetsTheirGoldAndHealth) {
    run(400, {seat(300, 500)});
    step({Seat{false, 300, 500, 1}});
    EXPECT_EQ(p0().last_gold, -1);
    EXPECT_FALSE(step({seat(900, 100)}).bursts[0].shown) << "coming back is not a purchase";
}

TEST_F(HealthHintClock, TheBadgeDimsAfterSixSecondsAndBeatsWhileHealthIsLow) {
    // A fresh alert opens with two double beats: the first peaks 0.38 s in.
    step({seat(300, 500)});
    EXPECT_TRUE(p0().fresh_alert);
    const std::uint64_t since = p0().shown_since;
    now_ = since + 380;
    EXPECT_NEAR(step({seat(300, 500)}).badges[0].pulse, 1.0f, 1e-3);
    now_ = since + 800;
    EXPECT_FLOAT_EQ(step({seat(300, 500)}).badges[0].pulse, 0.0f) << "between the two double beats";
    run(400, {seat(300, 500)});
    ASSERT_FLOAT_EQ(p0().visibility, 1.0f);
    now_ = since + 5990;
    EXPECT_FLOAT_EQ(step({seat(300, 500)}).badges[0].opacity, 1.0f);
    now_ = since + 6750;
    EXPECT_NEAR(step({seat(300, 500)}).badges[0].opacity, 0.875f, 1e-3);
    now_ = since + 9000;
    EXPECT_NEAR(step({seat(300, 500)}).badges[0].opacity, 0.75f, 1e-5) << "floor at 75 %";
    EXPECT_NEAR(step({seat(120, 500)}).badges[0].opacity, 0.95f, 1e-5) << "nearly gone: at least 95 %";

    // After the alert, low health beats every 1.55 s, below 150 every 1.05 s
    // and stronger; the phase follows the clock.
    now_ = 200000 + 75;  // 75 ms into a period of either length
    const float low = step({seat(300, 500)}).badges[0].pulse;
    now_ = 200000 + 75;
    const float very_low = step({seat(100, 500)}).badges[0].pulse;
    EXPECT_NEAR(low, 0.65f, 1e-3);
    EXPECT_NEAR(very_low, 0.95f, 1e-3);

    // The next appearance is a fresh alert only after health was at 600.
    run(500, {seat(500, 500)});
    run(100, {seat(300, 500)});
    EXPECT_FALSE(p0().fresh_alert);
    run(500, {seat(650, 500)});
    run(100, {seat(300, 500)});
    EXPECT_TRUE(p0().fresh_alert);
}

TEST_F(HealthHintClock, ARefusalDrawsNothingButKeepsFramesComingFor2200Ms) {
    refused(state_, 2, 100, 30, 5000);
    EXPECT_EQ(state_.players[2].refused_at, 5000u);
    EXPECT_EQ(state_.players[2].shortfall, 70);
    EXPECT_TRUE(wanted(state_, 7199));
    EXPECT_FALSE(wanted(state_, 7200));
    refused(state_, 3, 10, 40, 0);
    EXPECT_EQ(state_.players[3].refused_at, 1u) << "a refusal at time 0 is still recorded";
    EXPECT_EQ(state_.players[3].shortfall, 1);
    const State before = state_;
    refused(state_, 4, 100, 0, 9000);
    refused(state_, -1, 100, 0, 9000);
    EXPECT_EQ(state_.busy_until, before.busy_until) << "other players are ignored";
    const Frame f = step({Seat{}, Seat{}, seat(900, 30)});
    for (const Badge& b : f.badges) EXPECT_FALSE(b.shown);
    // A visible badge keeps frames coming 0.4 s on.
    state_ = State{};
    step({seat(300, 500)});
    EXPECT_EQ(state_.busy_until, now_ - kFrameMs + 400);
}

TEST_F(HealthHintClock, BadgesSitInTheirPlatesOfTheFullOrTheFourByThreePicture) {
    struct Case {
        float w, h;
        bool four_by_three;
        float left, unit;  // the picture's left edge and design pixel
        float pw;          // its width
    };
    const Case cases[] = {
        {1920, 1080, false, 0, 1, 1920},
        {1920, 1080, true, 240, 1, 1440},
        {1280, 720, false, 0, 2.0f / 3, 1280},
        {1280, 720, true, 160, 2.0f / 3, 960},
    };
    const float plate_l[4] = {0.003f, 0.222f, 0.566f, 0.784f};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)) + (c.four_by_three ? " 4:3" : ""));
        state_ = State{};
        const std::array<Seat, 4> all = {seat(300, 500), seat(300, 500), seat(300, 500), seat(300, 500)};
        Frame f;
        for (int i = 0; i < 30; ++i) f = step(all, Mode::smart, 250, ImVec2(c.w, c.h), c.four_by_three);
        EXPECT_FLOAT_EQ(f.picture_min.x, c.left);
        EXPECT_NEAR(f.unit, c.unit, 1e-5);
        EXPECT_NEAR(f.line_y, 0.9725f * c.h, 1e-3);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("player " + std::to_string(i + 1));
            const Badge& b = f.badges[std::size_t(i)];
            ASSERT_TRUE(b.shown);
            // 87.5 of the picture's 512 units into the plate unless the
            // badge would then stick out of its plate's right end.
            const float half = (b.max.x - b.min.x) / 2;
            const float plate_r[4] = {0.219f, 0.436f, 0.781f, 0.998f};
            const float want = std::min(c.left + (plate_l[i] + 0.17089844f) * c.pw,
                                        c.left + plate_r[i] * c.pw - half - 10 * c.unit);
            EXPECT_NEAR(b.centre_x, want, 1.0f);
            if (!c.four_by_three) {
                EXPECT_NEAR(b.centre_x, c.left + (plate_l[i] + 0.17089844f) * c.pw, 1e-2);
            }
            EXPECT_NEAR((b.min.x + b.max.x) / 2, b.centre_x, 1.0f);
            EXPECT_NEAR((b.min.y + b.max.y) / 2, f.line_y, 0.2f * (b.max.y - b.min.y));
            EXPECT_EQ(b.buy_size, std::round(36 * c.unit));
            EXPECT_EQ(b.label_size, std::round(40 * c.unit));
            EXPECT_EQ(b.label, "250");
            EXPECT_GE(b.min.x, c.left + plate_l[i] * c.pw) << "inside its plate";
        }
        // The four badges do not overlap.
        for (int i = 0; i < 3; ++i) EXPECT_LT(f.badges[std::size_t(i)].max.x, f.badges[std::size_t(i + 1)].min.x);
    }
    // An empty area or no font shows nothing and changes nothing.
    state_ = State{};
    EXPECT_FALSE(step({seat(300, 500)}, Mode::smart, 100, ImVec2(0, 1080)).badges[0].shown);
    EXPECT_EQ(p0().last_health, -1);
}

TEST_F(HealthHintClock, TheLayoutLogListsEachBadgeDrawn) {
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    state() = State{};
    std::string lines;
    for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(1280, 720)}) {
        ui_layout::begin_log("hint", size.x, size.y);
        for (int i = 0; i < 30; ++i)
            draw(ImGui::GetForegroundDrawList(), ImVec2(0, 0), size, 1.0f, false, Mode::smart, 100,
                 {Seat{}, seat(200, 500)}, now_ + std::uint64_t(i) * kFrameMs);
        lines += log.lines;
    }
    log.enabled = was;
    log.lines.clear();
    EXPECT_EQ(lines.find("badge1"), std::string::npos) << lines;
    const std::size_t first = lines.find("I\thealth_hint\tbadge2\t");
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_NE(lines.find("I\thealth_hint\tbadge2\t", first + 1), std::string::npos) << "once per size";
    // Player 2's badge centre at 1920: (0.222 + 0.1709) × 1920 = 754.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(lines.c_str() + first, "I\thealth_hint\tbadge2\t%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1), 4);
    EXPECT_NEAR((x0 + x1) / 2, 754.4f, 1.0f);
    EXPECT_NEAR((y0 + y1) / 2, 1050.3f, 8.0f);
    state() = State{};
}

// The glyph quads a draw list holds with `texture`: each quad's corners
// (top left, bottom right) and its texture coordinates.
struct Quad {
    ImVec2 a, b, uv_a, uv_b;
    ImU32 colour;
};
std::vector<Quad> quads_of(const ImDrawList& list, ImTextureID texture) {
    std::vector<Quad> out;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.TextureId != texture) continue;
        for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 6) {
            const ImDrawVert& a = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i)])];
            const ImDrawVert& b = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i + 2)])];
            out.push_back({a.pos, b.pos, a.uv, b.uv, a.col});
        }
    }
    return out;
}

TEST_F(HealthHintClock, WithTheHdHudFontTheBadgeIsWrittenInItsGlyphs) {
    // An atlas rectangle of the right half of a texture.
    static int texture_object = 0;
    const HudFont font{&texture_object, ImVec2(0.5f, 0), ImVec2(1, 1), true};
    for (const bool hd : {true, false}) {
        SCOPED_TRACE(hd ? "HD HUD font" : "no HD HUD font");
        state() = State{};
        ImDrawList list(ImGui::GetDrawListSharedData());
        for (int i = 0; i < 30; ++i) {
            list._ResetForNewFrame();
            list.PushClipRectFullScreen();
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
            draw(&list, ImVec2(0, 0), ImVec2(1920, 1080), false, Mode::smart, 100, {seat(200, 500)},
                 now_ + std::uint64_t(i) * kFrameMs, hd ? font : HudFont{});
        }
        const std::vector<Quad> q = quads_of(list, &texture_object);
        if (!hd) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        // "Buy" and "100", first as the shadow, then in their colours.
        ASSERT_EQ(q.size(), 12u);
        // Player 0's plate from 1.536 to 112.128 of 512 units: the badge,
        // 16.15 + 87 x 13.8 / 64 wide, is centred 87.5 in unless it would
        // pass the plate's right end less 5: x0 = 71.58 units.
        const float x0 = 1.536f + 87.5f - (16.15f + 87 * 13.8f / 64) / 2, unit = 1920.0f / 512.0f;
        const Quad& b = q[6];
        EXPECT_NEAR(b.a.x, x0 * unit, 0.05f);
        EXPECT_NEAR(b.b.x, (x0 + 4.375f) * unit, 0.05f);
        EXPECT_NEAR(b.a.y, 368.17f * 1080 / 384, 0.05f);
        EXPECT_NEAR(b.b.y - b.a.y, 11.2f * 1080 / 384, 0.05f);
        // B is code 66: column 2, row 4 of the rectangle, 25 of its 1024 texels wide.
        EXPECT_NEAR(b.uv_a.x, 0.5f + 2 * 0.5f / 16, 1e-5f);
        EXPECT_NEAR(b.uv_a.y, 4.0f / 8, 1e-5f);
        EXPECT_NEAR(b.uv_b.x - b.uv_a.x, 25.0f / 1024 * 0.5f, 1e-5f);
        EXPECT_NEAR(b.uv_b.y - b.uv_a.y, 1.0f / 8, 1e-5f);
        // The shadow lies 0.7 units right and down, in black.
        EXPECT_NEAR(q[0].a.x - b.a.x, 0.7f * unit, 0.05f);
        EXPECT_NEAR(q[0].a.y - b.a.y, 0.7f * 1080 / 384, 0.05f);
        EXPECT_EQ(q[0].colour & 0x00FFFFFFu, 0u);
        // The price's first glyph, "1", from the pen at x0 + 16.15, 13.8 tall.
        EXPECT_NEAR(q[9].a.x, (x0 + 16.15f) * unit, 0.05f);
        EXPECT_NEAR(q[9].b.x - q[9].a.x, 25 * 13.8f / 64 * unit, 0.05f);
        EXPECT_NEAR(q[9].a.y, 367.0f * 1080 / 384, 0.05f);
        EXPECT_NE(q[9].colour, b.colour) << "the price has its own colour";
    }
    state() = State{};
}

}  // namespace
}  // namespace qel
