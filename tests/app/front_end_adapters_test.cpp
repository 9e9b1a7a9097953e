// The front-end pass over a real platform (SDL's offscreen video, dummy
// audio) and the real live input: the add-health control of a player in play
// starts an Add health request for that player; Exit to Menu, once
// confirmed and faded to black, drops every press, sets the exit flag and
// shows the title; profile screens show over the hero-profile store; the
// pass's start state follows the title flow; and while the PC menu is open
// live input reads the operator switches of the controllers itself.
#include "runtime/app/run/front_end_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "runtime/app/run/platform_adapters.h"
#include "runtime/cpu/context.h"
#include "runtime/host/input/operator_switches.h"
#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/profile/console_service.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"
#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/input/live_input.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/front_end_rig.h"
#include "tests/host/window_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

class FakeEnvironment final : public ProcessEnvironment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool set(const std::string& name, const std::string& value) override {
        values[name] = value;
        return true;
    }
    bool writable() const override { return true; }
    std::map<std::string, std::string> values;
};

// The pass wired as a window run wires it, with the attract flag up.
class FrontEndOverThePlatform : public ::testing::Test, protected test::FrontEndRig<NoHeroSaves> {
protected:
    FrontEndOverThePlatform() : FrontEndRig(true, true) { platform.set_health_offer(0, {0, 0, 0, 0}); }
    void keys(std::initializer_list<SDL_Scancode> scancodes) {
        for (SDL_Scancode sc : scancodes) test::push_key(platform, sc);
        main_loop_pass();
    }
};

// A player in play presses the add-health control (a pad's North): the
// platform leaves Add Health for that player and the pass presses a coin in.
TEST_F(FrontEndOverThePlatform, TheAddHealthControlPressesACoinInForItsPlayer) {
    VirtualPads pads;
    const std::uint32_t id = pads.attach();
    platform.set_game_status(0x80000000u | 0x200u | 0x10u);  // player 1 in play
    main_loop_pass();
    pads.set_button(id, SDL_CONTROLLER_BUTTON_Y, true);
    main_loop_pass();
    pads.set_button(id, SDL_CONTROLLER_BUTTON_Y, false);
    EXPECT_EQ(log.str(), "Front end: Add Health for player 1\n");
    EXPECT_EQ(live.request().player, 0);
    EXPECT_EQ(live.request().kind, 0) << "Add health, not Start Game";
    EXPECT_EQ(platform.front_end_screen(), 0);
    EXPECT_FALSE(attract_allowed.load()) << "no title page: the attract director never runs";
    live.reset_live_input();

    // With health on offer the pause page lists Add Health after Options:
    // it asks for the page's player.
    // The page asks for a hero save first; the run thread's next slice finds
    // no hero the game can save, and the page then holds the game.
    platform.open_pause(2);
    main_loop_pass();
    ASSERT_EQ(platform.front_end_screen(), 2);
    EXPECT_TRUE(console::save_busy());
    console::hold(console::Ram{nullptr, 0}, false, false, false);
    main_loop_pass();
    EXPECT_TRUE(live.pause().held()) << "the page holds the game";
    platform.clear_gameplay_suppressed();
    log.str("");
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    EXPECT_EQ(log.str(), "Front end: Add Health for player 3\n");
    EXPECT_EQ(live.request().player, 2);
    EXPECT_EQ(platform.front_end_screen(), 0) << "the page closed";
    EXPECT_TRUE(platform.gameplay_suppressed()) << "the Return that chose it must not reach the game";
    main_loop_pass();
    EXPECT_FALSE(live.pause().held()) << "the game runs on to take the coin";
}

TEST_F(FrontEndOverThePlatform, AddHealthWhileTheInjectorIsBusyKeepsTheQueuedStart) {
    VirtualPads pads;
    const std::uint32_t id = pads.attach();
    platform.set_game_status(0x80000000u | 0x200u | 0x10u);
    ASSERT_TRUE(live.queue_start(1));
    main_loop_pass();
    pads.set_button(id, SDL_CONTROLLER_BUTTON_Y, true);
    main_loop_pass();
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(live.request().player, 1) << "the queued Start Game keeps the injector";
    EXPECT_EQ(live.request().kind, 1);
}

