// A party in a whole window run, in process, under a private X server: a
// player takes the title's Multiplayer entry, names a hero and hosts a lobby
// with Quick Play over the run's real party service; a second machine, the
// run's own kind of party service on the loopback network, finds the room and
// joins it; the host presses Start game. The run thread synchronizes the
// party by checkpoint (no stop reaches the player), the member loads the
// host's machine, both play the same agreed ticks, and the member leaving is
// announced on the host, which then leaves the party from its pause page
// and restarts its board to the title.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app/run/service_party.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/net/lockstep/input_codec.h"
#include "runtime/profile/profile_store.h"
#include "tests/app/multiplayer_from_title.h"
#include "tests/app/window_game_run.h"
#include "tests/net/lan/free_port.h"
#include "tests/net/lan/lan_party.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t steady_ms() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

TEST(PartyRun, StartGameInAHostedLobbySynchronizesThePartyAndBothPlayTheSameTicks) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    test::keep_multiplayer_run_local(run);
    ui_layout::Log& log = ui_layout::log();
    const bool was_logging = log.enabled;
    log.enabled = true;

    // The second machine: the party service the run's factory makes, with
    // its own network thread; the host's run binds the search port first.
    std::unique_ptr<net::PartyService> made;
    net::MultiplayerService* member = nullptr;
    net::Bytes loaded;
    bool member_launched = false;
    std::vector<std::uint64_t> digests;
    constexpr std::size_t kTicks = 60;  // two guest seconds of the interpreted stand-in
    std::thread player;
    std::atomic<bool> stop_playing{false};
    std::atomic<std::size_t> played{0};

    test::MultiplayerFromTitle to_browser(run, "ADA");
    int step = 0;
    Clock::time_point at{};
    run.run([&](Platform& platform) {
        switch (step) {
        case 0:  // the browser: Quick Play finds no game and hosts
            run.where = to_browser.where();
            if (!to_browser(platform)) return;
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 3;
            return;
        case 3: {  // the hosted lobby: the member searches and joins
            run.where = "the hosted lobby";
            if (log.lines.find("\tfooter\tlabel:Start game  (1/4)\t") == std::string::npos) return;
            made = service_party_factory(run.settings)("QELNative-0.1.0");
            auto& party = dynamic_cast<ServiceParty&>(*made);
            member = &party.service();
            member->set_player_name("Bo");
            party.start_network_thread(&steady_ms);
            ASSERT_TRUE(member->search_lan());
            step = 4;
            return;
        }
        case 4:  // the member joins the listed room
            run.where = "the room in the member's list";
            if (member->snapshot().rooms.empty()) return;
            ASSERT_TRUE(member->join(member->snapshot().rooms[0].id));
            step = 5;
            return;
        case 5:  // both seated: Start game (the host lobby's first focus)
            run.where = "two seats in the host's lobby";
            if (log.lines.find("\tfooter\tlabel:Start game  (2/4)\t") == std::string::npos) return;
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 6;
            return;
        case 6:  // the member's machine loads the host's and plays, on a thread of its own
            run.where = "the party's ticks (" + std::to_string(played.load()) + " played)";
            if (!player.joinable()) {
                player = std::thread([&] {
                    while (!stop_playing.load() && digests.size() < kTicks) {
                        member->checkpoint_work(nullptr, [&](const net::Bytes& raw) { loaded = raw; });
                        member_launched = member_launched || member->take_launch_request();
                        const std::uint64_t tick = digests.size();
                        const std::optional<net::TickInputs> t =
                            member->active() ? member->advance(tick, net::test::party_pad(1, tick)) : std::nullopt;
                        if (t) {
                            digests.push_back(net::hash_inputs(*t));
                            played.store(digests.size());
                        } else {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    }
                });
            }
            if (played.load() < kTicks) return;
            player.join();
            member->leave();
            step = 7;
            return;
        case 7:  // the host names the member that left and plays on
            run.where = "the member's leaving on the host";
            if (!run.output.contains("Multiplayer: Bo left the party")) return;
            if (at == Clock::time_point{}) at = Clock::now();
            if (Clock::now() - at < std::chrono::milliseconds(500)) return;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);  // the pause page
            step = 8;
            at = {};
            return;
        case 8:  // Up from Resume round to the party's leave, the entry before
            // the page's last (health on offer lists Add Health above it, as
            // a player's start does here): one key a pass, each looked at
            // before the next.
            run.where = "Leave Party on the pause page";
            if (platform.front_end_screen() != 2) return;
            // The entry reads "Exit to Menu" once this PC is no party's.
            if (const std::string label = platform.front_end().selected_label();
                label != "Leave Party" && label != "Exit to Menu") {
                test::push_key(platform, SDL_SCANCODE_UP, SDLK_UP);
                return;
            }
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 9;
            return;
        case 9:  // it asks first; its leave button is to the left of "Keep Playing"
            run.where = "the leave's confirmation";
            if (!platform.front_end().confirming()) return;
            for (SDL_Scancode sc : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN})
                test::push_key(platform, sc, SDL_GetKeyFromScancode(sc));
            step = 10;
            return;
        case 10:  // the board restarts to the title
            run.where = "Exit to Menu";
            if (!run.output.contains("Board reset 1 (Exit to Menu)")) return;
            run.close();
            return;
        default:
            return;
        }
    });
    stop_playing.store(true);
    if (player.joinable()) player.join();
    log.enabled = was_logging;
    ::unsetenv("QEL_DATA_ROOT");
    made.reset();
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    EXPECT_EQ(out.find("STOP network_checkpoint"), std::string::npos) << out;
    EXPECT_NE(out.find("Multiplayer: Starting the game - synchronizing party"), std::string::npos) << out;
    EXPECT_NE(out.find("Multiplayer: Party synchronized - play resumed"), std::string::npos) << out;
    EXPECT_NE(out.find("Multiplayer: starting as player 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Front end: Exit to Menu confirmed; the board restarts"), std::string::npos) << out;
    EXPECT_TRUE(member_launched);
    EXPECT_FALSE(loaded.empty()) << "the member loaded the host's machine";
    EXPECT_EQ(digests.size(), kTicks);
    profile::wipe();
}

