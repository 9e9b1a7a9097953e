// Attract demos in a run: the four stops the run thread serves
// ("attract_demo_checkpoint" and "attract_demo_prepared" in a demo preparer,
// "attract_demo_enter" and "attract_demo_leave" on the title) and the run
// hook's share between slices (recording a demo's trace, watching a demo
// that plays against its recording, the title director and its demo offer).
// Entering a demo saves the live machine, loads the demo's checkpoint and
// feeds the board the demo's recorded inputs; leaving restores the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/input/input_replay.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/session/attract/attract_demo_spec.h"
#include "runtime/session/attract/attract_director.h"
#include "runtime/session/attract/demo_preparation.h"
#include "runtime/session/run_context.h"
#include "runtime/session/session_environment.h"

namespace qel {

class Machine;
class ProcessEnvironment;

// Whether two samples agree: state, players and clock equal, each player's
// status equal, and for a status of 0 or more its a and b within 6.
bool attract_demo_samples_match(const AttractDemoSample& run, const AttractDemoSample& recorded);

// The reproduction check of a prepared demo against its recording. Samples
// 1 to n-1 are compared (n the smaller count); it passes when the recording
// has at most n + 1 samples and no two consecutive samples differ.
struct DemoReproduction {
    bool reproduces = false;
    std::size_t compared = 0;
    std::int64_t first_difference = -1;   // index, -1 when all compared samples matched
};
DemoReproduction check_attract_demo(const std::vector<AttractDemoSample>& recorded,
                                    const std::vector<AttractDemoSample>& run);

// The demo being played.
struct DemoProgress {
    std::int32_t demo = -1;               // index into ready_demos
    std::uint64_t next_sample_cycle = 0;
    std::uint64_t sample_index = 0;
    std::uint32_t mismatch_run = 0;
    std::uint32_t start_fields = 0;       // the game's field count at entry
    bool curtain_opened = false;
    bool ending = false;
};

class AttractDemos {
public:
    AttractDemos(Machine& machine, PacingClock& clock = steady_pacing_clock(),
                 AttractCurtain& curtain = attract_curtain(), std::ostream* out = nullptr,
                 std::ostream* err = nullptr);

    // Installs serve() as the run context's attract demo stop.
    void install(RunContext& run);

    // Serves one of the four stop kinds.
    StopAction serve(RunContext& run, RunResult& result);

    // The run hook's share, with the machine's CPU cycle count; throws
    // qel::Stop for the stops above.
    void between_slices(std::uint64_t cpu);

    // ---- Preparation (a demo preparer process) ----
    bool recording_demo = false;
    AttractDemoSpec demo_spec;
    std::vector<std::uint8_t> demo_checkpoint;   // u64 base cycle, compressed checkpoint
    bool demo_checkpoint_taken = false;
    std::uint64_t next_demo_sample = 0;
    std::vector<AttractDemoSample> recorded_samples;
    bool demo_reproduces = false;
    CastleBootCache demo_cache;
    std::filesystem::path demo_folder;           // the demo cache folder
    std::function<bool(const std::vector<std::string>& paths, const std::filesystem::path& folder)> preparer_launcher;
    AttractDemoSwitches switches;

    // ---- Playback (the title) ----
    std::vector<ReadyDemo> ready_demos;
    std::int32_t pending_demo = -1;
    std::int32_t active_demo = -1;               // the demo played last
    bool playing = false;                        // run thread's copy of demo_active
    // The game's state while a demo plays, kept from demo to demo: each
    // save over it copies only what the game wrote since the last demo.
    KeptCheckpoint saved_state;
    std::unique_ptr<InputReplay> demo_replay;
    ReplayBotFactory replay_bots = nullptr;      // the bot of each demo's replay (null: none)
    std::uint64_t demo_base_cycle = 0;
    std::uint32_t saved_game_status = 0;
    DemoProgress progress;
    std::atomic<bool> attract_enabled{false};    // the title director may run
    AttractDirector director;

    // Where the demo's inputs go while it plays (the live input's two
    // overrides); null: nowhere.
    std::function<std::uint32_t(std::uint32_t)>* port_override = nullptr;
    std::function<std::uint32_t(std::uint32_t)>* serial_override = nullptr;
    // The platform's game status at entry (empty: 0), and where the game
    // services take it from while the demo plays (null: nowhere).
    std::function<std::uint32_t()> game_status;
    std::uint32_t* game_status_shown = nullptr;

private:
    StopAction take_checkpoint(RunContext& run);
    StopAction enter();
    StopAction leave();
    StopAction prepared();
    void record(std::uint64_t cpu);
    void watch(std::uint64_t cpu);
    bool offer();
    std::uint32_t ram_word(std::uint64_t offset) const;
    std::uint32_t guest_pc() const;

    Machine& machine_;
    PacingClock& clock_;
    AttractCurtain& curtain_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace qel