TEST_F(FrontEndOverThePlatform, ExitToMenuAsksFirstThenDropsThePressesSetsTheExitFlagAndShowsTheTitle) {
    ASSERT_TRUE(live.start_request(0, false));
    ASSERT_TRUE(live.queue_start(2));
    keys({SDL_SCANCODE_ESCAPE});
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    ASSERT_TRUE(platform.front_end().confirming()) << "Exit to Menu asks first";
    EXPECT_EQ(log.str(), "");
    keys({SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN});
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return exit_to_menu.load();
    })) << "the action follows once the curtain is black";
    EXPECT_EQ(log.str(), "Front end: Exit to Menu confirmed; the board restarts\n");
    EXPECT_EQ(live.request().player, -1);
    EXPECT_TRUE(live.queue_empty());
    EXPECT_EQ(platform.front_end_screen(), 1) << "back on the title page";
    main_loop_pass();
    EXPECT_FALSE(live.pause().held()) << "the title does not hold the game, so the restart runs";
}

// The pass sees the model's title joins: requests taken once, the seats'
// states, the start under way moving a seat on, a release freeing it.
TEST_F(FrontEndOverThePlatform, TheHostHandsOnTheTitleJoinsOfTheModel) {
    front_end::Model& m = platform.front_end();
    platform.show_title();
    front_end::JoinContext c;
    c.enabled = true;
    m.set_join_context(c);
    m.join_pad(41);
    m.join_keyboard(2);
    const std::vector<TitleJoin> joins = host.take_title_joins();
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].player, 0);
    EXPECT_FALSE(joins[0].keyboard);
    EXPECT_EQ(joins[1].player, 2);
    EXPECT_TRUE(joins[1].keyboard);
    EXPECT_TRUE(host.take_title_joins().empty()) << "taken once";
    EXPECT_EQ(host.title_join_slots(), (std::array<int, 4>{1, 0, 1, 0}));
    host.set_title_join_progress(0);
    EXPECT_EQ(host.title_join_slots(), (std::array<int, 4>{2, 0, 1, 0}));
    EXPECT_TRUE(host.front_end_start_black()) << "the title was still boot black: the launch starts black";
    host.release_title_join(2);
    EXPECT_EQ(host.title_join_slots()[2], 0);
    host.set_front_end_status("Starting as soon as the arcade is ready...");
    EXPECT_EQ(m.status, "Starting as soon as the arcade is ready...");
    std::string phase;
    float progress = -1;
    host.front_end_transition(phase, progress);
    EXPECT_EQ(phase, "boot_black") << "the game has not reported its title modes";
}

// The run thread publishes the offer through the platform; the next pump
// hands it to the pause page.
TEST_F(FrontEndOverThePlatform, TheRunThreadsHealthOfferReachesThePausePage) {
    struct Row {
        std::int64_t cost;
        const char* line;
    };
    for (const Row& r : {Row{25, "P1 - 25 gold (you have 40)"}, Row{0, "P1 - free"}, Row{-1, ""}}) {
        platform.set_health_offer(r.cost, {40, 0, 0, 0});
        platform.pump();
        platform.open_pause(0);
        EXPECT_EQ(platform.ui().health_line(), r.line) << r.cost;
    }
}

TEST_F(FrontEndOverThePlatform, ResumeIsTheWindowsOwnChoice) {
    keys({SDL_SCANCODE_ESCAPE});
    keys({SDL_SCANCODE_RETURN});  // Resume
    EXPECT_EQ(platform.front_end_screen(), 0);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(live.request().player, -1);
    EXPECT_FALSE(exit_to_menu.load());
}