// The host dialog in the same run: Right from Quick Play to "Host a lobby",
// Return opens the dialog on "Create lobby"; up and left to the lobby name
// field, Return to type, a name and Return create the lobby.
TEST(PartyRun, ReturnInTheLobbyNameFieldCreatesTheLobby) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    test::keep_multiplayer_run_local(run);
    ui_layout::Log& log = ui_layout::log();
    const bool was_logging = log.enabled;
    log.enabled = true;
    test::MultiplayerFromTitle to_browser(run, "ADA");
    int step = 0, since = 0;
    bool typed_in_field = false;
    // The screen moves its focus when it draws: one key every two frames.
    std::vector<SDL_Scancode> queued;
    int key_frame = -1000;
    const auto keys = [&](Platform&, std::initializer_list<SDL_Scancode> codes) {
        queued.insert(queued.end(), codes.begin(), codes.end());
    };
    run.run([&](Platform& platform) {
        const int frames = test::WindowGameRun::frames();
        if (!queued.empty()) {
            if (frames - key_frame < 2) return;
            key_frame = frames;
            test::push_key(platform, queued.front(), SDL_GetKeyFromScancode(queued.front()));
            queued.erase(queued.begin());
            return;
        }
        switch (step) {
        case 0:  // the browser: Right to "Host a lobby", Return
            run.where = to_browser.where();
            if (!to_browser(platform)) return;
            keys(platform, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN});
            step = 3;
            since = -1;
            return;
        case 3:
            run.where = "the host dialog";
            if (log.lines.find("\tmodal\tdialog-title\t") == std::string::npos) return;
            if (since < 0) since = frames;
            if (frames - since < 10) return;
            keys(platform, {SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN});
            step = 4;
            since = -1;
            return;
        case 4:
            run.where = "typing in the lobby name field";
            if (since < 0) since = frames;
            if (frames - since < 10) return;
            {
                SDL_Event typed{};
                typed.type = SDL_TEXTINPUT;
                std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "Den");
                SDL_PushEvent(&typed);
            }
            step = 5;
            since = -1;
            return;
        case 5: {
            run.where = "the typed name";
            const auto* screen = dynamic_cast<const MultiplayerScreen*>(platform.ui().screen().get());
            if (!screen || screen->dialog_text != "Den") return;
            if (since < 0) since = frames;
            if (frames - since < 10) return;
            typed_in_field = true;
            keys(platform, {SDL_SCANCODE_RETURN});
            step = 6;
            return;
        }
        case 6:
            run.where = "the hosted lobby";
            if (log.lines.find("\tfooter\tlabel:Start game  (1/4)\t") == std::string::npos) return;
            run.close();
            return;
        default:
            return;
        }
    });
    log.enabled = was_logging;
    ::unsetenv("QEL_DATA_ROOT");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    EXPECT_TRUE(typed_in_field);
    EXPECT_NE(run.out.find("Multiplayer: Joined multiplayer lobby"), std::string::npos) << run.out;
    profile::wipe();
}

}  // namespace
}  // namespace qel
