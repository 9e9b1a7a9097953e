// The host pause gate: it passes when nothing holds, holds a real run thread
// until the main thread releases it or quits, and reports the time held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The gate's behaviour, not its speed, is tested.
using test::eventually;

TEST(HostPause, PassesWhenNotHeldOrQuitting) {
    HostPause pause;
    int calls = 0;
    const std::function<void(bool)> count = [&](bool) { ++calls; };
    EXPECT_EQ(pause.wait(count), 0);
    pause.set_hold(true);
    pause.request_quit();
    EXPECT_EQ(pause.wait(count), 0) << "quit releases every wait, even while held";
    EXPECT_EQ(calls, 0);
}

TEST(HostPause, EmptyCallbackWhileHeldThrows) {
    HostPause pause;
    pause.set_hold(true);
    EXPECT_THROW(pause.wait(std::function<void(bool)>{}), std::bad_function_call);
}

struct PauseCase {
    const char* name;
    bool release_by_quit;
};

class HostPauseRelease : public ::testing::TestWithParam<PauseCase> {};

TEST_P(HostPauseRelease, HoldsARealThreadUntilReleased) {
    HostPause pause;
    pause.set_hold(true);
    std::atomic<int> phase{0};   // 1 paused, 2 resumed
    std::vector<bool> seen;
    std::atomic<std::int64_t> held{-1};
    std::thread run([&] {
        held = pause.wait([&](bool paused) {
            seen.push_back(paused);
            phase = paused ? 1 : 2;
        });
    });
    ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(phase.load(), 1) << "still held";
    EXPECT_EQ(held.load(), -1);
    if (GetParam().release_by_quit) pause.request_quit();
    else pause.set_hold(false);
    run.join();
    EXPECT_EQ(phase.load(), 2);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_GT(held.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Release, HostPauseRelease,
                         ::testing::Values(PauseCase{"hold_cleared", false}, PauseCase{"quit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The run hook on its own thread stops at the gate and goes on when released;
// a quit while held ends the slice.
TEST(HostPause, HoldsTheRunHookOnTheRunThread) {
    const bool unpaced = g_unpaced;
    g_unpaced = true;   // no sleeping: the gate alone is under test
    for (bool quit : {false, true}) {
        Machine machine(8 << 20);
        HostPause pause;
        std::atomic<bool> rebase{false};
        RunHook hook(machine, pause, rebase);
        std::atomic<bool> gone_through{false};
        int inputs_handed = 0;
        hook.services.hand_over_inputs = [&](std::uint64_t) {
            ++inputs_handed;
            return true;
        };
        pause.set_hold(true);
        std::atomic<int> answer{-1};
        std::thread run([&] {
            answer = hook() ? 1 : 0;
            gone_through = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(gone_through.load()) << "held at the gate";
        EXPECT_EQ(inputs_handed, 0);
        if (quit) pause.request_quit();
        else pause.set_hold(false);
        run.join();
        EXPECT_EQ(answer.load(), quit ? 0 : 1);
        EXPECT_EQ(inputs_handed, quit ? 0 : 1);
    }
    g_unpaced = unpaced;
}

}  // namespace
}  // namespace qel