// A player's start shows the title and lifts it (each a change of page that
// withholds gameplay input until every input is at rest); from then on a
// held cabinet key reaches the port the game reads: the service credit and
// operator test switches outside play, a player's coin in play.
TEST_F(FrontEndOverThePlatform, ACabinetKeyHeldAfterTheTitleLiftedReachesTheGame) {
    struct Case {
        const char* what;
        SDL_Scancode key;
        std::uint32_t status;
        std::uint16_t bit;
    };
    const Case cases[] = {
        {"service credit (9), no game", SDL_SCANCODE_9, 0, kPort1Service},
        {"operator test (F2), attract", SDL_SCANCODE_F2, 0x80000000u | 0x100u, kPort1Test},
        {"player 1's coin (5) in play", SDL_SCANCODE_5, 0x80000000u | 0x200u | 0x10u, kPort1Coin[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.set_game_status(c.status);
        platform.show_title();
        main_loop_pass();
        platform.hide_front_end();
        ASSERT_EQ(platform.front_end_screen(), 0);
        ASSERT_TRUE(platform.gameplay_suppressed()) << "lifting the title withholds gameplay input";
        main_loop_pass();
        EXPECT_FALSE(platform.gameplay_suppressed()) << "every input was at rest in the pass";
        EXPECT_EQ(live.pending_inputs().port1_word & c.bit, c.bit) << "not pressed yet";
        {
            test::HeldKey held(c.key);
            main_loop_pass();
            EXPECT_EQ(live.pending_inputs().port1_word & c.bit, 0) << "the held key reaches the game";
            main_loop_pass();
            EXPECT_EQ(live.pending_inputs().port1_word & c.bit, 0) << "for as long as it is held";
        }
        main_loop_pass();
        EXPECT_EQ(live.pending_inputs().port1_word & c.bit, c.bit) << "let go";
    }
}

// The profile screens go on the window over the hero-profile store (kept in
// memory here): a typed name makes a hero and comes back as the screen's
// result; a list lists the store's heroes; launching a screen releases the
// one shown before.
TEST(FrontEndAdapters, ProfileScreensShowOnTheWindowAndReturnTheirResult) {
    profile::open({});
    profile::wipe();
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    PlatformFrontEndHost host(platform);
    struct Case {
        int player, purpose, want_player;
        bool list;
    };
    std::weak_ptr<ProfileScreen> before;
    for (const Case& c : {Case{0, kPurposeNewProfile, 0, false}, Case{2, kPurposeJoin, 2, true},
                          Case{7, kPurposeJoin, 3, false}, Case{-1, kPurposeLoadProfile, 0, true}}) {
        SCOPED_TRACE(c.player);
        auto screen = c.list ? host.show_profile_list(c.player, c.purpose, {"ADA"})
                             : host.show_profile_keyboard(c.player, c.purpose, {}, false);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(platform.screen_active()) << "the screen takes the window";
        const std::shared_ptr<ProfileScreen> shown = host.profile_slot().current;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->player, c.want_player);
        EXPECT_EQ(int(shown->purpose), c.purpose);
        EXPECT_TRUE(shown->on_sound) << "its sounds play through the platform";
        EXPECT_EQ(screen->result().kind, 0) << "not finished";
        EXPECT_TRUE(before.expired()) << "the screen shown before is released";
        before = shown;
        platform.pump();
    }
    // A name typed on the keyboard makes the hero.
    auto typed = host.show_profile_keyboard(1, kPurposeNewProfile, {}, false);
    host.profile_slot().current->type_text("ada");
    host.profile_slot().current->submit();
    ProfileScreenResult r = typed->result();
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.purpose, kPurposeNewProfile);
    EXPECT_EQ(r.player, 1);
    EXPECT_EQ(r.name, "ADA");
    EXPECT_TRUE(r.made);
    ASSERT_TRUE(profile::find("ADA"));
    platform.present_idle();  // the next drawn frame
    EXPECT_FALSE(platform.screen_active()) << "a finished screen leaves the window";
    // The list shows it; cancelling comes back as kind 1.
    auto listed = host.show_profile_list(0, kPurposeLoadProfile, {});
    ASSERT_EQ(host.profile_slot().current->rows.size(), 1u);
    EXPECT_EQ(host.profile_slot().current->rows[0].name, "ADA");
    host.profile_slot().current->cancel();
    EXPECT_EQ(listed->result().kind, 1);
    profile::wipe();
}

