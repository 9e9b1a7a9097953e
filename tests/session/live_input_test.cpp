// Live input over a fake platform: the join rules, hold-to-attack, the
// 49-way dead zone, the coin-and-START injector, the hold and closing rules,
// the hand-over and the board's input callbacks.
#include "runtime/session/input/live_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <mutex>
#include <thread>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/machine/machine.h"
#include "runtime/session/input/run_hook_inputs.h"
#include "runtime/session/session_flags.h"
#include "runtime/settings/pc_settings.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

using namespace pad_bits;

struct FakeHost : LiveInputHost {
    bool pump() override {
        ++pumps;
        return open;
    }
    Pads pads() override { return current; }
    std::uint32_t operator_switches() override { return switches; }
    int config_player(int pad) override { return pad; }
    const PcSettings& settings() override { return s; }
    std::uint32_t game_status() override { return status; }
    std::uint32_t players_joined() override { return joined; }
    bool seated(int player) override { return (seated_mask >> player) & 1; }
    bool menu_open() override { return menu; }
    bool pause_screen_open() override { return pause_screen; }
    bool gameplay_suppressed() override { return suppressed; }
    bool focused() override { return focus; }
    bool first_frame_presented() override { return first_frame; }
    bool scene_preview_pause() override { return preview_pause; }
    bool console_save_busy() override { return save_busy; }
    void request_console_save(unsigned mask) override { saves.push_back(mask); }
    void hide() override { ++hides; }
    void set_audio_paused(bool paused) override { audio_paused.push_back(paused); }
    std::uint32_t menu_operator_switches(OperatorSwitches&, bool keyboard, bool controllers) override {
        menu_switch_reads.emplace_back(keyboard, controllers);
        return menu_switches;
    }
    bool party_active() override { return party; }
    bool saves_written() override { return writes_saves; }
    bool party_launched() override { return launched; }
    bool party_synchronizing() override { return synchronizing; }
    bool multiplayer_inputs(std::uint64_t frame, const PadState& local, Pads& agreed, std::uint16_t& mask) override {
        std::lock_guard<std::mutex> lock(offers_mutex);
        offers.push_back({frame, local});
        if (frame > agreed_up_to) return false;
        agreed = peers;
        agreed[0] = local;
        mask = present;
        return true;
    }

    bool open = true;
    Pads current{};
    std::uint32_t switches = 0;
    std::uint32_t menu_switches = 0;
    std::vector<std::pair<bool, bool>> menu_switch_reads;
    PcSettings s;
    std::uint32_t status = 0;
    std::uint32_t joined = 0;
    unsigned seated_mask = 0;
    bool menu = false, pause_screen = false, suppressed = false, focus = true, first_frame = true;
    bool preview_pause = false, save_busy = false;
    std::vector<unsigned> saves;
    bool writes_saves = true;
    std::vector<bool> audio_paused;
    std::atomic<bool> party{false}, launched{false}, synchronizing{false};
    std::mutex offers_mutex;
    std::vector<std::pair<std::uint64_t, PadState>> offers;
    std::atomic<std::uint64_t> agreed_up_to{0};
    Pads peers{};
    std::uint16_t present = 15;
    int hides = 0, pumps = 0;
};

// Game status of a game with players: valid, playing, the given per-player
// bits, credits.
std::uint32_t playing_status(std::uint32_t player_bits, unsigned credits = 0) {
    return (1u << 31) | (1u << 9) | player_bits | (credits << 16);
}

class LiveInputTest : public ::testing::Test {
protected:
    LiveInputTest() {
        qel_hardware_reset();
        host.s.smooth_analog = false;
    }
    ~LiveInputTest() override {
        qel_hardware_set_ioasic_input_callback(nullptr, nullptr);
        qel_hardware_set_sio_input_callback(nullptr, nullptr);
    }
    std::unique_ptr<LiveInput> make(bool fortynine = false, bool replay = false) {
        auto in = std::make_unique<LiveInput>(host, fortynine, replay, clock);
        in->set_log(log);
        return in;
    }
    void press(int pad, std::uint32_t bits, bool controller = true) {
        host.current[pad].buttons = host.current[pad].digital = bits;
        host.current[pad].has_controller = controller;
    }

    FakeHost host;
    test::FakeClock clock;
    std::ostringstream log;
};

TEST_F(LiveInputTest, InstallsTheBoardCallbacksUnlessAReplayFeedsTheBoard) {
    {
        auto in = make();
        EXPECT_EQ(board::the_board().ioasic_input, &LiveInput::ioasic_callback);
        EXPECT_EQ(board::the_board().sio_input, &LiveInput::sio_callback);
        EXPECT_EQ(board::the_board().ioasic_input_opaque, in.get());
    }
    EXPECT_EQ(board::the_board().ioasic_input, nullptr);
    EXPECT_EQ(board::the_board().sio_input, nullptr);
    auto replay = make(false, true);
    EXPECT_EQ(board::the_board().ioasic_input, nullptr);
    EXPECT_FALSE(replay->queue_start(0)) << "no injection during a replay";
}

TEST_F(LiveInputTest, StartAndCoinOutsidePlayNeverReachTheGame) {
    auto in = make();
    press(0, kStart | kAttack);
    press(1, kCoin);
    in->poll_host();
    const CabinetInputs words = in->pending_inputs();
    EXPECT_EQ(words.port1_word, 0xffff);
    EXPECT_EQ(words.way8[0], kAttack);
    EXPECT_TRUE(in->take_join_presses().empty());
}

