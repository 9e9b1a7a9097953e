// qel::RunContext: the state the application main shares with the run thread
// (by reference): the slice rules, the machine, the stops' collaborators and
// the board reset's saves. Collaborators this build does not have yet are
// function objects or pointers that stay empty; their stops then end the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu/run_options.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/session/session_platform.h"

namespace qel {

class Machine;
struct RunContext;

// What the run loop does after a handler.
enum class StopAction {
    serve,               // resume at the machine's pc
    serve_and_reanchor,  // the same, with rebase_pacing set
    end_as_user_exit,    // end the run, the result's kind replaced by "user_exit"
    end,                 // end the run with the slice's result
};

// A file to write when an input replay reaches a game cycle.
struct ReplayCheckpoint {
    std::uint64_t game_cycle = 0;
    std::filesystem::path path;
    bool operator==(const ReplayCheckpoint&) const = default;
};

// The castle and fly-over checkpoint caches as the run thread uses them.
class BootCheckpointCaches {
public:
    virtual ~BootCheckpointCaches() = default;
    // Stores a checkpoint (uncompressed) in the castle cache.
    virtual void save_castle(const std::vector<std::uint8_t>& checkpoint) = 0;
    // The key the castle cache file on disk carries, and the one it should.
    virtual std::string castle_stored_key() = 0;
    virtual std::string castle_key() = 0;
    // Stores a compressed checkpoint in the fly-over cache of `realm`; throws
    // for a realm without a cache.
    virtual void save_flyover(int realm, const std::vector<std::uint8_t>& compressed) = 0;
};

// The fly-over director's marks that the run thread clears.
struct FlyoverDirectorMarks {
    std::uint32_t pending_realms = 0;   // bit = realm still to capture
    bool ready = false;
};

// The save files of the play and the CMOS image last loaded.
struct SavePaths {
    std::string cmos_path;
    std::string disk_overlay_path;   // its folder is the save folder
    std::vector<std::uint8_t> cmos_bytes;
};

// Save operations of the application main that ride on a board reset; empty
// ones are skipped, except factory_nvram, whose default blanks the CMOS.
struct ResetServices {
    std::function<void(const std::filesystem::path& save_folder, bool wipe)> backup_play_saves;
    std::function<void(const std::filesystem::path& heroes_file)> heroes_open;
    std::function<void()> factory_nvram;
    std::function<void()> profile_wipe;
    std::function<void(const std::string& hero)> profile_create;
    std::function<void()> clear_seats;
    std::function<void()> reset_tracking;
    std::function<void(Machine&, unsigned player_mask)> profile_capture;
};

struct BoardResetState {
    bool native_boot = false;             // resets are served only for a natively booted machine
    std::vector<std::uint8_t> boot_image;
    std::uint32_t reset_count = 0;        // every reset served (the log's count)
    // Resets the player did not ask for (watchdog, boot vector, forced). A
    // game caught in a reset loop is stopped at the limit; Exit to Menu is
    // the player's own request and never counts toward it.
    std::uint32_t unrequested_resets = 0;
    SavePaths save_paths;
    bool profile_capture = false;
    bool fast_boot = false;               // fast boot chosen: re-entered after every reset
    // The native boot hand-off replayed on the stopped machine.
    std::function<void(Machine&, const std::vector<std::uint8_t>& boot_image)> native_boot_board_reset;
    std::function<void(Machine&)> native_boot_devices;
    ResetServices services;
};

inline constexpr std::uint32_t kUnrequestedResetLimit = 1000;

struct RunContext {
    explicit RunContext(Machine& m) : machine(m) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // ---- Slices ----
    RunOptions slice_options;                  // template copied for every slice
    std::uint64_t cycle_limit = 0;             // absolute; 0 = none
    std::uint64_t instruction_limit = ~std::uint64_t{0};
    std::uint64_t forced_reset_cycle = 0;      // a test's board reset; 0 = none; cleared once used
    std::uint64_t breakpoint_arming_cycle = 0; // stop pc disarmed until this cycle; 0 = none
    std::uint32_t resume_pc = 0;

    Machine& machine;
    SessionPlatform* platform = nullptr;
    std::atomic<bool> rebase_pacing{false};
    // The run's own checkpoint saves (the party host's, replay checkpoints,
    // the boot caches'), each made over the last: only the pages the game
    // wrote since are copied. Its bytes are valid until the next save.
    KeptCheckpoint saves;

    // ---- Input replay ----
    bool input_replay_active = false;
    std::uint64_t replay_base_cycle = 0;
    std::vector<ReplayCheckpoint> replay_checkpoints;
    std::uint64_t replay_checkpoint_index = 0;
    bool replay_checkpoint_raw = false;
    // The compressed checkpoint stream (empty: not available).
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> compress_checkpoint;

    // ---- Fast boot ----
    BootCheckpointCaches* caches = nullptr;
    bool checkpoint_saved = false;
    bool preparing_castle = false;
    bool flyovers_wanted = false;
    bool flyover_phase = false;
    std::int32_t current_realm = -1;
    FlyoverDirectorMarks* flyover_director = nullptr;
    std::filesystem::path flyover_set_record_path;

    // ---- Attract demos: serves "attract_demo_checkpoint", "attract_demo_enter",
    // "attract_demo_leave" and "attract_demo_prepared" (empty: they end the run).
    std::function<StopAction(RunContext&, RunResult&)> attract_demo_stop;

    // ---- Live input ----
    // Resets the party clock fields under the live input's party lock.
    std::function<void()> reset_party_clock;
    // The live input's quit flag (the window is closing).
    std::function<bool()> input_quit;

    // ---- Watch ----
    // Called every `watch_cycles` guest cycles; true ends the run as a user
    // exit. Empty or 0: no watch.
    std::uint64_t watch_cycles = 0;
    std::function<bool()> watch;

    // ---- Board resets ----
    BoardResetState reset;
};

}  // namespace qel