// The title's way into a game over a real platform and the real live input:
// New Profile opens the name keyboard, the typed name makes the hero, and
// once the launch curtain is black the pass seats the hero and starts its
// game; the title then offers to continue with it.
TEST(FrontEndAdapters, TheTitlesNewProfileMakesAHeroAndStartsItsGame) {
    profile::open({});
    profile::wipe();
    test::FrontEndRig<ProfileHeroSaves> rig(true, false);
    rig.platform.set_input_without_focus(true);  // the offscreen window never has focus
    auto main_loop_pass = [&] {
        rig.main_loop_pass();
        rig.platform.present_idle();
    };
    rig.platform.set_game_status(0x80000100u);  // the game runs its title modes
    rig.pass.start();
    front_end::Model& m = rig.platform.front_end();
    ASSERT_EQ(rig.platform.front_end_screen(), 1) << "the title page shows";
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return m.title_menu_revealed();
    }));
    EXPECT_EQ(m.selected_label(), "New Profile") << "no hero yet: nothing to continue with";
    test::push_key(rig.platform, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return rig.host.profile_slot().current != nullptr;
    })) << rig.log.str();
    EXPECT_TRUE(rig.platform.screen_active());
    rig.host.profile_slot().current->type_text("ada");
    rig.host.profile_slot().current->submit();
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return rig.log.str().find("Front end: Start Game as ADA\n") != std::string::npos;
    })) << rig.log.str();
    EXPECT_NE(rig.log.str().find("Front end: ADA made for player 1\n"), std::string::npos) << rig.log.str();
    EXPECT_NE(rig.log.str().find("Save: player 1 plays ADA (ADA "), std::string::npos) << rig.log.str();
    EXPECT_EQ(rig.live.request().player, 0) << "the live input presses player 1's coin and START";
    EXPECT_EQ(rig.live.request().kind, 1) << "Start Game";
    EXPECT_EQ(rig.saves.seat_name(0), "ADA");
    ASSERT_TRUE(profile::last());
    EXPECT_EQ(profile::last()->name, "ADA");
    main_loop_pass();
    EXPECT_EQ(m.continue_detail, "ADA") << "the title offers to continue with the new hero";
    rig.live.reset_live_input();
    profile::wipe();
}

// The pass's hero saves over the store: heroes, the last one, touches and
// the seats with the names shown for them.
TEST(FrontEndAdapters, TheHeroSavesAreTheStoresAndTheSeatsNameTheirPlayers) {
    profile::open({});
    profile::wipe();
    ProfileHeroSaves saves;
    saves.clear_seats();  // the seats are the process's; earlier runs seated heroes
    EXPECT_FALSE(saves.has_save());
    EXPECT_FALSE(saves.last());
    const std::uint64_t g = saves.generation();
    ASSERT_TRUE(profile::create("ADA").ok);
    ASSERT_TRUE(profile::create("BO").ok);
    EXPECT_GT(saves.generation(), g);
    EXPECT_TRUE(saves.has_save());
    EXPECT_EQ(saves.last()->name, "ADA");
    saves.touch("BO", true);
    EXPECT_EQ(saves.last()->name, "BO");
    EXPECT_EQ(saves.heroes().front().name, "BO");
    const std::optional<SavedHero> ada = saves.find("ada");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->initials, "ADA");
    EXPECT_EQ(ada->code.size(), 3u);
    saves.set_seat(2, *ada);
    saves.set_seat(5, *ada);
    EXPECT_EQ(saves.seat_name(2), "ADA");
    EXPECT_EQ(profile::shown_name(2), "ADA");
    EXPECT_EQ(saves.seat_name(0), "");
    saves.clear_seats();
    EXPECT_EQ(saves.seat_name(2), "");
    EXPECT_EQ(profile::shown_name(2), "");
    profile::wipe();
}

