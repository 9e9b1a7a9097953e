// The game services and console-style play as a run installs them on the
// run hook: a sequence of slice boundaries over an 8 MiB guest RAM image
// whose words the test pokes between calls, checking the periodic and
// commit saves, the automatic hero save minute, the boss table, the party's
// hold on saves, the status words and the attract demos' seam.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/session/console_play.h"
#include "runtime/session/game_services.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kPlayer1 = 0x21E3F0;

// The console play service: player 1 is savable while the word the test
// pokes at 0x300000 is 1; the commits done are the test's counter.
class FakeConsole : public RunConsoleLinks {
public:
    unsigned savable_players(const std::uint8_t* ram, std::uint64_t size) override {
        std::uint32_t v = 0;
        if (size >= 0x300004) std::memcpy(&v, ram + 0x300000, 4);
        return v == 1 ? 1u : 0u;
    }
    void request_save(unsigned mask) override { requests.push_back(mask); }
    std::uint64_t saves_completed() override { return completed; }
    std::vector<unsigned> requests;
    std::uint64_t completed = 0;
};

class RunServices : public ::testing::Test {
protected:
    void SetUp() override {
        g_fast_boot = 0;
        g_online_saves_held = false;
        demo_active = false;
        exit_to_menu = false;
        g_console_style = ConsoleStyle{};
        g_console_style.console_saves = true;
        g_console_style.boss_pace = 2;
        g_unpaced = true;   // slices are served without sleeping

        service_links.play_save = [this](Machine&, bool forced) { play_saves.push_back(forced); };
        console_links.play_save = service_links.play_save;
        console_links.capture = [this](Machine&, unsigned mask) { captures.push_back(mask); };
        console_links.local_player = [] { return 2; };
        console.links = &console_links;
        console.platform = &platform;
        console.with_window = true;
        services.links = &service_links;
        services.console = &console;
        services.platform = &platform;
        services.install(hook);
        hook.platform = &platform;
    }
    void TearDown() override {
        g_online_saves_held = false;
        g_console_style = ConsoleStyle{};
        g_unpaced = false;
        demo_active = false;
    }
    void poke(std::uint64_t offset, std::uint32_t v) { std::memcpy(machine.ram.data() + offset, &v, 4); }
    float peekf(std::uint64_t offset) {
        float f;
        std::memcpy(&f, machine.ram.data() + offset, 4);
        return f;
    }
    // One slice boundary after `seconds` of real time.
    void slice(std::int64_t seconds) {
        clock.advance(seconds * kSecond);
        machine.ctx.cycles += 1000;
        ASSERT_TRUE(hook());
    }

    test::FakeClock clock;
    Machine machine{8u << 20};
    RunContext run{machine};
    HostPause pause{clock};
    std::atomic<bool> rebase{false};
    RunHook hook{machine, pause, rebase, clock};
    test::FakeBackend platform;
    std::ostringstream out;
    RunServiceLinks service_links;
    FakeConsole console_links;
    ConsolePlay console{machine, run, out, clock};
    GameServices services{machine, run, out, clock};
    std::vector<bool> play_saves;
    std::vector<unsigned> captures;
};

