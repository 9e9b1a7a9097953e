// Console-style play between slices: the arcade's "insert coins to buy
// health" prompt rewritten into a key prompt, the floor that keeps one
// arcade countdown from running out, the console play service (gold-priced
// health, free play, hero continues, periodic hero saves) with its reports,
// the boss damage table of the boss_pace setting, the party's hold on this
// PC's saves and the hand-over of hero progress to the profiles. The console
// service, the platform's hints and the profiles are later subsystems reached
// through ConsolePlayLinks, whose defaults do nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/session/pacing_clock.h"
#include "runtime/session/run_context.h"
#include "runtime/session/session_platform.h"

namespace qel {

class Machine;

// Players in the game (bit p = player p+1), for the live input.
// process-wide: facts of the game the guest CPU's hooks and the live input share, which meet nowhere else
extern std::atomic<std::uint32_t> g_players_joined;
// The profile seat code's timers are off (outside attract demos).
extern std::atomic<bool> g_profile_no_timers;

// Damage factor of each hero against bosses for 1..4 heroes, per boss_pace.
inline constexpr float kBossPaceTables[3][4] = {
    {1.0f, 0.5f, 0.3f, 0.2f},
    {2.0f, 0.9f, 0.55f, 0.4f},
    {3.0f, 1.25f, 0.75f, 0.55f},
};

// Rewrites the first line of the game's current message that reads "insert
// coins to buy health" (any case) into the key prompt; true when it did.
bool rewrite_health_message(std::uint8_t* ram, std::uint64_t size);
// Keeps the countdown of game state 0x400E from running out; true when it did.
bool hold_countdown_floor(std::uint8_t* ram, std::uint64_t size);
// Puts the boss damage table of `row` (0..2) into the game; others are ignored.
void apply_boss_pace(std::uint8_t* ram, std::uint64_t size, unsigned row);

struct EntryNote {
    int player = 0;
    std::string hero;
    bool continues = false;
};

struct HealthRefusal {
    int player = -1;  // -1: none
    std::uint32_t needed = 0;
    std::uint32_t held = 0;
};

// The console play service, the platform's hints and the profiles.
class ConsolePlayLinks {
public:
    virtual ~ConsolePlayLinks() = default;
    // Console play service.
    virtual void set_gold_health(bool /*on*/, float /*gold_per_point*/) {}
    virtual void hold(std::uint8_t*, std::uint64_t, bool /*free_play*/, bool /*hold_continue*/,
                      bool /*hide_banners*/) {}
    virtual bool free_play(const std::uint8_t*, std::uint64_t) { return false; }
    virtual std::uint32_t health_price(const std::uint8_t*, std::uint64_t, float /*gold_per_point*/) { return 0; }
    virtual void entries_poll(const std::uint8_t*, std::uint64_t) {}
    virtual std::vector<EntryNote> take_entry_notes() { return {}; }
    // Paid continues in the low 32 bits, free ones in the high 32 bits.
    virtual std::uint64_t continue_counts() { return 0; }
    virtual HealthRefusal take_refusal() { return {}; }
    virtual unsigned savable_players(const std::uint8_t*, std::uint64_t) { return 0; }
    virtual void request_save(unsigned /*mask*/) {}
    virtual std::uint64_t saves_completed() { return 0; }
    // The commits up to `completed` were reported and written.
    virtual void note_saves_taken(std::uint64_t /*completed*/) {}
    virtual bool save_busy() { return false; }
    // Platform hints (only with a window).
    virtual void set_health_offer(std::int64_t /*price*/, const std::array<std::uint32_t, 4>& /*gold*/) {}
    virtual void set_hint_players(const std::array<int, 4>& /*health*/, unsigned /*mask*/) {}
    virtual void note_health_refusal(int /*player*/, std::uint32_t /*needed*/, std::uint32_t /*held*/) {}
    virtual int multiplayer_local_player() { return 0; }
    // Play saves and profiles.
    virtual void periodic_play_save(Machine&, bool /*forced*/) {}
    virtual void profile_capture(Machine&, unsigned /*seat_mask*/) {}
};

// The links of a real run: the console play service's free play, gold-priced
// health and continues, its refusals and its hero saves, the play saves and the profile capture of the application main
// (empty: absent), the party's local seat, and the health offer, the
// players in play and refused purchases for the buy-health hint.
class RunConsoleLinks : public ConsolePlayLinks {
public:
    void set_gold_health(bool on, float gold_per_point) override;
    void hold(std::uint8_t* ram, std::uint64_t size, bool free_play, bool hold_continue, bool hide_banners) override;
    bool free_play(const std::uint8_t* ram, std::uint64_t size) override;
    std::uint32_t health_price(const std::uint8_t* ram, std::uint64_t size, float gold_per_point) override;
    std::uint64_t continue_counts() override;
    HealthRefusal take_refusal() override;
    unsigned savable_players(const std::uint8_t* ram, std::uint64_t size) override;
    void request_save(unsigned mask) override;
    std::uint64_t saves_completed() override;
    void note_saves_taken(std::uint64_t completed) override;
    bool save_busy() override;
    void entries_poll(const std::uint8_t* ram, std::uint64_t size) override;
    std::vector<EntryNote> take_entry_notes() override;
    void periodic_play_save(Machine& machine, bool forced) override {
        if (play_save) play_save(machine, forced);
    }
    void profile_capture(Machine& machine, unsigned seat_mask) override {
        if (capture) capture(machine, seat_mask);
    }
    int multiplayer_local_player() override { return local_player ? local_player() : 0; }
    void set_health_offer(std::int64_t price, const std::array<std::uint32_t, 4>& gold) override {
        if (health_offer) health_offer(price, gold);
    }
    void set_hint_players(const std::array<int, 4>& health, unsigned mask) override {
        if (hint_players) hint_players(health, mask);
    }
    void note_health_refusal(int player, std::uint32_t needed, std::uint32_t held) override {
        if (health_refusal) health_refusal(player, needed, held);
    }

    std::function<void(Machine&, bool forced)> play_save;
    std::function<void(std::int64_t price, const std::array<std::uint32_t, 4>& gold)> health_offer;
    std::function<void(const std::array<int, 4>& health, unsigned mask)> hint_players;
    std::function<void(int player, std::uint32_t needed, std::uint32_t held)> health_refusal;
    std::function<void(Machine&, unsigned seat_mask)> capture;
    std::function<int()> local_player;
};

class ConsolePlay {
public:
    ConsolePlay(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock = steady_pacing_clock());

    // The health message, the countdown floor and the console play service.
    void before_game_rate();
    // The boss pace, the party's hold on saves, the profile flags and capture.
    void after_game_rate();

    ConsolePlayLinks* links = nullptr;   // null: every later subsystem absent
    SessionPlatform* platform = nullptr; // null: no window, no party
    bool play_mode = true;
    bool with_window = false;            // the platform hints are shown
    std::string replay_path;

private:
    void service(std::int64_t now);
    bool party() const;

    Machine& machine_;
    RunContext& run_;
    std::ostream& out_;
    PacingClock& clock_;
    ConsolePlayLinks no_links_;
    std::int64_t next_autosave_ = 0;
    std::uint64_t seen_continues_ = 0;
    std::uint64_t completed_ = 0;
};

}  // namespace qel