// A hero whose block carries progress made elsewhere (pending) is seated
// with it, to bring in at the game's entry; a hero whose block is the
// game's own is seated without one. The profile screen names a block's class.
TEST(FrontEndAdapters, SeatsBringAPendingBlockAndSummariesNameTheClass) {
    profile::open({});
    profile::wipe();
    ASSERT_TRUE(profile::create("ADA").ok);
    ASSERT_TRUE(profile::create("BO").ok);
    std::vector<std::uint8_t> block(512, 0);
    block[0] = 0x20;
    block[1] = 0x01;
    block[3] = 2;      // playing the Wizard
    block[105] = 12;   // the Wizard's level (class record 2)
    profile::note_block("ADA", block, true);
    profile::note_block("BO", block, false);

    const ProfileServices services = store_profile_services();
    const profile::Summary sum = services.summarize(block);
    EXPECT_TRUE(sum.valid);
    EXPECT_EQ(services.class_name(sum.hero_class), "Wizard");
    EXPECT_EQ(sum.level, 12);
    EXPECT_EQ(services.class_name(-1), "Hero");

    // The game asks both seats for their code and accepts it with result 0:
    // only the pending block is written into the game.
    ProfileHeroSaves saves;
    saves.set_seat(0, *saves.find("ADA"));
    saves.set_seat(1, *saves.find("BO"));
    std::vector<std::uint8_t> ram(0x230000, 0);
    recomp_context ctx{};
    for (unsigned s = 0; s < 2; ++s) {
        const std::uint32_t record = 0x21E3F0 + 0x964 * s;
        ram[record + 0xC8] = 3;
        ram[record + 0x20C] = 1;
        ctx.gpr[4] = s;
        profile_play::step(&ctx, console::Ram{ram.data(), ram.size()}, 0x80066048, 0);
    }
    EXPECT_TRUE(std::equal(block.begin(), block.end(), ram.begin() + 0x19E218)) << "ADA's progress comes in";
    EXPECT_EQ(ram[0x19E218 + 0x200], 0) << "BO plays the game's own block";
    saves.clear_seats();
    profile::wipe();
}

TEST(FrontEndAdapters, TheStartStateFollowsTheTitleFlowAndTheDirectorSwitch) {
    struct Case {
        bool title_flow, title_page;
        const char* director;  // nullptr: unset
        bool front_end, attract;
    };
    for (const Case& c : {Case{true, true, nullptr, true, true}, Case{true, true, "0", true, false},
                          Case{true, true, "1", true, true}, Case{true, true, "", true, true},
                          Case{false, true, nullptr, false, false}, Case{true, false, nullptr, false, false},
                          Case{true, PlatformFrontEndHost::has_title_page(), nullptr, true, true}}) {
        SCOPED_TRACE(std::string(c.title_flow ? "title flow " : "") + (c.title_page ? "title page " : "") +
                     (c.director ? c.director : "unset"));
        FakeEnvironment env;
        if (c.director) env.values["QEL_ATTRACT_DIRECTOR"] = c.director;
        const FrontEndPassState s = front_end_pass_state({c.title_flow, c.title_page, "saves/cmos.bin"}, env);
        EXPECT_EQ(s.front_end_enabled, c.front_end);
        EXPECT_EQ(s.attract_enabled, c.attract);
        EXPECT_EQ(s.cmos_path, "saves/cmos.bin");
    }
}

// The menu's switch read (live input's while the PC menu is open) goes to
// the platform's controllers; a controller counts only with its flag.
TEST(FrontEndAdapters, TheMenusSwitchReadSeesTheControllersWithTheirFlag) {
    PcSettings settings = test::window_settings(320, 240);
    settings.key_test = "";
    settings.pad_tilt = "north";
    Platform platform(settings, nullptr, false, true, test::sdl_window_options());
    VirtualPads pads;
    const std::uint32_t id = pads.attach();
    platform.pump();
    pads.set_button(id, SDL_CONTROLLER_BUTTON_Y, true);
    platform.pump();

    LiveInputHostAdapter adapter(platform);
    OperatorSwitches reader;
    EXPECT_EQ(adapter.menu_operator_switches(reader, true, true), operator_switch_bits::kTilt);
    EXPECT_EQ(adapter.menu_operator_switches(reader, true, false), 0u);
    pads.set_button(id, SDL_CONTROLLER_BUTTON_Y, false);
    platform.pump();
    EXPECT_EQ(adapter.menu_operator_switches(reader, true, true), 0u);
}

}  // namespace
}  // namespace qel