TEST_F(LiveInputTest, UnseatedPlayersInPlayAreStrippedAndQueuedOncePerPress) {
    auto in = make();
    host.status = playing_status(0x1 << 4);   // player 1 playing
    host.joined = 0x1;
    press(0, kStart);
    press(2, kStart);
    in->poll_host();
    EXPECT_EQ(in->pending_inputs().port1_word, 0xffff & ~0x0004) << "player 1 is in the game";
    in->poll_host();
    EXPECT_EQ(in->take_join_presses(), std::vector<int>{2});
    press(2, 0);
    in->poll_host();
    press(2, kCoin);
    in->poll_host();
    EXPECT_EQ(in->take_join_presses(), std::vector<int>{2});
    EXPECT_EQ(in->pending_inputs().port1_word, 0xffff & ~0x0004);
    // A seated hero's player passes START although the game has not joined it.
    host.seated_mask = 0x4;
    in->poll_host();
    EXPECT_EQ(in->pending_inputs().port1_word, 0xffff & ~(0x0004 | 0x0080));
}

TEST_F(LiveInputTest, HoldToAttackAtRateTenTogglesEveryFiftyMilliseconds) {
    auto in = make();
    host.s.hold_to_attack[1] = true;
    host.s.hold_to_attack_rate[1] = 10;
    press(1, kAttack);
    press(0, kAttack);
    struct Step {
        std::uint64_t cycle;
        bool attack;
    };
    for (Step st : {Step{0, true}, Step{12499999, true}, Step{12500000, false}, Step{24999999, false},
                    Step{25000000, true}, Step{37500000, false}}) {
        in->guest_cycle = st.cycle;
        in->poll_host();
        const CabinetInputs w = in->pending_inputs();
        EXPECT_EQ((w.way8[1] & kAttack) != 0, st.attack) << st.cycle;
        EXPECT_EQ(w.way8[0], kAttack) << "player 1 has no hold-to-attack";
    }
}

TEST_F(LiveInputTest, FortyNineWayDeadZoneCentresSmallSticks) {
    host.s.axis_deadzone[0] = 10000;
    host.current[0] = {0, 6000, 7000, 1, 0, 0};    // radius 9220: inside
    host.current[1] = {0, 8000, 7000, 1, 0, 0};    // radius 10630: outside
    host.s.axis_deadzone[1] = 10000;
    auto in = make(true);
    in->poll_host();
    CabinetInputs w = in->pending_inputs();
    EXPECT_EQ(w.axis_x[0], 56);
    EXPECT_EQ(w.axis_y[0], 56);
    EXPECT_EQ(w.axis_x[1], calibrate_axis49(8000, false));
    // With smooth analog in 8-way mode the stick is left to the analog record.
    auto eight = make(false);
    host.s.smooth_analog = true;
    eight->poll_host();
    w = eight->pending_inputs();
    EXPECT_EQ(w.axis_x[0], calibrate_axis49(6000, false));
    EXPECT_TRUE(w.analog[0].active);
}

TEST_F(LiveInputTest, OptionsAndOperatorSwitchesTravelWithTheWords) {
    host.s.smooth_analog = true;
    host.s.cheat_unlock_characters = true;
    host.s.code_characters = true;
    host.s.free_play = true;
    host.s.continue_countdown = false;
    host.s.console_saves = true;
    host.s.ingame_notifications = false;
    host.s.health_gold_cost = 0.25f;
    host.s.boss_pace = "fast";
    host.s.game_rate = "60";
    host.current[2] = {0, 32767, 0, 1, 0, 0};
    host.switches = 0x7;
    auto in = make();
    in->poll_host();
    CabinetInputs w = in->pending_inputs();
    EXPECT_EQ(w.unlock_characters, 1);
    EXPECT_EQ(w.code_character_players, 15);
    EXPECT_EQ(w.free_play, 1);
    EXPECT_EQ(w.continue_countdown, 0);
    EXPECT_EQ(w.console_saves, 1);
    EXPECT_EQ(w.ingame_notifications, 0);
    EXPECT_FLOAT_EQ(w.health_gold_cost, 0.25f);
    EXPECT_EQ(w.boss_pace, 2);
    EXPECT_EQ(w.game_rate, 1);
    EXPECT_TRUE(w.analog[2].active);
    EXPECT_FLOAT_EQ(w.analog[2].magnitude, 1.0f);
    EXPECT_EQ(w.port1_word, 0xffff & ~(0x0010 | 0x0040 | 0x0008));
    host.suppressed = true;
    in->poll_host();
    EXPECT_EQ(in->pending_inputs().port1_word, 0xffff) << "switches do not act while gameplay is suppressed";
    host.s.boss_pace = "balanced";
    host.s.game_rate = "uncapped";
    in->poll_host();
    EXPECT_EQ(in->pending_inputs().boss_pace, 1);
    EXPECT_EQ(in->pending_inputs().game_rate, 2);
}

// Drives the injector at 1 ms steps of guest time; `status_at` gives the
// game status at each millisecond. Returns the pad-0 button bits pressed per
// millisecond (as a string of '.', 'C' and 'S').
std::string run_injector(LiveInput& in, FakeHost& host, int player, unsigned ms,
                         const std::function<std::uint32_t(unsigned ms, const std::string& so_far)>& status_at) {
    std::string trace;
    for (unsigned t = 0; t < ms; ++t) {
        in.guest_cycle = std::uint64_t{t} * 250000;
        host.status = status_at(t, trace);
        Pads pads{};
        in.inject(pads);
        const std::uint32_t b = pads[player].buttons;
        trace += (b & kStart) ? 'S' : (b & kCoin) ? 'C' : '.';
    }
    return trace;
}

