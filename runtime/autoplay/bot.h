// The auto-player: a bot riding on an input replay that plays up to four
// seats from a script. At every guest input read it reads the game's state
// from guest RAM (once per guest frame), follows the game through its
// screens, plans paths through levels, picks targets, coins up and walks
// the hub, and hands the seats' pads to the replay; it can record them as a
// new input replay. Optional assist modes write guest RAM for test runs.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/autoplay/autoplay_switches.h"
#include "runtime/autoplay/cell_grid.h"
#include "runtime/autoplay/guest_view.h"
#include "runtime/autoplay/script.h"
#include "runtime/host/input/input_replay.h"

namespace qel::autoplay {

// Guest RAM as the running machine holds it.
struct RamSpan {
    std::uint8_t* base = nullptr;
    std::uint64_t size = 0;
};
// Finds guest RAM for the calling thread, or nothing while no guest runs.
using RamLocator = std::function<std::optional<RamSpan>()>;
// The machine of the calling thread's active guest context.
std::optional<RamSpan> active_context_ram();

// Pad word bits as the cabinet words take them.
namespace pad {
inline constexpr std::uint32_t up = 0x001, down = 0x002, left = 0x004, right = 0x008, attack = 0x010,
                               magic = 0x020, turbo = 0x040, start = 0x080, coin = 0x100;
}
inline constexpr std::uint32_t kDirButtons[8] = {0x01, 0x09, 0x08, 0x0A, 0x02, 0x06, 0x04, 0x05};

// Guest addresses of the game's state (one release; seat i adds 2404·i).
namespace guest {
inline constexpr std::uint32_t seat_stride = 2404;
inline constexpr std::uint32_t frame_counter = 0x8021CC18, game_state = 0x8021CC00, level_id = 0x8021CBE8,
                               idle_lock = 0x8021CBB4, exit_mode = 0x8021CC08;
inline constexpr std::uint32_t player_state = 0x8021E4B8, position = 0x8021E424, health = 0x8021EB48,
                               exit_record = 0x8021EC28, next_level = 0x8021EB58, experience = 0x8021EB94;
inline constexpr std::uint32_t item_table = 0x8021CDA8, item_count = 0x8021CDA0, secondary_table = 0x8022C058,
                               secondary_count = 0x8022C064, enemy_slots = 0x80220BB0;
inline constexpr std::uint32_t item_record = 216, secondary_record = 60, enemy_record = 872, enemy_slot_count = 28;
inline constexpr std::uint32_t camera_index = 0x8021CF04, camera_yaw = 0x8022C310, camera_pitch = 0x8022C30C,
                               camera_stride = 320;
inline constexpr std::uint32_t hub_selection = 0x8021D05C, hub_portal = 0x8021D064, portal_realms = 0x80155850;
}  // namespace guest

// Game states the bot tells apart.
namespace game {
inline constexpr std::uint32_t character_select = 0x400A, before_level = 0x400B, hub = 0x400C, from_map = 0x400D,
                               map = 0x400E, level = 0x400F;
}

class Bot final : public ReplayBot {
public:
    struct Step {
        std::uint32_t pad = 0;
        std::int32_t frames = 0;
        bool operator==(const Step&) const = default;
    };
    struct Item {
        std::int32_t index = 0, type = 0, subtype = 0;
        float x = 0, y = 0, z = 0;
        std::string name;  // at most 16 characters
    };
    struct Enemy {
        float x = 0, y = 0, z = 0;
        std::int32_t generator = -1;
    };
    struct Staged {
        std::uint32_t object = 0;
        float x = 0, z = 0, offset = 0, y = 0;
    };
    struct Player {
        std::deque<Step> steps;
        std::uint32_t pad = 0;
        std::int32_t state = 0, last_state = -1, state_age = 0, continues_used = 0, presses = 0, select_steps = 0;
        float pos[3] = {0, 0, 0};
        float hp = 0;
        std::int32_t target = -2;
        float target_pos[2] = {0, 0};
        std::int32_t target_steps = 0;
        float target_best = 1e9f;
        std::int32_t target_stall = 0;
        std::vector<std::uint64_t> path;
        std::uint64_t path_next = 0;
        std::int32_t replan_in = 0;
        std::uint64_t last_cell = 0, last_waypoint = 0;
        std::int32_t stall_steps = 0;
        float waypoint_best = 0;
        std::int32_t waypoint_steps = 0;
        std::uint64_t visited_seen = 0;
        std::int32_t stick_dir = -1;
        float prev_pos[2] = {0, 0};
        float heading[2] = {0, 0};
        std::int64_t magic_ready_at = 0;
        std::int32_t fight_steps = 0;
        std::unordered_map<std::int32_t, std::int64_t> ignored;  // item index -> frame it counts again
        std::int32_t probe_steps = 0;
        float probe_start[2] = {0, 0};
    };
    enum Phase : std::int32_t { play_phase = 0, tour_phase, exit_phase, forced_phase, stay_phase };

    // Reads the script and opens the log, record and dump folder named by
    // `env`. Throws std::runtime_error when the script or the record cannot
    // be opened, and the file-system error when the dump folder cannot be made.
    Bot(const std::string& script_path, const Environment& env, RamLocator locator = active_context_ram);
    ~Bot() override;

    bool sample(std::uint64_t cycle, Pads& pads) override;

    double num(const std::string& name, double fallback) const;
    double tnum(const std::string& name, double fallback) const;
    // Run time in seconds of the current input read.
    double t() const { return static_cast<double>(cycle) / 250000000.0; }

