// Multiplayer glue: the platform's one way to the party service. It creates
// the service on demand, keeps the title screen's online presence fresh,
// opens the lobby screen, turns the service's notifications into toasts and
// offers thin accessors for the run thread (party state, the agreed pads of
// a tick, clock corrections, checkpoint work) with the two callbacks the
// service calls back (network wake, seat tables). The party service, the
// lobby screen and the hero profiles are other subsystems, reached through
// the factory and MultiplayerGlueHost; without a factory there is no party
// and every accessor answers false, 0 or a no-op.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"

namespace qel {
namespace net {

struct MultiplayerNotification {
    int kind = 0;
    std::string text, second_text;
    std::int64_t value = 0;
};

struct MultiplayerPresence {
    bool known = false;
    std::uint32_t players_online = 0;
    std::uint32_t open_games = 0;
};

struct MultiplayerRoomRecord {
    std::string texts[2];
    std::int64_t values[2] = {0, 0};
};

struct MultiplayerMemberRecord {
    std::string texts[2];
    std::int64_t values[2] = {0, 0};
};

struct MultiplayerSnapshot {
    std::string room;   // empty outside a session
    bool hosting = false;
    std::string texts[3];
    std::vector<MultiplayerRoomRecord> rooms;
    std::vector<MultiplayerMemberRecord> members;
    std::int64_t values[2] = {0, 0};
};

// The agreed pads of one network tick.
struct TickInputs {
    bool agreed = false;
    Pads pads{};
    std::uint32_t present_mask = 0;  // bit i: player i's seat is held by a member
};

// The party service as the glue uses it; it does its own locking.
class MultiplayerService {
public:
    virtual ~MultiplayerService() = default;
    virtual bool active() const = 0;
    virtual bool launched() const = 0;
    virtual bool synchronizing() const = 0;
    virtual int local_player() const = 0;
    virtual std::int64_t take_clock_nudge_us() = 0;
    virtual bool take_launch_request() = 0;
    virtual void checkpoint_work(const std::function<std::vector<std::uint8_t>()>& save,
                                 const std::function<void(const std::vector<std::uint8_t>&)>& load) = 0;
    virtual TickInputs advance(std::uint64_t tick, const PadState& local_pad) = 0;
    virtual void set_network_wake(std::function<void()> wake) = 0;
    virtual void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) = 0;
    virtual void start_network_thread(std::function<std::uint32_t()> clock_ms) = 0;
    virtual void set_player_name(const std::string& name) = 0;
    virtual std::string player_name() const = 0;
    virtual void set_local_hero(const std::vector<std::uint8_t>& hero) = 0;
    virtual bool quick_join() = 0;
    virtual std::vector<MultiplayerNotification> take_notifications() = 0;
    virtual void set_presence_watch(bool watch) = 0;
    virtual MultiplayerPresence presence() const = 0;
    virtual MultiplayerSnapshot snapshot() const = 0;
};

using MultiplayerFactory = std::function<std::unique_ptr<MultiplayerService>(const std::string& label)>;

}  // namespace net

// What the lobby screen's snapshot source hands the screen each frame.
struct MultiplayerScreenSnapshot {
    std::string texts[3];
    std::int64_t values[2] = {0, 0};
    std::vector<net::MultiplayerRoomRecord> rooms;
    std::vector<net::MultiplayerMemberRecord> members;
    std::string lan_address;
};

struct LastProfile {
    std::string name;
    std::vector<std::uint8_t> hero;  // the encoded hero
};

inline constexpr std::uint32_t kPartyToastMs = 6000;

// A multiplayer notice on show until `expiry` (SDL ticks).
struct PartyToast {
    int kind = 0;  // 1..7, else 0
    std::string text, second_text;
    std::int64_t value = 0;
    std::uint32_t stamped = 0;
    std::uint32_t expiry = 0;  // stamped + kPartyToastMs
};

// The platform's side of the glue (main thread): the PC menu's label, the
// last-used hero profile, the front end and the host screen.
class MultiplayerGlueHost {
public:
    virtual ~MultiplayerGlueHost() = default;
    virtual std::string host_info_label() { return {}; }
    virtual std::optional<LastProfile> last_profile() { return std::nullopt; }
    virtual void set_profile_name(const std::string&) {}
    virtual std::uint32_t ticks_ms() = 0;
    virtual std::string lan_local_address() { return {}; }
    virtual bool front_end_shows_title() { return false; }
    // Queues a front-end step (2: Multiplayer, naming a hero first).
    virtual void set_pending_front_action(int) {}
    // Opens the lobby as the host screen and suppresses gameplay input.
    virtual void open_lobby(std::function<MultiplayerScreenSnapshot()> /*snapshot_source*/, bool /*first_flag*/,
                            bool /*second_flag*/) {}
    virtual void close_host_screen() {}
};

class MultiplayerGlue {
public:
    // An empty factory: the multiplayer subsystem is absent.
    MultiplayerGlue(MultiplayerGlueHost& host, net::MultiplayerFactory factory, std::ostream& out);
    // Clears the published service before it touches the service.
    ~MultiplayerGlue();
    MultiplayerGlue(const MultiplayerGlue&) = delete;
    MultiplayerGlue& operator=(const MultiplayerGlue&) = delete;

    // ---- Any thread ----
    bool active() const;
    bool synchronizing() const;
    bool launched() const;
    int local_player() const;
    std::int64_t take_clock_nudge_us();
    void checkpoint_work(const std::function<std::vector<std::uint8_t>()>& save,
                         const std::function<void(const std::vector<std::uint8_t>&)>& load);
    // Without an active party four zero pads (engaged); else the agreed pads
    // of the tick with the present mask through `mask`, or nothing yet.
    std::optional<Pads> inputs(std::uint64_t tick, const PadState& local_pad, std::uint32_t* mask);

    // ---- Main thread ----
    // Takes a pending launch request; one closes the lobby.
    bool take_launch();
    void set_wake(std::function<void()> wake);
    void set_seat_sink(std::function<void(const std::vector<std::uint8_t>&)> sink);
    // Creates the service once (nothing without a factory).
    void ensure();
    // QEL_ONLINE_PRESENCE's value (empty optional: unset); only "0" disables.
    static bool online_presence_enabled(const std::optional<std::string>& value);
    // One pump pass: watch the presence while the title shows with nothing
    // over it; the counts are copied into `presence`.
    void service_online_presence(bool presence_enabled, bool title_shown, bool host_screen_open, bool menu_open,
                                 net::MultiplayerPresence& presence);
    void open_screen();
    void request_quick_play() { quick_play_requested_ = true; }
    // Drops expired toasts, then turns new notifications into toasts.
    void update_toasts(std::uint32_t now_ms);
    const std::vector<PartyToast>& toasts() const { return toasts_; }
    bool has_service() const { return service_ != nullptr; }

private:
    net::MultiplayerService* published() const { return published_.load(std::memory_order_acquire); }

    MultiplayerGlueHost& host_;
    net::MultiplayerFactory factory_;
    std::ostream& out_;
    std::unique_ptr<net::MultiplayerService> service_;
    std::atomic<net::MultiplayerService*> published_{nullptr};
    std::function<void()> wake_;
    std::function<void(const std::vector<std::uint8_t>&)> seat_sink_;
    bool quick_play_requested_ = false;
    std::vector<PartyToast> toasts_;
};

}  // namespace qel