TEST_F(LiveInputTest, StartGameInsertsCoinsUntilCreditsThenHoldsStart) {
    auto in = make();
    ASSERT_TRUE(in->queue_start(1));
    EXPECT_FALSE(in->queue_start(1)) << "already queued";
    EXPECT_FALSE(in->queue_start(4));
    // Title with the game ready (bit 8); the second coin brings a credit.
    const std::string trace = run_injector(*in, host, 1, 4000, [](unsigned, const std::string& so_far) {
        const std::uint32_t base = (1u << 31) | (1u << 8) | 0x2;   // player 2 may join
        const auto coins = std::count(so_far.begin(), so_far.end(), 'C');
        const auto starts = std::count(so_far.begin(), so_far.end(), 'S');
        if (starts >= 150) return (1u << 31) | (1u << 9) | (1u << 5);   // joined: bit 1 clear
        return base | (coins >= 240 ? (1u << 16) : 0u);
    });
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'C'), 240) << "two coins of 120 ms";
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'S'), 150);
    EXPECT_NE(trace.find(std::string(120, 'C') + std::string(300, '.') + std::string(120, 'C')), std::string::npos);
    EXPECT_EQ(in->request().player, -1);
    const std::string text = log.str();
    EXPECT_NE(text.find("Start Game: coin 1 for player 2 (credits 0)\n"), std::string::npos);
    EXPECT_NE(text.find("Start Game: coin 2 for player 2 (credits 0)\n"), std::string::npos);
    EXPECT_NE(text.find("Start Game: START for player 2 (1 credit(s))\n"), std::string::npos);
    EXPECT_NE(text.find("Start Game: player joined (player 2, 2 coin(s) inserted)\n"), std::string::npos);
    EXPECT_TRUE(in->take_given_up().empty());
}

TEST_F(LiveInputTest, StartGameGivesUpAfterSixteenCoinsWithoutCredit) {
    auto in = make();
    ASSERT_TRUE(in->queue_start(0));
    const std::string trace = run_injector(*in, host, 0, 16 * 420 + 50,
                                           [](unsigned, const std::string&) { return (1u << 31) | (1u << 8) | 0x1; });
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'C'), 16 * 120);
    EXPECT_NE(log.str().find("Start Game: no credit after 16 coins; given up (player 1, 16 coin(s) inserted)\n"),
              std::string::npos);
    EXPECT_EQ(in->take_given_up(), std::vector<int>{0});
}

TEST_F(LiveInputTest, StartGameForAPlayingPlayerEndsAtOnce) {
    auto in = make();
    ASSERT_TRUE(in->queue_start(2));
    run_injector(*in, host, 2, 2, [](unsigned, const std::string&) { return playing_status(1u << 6); });
    EXPECT_NE(log.str().find("Start Game: already playing (player 3, 0 coin(s) inserted)\n"), std::string::npos);
    EXPECT_TRUE(in->take_given_up().empty());
}

TEST_F(LiveInputTest, StartGameRetriesThreeTimesWhenThePlayerNeverAppears) {
    auto in = make();
    ASSERT_TRUE(in->queue_start(3));
    const std::string trace = run_injector(*in, host, 3, 3 * (2500 + 420 + 150) + 100,
                                           [](unsigned, const std::string&) {
                                               return (1u << 31) | (1u << 8) | (1u << 10) | (1u << 16) | 0x8;
                                           });
    EXPECT_NE(log.str().find("START for player 4 (free play)"), std::string::npos);
    // Each retry inserts a coin before its START.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'S'), 3 * 150);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'C'), 2 * 120);
    EXPECT_NE(log.str().find("Start Game: the game did not start; given up (player 4, 2 coin(s) inserted)\n"),
              std::string::npos);
    EXPECT_EQ(in->take_given_up(), std::vector<int>{3});
}

TEST_F(LiveInputTest, AddHealthHoldsStartOnce) {
    auto in = make();
    ASSERT_TRUE(in->start_request(0, false));
    EXPECT_FALSE(in->start_request(1, true)) << "a request is active";
    const std::string trace =
        run_injector(*in, host, 0, 400, [](unsigned, const std::string&) { return playing_status(1u << 4, 3); });
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'S'), 150);
    EXPECT_NE(log.str().find("Add health: START pressed (player 1, 0 coin(s) inserted)\n"), std::string::npos);
}

// Exit to Menu drops the request in progress and every queued start: the
// pads go quiet at once, the queue takes the same players again, and a
// dropped Start Game neither ends with a line nor counts as given up.
TEST_F(LiveInputTest, ResetDropsTheRequestAndTheQueue) {
    auto in = make();
    EXPECT_TRUE(in->queue_empty());
    EXPECT_FALSE(in->replay());
    ASSERT_TRUE(in->queue_start(1));
    ASSERT_TRUE(in->queue_start(2));
    EXPECT_FALSE(in->queue_empty());
    // Player 2's request takes the injector and holds a coin down.
    run_injector(*in, host, 1, 10, [](unsigned, const std::string&) { return (1u << 31) | (1u << 8) | 0x6; });
    ASSERT_EQ(in->request().player, 1);
    ASSERT_EQ(in->request().state, 2);
    const std::string before = log.str();

    in->reset_live_input();
    EXPECT_EQ(in->request().player, -1);
    EXPECT_EQ(in->request().kind, 0);
    EXPECT_EQ(in->request().coin_first, 0);
    EXPECT_EQ(in->request().coins, 0);
    EXPECT_TRUE(in->queue_empty());
    Pads pads{};
    in->inject(pads);
    for (const PadState& pad : pads) EXPECT_EQ(pad.buttons, 0u) << "no coin stays pressed";
    EXPECT_EQ(log.str(), before);
    EXPECT_TRUE(in->take_given_up().empty());
    EXPECT_TRUE(in->queue_start(1)) << "the dropped players can be queued again";
    EXPECT_TRUE(in->queue_start(2));

    auto replay = make(false, true);
    EXPECT_TRUE(replay->replay());
}

