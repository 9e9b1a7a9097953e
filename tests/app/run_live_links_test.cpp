// The run assembly's links between the run thread and the live input: a
// window closed while a party synchronises ends the checkpoint wait, and a
// party checkpoint restarts the live input's party clock.
#include "runtime/app/run/run_live_links.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/session/input/live_input.h"
#include "runtime/session/run_thread.h"
#include "runtime/settings/pc_settings.h"
#include "tests/session/run_fixture.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

// A window in a party whose frames are all agreed; it records the frames
// this PC's pad is offered for.
struct PartyHost : LiveInputHost {
    bool pump() override { return true; }
    Pads pads() override { return Pads{}; }
    std::uint32_t operator_switches() override { return 0; }
    int config_player(int pad) override { return pad; }
    const PcSettings& settings() override { return s; }
    std::uint32_t game_status() override { return 0; }
    std::uint32_t players_joined() override { return 0; }
    bool seated(int) override { return false; }
    bool menu_open() override { return false; }
    bool pause_screen_open() override { return false; }
    bool gameplay_suppressed() override { return false; }
    bool focused() override { return true; }
    bool first_frame_presented() override { return true; }
    bool scene_preview_pause() override { return false; }
    bool console_save_busy() override { return false; }
    void request_console_save(unsigned) override {}
    void hide() override {}
    void set_audio_paused(bool) override {}
    bool party_active() override { return true; }
    bool multiplayer_inputs(std::uint64_t frame, const PadState& local, Pads& agreed, std::uint16_t& mask) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(frame);
        agreed = Pads{};
        agreed[0] = local;
        mask = 15;
        return true;
    }

    PcSettings s;
    std::mutex mutex;
    std::vector<std::uint64_t> frames;
};

class RunLiveLinksTest : public ::testing::Test {
protected:
    // A replay-mode live input leaves the board's input callbacks alone.
    RunLiveLinksTest() : live(host, false, true) { link_run_to_live_input(t.run, live); }

    PartyHost host;
    LiveInput live;
    test::LoopRun t;
};

TEST_F(RunLiveLinksTest, ClosingTheWindowEndsThePartyCheckpointWait) {
    EXPECT_FALSE(t.run.input_quit());
    test::FakeBackend platform;
    platform.synchronizing_calls = 50;   // the party would synchronise for 50 rounds
    platform.checkpoint_work = [this](const auto&, const auto&) { live.pause().request_quit(); };
    t.run.platform = &platform;
    t.raise_once("network_checkpoint");
    const RunResult r = run_game(t.run);
    EXPECT_TRUE(t.run.input_quit());
    EXPECT_EQ(platform.checkpoint_rounds, 1) << "the wait ends at the first round after the close";
    EXPECT_EQ(r.kind, "instruction_budget");
}

TEST_F(RunLiveLinksTest, PartyCheckpointRestartsTheLiveInputsPartyClock) {
    live.guest_cycle = 250000000;   // tick 30: the party's frame 0
    live.poll_host();
    live.guest_cycle = 500000000;   // frame 30 of that origin
    live.poll_host();
    const std::vector<std::uint8_t> checkpoint = party_checkpoint_produce(t.run);
    EXPECT_EQ(live.guest_cycle.load(), 0u);
    live.guest_cycle = 750000000;   // counted from the checkpoint: frame 0
    live.poll_host();
    party_checkpoint_consume(t.run, checkpoint);
    live.guest_cycle = 1000000000;  // after loading it: frame 0 again
    live.poll_host();
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.frames, (std::vector<std::uint64_t>{0, 30, 0, 0}));
}

}  // namespace
}  // namespace qel