TEST_F(RunServices, SlicesServeSavesBossPaceAndThePartyHold) {
    poke(0x21CC00, 0x400F);
    poke(0x21CC44, 0x1);
    poke(kPlayer1 + 0xC8, 1);
    struct Step {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> pokes;
        std::int64_t after_seconds;
        bool party;
        std::uint64_t commits;       // the console service's completed count
        std::vector<bool> saves;     // play saves of this call (forced or not)
        std::vector<unsigned> requests;  // automatic hero saves requested so far
        std::vector<unsigned> captures;  // profile capture masks of this call
        std::string printed;         // what this call printed
    } steps[] = {
        {"nobody savable: the minute restarts", {}, 0, false, 0, {false}, {}, {15}, ""},
        {"still nobody: it restarts again", {}, 30, false, 0, {false}, {}, {15}, ""},
        {"savable now, 59 s into the minute", {{0x300000, 1}}, 59, false, 0, {false}, {}, {15}, ""},
        {"a full minute: one request", {}, 1, false, 0, {false}, {1}, {15}, ""},
        {"the next minute has not passed", {}, 30, false, 0, {false}, {1}, {15}, ""},
        {"the guest rewrites its boss table; two commits land", {{0x1570BC, 0}, {0x1570C8, 0x7FC00000}}, 1, false, 2,
         {false, true}, {1}, {15}, "Play saves: the game saved the heroes in play (2 commits)\n"},
        {"a party starts: held from the next call on", {}, 1, true, 2, {false}, {1}, {4},
         "Save: a party runs on this machine; this PC's save files wait until it is over\n"},
        {"the party goes on: no saves, no second message", {}, 1, true, 3, {}, {1}, {4},
         "Play saves: the game saved the heroes in play (1 commit)\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (const auto& [offset, value] : s.pokes) poke(offset, value);
        platform.active = s.party;
        console_links.completed = s.commits;
        play_saves.clear();
        captures.clear();
        out.str("");
        const std::size_t statuses = platform.statuses.size();
        slice(s.after_seconds);
        EXPECT_EQ(play_saves, s.saves);
        EXPECT_EQ(console_links.requests, s.requests);
        EXPECT_EQ(captures, s.captures);
        EXPECT_EQ(out.str(), s.printed);
        EXPECT_EQ(platform.statuses.size(), statuses + 1) << "the game status every call";
        // The fast boss table is back after every call.
        const float fast[4] = {3.0f, 1.25f, 0.75f, 0.55f};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(peekf(0x1570BC + 4 * i), fast[i]);
    }
    EXPECT_TRUE(g_online_saves_held.load());
}

TEST_F(RunServices, AttractSeamRunsAfterReplayCheckpointsAndBeforeTheStatus) {
    std::vector<std::string> order;
    services.attract_demos = [&](std::uint64_t cpu) {
        order.push_back("attract at " + std::to_string(cpu));
        if (cpu >= 3000) throw Stop("attract_demo_enter", "attract demo run", 0, 0);
    };
    slice(0);
    slice(0);
    EXPECT_EQ(platform.statuses.size(), 2u);
    machine.ctx.cycles += 1000;
    try {
        hook();
        ADD_FAILURE() << "the seam's stop ends the slice";
    } catch (const Stop& s) {
        EXPECT_EQ(s.kind, "attract_demo_enter");
    }
    EXPECT_EQ(platform.statuses.size(), 2u) << "nothing after the stop ran";
    EXPECT_EQ(order, (std::vector<std::string>{"attract at 1000", "attract at 2000", "attract at 3000"}));

    // While a demo plays the status word is the saved one and nothing is saved.
    services.attract_demos = nullptr;
    services.saved_game_status = 0x1234;
    demo_active = true;
    play_saves.clear();
    captures.clear();
    slice(1);
    EXPECT_EQ(platform.statuses.back(), 0x1234u);
    EXPECT_TRUE(play_saves.empty());
    EXPECT_TRUE(captures.empty()) << "no profile capture while a demo plays";
}

TEST(RunServiceSwitches, LogStreamsWhenSet) {
    class Env : public ProcessEnvironment {
    public:
        std::optional<std::string> get(const std::string& name) const override {
            if (name == "QEL_LOG_STREAMS" && set_) return std::string("");
            return std::nullopt;
        }
        bool set(const std::string&, const std::string&) override { return false; }
        bool writable() const override { return false; }
        bool set_ = false;
    } env;
    EXPECT_FALSE(read_game_service_switches(env).log_streams);
    env.set_ = true;
    EXPECT_TRUE(read_game_service_switches(env).log_streams);
}

}  // namespace
}  // namespace qel