TEST_F(LiveInputTest, HoldFollowsMenuPauseScreenAndFocus) {
    auto in = make();
    struct Case {
        const char* what;
        bool menu, pause_screen, focus, pause_unfocused, first_frame, preview;
        bool held;
    };
    const Case cases[] = {
        {"playing", false, false, true, false, true, false, false},
        {"menu", true, false, true, false, true, false, true},
        {"pause screen", false, true, true, false, true, false, true},
        {"unfocused, pause_unfocused off", false, false, false, false, true, false, false},
        {"unfocused, pause_unfocused on", false, false, false, true, true, false, true},
        {"unfocused before the first frame", false, false, false, true, false, false, false},
        {"scene preview", false, false, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        host.menu = c.menu;
        host.pause_screen = c.pause_screen;
        host.focus = c.focus;
        host.s.pause_unfocused = c.pause_unfocused;
        host.first_frame = c.first_frame;
        host.preview_pause = c.preview;
        in->poll_host();
        EXPECT_EQ(in->pause().held(), c.held) << c.what;
    }
}

TEST_F(LiveInputTest, HoldWaitsForTheSaveItAskedFor) {
    host.s.console_saves = true;
    host.status = playing_status(1u << 4);
    auto in = make();
    in->poll_host();
    host.menu = true;
    host.save_busy = true;
    in->poll_host();
    EXPECT_EQ(host.saves, std::vector<unsigned>{15});
    EXPECT_FALSE(in->pause().held()) << "the save runs first";
    clock.advance(599000000);
    in->poll_host();
    EXPECT_FALSE(in->pause().held());
    clock.advance(1000000);
    in->poll_host();
    EXPECT_TRUE(in->pause().held()) << "at most 600 ms";
    EXPECT_EQ(host.saves.size(), 1u) << "one save per hold";
}

TEST_F(LiveInputTest, ClosingLetsTheGameSaveThenQuits) {
    host.s.console_saves = true;
    host.status = playing_status(1u << 4);
    host.save_busy = true;
    auto in = make();
    host.menu = true;
    host.save_busy = false;
    in->poll_host();
    ASSERT_TRUE(in->pause().held());
    host.save_busy = true;
    host.open = false;
    in->poll_host();
    EXPECT_TRUE(in->closing());
    EXPECT_EQ(host.hides, 1);
    EXPECT_NE(log.str().find("Play saves: saving the heroes in play before closing\n"), std::string::npos);
    EXPECT_FALSE(in->pause().held()) << "the game runs on to save";
    EXPECT_FALSE(in->pause().quit_requested());
    clock.advance(1000000000);
    host.save_busy = false;
    in->poll_host();
    clock.advance(399000000);
    in->poll_host();
    EXPECT_FALSE(in->pause().quit_requested());
    clock.advance(1000000);
    in->poll_host();
    EXPECT_TRUE(in->pause().quit_requested()) << "the save ended 400 ms ago";
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(log.str().find("had not ended its save"), std::string::npos) << log.str();
}

// A close held the whole grace by a save that never ends says so, once.
// Regression: a close that took over 4 s said only that it was saving.
TEST_F(LiveInputTest, ClosingNeverWaitsMoreThanFourSeconds) {
    host.s.console_saves = true;
    host.status = playing_status(1u << 4);
    host.save_busy = true;
    auto in = make();
    host.open = false;
    in->poll_host();
    clock.advance(3999000000);
    in->poll_host();
    EXPECT_FALSE(in->pause().quit_requested());
    EXPECT_EQ(log.str().find("had not ended its save"), std::string::npos) << log.str();
    clock.advance(1000000);
    in->poll_host();
    EXPECT_TRUE(in->pause().quit_requested());
    in->poll_host();
    const std::string words = "Play saves: the game had not ended its save 4 s after the close; closing without it\n";
    const std::size_t at = log.str().find(words);
    EXPECT_NE(at, std::string::npos) << log.str();
    EXPECT_EQ(log.str().find(words, at + 1), std::string::npos) << "said once\n" << log.str();
    // The quit releases a run thread waiting at the gate.
    EXPECT_EQ(in->wait_until_running(), 0);
}

// A run that writes no saves asks the game for none at the close and says
// plainly that the heroes in play are not kept. Regression: it said it was
// saving them.
TEST_F(LiveInputTest, ClosingARunThatWritesNoSavesSaysSoAndWaitsForNoSave) {
    host.s.console_saves = true;
    host.status = playing_status(1u << 4);
    host.writes_saves = false;
    auto in = make();
    host.open = false;
    in->poll_host();
    EXPECT_TRUE(in->closing());
    EXPECT_TRUE(host.saves.empty());
    EXPECT_NE(log.str().find("Play saves: this run writes no saves; the heroes in play are not kept\n"),
              std::string::npos);
    EXPECT_EQ(log.str().find("saving the heroes"), std::string::npos);
    clock.advance(400000000);
    in->poll_host();
    EXPECT_TRUE(in->pause().quit_requested());
}

TEST_F(LiveInputTest, ClosingOutsidePlayQuitsAfterTheShortTail) {
    auto in = make();
    host.open = false;
    in->poll_host();
    EXPECT_EQ(host.hides, 0);
    EXPECT_TRUE(host.saves.empty());
    clock.advance(400000000);
    host.open = true;   // closing is one-way
    in->poll_host();
    EXPECT_TRUE(in->pause().quit_requested());
}

TEST_F(LiveInputTest, RunThreadWaitsAtTheGateWithTheAudioPaused) {
    auto in = make();
    host.menu = true;
    in->poll_host();
    std::thread run([&] { in->wait_until_running(); });
    while (host.audio_paused.empty()) std::this_thread::yield();
    host.menu = false;
    in->poll_host();
    run.join();
    EXPECT_EQ(host.audio_paused, (std::vector<bool>{true, false}));
}

TEST_F(LiveInputTest, BoardCallbacksAnswerTheTakenWordsAndCountChanges) {
    auto in = make();
    host.status = playing_status(0x30);
    host.joined = 0x3;
    press(0, kLeft | kStart);
    press(1, kUp | kMagic);
    press(3, kRight);
    in->poll_host();
    EXPECT_EQ(LiveInput::ioasic_callback(1, in.get()), 0xffffu) << "nothing taken yet";
    in->guest_cycle = 77;
    in->take_inputs();
    EXPECT_EQ(LiveInput::ioasic_callback(1, in.get()), 0xffffu & ~0x0004u);
    EXPECT_EQ(LiveInput::ioasic_callback(1, in.get()), 0xffffu & ~0x0004u);
    EXPECT_EQ(LiveInput::ioasic_callback(2, in.get()), static_cast<std::uint16_t>(~(((kUp | kMagic) << 8) | kLeft)));
    EXPECT_EQ(LiveInput::ioasic_callback(0, in.get()), 0x7fffu);
    // The serial 8-way words put players 2 and 4 in the high byte.
    EXPECT_EQ(LiveInput::sio_callback(0, in.get()), kLeft);
    EXPECT_EQ(LiveInput::sio_callback(1, in.get()), (kUp | kMagic) << 8);
    EXPECT_EQ(LiveInput::sio_callback(2, in.get()), 0u);
    EXPECT_EQ(LiveInput::sio_callback(3, in.get()), kRight << 8);
    EXPECT_EQ(in->port_reads(), (std::array<std::uint64_t, 4>{1, 3, 1, 0}));
    ASSERT_EQ(in->port_changes().size(), 4u) << "the first reads of ports 1 (twice: before and after), 2 and 0";
    EXPECT_EQ(in->port_changes()[1].cycle, 77u);
    EXPECT_EQ(in->port_changes()[1].value, 0xfffbu);
    // The board's 8-way serial words were handed over too.
    EXPECT_EQ(board::the_board().marlo_io.sio_8way_inputs()[3], kRight << 8);

    in->ioasic_override = [](std::uint32_t port) { return 0x1000u + port; };
    EXPECT_EQ(LiveInput::ioasic_callback(2, in.get()), 0x1002u);
    in->ioasic_override = nullptr;
}

TEST_F(LiveInputTest, RefusedCallbackReadsNeverThrowAndEndTheNextHandOver) {
    auto in = make();
    EXPECT_EQ(LiveInput::sio_callback(4, in.get()), 0u);
    EXPECT_EQ(LiveInput::ioasic_callback(9, in.get()), 0xffffu);
    in->sio_override = [](std::uint32_t) -> std::uint32_t { throw std::logic_error("override broke"); };
    EXPECT_EQ(LiveInput::sio_callback(0, in.get()), 0u);
    try {
        in->take_inputs();
        FAIL() << "the refused read was not reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "live input: serial input index must be 0..3");
    }
    in->sio_override = nullptr;
    EXPECT_NO_THROW(in->take_inputs()) << "reported once";
}

TEST_F(LiveInputTest, TakeInputsAppliesThePlayOptionsAndCheats) {
    host.s.free_play = true;
    host.s.continue_countdown = true;
    host.s.health_gold_cost = 0.75f;
    host.s.game_rate = "uncapped";
    host.s.code_characters = false;
    auto in = make();
    code_characters::state() = {3, 4, 5, 6};
    in->poll_host();
    in->take_inputs();
    EXPECT_TRUE(g_console_style.free_play);
    EXPECT_TRUE(g_console_style.continue_countdown);
    EXPECT_FLOAT_EQ(g_console_style.health_gold_cost, 0.75f);
    EXPECT_EQ(g_console_style.game_rate, 2);
    EXPECT_EQ(qel_code_characters, 0);
    EXPECT_EQ(code_characters::state(), (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
    g_console_style = {};
}

TEST_F(LiveInputTest, PartyOffersThisPadAndHandsOverTheAgreedInputs) {
    host.party = true;
    host.s.smooth_analog = true;
    host.s.code_characters = true;
    host.s.analog_deadzone[0] = 12000;
    host.current[0] = {0, 8000, 0, 1, 0, 0};                  // inside the dead zone
    host.peers[2] = {pad_bits::kMagic, 0, 0, 1, pad_bits::kMagic, 0};
    host.present = 0x5;
    auto in = make();
    in->guest_cycle = 250000000;   // tick 30 becomes the party's frame 0
    in->poll_host();
    ASSERT_EQ(host.offers.size(), 1u);
    EXPECT_EQ(host.offers[0].first, 0u);
    EXPECT_EQ(host.offers[0].second.options, 3) << "smooth analog and code characters";
    EXPECT_EQ(host.offers[0].second.stick_x, 0) << "the sender applies the dead zone";
    CabinetInputs w = in->pending_inputs();
    EXPECT_EQ(w.port0_word, 0x5fff) << "a party plays 49-way";
    EXPECT_EQ(w.way8[2], pad_bits::kMagic);
    EXPECT_EQ(w.code_character_players, 0x1);
    EXPECT_TRUE(w.analog[0].active);
    EXPECT_TRUE(in->take_inputs());
    EXPECT_EQ(in->applied_seat_mask(), 0x5);
    EXPECT_EQ(in->active_inputs().way8[2], pad_bits::kMagic);

    // A later frame that is not agreed leaves the hand-over as it was.
    in->guest_cycle = 250000000 + 8333334 * 2;   // frame 2
    host.peers[2] = {};
    in->poll_host();
    EXPECT_EQ(in->pending_inputs().way8[2], pad_bits::kMagic);
}

// Every poll tells the PC menu whether a party runs, so its party-bound
// rows lock while one does and unlock after it.
TEST_F(LiveInputTest, EveryPollTellsTheMenuWhetherAPartyRuns) {
    auto in = make();
    for (bool party : {true, false, true, false}) {
        host.party = party;
        in->poll_host();
        EXPECT_EQ(pc_menu_multiplayer(), party);
    }
}

// A party checkpoint restarts the party's clock: the frame count starts
// from the pacing count the restored run reaches, not from the old origin.
TEST_F(LiveInputTest, PartyClockResetCountsFramesFromTheRestoredState) {
    host.party = true;
    host.agreed_up_to = 1000;
    auto in = make();
    in->guest_cycle = 250000000;   // tick 30: the party's frame 0
    in->poll_host();
    in->guest_cycle = 500000000;   // tick 60: frame 30 of that origin
    in->poll_host();
    in->reset_party_clock();
    EXPECT_EQ(in->guest_cycle.load(), 0u);
    in->guest_cycle = 750000000;   // tick 90 becomes frame 0 again
    in->poll_host();
    std::lock_guard<std::mutex> lock(host.offers_mutex);
    ASSERT_EQ(host.offers.size(), 3u);
    EXPECT_EQ(host.offers[1].first, 30u);
    EXPECT_EQ(host.offers[2].first, 0u) << "the origin was dropped with the checkpoint";
}

TEST_F(LiveInputTest, RunThreadWaitsForThePartyAndQuitsAtOnce) {
    host.party = true;
    auto in = make();
    in->poll_host();   // frame 0 agreed; the pad is offered
    in->guest_cycle = 250000000;   // frame 30: nobody agreed it
    std::atomic<int> result{-1};
    std::thread run([&] { result = in->take_inputs() ? 1 : 0; });
    // The run thread asks the party itself while it waits in 2 ms steps.
    for (;;) {
        std::lock_guard<std::mutex> lock(host.offers_mutex);
        if (host.offers.size() >= 3) break;
    }
    EXPECT_EQ(result.load(), -1);
    in->pause().request_quit();
    in->wake();
    run.join();
    EXPECT_EQ(result.load(), 0) << "closing releases the wait";
    std::lock_guard<std::mutex> lock(host.offers_mutex);
    EXPECT_EQ(host.offers.back().first, 30u);
}

// A party that ends while the run thread waits for a frame nobody will
// agree (a leave, the host gone, this PC dropped) releases the run thread
// with this PC's own words, so the restart the end asks for can run. The
// end is told the way the main thread tells it: party_active turns false
// and the next poll drops the party's hand-over.
TEST_F(LiveInputTest, ThePartysEndReleasesTheRunThreadWithTheLocalWords) {
    for (const bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "polled after the end" : "no poll after the end");
        host.party = true;
        auto in = make();
        in->poll_host();
        in->guest_cycle = 250000000;   // frame 30: nobody agreed it
        std::promise<bool> taken;
        std::future<bool> result = taken.get_future();
        std::thread run([&] { taken.set_value(in->take_inputs()); });
        for (;;) {
            std::lock_guard<std::mutex> lock(host.offers_mutex);
            if (host.offers.size() >= 3) break;
        }
        host.party = false;
        press(0, kAttack);
        if (polled) in->poll_host();
        // A stuck run thread is released by a quit after a generous bound, so
        // that the failure shows instead of a hung test.
        const bool released = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!released) {
            in->pause().request_quit();
            in->wake();
        }
        run.join();
        ASSERT_TRUE(released) << "the run thread still waits for the ended party's frame";
        EXPECT_TRUE(result.get()) << "the end is no quit";
        EXPECT_EQ(in->applied_seat_mask(), 15) << "no party seats after the end";
        EXPECT_FALSE(in->party_applied_tick()) << "the unagreed frame is never counted as played";
        host.offers.clear();
        press(0, 0);
    }
}

TEST_F(LiveInputTest, RunThreadTakesTheFrameOnceThePartyAgreesIt) {
    host.party = true;
    auto in = make();
    in->poll_host();
    in->guest_cycle = 250000000 / 30 * 3 + 1;   // frame 3
    host.peers[1] = {pad_bits::kTurbo, 0, 0, 1, pad_bits::kTurbo, 0};
    std::atomic<int> result{-1};
    std::thread run([&] { result = in->take_inputs() ? 1 : 0; });
    host.agreed_up_to = 3;
    run.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(in->active_inputs().way8[1], pad_bits::kTurbo);
}

TEST_F(LiveInputTest, NoHoldWhileThePartyIsLaunched) {
    host.party = true;
    host.launched = true;
    host.menu = true;
    auto in = make();
    in->poll_host();
    EXPECT_FALSE(in->pause().held()) << "a party never pauses for one PC's menu";
}

TEST(NetworkInputs, PartyWordsUseFortyNineWayAndTheSharedOptions) {
    Pads pads{};
    pads[0] = {0, 32767, 0, 1, 0, 0x3};
    pads[2] = {kAttack, 0, 0, 1, kAttack, 0x1};
    pads[3] = {0, 32767, 0, 1, 0, 0x0};
    const CabinetInputs w = LiveInput::network_inputs(pads);
    EXPECT_EQ(w.port0_word, 0x5fff);
    EXPECT_EQ(w.code_character_players, 0x5);
    EXPECT_TRUE(w.analog[0].active);
    EXPECT_FLOAT_EQ(w.analog[0].magnitude, 1.0f);
    EXPECT_FALSE(w.analog[3].active) << "smooth analog is the sender's option";
    EXPECT_EQ(w.free_play, 1);
    EXPECT_EQ(w.continue_countdown, 0);
    EXPECT_EQ(w.console_saves, 0);
    EXPECT_EQ(w.ingame_notifications, 0);
    EXPECT_FLOAT_EQ(w.health_gold_cost, 0.5f);
    EXPECT_EQ(w.boss_pace, 1);
    EXPECT_EQ(w.game_rate, 0);
    EXPECT_EQ(w.unlock_characters, 0);
}

// While the menu is open the switches come from the menu's reader: the
// keyboard only with focus, the controllers with focus or the switch flag.
TEST_F(LiveInputTest, TheMenuReadsTheSwitchesItself) {
    auto in = make();
    host.status = playing_status(0x10);
    host.switches = 0x1;
    host.menu_switches = 0x4;   // tilt
    in->poll_host();
    EXPECT_TRUE(host.menu_switch_reads.empty());
    EXPECT_EQ(in->pending_inputs().port(1) & kPort1Test, 0u) << "the platform's test switch in play";
    host.menu = true;
    host.focus = false;
    in->poll_host();
    in->set_switch_flag(true);
    in->poll_host();
    EXPECT_EQ(host.menu_switch_reads, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));
    EXPECT_NE(in->pending_inputs().port(1) & kPort1Tilt, 0u) << "the menu keeps the switches from the game";
}

