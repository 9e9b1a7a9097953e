// Game services between slices: what the run hook does for the game after
// pacing. The fast-boot watch (skipping the start-up screens, raising the
// castle and fly-over checkpoints, ending the fast boot), the periodic play
// save, stream, state and player reports, replay checkpoints, the game status
// and player-select words, the movie probe, the hero roster feed, the
// achievement feed, combat sound cues and the stored variable the game must
// always see set. Subsystems that may be absent (play saves, party, heroes,
// achievements, the fly-over director) are reached through GameServiceLinks,
// whose defaults do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/platform/options/pack_switches.h"
#include "runtime/session/pacing_clock.h"
#include "runtime/session/run_context.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_environment.h"
#include "runtime/session/session_platform.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

class Machine;
class ConsolePlay;

// The game's movie frame on screen as probed from guest RAM.
struct MovieShown {
    struct Box {
        std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    static constexpr int kMaxBoxes = 24;
    bool shown = false;
    std::string name;            // path after "movies/"
    std::int32_t frame = -1;
    std::uint32_t fade = 255;
    std::uint32_t play_id = 0;
    std::uint64_t game_time = 0;
    bool has_text = false;
    int box_count = 0;
    std::array<Box, kMaxBoxes> boxes{};
    // How far the probe got (0 = complete) and the words it read.
    std::uint32_t probe_model = 0, probe_blit = 0, play = 0, probe_movie = 0;
    std::int32_t probe_frame = 0;
    int probe_stage = 1;
};

// Fills a MovieShown from guest RAM; `cpu_cycles` becomes its game time.
MovieShown probe_movie(const std::uint8_t* ram, std::uint64_t size, std::uint64_t cpu_cycles);

// The player-select word: per-player state nibbles, players in game, the
// select nibble and bit 24 (character select with the profile timers off).
std::uint32_t player_select_word(const std::uint8_t* ram, std::uint64_t size, bool no_timers);

// Writes the game's stored variable 74 to all ones, as its descriptor lays
// it out; nothing when the descriptor is 0. Writes beyond the RAM are skipped.
void hold_stored_variable_74(std::uint8_t* ram, std::uint64_t size);

// The kill and spawner confirmation cues: bits 0x400 and 0x800 when a
// playing hero's kill count rose by 1 to 20, or the spawner count by 1 to 8,
// since the last call (a larger jump, such as a restored checkpoint's, is no kill).
class KillSoundTracker {
public:
    std::uint32_t step(const std::uint8_t* ram, std::uint64_t size, bool enabled);

private:
    struct Player {
        bool seen = false;
        std::uint32_t kills = 0, spawners = 0;
    };
    std::array<Player, 4> players_{};
    bool in_level_ = false;
};

// The fly-over phase's attract director (a later subsystem); its pending
// realm mask and ready flag are the run context's FlyoverDirectorMarks.
class FlyoverDirector {
public:
    virtual ~FlyoverDirector() = default;
    virtual void poll(const std::function<unsigned(unsigned)>& read, const std::function<void(unsigned, unsigned)>& write) = 0;
    virtual bool gave_up() const = 0;
    virtual int realm() const = 0;
};

// What the services ask of later subsystems; every default does nothing.
class GameServiceLinks {
public:
    virtual ~GameServiceLinks() = default;
    virtual void periodic_play_save(Machine&, bool /*forced*/) {}
    virtual void set_select_players(std::uint32_t) {}
    virtual void set_movie_shown(const MovieShown&) {}
    // The timekeeper's 32 KiB CMOS; false when it cannot be copied now.
    virtual bool copy_nvram(std::uint8_t*, std::size_t) { return false; }
    virtual void hero_roster_poll(const std::uint8_t* /*ram*/, std::uint64_t /*size*/, const std::uint8_t* /*cmos*/,
                                  std::size_t /*cmos_size*/, double /*now_seconds*/) {}
    virtual void code_char_art_poll(const std::uint8_t* /*ram*/, std::uint64_t /*size*/) {}
    // Reads the passport codes of the game's code characters; the number now
    // held back when they changed, else -1.
    virtual int reserved_codes_poll(const std::uint8_t* /*ram*/, std::uint64_t /*size*/) { return -1; }
    virtual void achievements_set_player_mask(unsigned) {}
    virtual void achievements_poll(const std::function<unsigned(unsigned)>& /*read32*/) {}
    virtual int multiplayer_local_player() { return 0; }
};

// The links of a real run: the play saves through `play_save` (empty: no
// play saves), the CMOS from the attached board, the party's local seat
// through `local_player` (empty: seat 0). Absent subsystems stay no-ops.
class RunServiceLinks : public GameServiceLinks {
public:
    void periodic_play_save(Machine& machine, bool forced) override;
    bool copy_nvram(std::uint8_t* destination, std::size_t size) override;
    // The hero roster and the code-character art.
    void hero_roster_poll(const std::uint8_t* ram, std::uint64_t size, const std::uint8_t* cmos, std::size_t cmos_size,
                          double now_seconds) override;
    void code_char_art_poll(const std::uint8_t* ram, std::uint64_t size) override;
    // The HD texture packs' switches of the settings in force (both on here).
    virtual PackSwitches pack_switches() const { return {}; }
    // The profiles' reserved passport codes.
    int reserved_codes_poll(const std::uint8_t* ram, std::uint64_t size) override;
    // The process-wide achievement tracker.
    void achievements_set_player_mask(unsigned mask) override;
    void achievements_poll(const std::function<unsigned(unsigned)>& read32) override;
    int multiplayer_local_player() override { return local_player ? local_player() : 0; }

