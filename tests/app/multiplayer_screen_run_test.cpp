// The multiplayer screen in a whole window run, in process, under a private
// X server: the title probe runs with the title flow; a player takes the
// title's Multiplayer entry with the keyboard, names a hero on the name
// keyboard, and the multiplayer screen opens as the host screen over the
// run's real party service. Its lobby browser (the local network, the only
// one this build offers) is read back as a picture and from the layout log;
// Return on the focused Quick Play card finds no game and hosts one through
// the screen's action path, and the lobby page shows the host on its seat.
// A player whose hero's game is under way takes Multiplayer Party on the
// pause page and meets the browser for that hero without being asked a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/profile/profile_store.h"
#include "tests/app/multiplayer_from_title.h"
#include "tests/app/window_game_run.h"
#include "tests/host/kept_picture.h"
#include "tests/net/lan/free_port.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Pixels of the heading's gold lettering in a band of the picture.
int gold(const PresentedPicture& pic, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(pic.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(pic.width, x1); ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 170 && g > 110 && r > b + 60) ++n;
        }
    return n;
}

bool logged(const std::string& rows, const std::string& region, const std::string& id) {
    return rows.find("\t" + region + "\t" + id + "\t") != std::string::npos;
}

// A run of `elf` from its title with no hero saved, kept to itself.
std::unique_ptr<test::WindowGameRun> title_run(const char* elf) {
    profile::open({});
    profile::wipe();
    auto run = std::make_unique<test::WindowGameRun>(elf);
    test::keep_multiplayer_run_local(*run);
    return run;
}

// The layout log on while it lives.
struct LayoutLogOn {
    LayoutLogOn() { ui_layout::log().enabled = true; }
    ~LayoutLogOn() { ui_layout::log().enabled = was; }
    bool was = ui_layout::log().enabled;
};

TEST(MultiplayerScreenRun, TheTitlesMultiplayerOpensTheBrowserAndQuickPlayHostsALobby) {
    QEL_REQUIRE_DISPLAY();
    const std::unique_ptr<test::WindowGameRun> made = title_run(QEL_TEST_TITLE_PROBE_ELF);
    test::WindowGameRun& run = *made;
    ASSERT_TRUE(run.parsed);
    const LayoutLogOn logging;
    ui_layout::Log& log = ui_layout::log();

    PresentedPicture browser, lobby;
    bool browser_taken = false, lobby_taken = false;
    std::string browser_rows, lobby_rows;
    test::MultiplayerFromTitle to_browser(run, "ADA");
    int step = 0;
    test::PicturesSince shown;  // pictures since the step's page showed
    Clock::time_point at{};
    run.run([&](Platform& platform) {
        switch (step) {
        case 0:  // the browser shown for a second more: its picture
            run.where = to_browser.where();
            if (!to_browser(platform)) return;
            if (at == Clock::time_point{}) at = Clock::now();
            if (Clock::now() - at < std::chrono::seconds(1)) return;
            browser_rows = log.lines;
            browser_taken = platform.capture_window(browser);
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);  // Quick Play has the focus
            step = 3;
            at = {};
            shown.reset();
            return;
        default:  // the lobby of the hosted room
            run.where = "the hosted lobby";
            if (log.lines.find("\tfooter\tlabel:Start game  (1/4)\t") == std::string::npos) return;
            if (at == Clock::time_point{}) at = Clock::now();
            if (shown(platform) < 10 || Clock::now() - at < std::chrono::milliseconds(500)) return;
            lobby_rows = log.lines;
            lobby_taken = platform.capture_window(lobby);
            run.close();
            return;
        }
    });
    ::unsetenv("QEL_DATA_ROOT");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    EXPECT_NE(out.find("Front end: ADA made for player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Multiplayer lobby opened as ADA\n"), std::string::npos) << out;

    // The browser's layout: the title, the local network selected (the only
    // network), its three cards, the list's columns and the empty list.
    EXPECT_EQ(browser_rows.rfind("F\tmultiplayer\t1280\t720\n", 0), 0u) << browser_rows;
    for (const char* id : {"network:Online", "network:Local network", "player-name", "card:Quick Play",
                           "card:Host a lobby", "card:Join by address", "column:LOBBY", "column:PING",
                           "column:HEROES", "column:STATUS", "empty"})
        EXPECT_TRUE(logged(browser_rows, "body", id)) << id << "\n" << browser_rows;
    EXPECT_TRUE(logged(browser_rows, "header", "title"));

    // Its picture: the gold heading at the top centre over a dark page.
    ASSERT_TRUE(browser_taken);
    ASSERT_EQ(browser.width, 1280);
    ASSERT_EQ(browser.height, 720);
    test::keep_picture(browser, "multiplayer_browser.png", HasFailure());
    EXPECT_GT(gold(browser, 480, 800, 20, 90), 150) << "the heading";
    // The backdrop's drifting embers may light a few pixels anywhere; a
    // card or heading drawn into the margin would light hundreds.
    EXPECT_LT(gold(browser, 0, 60, 300, 400), 24) << "the margin stays dark";
    const std::uint32_t corner = browser.at(4, browser.height - 4);
    EXPECT_LT(int(corner & 0xFF) + int(corner >> 8 & 0xFF) + int(corner >> 16 & 0xFF), 90) << "dark backdrop";

    // Quick Play hosted: the lobby with this machine on the first seat.
    ASSERT_TRUE(lobby_taken);
    test::keep_picture(lobby, "multiplayer_lobby.png", HasFailure());
    EXPECT_NE(lobby_rows.find("\tbody\tchip:Host-"), std::string::npos) << lobby_rows;
    EXPECT_NE(lobby_rows.find("\tbody\tchip:You-"), std::string::npos) << lobby_rows;
    EXPECT_TRUE(logged(lobby_rows, "body", "open:1")) << "the other seats are open";
    EXPECT_TRUE(logged(lobby_rows, "footer", "button:Leave"));
    profile::wipe();
}