// A fast boot hands four neutral pads to the board, player 1 holding Fight
// when asked; a party plays on with its own inputs.
TEST_F(LiveInputTest, AFastBootSeesOnlyPlayerOnesFight) {
    auto in = make();
    host.status = playing_status(0x30);
    host.joined = 0x3;
    press(1, kUp | kMagic);
    in->poll_host();
    Pads fight{};
    fight[0].buttons = fight[0].digital = kAttack;
    ASSERT_TRUE(in->take_inputs(true));
    EXPECT_EQ(in->active_inputs().port(2), map_pad_inputs(fight, false).port(2));
    EXPECT_EQ(LiveInput::sio_callback(0, in.get()), kAttack);
    ASSERT_TRUE(in->take_inputs(false));
    EXPECT_EQ(in->active_inputs().port(2), map_pad_inputs(Pads{}, false).port(2));
    ASSERT_TRUE(in->take_inputs());
    EXPECT_EQ(in->active_inputs().port(2), in->pending_inputs().port(2)) << "after the fast boot the pads count";
}

// An input replay feeds the board itself: the hand-over leaves the words
// and the serial inputs alone.
TEST_F(LiveInputTest, AReplayRunTakesNoLiveWords) {
    auto in = make(false, true);
    host.status = playing_status(0x10);
    press(0, kRight);
    in->poll_host();
    const std::uint32_t before = in->active_inputs().port(2);
    EXPECT_TRUE(in->take_inputs());
    EXPECT_EQ(in->active_inputs().port(2), before);
    EXPECT_EQ(board::the_board().marlo_io.sio_8way_inputs()[0], 0u);
    in->pause().request_quit();
    EXPECT_FALSE(in->take_inputs());
}