    std::function<void(Machine&, bool forced)> play_save;
    std::function<int()> local_player;
};

// The fast-boot watch, run by the hook instead of pacing while g_fast_boot is 1.
class FastBootWatch {
public:
    FastBootWatch(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock = steady_pacing_clock());
    // The real time a start-up stays hidden at most: a program slower than
    // the arcade, or one that never reaches the first attract gameplay (a
    // stand-in game), shows its picture after it.
    static constexpr std::int64_t kHiddenStartNs = 30'000'000'000;

    // One call; true when it ended the fast boot. Throws qel::Stop for the
    // castle and fly-over checkpoints, "flyover_done" and "castle_timeout".
    bool operator()(std::uint64_t cycles);

    SessionPlatform* platform = nullptr;
    FlyoverDirector* director = nullptr;
    bool castle_checkpoint_wanted = false;
    std::int64_t program_start_ns = 0;

    bool boot_watch_armed = false;
    bool boot_left = false;
    bool screens_done = false;
    std::uint32_t castle_watch_state = 0;
    std::uint32_t castle_watch_fields = 0;
    std::uint64_t castle_watch_cycles = 0;
    std::uint64_t boot_watch_start = 0;
    std::int64_t boot_watch_start_ns = 0;  // the clock's time when the watch armed
    bool realm_mask_built = false;
    std::uint64_t flyover_start = 0;

private:
    bool qualify(std::uint64_t cpu);
    void flyovers(std::uint64_t cpu);

    Machine& machine_;
    RunContext& run_;
    std::ostream& out_;
    PacingClock& clock_;
    FlyoverDirectorMarks own_marks_;  // used when the run context has no director marks
};

// The services of one run hook call around the game rate step.
class GameServices {
public:
    GameServices(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock = steady_pacing_clock());

    // Fills the hook's fast_boot_watch, before_game_rate, before_feedback
    // and after_feedback.
    void install(RunHook& hook);

    // From the periodic play save to the console-style play.
    void before_game_rate(std::uint64_t cycles);
    // From the boss pace to the game state report.
    void before_feedback(std::uint64_t cycles);
    // The players-in-game and per-player reports.
    void after_feedback(std::uint64_t cycles);

    GameServiceLinks* links = nullptr;   // null: every later subsystem absent
    ConsolePlay* console = nullptr;      // null: no console-style play
    // The attract demos (recording, playback, the title director), served
    // after the replay checkpoints with the machine's CPU cycle count; they
    // may throw qel::Stop. Empty: no attract demos in this run.
    std::function<void(std::uint64_t cpu)> attract_demos;
    SessionPlatform* platform = nullptr;
    bool play_mode = true;
    bool log_streams = false;            // QEL_LOG_STREAMS
    bool state_reports = false;
    bool kill_sound_enabled = true;
    std::uint32_t saved_game_status = 0; // shown while a demo plays

    FastBootWatch watch;

private:
    void stream_report();
    void hero_roster();
    void achievements_and_cues();
    void state_report();
    void players_reports();

    Machine& machine_;
    RunContext& run_;
    std::ostream& out_;
    PacingClock& clock_;
    GameServiceLinks no_links_;
    KillSoundTracker kills_;
    std::vector<std::uint8_t> cmos_;
    std::int64_t next_cmos_copy_ns_ = 0;
    std::string last_stream_;
    std::uint32_t last_stream_on_ = 0xFFFFFFFFu, last_stream_busy_ = 0xFFFFFFFFu;
    bool stream_reported_ = false;
    std::uint32_t last_state_ = 0xFFFFFFFFu;
    std::uint32_t last_players_mask_ = 0xFFFFFFFFu;
    std::array<std::uint32_t, 4> last_player_word_{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

}  // namespace qel
