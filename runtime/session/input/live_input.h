// Live input: carries the players' controls from the main thread to the board
// on the run thread. Once per main-loop pass poll_host takes the four pad
// states, applies the 49-way dead zone, hold-to-attack and the join rules,
// lets the coin-and-START injector act, maps the pads to the cabinet words
// and hands them over under a lock; it also decides whether the run thread
// must hold the game and, when the window closes, lets the game finish its
// saves before it tells the run thread to quit. On the run thread the
// board's input callbacks answer the guest's reads from the words taken over
// between slices.
//
// In a party the main thread offers this PC's pad for each network tick and
// hands over the inputs the party agreed; the run thread waits for the
// inputs of its frame.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host/input/operator_switches.h"
#include "runtime/host/input/pad_state.h"
#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/platform/fnv1a.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/pacing_clock.h"

namespace qel {

struct PcSettings;

// What live input asks of the platform, on the main thread.
class LiveInputHost {
public:
    virtual ~LiveInputHost() = default;
    // One event pass; false once the user closed the window.
    virtual bool pump() = 0;
    virtual Pads pads() = 0;
    // Cabinet switches: bit 0 test, bit 1 service, bit 2 tilt.
    virtual std::uint32_t operator_switches() = 0;
    // The switches while the menu is open, read by `reader` from the
    // keyboard (when `keyboard`) and every controller (when `controllers`);
    // a host without its own controller list answers operator_switches().
    virtual std::uint32_t menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers) {
        (void)reader, (void)keyboard, (void)controllers;
        return operator_switches();
    }
    // The player whose settings apply to pad position `pad`.
    virtual int config_player(int pad) = 0;
    virtual const PcSettings& settings() = 0;
    // The game-status word the run thread publishes (bit 31 valid).
    virtual std::uint32_t game_status() = 0;
    // The game's players-in-game mask and the hero seats of the profiles.
    virtual std::uint32_t players_joined() = 0;
    virtual bool seated(int player) = 0;
    virtual bool menu_open() = 0;
    virtual bool pause_screen_open() = 0;
    virtual bool gameplay_suppressed() = 0;
    virtual bool focused() = 0;
    virtual bool first_frame_presented() = 0;
    // A scene preview asks the game to pause.
    virtual bool scene_preview_pause() = 0;
    virtual bool console_save_busy() = 0;
    virtual void request_console_save(unsigned player_mask) = 0;
    virtual void hide() = 0;
    // The audio device pauses while the host pause holds the game (run thread).
    virtual void set_audio_paused(bool paused) = 0;

    // The party service (none by default). multiplayer_inputs offers this
    // PC's pad for a network frame and fills the four agreed pads and the
    // present-players mask; false while the frame is not agreed. It may be
    // called from the run thread.
    virtual bool party_active() { return false; }
    // Whether this run writes the play saves (one without a save folder, or
    // on a folder another copy writes, writes none).
    virtual bool saves_written() { return true; }
    virtual bool party_launched() { return false; }
    virtual bool party_synchronizing() { return false; }
    virtual bool multiplayer_inputs(std::uint64_t frame, const PadState& local_pad, Pads& agreed,
                                    std::uint16_t& present_mask) {
        (void)frame, (void)local_pad, (void)agreed, (void)present_mask;
        return false;
    }
};

// A value change of an input port as the game saw it.
struct LivePortChange {
    std::uint64_t cycle = 0;   // guest_cycle of the read
    std::uint32_t port = 0;
    std::uint32_t value = 0;
};

// The coin-and-START injector's request.
struct InjectorRequest {
    int player = -1;              // -1: none
    std::uint8_t kind = 0;        // 1 Start Game, 0 Add health
    std::uint8_t coin_first = 0;  // insert a coin before the next START
    int state = 0;                // 0..5
    std::uint64_t deadline = 0;   // guest milliseconds
    int coins = 0;
    int attempts = 0;
};

class LiveInput {
public:
    static constexpr std::size_t kMaxPortChanges = 65536;
    static constexpr std::int64_t kCloseGraceNs = 4000000000;
    static constexpr std::int64_t kSaveTailNs = 400000000;
    static constexpr std::int64_t kPauseSaveNs = 600000000;

    // Maps the host's current pads into both word sets; unless `replay`,
    // installs the board's two input callbacks with this object.
    LiveInput(LiveInputHost& host, bool fortynine_way, bool replay, PacingClock& clock = steady_pacing_clock());
    // Unhooks the board callbacks it installed.
    ~LiveInput();
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    // ---- Main thread ----
    void poll_host();
    // Queues a Start Game request; false for a player above 3, in replay
    // mode, or when the player's request is active or queued already.
    bool queue_start(int player);
    // Starts a request at once (the front end's Start Game and Add health):
    // false while a request is active, the queue holds one, or in replay mode.
    bool start_request(int player, bool start_game);
    // Advances the injector and presses its COIN or START on the pads.
    void inject(Pads& pads);
    // Extra hold asked by the application main.
    void set_hold_request(bool on) { hold_request_ = on; }
    // Players who pressed START or COIN while not seated, and players whose
    // Start Game gave up; each call takes the list.
    std::vector<int> take_join_presses();
    std::vector<int> take_given_up();
    const InjectorRequest& request() const { return request_; }
    // No Start Game request waits in the queue.
    bool queue_empty() const { return queued_starts_.empty(); }
    // An input replay feeds the board: the injector makes no presses.
    bool replay() const { return replay_; }
    // Drops the active request and every queued Start Game (Exit to Menu).
    void reset_live_input();
    bool closing() const { return closing_; }
    // Lets the menu's switch reader count the controllers without focus.
    void set_switch_flag(bool on) { switch_flag_ = on; }
    // Where the injector and closing lines go (standard output unless set).
    void set_log(std::ostream& out) { log_ = &out; }