// The hook's service: the rasterizer options and the renderer record of the
// settings in force (one value) to the board first (each once per change),
// then the hand-over; a quit ends the slice, a synchronizing party skips them.
TEST_F(LiveInputTest, TheRunHookServiceAppliesRenderOptionsAndHandsOver) {
    auto in = make();
    Machine machine(8u << 20);
    std::vector<std::uint32_t> applied;
    RunHookInputs::Links links;
    links.live = in.get();
    links.machine = &machine;
    auto record = std::make_shared<const RendererRecord>();
    auto in_force = std::make_shared<const AppliedSettings>(AppliedSettings{1, record, RasterOptions{2, 4}, {}, {}});
    links.applied = [&in_force] { return in_force; };
    // The primary display's height the run learnt, handed over with each record.
    links.screen_height = 1440;
    std::vector<std::shared_ptr<const RendererRecord>> handed;
    std::vector<int> heights;
    links.party_active = [this] { return host.party.load(); };
    links.party_synchronizing = [this] { return host.synchronizing.load(); };
    RunHookInputs service(links,
                          BoardRaster(
                              [&applied](std::uint32_t w, std::uint32_t a) {
                                  applied.push_back((w << 8) | a);
                                  return true;
                              },
                              nullptr),
                          BoardRecord([&handed, &heights](std::shared_ptr<const RendererRecord> r, int height) {
                              handed.push_back(r);
                              heights.push_back(height);
                          }));
    host.status = playing_status(0x10);
    press(0, kLeft);
    in->poll_host();
    EXPECT_TRUE(service(12345));
    EXPECT_EQ(in->guest_cycle.load(), 12345u);
    EXPECT_EQ(in->active_inputs().port(2), in->pending_inputs().port(2));
    EXPECT_TRUE(service(12346));
    EXPECT_EQ(applied, std::vector<std::uint32_t>{(2u << 8) | 4u}) << "applied once per change";
    ASSERT_EQ(handed.size(), 1u) << "handed over once per record";
    EXPECT_EQ(handed[0], record);

    host.synchronizing = true;
    const auto first = record;
    record = std::make_shared<const RendererRecord>(*first);  // an Apply: another record of the same words
    in_force = std::make_shared<const AppliedSettings>(AppliedSettings{2, record, RasterOptions{0, 5}, {}, {}});
    EXPECT_TRUE(service(12347));
    EXPECT_EQ(applied.size(), 1u) << "nothing is applied while the party synchronizes";
    EXPECT_EQ(handed.size(), 1u) << "nor handed over";
    host.synchronizing = false;
    EXPECT_TRUE(service(12347));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], record);
    EXPECT_EQ(heights, (std::vector<int>{1440, 1440})) << "each record with the screen's height";
    EXPECT_EQ(applied, (std::vector<std::uint32_t>{(2u << 8) | 4u, 5u})) << "the options of the same value";
    in_force = nullptr;  // the platform asks for none
    EXPECT_TRUE(service(12347));
    EXPECT_EQ(handed.size(), 2u);

    g_fast_boot.store(1);
    EXPECT_TRUE(service(12348));
    EXPECT_EQ(in->active_inputs().port(2), map_pad_inputs(Pads{}, false).port(2)) << "a fast boot: neutral pads";
    g_fast_boot.store(0);
    in->pause().request_quit();
    EXPECT_FALSE(service(12349));
}