    // The director and its helpers.
    void frame();
    void read_items();
    void teleport(float x, float y, float z);
    void dump(const std::string& name) const;
    void choose_target(Player& seat, int i);
    std::uint32_t play(Player& seat, int i);
    bool plan(Player& seat, std::uint64_t goal);
    void coin_and_start(Player& seat);
    void journey(Player& seat, int i);
    void assist_state_change(std::uint32_t old_state, std::uint32_t new_state);
    void assist_frame();
    void test_assist_step();
    void tlog(const std::string& text);
    // The stick direction (index into kDirButtons) toward an offset as the camera sees it.
    int direction_toward(float dx, float dz) const;
    float camera_yaw() const;
    std::uint64_t seat_cell(const Player& seat) const { return cell_key(seat.pos[0], seat.pos[1], seat.pos[2], cell); }

    // Start-up facts.
    GuestView ram;
    RamLocator locator;
    Config config;
    std::ofstream log;
    std::ofstream record;
    bool verbose = false;
    std::string dump_dir;
    std::vector<double> dump_at;
    std::size_t dump_at_next = 0;
    std::uint32_t last_frame_counter = 0xFFFFFFFFu;
    std::uint64_t cycle = 0;
    std::string mode = "play", goal = "exit";
    std::int32_t players = 1, realm = -1, char_steps = 0, continues = 1000000;
    float coin_health = 400, cell = 1;
    std::uint32_t seed = 1;
    bool active[4] = {false, false, false, false};
    Player player[4];
    std::vector<std::string> warnings;  // script values that read as something else than written

    // The director's records.
    std::uint32_t frames = 0, state_frames = 0, last_game_state = 0xFFFFFFFFu;
    std::set<std::uint32_t> seen_states;
    std::int32_t teleports = 0;
    float agree_sum = 0;
    std::int32_t agree_count = 0;
    std::vector<Item> items;
    std::vector<Enemy> enemies;
    CellMemory memory;
    std::set<std::int32_t> taken;

    // Assist mode.
    bool assist = false, in_level = false, dying = false, ended_after_dying = false, map_level_set = false,
         from_map = false, approach_boss = false;
    std::vector<std::uint32_t> level_list;
    float play_seconds = 15, tour_seconds = 15, hp_floor = 600, hp_top = 900;
    std::int32_t xp = 0;
    std::string end = "stay";
    std::uint32_t assist_level = 0xFFFFFFFFu;
    std::size_t level_index = 0;
    std::int32_t level_misses = 0, phase = play_phase, forced_exits = 0, boss_teleports = 0, hp_writes = 0;
    double level_entered_at = 0, phase_started_at = 0;
    std::vector<std::int32_t> tour;
    std::size_t tour_next = 0;

    // Test-assist mode.
    bool test_assist_on = false, bosscam_always = false;
    std::string test_list;
    Config test_options;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pokes;
    std::vector<TPower> powers;
    double start_at = 0;
    std::int32_t magic = 0;
    std::vector<Staged> staged;
    std::uint32_t staged_level = 0xFFFFFFFFu;
    std::set<std::string> tlog_seen;

private:
    // The enemies around a seat: how many are near and the nearest.
    struct Nearby {
        int crowd = 0;
        const Enemy* nearest = nullptr;
        float distance = 1e9f;
    };
    // The point the seat walks to next: a cell of its path or the target.
    struct Waypoint {
        std::uint64_t key = 0;
        float x = 0, z = 0;
    };
    // The steps of play, in order.
    void note_cell_and_items(Player& seat);
    std::uint32_t probe_step(Player& seat);
    bool follow_exit_or_leader(Player& seat, int i);
    void keep_target(Player& seat, int i, bool following);
    void track_target_progress(Player& seat, int i);
    Nearby enemies_near(const Player& seat) const;
    bool fight_step(Player& seat, const Nearby& near, std::uint32_t& word);
    bool plan_toward(Player& seat, int i, std::uint64_t goal);
    Waypoint next_waypoint(Player& seat, std::uint64_t here, std::uint64_t goal) const;
    bool blocked_on_the_way(Player& seat, std::uint64_t here, const Waypoint& w, float d);
    std::uint32_t step_aside(Player& seat, int i, std::uint64_t here, const Waypoint& w, float d);
    void score_steering(Player& seat, const Waypoint& w, float d);
    std::uint32_t steer(Player& seat, int i, const Nearby& near, const Waypoint& w, float d);

    // The steps of assist_frame, in order; `w` is the requested level.
    void set_map_level(std::uint32_t w);
    void set_next_level(std::uint32_t g, std::uint32_t w);
    void keep_seats_alive(std::uint32_t w, bool& alive, bool& exiting);
    void take_exit_item(double now, bool alive, bool exiting);
    void start_tour(double now);
    void tour_step(double now);
    void exit_step(double now, std::uint32_t w, bool alive, bool exiting);
    void forced_exit_step(double now, std::uint32_t w, bool alive, bool exiting);
    void approach_boss_step(double now, bool alive);

    void seat_control(Player& seat, int i, std::uint32_t gs);
    std::uint32_t seat_rule(Player& seat, int i, std::uint32_t gs, std::int32_t age_before);
    std::uint32_t play_rule(Player& seat, int i);
    void status_line(std::uint32_t gs);
    void level_reading();
    void read_script_keys();
    void read_test_assist(const Environment& env);
    void read_assist_keys();
};

// Experience of a hero level as the test-assist "level" option writes it.
std::int64_t level_experience(std::uint32_t level);

// The bot for this run: one built from QEL_AUTOPLAY when it names a script,
// none otherwise. A script that cannot be opened is reported on standard
// error and the run goes on without the bot.
std::unique_ptr<ReplayBot> make_bot();
std::unique_ptr<ReplayBot> make_bot(const Environment& env, RamLocator locator, std::ostream& errors);

}  // namespace qel::autoplay