    // The words of a party's agreed pads: 49-way, free play, arcade rate.
    static CabinetInputs network_inputs(const Pads& pads);

    // ---- Run thread ----
    // Passes the host pause gate, pausing the audio device while held.
    std::int64_t wait_until_running();
    // The hand-over between slices: takes the handed-over words (in a party
    // it first waits, in 2 ms steps, for the inputs of the current network
    // frame), copies their play options into g_console_style and hands the
    // analog records, the cheats and the serial 8-way words to the board.
    // False when the program quits while waiting. Throws std::runtime_error
    // when the board refuses the words or a board callback refused a read
    // since the last call. With `fast_boot_fight` set (a fast boot runs)
    // the board sees four neutral pads outside a party instead, player 1
    // holding Fight when it is true. An input replay feeds the board
    // itself: then only the quit and the callbacks' refusals count.
    bool take_inputs(std::optional<bool> fast_boot_fight = std::nullopt);
    // Present-players mask of the party inputs in effect (15 outside a party).
    std::uint16_t applied_seat_mask() const { return applied_mask_; }
    // The party's inputs in effect (run thread): the network tick whose
    // agreed inputs the board was last given, the chained digest of the
    // cabinet words of every tick given since the party's clock started,
    // and a count of those starts. No tick before the first in a party.
    std::optional<std::uint64_t> party_applied_tick() const { return party_tick_; }
    std::uint64_t party_input_digest() const { return party_digest_; }
    std::uint64_t party_clock_starts() const { return party_starts_.load(); }
    // Wakes the run thread waiting for party inputs (the network thread's
    // wake callback).
    void wake();
    // A party checkpoint was taken or loaded: the party's clock starts
    // afresh (no tick origin, pacing count 0), so the next pass counts the
    // network frames from the restored state.
    void reset_party_clock();
    // The board callbacks' answers. They never throw: an index above 3 is
    // refused (port 0xffff, serial word 0) and kept for take_inputs.
    std::uint32_t ioasic_word(std::uint32_t port) noexcept;
    std::uint32_t sio_word(std::uint32_t index) noexcept;
    static std::uint32_t ioasic_callback(std::uint32_t port, void* user);
    static std::uint32_t sio_callback(std::uint32_t index, void* user);
    // Attract demos answer the reads themselves while set (empty: none).
    std::function<std::uint32_t(std::uint32_t)> ioasic_override;
    std::function<std::uint32_t(std::uint32_t)> sio_override;
    // The pacing count, stored by the run hook on every call.
    std::atomic<std::uint64_t> guest_cycle{0};

    // ---- Shared ----
    HostPause& pause() { return pause_; }
    const CabinetInputs& active_inputs() const { return active_; }
    CabinetInputs pending_inputs() const;
    // The live input audit (read after the run thread ended).
    const std::array<std::uint64_t, 4>& port_reads() const { return port_reads_; }
    const std::vector<LivePortChange>& port_changes() const { return port_changes_; }

private:
    void closing_pass();
    void hold_pass(bool console_saves, bool party);
    std::uint64_t party_frame() const;
    CabinetInputs local_words(Pads& pads, std::uint32_t switches);
    void advance_request(std::uint64_t guest_ms, std::uint32_t status);
    void end_request(const char* reason);
    void refuse(const char* what) noexcept;

    LiveInputHost& host_;
    PacingClock& clock_;
    bool fortynine_way_;
    bool replay_;
    std::ostream* log_;

    bool switch_flag_ = false;
    OperatorSwitches switches_;
    InjectorRequest request_;
    std::array<bool, 4> start_coin_held_{};
    std::vector<int> join_presses_;
    std::deque<int> queued_starts_;
    std::vector<int> given_up_;

    CabinetInputs active_;
    CabinetInputs pending_;
    mutable std::mutex handover_mutex_;
    std::condition_variable inputs_ready_;
    // Party hand-over, under handover_mutex_ (tick_base_ also by CAS).
    PadState local_pad_{};
    bool local_pad_ready_ = false;
    std::atomic<std::int64_t> tick_base_{-1};
    std::uint64_t pending_frame_ = 0;
    bool pending_valid_ = false;
    std::uint16_t applied_mask_ = 15, pending_mask_ = 15, latest_mask_ = 15;
    std::uint64_t latest_frame_ = 0;
    // Run thread's record of the party inputs given to the board; cleared
    // by reset_party_clock (under handover_mutex_).
    std::optional<std::uint64_t> party_tick_;
    std::uint64_t party_digest_ = kFnvOffsetBasis;
    std::atomic<std::uint64_t> party_starts_{0};

    HostPause pause_;
    std::array<std::uint64_t, 4> port_reads_{};
    std::array<std::uint32_t, 4> last_port_value_{};
    std::array<bool, 4> port_seen_{};
    std::vector<LivePortChange> port_changes_;
    std::string callback_failure_;

    bool closing_ = false;
    bool held_before_ = false;
    bool hold_request_ = false;
    std::int64_t close_deadline_ = 0;
    std::int64_t save_deadline_ = -1;   // -1: unset
    std::int64_t pause_save_deadline_ = 0;
};

}  // namespace qel