// A party's tick report: every 100 ticks the hook prints the tick, the
// digest of the inputs given so far and the guest memory's checksum. Two
// machines given the same inputs over the same slices print the same
// lines; another input on one tick changes that machine's digest from
// then on, other slice boundaries its state checksum; a new epoch starts
// the digest and the reports afresh.
TEST_F(LiveInputTest, ThePartyTickReportMatchesForTheSameInputsAndTellsADifferentOne) {
    constexpr std::uint64_t kTick = 250000000 / 30 + 1;
    struct Case {
        const char* name;
        std::uint64_t odd_tick;  // the tick on which player 2 presses Right (0: never)
        bool reset_at_150;
        std::uint64_t later = 0;  // cycles added to every slice boundary
        std::uint32_t odd_bits = kRight;  // what player 2 presses on the odd tick
    };
    const auto play = [this](const Case& c) {
        auto in = make();
        Machine machine(4u << 20);
        std::ostringstream out;
        RunHookInputs::Links links;
        links.live = in.get();
        links.machine = &machine;
        links.party_active = [this] { return host.party.load(); };
        links.party_synchronizing = [this] { return host.synchronizing.load(); };
        links.out = &out;
        RunHookInputs service(links, BoardRaster([](std::uint32_t, std::uint32_t) { return true; }, nullptr));
        host.party = true;
        host.agreed_up_to = 1000;
        host.peers = Pads{};
        in->poll_host();
        for (std::uint64_t t = 0; t <= 250; ++t) {
            host.peers[1].buttons = host.peers[1].digital = t == c.odd_tick ? c.odd_bits : 0;
            if (c.reset_at_150 && t == 150) in->reset_party_clock();
            const std::uint64_t at = (c.reset_at_150 && t >= 150 ? t - 150 : t) * kTick + c.later;
            machine.ram[t % 64] = static_cast<std::uint8_t>(t);  // the guest writes its memory
            EXPECT_TRUE(service(at)) << t;
            if (t == 0 || (c.reset_at_150 && t == 150)) in->poll_host();  // the party's clock origin
            EXPECT_TRUE(service(at + kTick / 2)) << t;  // a second slice inside the tick
        }
        host.party = false;
        return out.str();
    };
    const std::regex line(R"(Multiplayer: tick (\d+) inputs ([0-9a-f]{16}) state ([0-9a-f]{16})\n)");
    const auto reports = [&line](const std::string& text) {
        std::vector<std::array<std::string, 3>> out;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back({(*it)[1].str(), (*it)[2].str(), (*it)[3].str()});
        return out;
    };
    const auto same = reports(play({"plain", 0, false}));
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0][0], "100");
    EXPECT_EQ(same[1][0], "200");
    EXPECT_EQ(reports(play({"plain again", 0, false})), same) << "the same inputs, the same lines";

    const auto late = reports(play({"odd input on tick 150", 150, false}));
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0], same[0]) << "before the odd input the machines agree";
    EXPECT_NE(late[1][1], same[1][1]) << "the odd input changes the digest";
    EXPECT_EQ(late[1][2], same[1][2]) << "this guest's memory does not read the inputs";
    const auto fight = reports(play({"Fight on tick 150", 150, false, 0, kAttack}));
    ASSERT_EQ(fight.size(), 2u);
    EXPECT_EQ(fight[0], same[0]);
    EXPECT_NE(fight[1][1], same[1][1]) << "a button, not only the stick, counts";
    EXPECT_NE(fight[1][1], late[1][1]);

    // The slice boundary that reaches a tick is part of the state: a slice
    // a cycle longer on one machine shows.
    const auto shifted = reports(play({"slices a cycle apart", 0, false, 1}));
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(shifted[0][1], same[0][1]);
    EXPECT_NE(shifted[0][2], same[0][2]);

    const auto epoch = reports(play({"a new epoch at tick 150", 0, true}));
    ASSERT_EQ(epoch.size(), 2u);
    EXPECT_EQ(epoch[0], same[0]);
    EXPECT_EQ(epoch[1][0], "100") << "the report restarts at the new epoch's tick 100";
    EXPECT_EQ(epoch[1][1], same[0][1]) << "the new epoch's digest counts from its own tick 0, not on";
}

}  // namespace
}  // namespace qel
