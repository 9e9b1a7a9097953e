// The front end's drawing in headless interface frames on a clock the test
// steps: the pause's hit rectangles with the entry slide, the confirmation's
// buttons, a closing screen leaving the stored rectangles alone, no menu
// over the boot black, the held picture drawn under the launch curtain
// only once the presenter holds it, and the title's presence pill and
// update badge with their fades and layout-log rows.
#include "runtime/host/ui/screens/pages/front_end_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"

namespace qel::ui {
namespace {

constexpr float kW = 1280, kH = 720;

struct Rig {
    double t = 1000;
    double attract = 0;  // the attract curtain's level
    PictureHold hold;
    std::ostringstream out;
    UiContext context{1.0f};
    FrontEndPages pages{hold, FrontEndHooks{[this] { return t; }, [this] { return attract; }, {}, &out},
                        front_end::Timing{}};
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
    // The vertices one frame drew on the foreground list (the backdrop's
    // embers, on the background list, drift with the clock).
    int foreground_vertices() {
        frame();
        return ImGui::GetForegroundDrawList()->VtxBuffer.Size;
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

    // 0.05 s into a new entry the rows are still 12 x p^3 x scale pixels
    // low (the scale is 0.8 at 1280 x 720).
    r.m.replay_enter();
    r.t += 0.05;
    r.frame();
    const double p = 1 - 0.05 / 0.22;
    EXPECT_FLOAT_EQ(r.m.item_rects[0].y0 - first.y0, float(std::round(p * p * p * 12 * 0.8)));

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

namespace qel::ui {
namespace {

// The layout log's rows for one frame.
std::string logged_frame(Rig& r) {
    ui_layout::Log& log = ui_layout::log();
    log.enabled = true;
    log.lines.clear();
    r.frame();
    log.enabled = false;
    return log.lines;
}

// A revealed title with its entries faded in.
void title_up(Rig& r) {
    r.m.show_title();
    r.m.set_game_ready(true);
    r.t += 3.5;
    r.m.set_game_ready(true);
    r.settle();
}

// The presence pill fades in over 0.35 s of interface time while the
// online service is known, with its line and the "status" region in the
// layout log, and fades out with its last line when the service goes.
TEST(FrontEndPages, ThePresencePillFadesWithTheOnlineServiceAndKeepsItsLastLine) {
    Rig r;
    title_up(r);
    EXPECT_EQ(r.m.presence_fade, 0.0f);
    EXPECT_EQ(logged_frame(r).find("online"), std::string::npos) << "no pill while the service is unknown";

    r.m.presence = {true, 3, 1};
    r.frame();  // 1/60 s of interface time per frame
    EXPECT_NEAR(r.m.presence_fade, (1.0f / 60) / 0.35f, 1e-4);
    EXPECT_EQ(r.m.presence_text, "3 players online  \u00b7  1 game to join");
    EXPECT_TRUE(r.m.presence_games);
    for (int i = 0; i < 30; ++i) r.frame();
    EXPECT_EQ(r.m.presence_fade, 1.0f);
    const std::string rows = logged_frame(r);
    EXPECT_NE(rows.find("R\tstatus\tstatus\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\tstatus\tonline\t"), std::string::npos) << rows;

    r.m.presence = {false, 0, 0};
    r.frame();
    EXPECT_LT(r.m.presence_fade, 1.0f);
    EXPECT_EQ(r.m.presence_text, "3 players online  \u00b7  1 game to join") << "the last line fades out";
    for (int i = 0; i < 30; ++i) r.frame();
    EXPECT_EQ(r.m.presence_fade, 0.0f);

    struct Line {
        front_end::OnlinePresence p;
        const char* text;
    } lines[] = {
        {{true, 1, 0}, "1 player online"},
        {{true, 0, 0}, "Online  \u00b7  host a game for others to join"},
        {{true, 1, 2}, "1 player online  \u00b7  2 games to join"},
    };
    for (const Line& l : lines) EXPECT_EQ(front_end::online_presence_text(l.p), l.text);
}

// The update badge shows on the title while an update is available, in
// the layout log, and fades out after it; a closing title advances nothing.
TEST(FrontEndPages, TheUpdateBadgeFadesWithTheUpdateAndAClosingTitleAdvancesNothing) {
    Rig r;
    title_up(r);
    r.m.update_available = true;
    for (int i = 0; i < 30; ++i) r.frame();
    EXPECT_EQ(r.m.update_fade, 1.0f);
    const std::string rows = logged_frame(r);
    EXPECT_NE(rows.find("\tbody\tupdate\t"), std::string::npos) << rows;
    r.m.update_available = false;
    r.frame();
    EXPECT_NEAR(r.m.update_fade, 1.0f - (1.0f / 60) / 0.35f, 1e-4);
    r.m.hide();
    const float closing = r.m.update_fade;
    r.frame();
    EXPECT_EQ(r.m.update_fade, closing) << "the closing title does not advance the fade";
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// The title's texts and regions in the layout log, by their labels.
TEST(FrontEndPages, TheTitleLogsItsNameEntriesDetailsAndStatusByLabel) {
    Rig r;
    title_up(r);
    r.m.continue_detail = "ADA";
    r.m.status = "Player 2 could not join: the arcade took no credit.";
    r.frame();
    const std::string rows = logged_frame(r);
    for (const char* row : {"R\tbody\tbody\t", "R\tfooter\tfooter\t", "I\tbody\tname\t", "I\tbody\titem:Continue\t",
                            "I\tbody\tdetail:Continue\t", "I\tbody\titem:New Profile\t", "I\tbody\titem:Exit\t",
                            "I\tbody\tdetail\t"})
        EXPECT_NE(rows.find(row), std::string::npos) << row << "\n" << rows;
    EXPECT_EQ(rows.find("detail:New Profile"), std::string::npos) << "no detail, no row";
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// Open games arm the Quick Join burst once, and again only 45 s after the
// last one; the burst adds its sparkles to what the enabled entry always
// draws (shown by the same frame 49.4 s later, when the shimmer and the
// ambient sparkles are in the same phase again and the burst is over).
TEST(FrontEndPages, OpenGamesArmTheQuickJoinBurstAtMostEvery45Seconds) {
    Rig r;
    title_up(r);
    r.frame();
    EXPECT_FALSE(r.m.games_seen);
    r.m.presence = {true, 2, 1};
    r.frame();
    const double armed = r.m.games_since;
    EXPECT_EQ(armed, r.t) << "the games appeared";
    EXPECT_TRUE(r.m.games_seen);
    r.t += 0.3;
    const int with_burst = r.foreground_vertices();
    r.t += 49.4;
    const int without = r.foreground_vertices();
    EXPECT_GT(with_burst, without) << "the burst's sparkles";

    r.m.presence = {true, 2, 0};
    r.frame();
    EXPECT_FALSE(r.m.games_seen);
    r.m.presence = {true, 2, 3};
    r.frame();
    EXPECT_EQ(r.m.games_since, armed + 49.4 + 0.3) << "more than 45 s after the last burst: a new one";
    r.m.presence = {true, 2, 0};
    r.frame();
    r.t += 10;
    r.m.presence = {true, 2, 3};
    r.frame();
    EXPECT_EQ(r.m.games_since, armed + 49.4 + 0.3) << "10 s later: none";
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// The top of the logged item `label` ("I\tbody\tname\t..." rows), -1 without one.
double logged_top(const std::string& rows, const std::string& label) {
    const std::string key = "I\tbody\t" + label + "\t";
    const std::size_t at = rows.find(key);
    if (at == std::string::npos) return -1;
    double x0 = 0, y0 = 0;
    if (std::sscanf(rows.c_str() + at + key.size(), "%lf\t%lf", &x0, &y0) != 2) return -1;
    return y0;
}

// The logged left edge of the item `label`, -1 without one.
double logged_left(const std::string& rows, const std::string& label) {
    const std::string key = "I\tbody\t" + label + "\t";
    const std::size_t at = rows.find(key);
    if (at == std::string::npos) return -1;
    double x0 = 0;
    if (std::sscanf(rows.c_str() + at + key.size(), "%lf", &x0) != 1) return -1;
    return x0;
}

// Without the game's art the title writes its name in the logo's place, at
// the column's top (61 at 1280 x 720, scale 0.8) without the logo's drop;
// on a new entry the entries glide in from 36 s (29 pixels) to the left,
// one after another, 0.055 s apart, 0.12 s behind the logo.
TEST(FrontEndPages, TheTitlesNameStandsAtTheTopAndItsEntriesGlideInOneAfterAnother) {
    Rig r;
    title_up(r);
    const std::string settled = logged_frame(r);
    EXPECT_EQ(logged_top(settled, "name"), 61);
    EXPECT_EQ(settled.find("\tbody\tlogo\t"), std::string::npos) << "no logo art here";
    const double second = logged_left(settled, "item:Load Profile"), third = logged_left(settled, "item:Multiplayer");
    ASSERT_GT(second, 0) << settled;
    EXPECT_EQ(third, second) << "one text column";
    r.m.replay_enter();
    const std::string start = logged_frame(r);
    EXPECT_EQ(logged_top(start, "name"), 61) << "the name does not drop";
    EXPECT_EQ(logged_left(start, "item:Load Profile"), second - 29) << "not yet revealed";
    r.t += 0.3;
    const std::string gliding = logged_frame(r);
    EXPECT_EQ(second - logged_left(gliding, "item:Load Profile"), 10);
    EXPECT_EQ(third - logged_left(gliding, "item:Multiplayer"), 17) << "0.055 s behind";
    r.t += 1;
    for (int i = 0; i < 12; ++i) r.frame();  // past the selection's 0.18 s nudge in interface time
    const std::string done = logged_frame(r);
    EXPECT_EQ(logged_left(done, "item:Load Profile"), second);
    EXPECT_EQ(logged_left(done, "item:New Profile"), second + 6) << "the selected entry nudged 8 s right";
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// The rectangle of the logged row that starts with `key` ("I\tbody\tpaused\t"); empty without one.
ImRect logged_rect(const std::string& rows, const std::string& key) {
    const std::size_t at = rows.find(key);
    if (at == std::string::npos) return ImRect(0, 0, 0, 0);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(rows.c_str() + at + key.size(), "%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1) != 4) return ImRect(0, 0, 0, 0);
    return ImRect(x0, y0, x1, y1);
}

// The pause panel at 1280 x 720 (scale 0.8): body and footer inside the
// margins, the heading and the player line centred over the 288-pixel
// list of 37-pixel rows, the status line 13 pixels under the rows; the
// confirmation's dialog and buttons in the middle, with no status line.
TEST(FrontEndPages, ThePausePanelLaysOutItsHeaderRowsStatusAndDialog) {
    struct Case {
        std::uint32_t party_role;
        const char* heading_over;  // the heading is wider in a party
        const char* leave;
    };
    float plain_heading = 0;
    for (const Case c : {Case{0, nullptr, "Exit to Menu"}, Case{1, "Party Menu", "Leave Party"}}) {
        SCOPED_TRACE(c.party_role);
        Rig r;
        r.m.party_role = c.party_role;
        r.pages.health_line = "P2 - free";
        r.m.show_pause(1);
        r.settle();
        const std::string rows = logged_frame(r);
        const ImRect body = logged_rect(rows, "R\tbody\tbody\t"), footer = logged_rect(rows, "R\tfooter\tfooter\t");
        EXPECT_FLOAT_EQ(body.Min.x, 280);
        EXPECT_FLOAT_EQ(body.Max.x, 1000);
        EXPECT_NEAR(body.Min.y, 32.4, 0.05);
        EXPECT_NEAR(body.Max.y, 649.2, 0.05);
        EXPECT_NEAR(footer.Min.y, 649.2, 0.05);
        EXPECT_NEAR(footer.Max.y, 687.6, 0.05);

        const ImRect heading = logged_rect(rows, "I\tbody\tpaused\t");
        const ImRect player = logged_rect(rows, "I\tbody\tplayer\t");
        ASSERT_GT(heading.GetHeight(), 0) << rows;
        ASSERT_GT(player.GetHeight(), 0) << rows;
        EXPECT_FLOAT_EQ(heading.Min.y, 69);
        EXPECT_NEAR(heading.GetCenter().x, 640, 0.5);
        EXPECT_NEAR(player.GetCenter().x, 640, 0.5);
        EXPECT_NEAR(player.Min.y, heading.Max.y + 5, 1);
        if (c.heading_over == nullptr) plain_heading = heading.GetWidth();
        else EXPECT_GT(heading.GetWidth(), plain_heading) << c.heading_over;

        ASSERT_FALSE(r.m.item_rects.empty());
        EXPECT_NEAR(r.m.item_rects[0].y0, player.Max.y + 24, 1) << "30 s under the player line";
        for (std::size_t i = 0; i < r.m.item_rects.size(); ++i) {
            const front_end::Rect& row = r.m.item_rects[i];
            EXPECT_FLOAT_EQ(row.x0, 496);
            EXPECT_FLOAT_EQ(row.x1, 784);
            EXPECT_FLOAT_EQ(row.y1 - row.y0, 37);
            EXPECT_FLOAT_EQ(row.y0, r.m.item_rects[0].y0 + 37 * float(i));
        }
        const ImRect status = logged_rect(rows, "I\tbody\tdetail\t");
        ASSERT_GT(status.GetHeight(), 0) << rows;
        EXPECT_NEAR(status.Min.y, r.m.item_rects.back().y1 + 13, 0.5);
        EXPECT_NEAR(status.GetCenter().x, 640, 0.5);

        r.m.choose(front_end::Action::exit_to_menu);
        r.frame();
        const std::string asked = logged_frame(r);
        const ImRect modal = logged_rect(asked, "R\tmodal\tmodal\t");
        EXPECT_EQ((std::array{modal.Min.x, modal.Min.y, modal.Max.x, modal.Max.y}), (std::array{416.f, 292.f, 864.f, 428.f}));
        EXPECT_NE(asked.find("I\tmodal\tquestion\t"), std::string::npos) << asked;
        EXPECT_NE(asked.find(std::string("I\tmodal\tbutton:") + c.leave + "\t"), std::string::npos) << asked;
        EXPECT_NE(asked.find("I\tmodal\tbutton:Keep Playing\t"), std::string::npos) << asked;
        EXPECT_EQ(asked.find("I\tbody\tdetail\t"), std::string::npos) << "no status line under the dialog";
        ASSERT_EQ(r.m.button_rects.size(), 2u);
        const front_end::Rect leave = r.m.button_rects[0], keep = r.m.button_rects[1];
        EXPECT_EQ((std::array{leave.x0, leave.y0, leave.x1, leave.y1}), (std::array{472.f, 373.f, 632.f, 407.f}));
        EXPECT_EQ((std::array{keep.x0, keep.y0, keep.x1, keep.y1}), (std::array{648.f, 373.f, 808.f, 407.f}));
    }
}

// The title's confirmation takes the panel layout at 0.85 of the scale: its
// 245-pixel list centred on the view under the game's name.
TEST(FrontEndPages, TheTitlesConfirmationIsDrawnAsAPanelUnderTheName) {
    Rig r;
    title_up(r);
    r.m.choose(front_end::Action::exit_to_menu);  // the title's Leave Party
    r.frame();
    ASSERT_TRUE(r.m.confirming());
    const std::string rows = logged_frame(r);
    EXPECT_NE(rows.find("I\tbody\tname\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("R\tmodal\tmodal\t"), std::string::npos) << rows;
    ASSERT_FALSE(r.m.item_rects.empty());
    EXPECT_FLOAT_EQ(r.m.item_rects[0].x0, 517.5f);
    EXPECT_FLOAT_EQ(r.m.item_rects[0].x1, 762.5f);
    EXPECT_EQ(r.m.button_rects.size(), 2u);
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// The title's left column at 1280 x 720 (scale 0.8): it starts at 90 and is
// 486 wide; the body region reaches 6 pixels beyond it on both sides and the
// footer sits between the list and the bottom margin; the rows share one
// height and the focus width, at most the column.
TEST(FrontEndPages, TheTitlesColumnLaysOutItsRegionsAndRows) {
    Rig r;
    title_up(r);
    const std::string rows = logged_frame(r);
    const ImRect body = logged_rect(rows, "R\tbody\tbody\t"), footer = logged_rect(rows, "R\tfooter\tfooter\t");
    EXPECT_EQ((std::array{body.Min.x, body.Max.x}), (std::array{84.f, 582.f}));
    EXPECT_NEAR(body.Min.y, 32.4, 0.05);
    EXPECT_EQ((std::array{footer.Min.x, footer.Max.x}), (std::array{90.f, 576.f}));
    EXPECT_NEAR(footer.Min.y, 655.6, 0.05);
    EXPECT_NEAR(footer.Max.y, 687.6, 0.05);
    ASSERT_EQ(r.m.item_rects.size(), 8u);
    const front_end::Rect first = r.m.item_rects.front(), last = r.m.item_rects.back();
    const float rh = first.y1 - first.y0;
    EXPECT_LE(rh, 42) << "at most 52 s";
    EXPECT_LE(last.y1, footer.Min.y - 10) << "the list ends above the footer";
    EXPECT_NEAR(body.Max.y, last.y1, 0.05) << "no status: the body ends with the rows";
    for (const front_end::Rect& row : r.m.item_rects) {
        EXPECT_EQ(row.x0, 90);
        EXPECT_EQ(row.x1, first.x1);
        EXPECT_EQ(row.y1 - row.y0, rh);
    }
    EXPECT_GT(first.x1, 90 + 77) << "the focus bar covers the gem and the widest label";
    EXPECT_LE(first.x1, 90 + 486);
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// Every front-end frame opens its layout-log rows with its frame line: the
// title, the pause, their confirmations, and the leave while no screen
// shows (the front end wrote none before, so its rows had no screen).
TEST(FrontEndPages, EachFrontEndFrameOpensItsLayoutRowsWithItsFrameLine) {
    const struct {
        const char* label;
        std::function<void(Rig&)> reach;
    } cases[] = {
        {"title", [](Rig& r) { title_up(r); }},
        {"title_confirm",
         [](Rig& r) {
             title_up(r);
             r.m.choose(front_end::Action::exit_to_menu);
             r.frame();
         }},
        {"pause",
         [](Rig& r) {
             r.m.show_pause(1);
             r.settle();
         }},
        {"pause_confirm",
         [](Rig& r) {
             r.m.show_pause(1);
             r.settle();
             r.m.choose(front_end::Action::exit_to_menu);
             r.frame();
         }},
        {"front_transition",
         [](Rig& r) {
             r.m.show_pause(1);
             r.settle();
             r.m.hide();
             r.t += 0.05;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig r;
        c.reach(r);
        const std::string rows = logged_frame(r);
        EXPECT_EQ(rows.rfind(std::string("F\t") + c.label + "\t1280\t720\n", 0), 0u) << rows;
        EXPECT_EQ(ui_layout::log().screen, c.label);
        EXPECT_EQ(rows.find("F\t", 1), std::string::npos) << "one frame line";
    }
}

// The loading caption's top edge in the layout log, or -1 when not drawn.
float caption_top(const std::string& rows) {
    const std::size_t at = rows.find("I\tcaption\tloading\t");
    if (at == std::string::npos) return -1;
    float x0 = 0, y0 = 0;
    std::sscanf(rows.c_str() + at, "I\tcaption\tloading\t%f\t%f", &x0, &y0);
    return y0;
}

// Over the title the loading caption stands above the presence pill
// (0.12 of the height: 86 pixels at 720) or else the update badge (34 x
// scale: 27 at scale 0.8), under the attract curtain's black cover.
TEST(FrontEndPages, TheLoadingCaptionLiftsOverThePresenceOrUpdateNotes) {
    const struct {
        const char* what;
        bool presence, update;
        float lift;
    } cases[] = {
        {"title alone", false, false, 0},
        {"presence pill", true, false, 86},
        {"update badge", false, true, 27},
        {"both", true, true, 86},
    };
    float plain = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        title_up(r);
        if (c.presence) r.m.presence = {true, 2, 0};
        r.m.update_available = c.update;
        for (int i = 0; i < 30; ++i) r.frame();
        // A black cover held long enough brings the caption up.
        r.attract = 1;
        for (int i = 0; i < 90; ++i) r.frame();
        const float top = caption_top(logged_frame(r));
        ASSERT_GE(top, 0.0f) << "the caption shows";
        if (plain < 0) plain = top;
        EXPECT_FLOAT_EQ(plain - top, c.lift);
    }
}

// The title's status line on its boot black, alone in the middle, with its
// words in the layout log (the title waits on a game that is not ready);
// without a status the black holds nothing but the caption.
TEST(FrontEndPages, TheBootBlackShowsTheTitlesStatusInItsMiddle) {
    Rig r;
    r.m.show_title();
    for (int i = 0; i < 60; ++i) r.frame();
    const std::string plain = logged_frame(r);
    EXPECT_EQ(plain.find("\twaiting\t"), std::string::npos) << plain;
    EXPECT_NE(plain.find("I\tcaption\tloading\t"), std::string::npos) << plain;

    r.m.status = "Starting as soon as the arcade is ready...";
    const std::string rows = logged_frame(r);
    EXPECT_TRUE(r.m.item_rects.empty()) << "still no entries";
    EXPECT_NE(rows.find("T\twaiting\tdetail\tStarting as soon as the arcade is ready...\n"), std::string::npos)
        << rows;
    const ImRect text = logged_rect(rows, "I\twaiting\tdetail\t");
    ASSERT_GT(text.GetWidth(), 0) << rows;
    EXPECT_NEAR(text.GetCenter().x, kW / 2, 1);
    EXPECT_NEAR(text.GetCenter().y, kH / 2, 1);
    EXPECT_NE(rows.find("I\tcaption\tloading\t"), std::string::npos) << "the caption stays\n" << rows;
}

}  // namespace
}  // namespace qel::ui