// A player who started the game with a hero (the title probe linked with
// hero play, whose game starts once the credit is booked) opens the pause page and takes
// Multiplayer Party (the last entry: Up from Resume): the multiplayer screen
// opens for that hero at once, with no name keyboard in between.
TEST(MultiplayerScreenRun, MultiplayerPartyFromThePauseOpensTheBrowserForTheHeroInPlay) {
    QEL_REQUIRE_DISPLAY();
    const std::unique_ptr<test::WindowGameRun> made = title_run(QEL_TEST_TITLE_HERO_PROBE_ELF);
    test::WindowGameRun& run = *made;
    ASSERT_TRUE(run.parsed);
    const LayoutLogOn logging;
    ui_layout::Log& log = ui_layout::log();

    test::NewProfileOnTitle new_profile("ADA");
    PresentedPicture browser;
    bool browser_taken = false, pause_shown = false;
    std::vector<std::string> screens_after_pause;  // every page drawn once the pause was chosen from
    int step = 0;
    test::PicturesSince shown;  // pictures since the step's page showed
    Clock::time_point at{};
    run.run([&](Platform& platform) {
        if (!new_profile(platform)) {
            run.where = new_profile.where();
            return;
        }
        if (step >= 2 && (screens_after_pause.empty() || screens_after_pause.back() != log.screen))
            screens_after_pause.push_back(log.screen);
        switch (step) {
        case 0:  // ADA's game under way, the title lifted: Escape
            run.where = "ADA's game";
            if (!run.output.contains("Front end: the character select is up; the title lifts") ||
                platform.front_end_screen() != 0 || platform.screen_active())
                return;
            if (at == Clock::time_point{}) at = Clock::now();
            if (Clock::now() - at < std::chrono::seconds(1)) return;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = 1;
            at = {};
            return;
        case 1:  // the pause page shown a moment: Up to Multiplayer Party, Return
            run.where = "the pause page";
            if (platform.front_end_screen() != 2 || log.screen != "pause") return;
            pause_shown = true;
            if (at == Clock::time_point{}) at = Clock::now();
            if (shown(platform) < 10 || Clock::now() - at < std::chrono::milliseconds(500)) return;
            test::push_key(platform, SDL_SCANCODE_UP, SDLK_UP);
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 2;
            at = {};
            shown.reset();
            return;
        default:  // the browser for ADA, shown a moment
            run.where = "the lobby browser";
            if (!run.output.contains("Multiplayer lobby opened as ADA") || log.screen != "multiplayer") return;
            if (at == Clock::time_point{}) at = Clock::now();
            if (shown(platform) < 20 || Clock::now() - at < std::chrono::milliseconds(500)) return;
            browser_taken = platform.capture_window(browser);
            run.close();
            return;
        }
    });
    ::unsetenv("QEL_DATA_ROOT");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    EXPECT_TRUE(pause_shown);
    EXPECT_NE(out.find("Front end: ADA made for player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Front end: pause menu opened by player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Multiplayer lobby opened as ADA\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Multiplayer: the player names a hero first"), std::string::npos) << out;
    for (const std::string& screen : screens_after_pause)
        EXPECT_EQ(screen.rfind("profile_", 0), std::string::npos) << "a hero page came up: " << screen;
    ASSERT_TRUE(browser_taken);
    test::keep_picture(browser, "multiplayer_from_pause.png", HasFailure());
    EXPECT_GT(gold(browser, 480, 800, 20, 90), 150) << "the browser's heading";
    profile::wipe();
}

}  // namespace
}  // namespace qel
