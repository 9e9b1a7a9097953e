// The multiplayer service: the one object through which the program uses
// multiplayer. It owns the LAN transport and the lockstep runtime, keeps
// the party's state (room, launch, roster of the running session, links
// to peers, notices), routes the lockstep packets between them, and hands
// the game the agreed pads of each tick. One mutex guards all of it; the
// network thread pumps under it, the game's threads call in under it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_multiplayer.h"
#include "runtime/net/lockstep/input_codec.h"
#include "runtime/net/online/online_backend.h"

namespace qel::net {

struct MultiplayerNotification {
    enum Kind : std::int32_t {
        info = 0,
        joined = 1,
        dropped_in = 2,
        left = 3,
        dropped_out = 4,
        host_changed = 5,
        failure = 6,
        restored = 7,
    };
    Kind kind = info;
    std::string text;
    std::string detail;
    std::int32_t player = -1;  // the slot the notice is about, -1 = none
};

struct MultiplayerServiceRoom {
    std::string id;
    std::string name;
    std::uint32_t players = 0;
    std::uint32_t capacity = 0;
    bool compatible = false;
    bool lan = false;
    bool playing = false;
    std::int32_t ping_ms = -1;
};

struct MultiplayerServiceMember {
    std::string id;
    std::string name;
    std::uint32_t player = 0;
    bool local = false;
    bool host = false;
    std::int32_t ping_ms = -1;
};

struct MultiplayerServiceSnapshot {
    std::string player_name;
    std::string status;
    std::string room_id;
    std::vector<MultiplayerServiceRoom> rooms;
    std::vector<MultiplayerServiceMember> members;
    bool hosting = false;
    bool busy = false;
    bool in_game = false;
    bool lan_available = true;
    bool online_available = false;
    std::uint32_t input_delay = 0;
};

enum class Transport : std::uint8_t { none = 0, lan = 1, online = 2 };

// How many play online, from the public lobbies the last search found.
struct OnlinePresence {
    bool known = false;  // from a search at most 90 s old
    std::uint32_t players = 0;
    std::uint32_t games = 0;           // compatible lobbies, full ones too
    std::uint32_t joinable_games = 0;  // compatible lobbies with a free seat
};

// Where the service's pieces come from. The defaults are the shipped
// behaviour; tests give a loopback search address, sockets of their own
// and a steady clock they step.
struct MultiplayerServiceConfig {
    LanConfig lan;
    // Microseconds of a steady clock, for tick arrival stamps.
    std::function<std::uint64_t()> steady_us;
    // The play session's checkpoint compression: the party's checkpoint
    // travels compressed. Both may throw std::runtime_error.
    std::function<Bytes(const Bytes&)> compress_checkpoint;
    std::function<Bytes(const Bytes&)> decompress_checkpoint;
    // The online lobby service's kit; none: this build's, which has none.
    OnlineSdk* online_sdk = nullptr;
    // The program file's folder, where an eos.ini may lie; none: the
    // running program's own.
    std::function<std::string()> program_folder;
};

constexpr std::size_t kMaxNotifications = 8;
constexpr std::size_t kMaxOutbound = 1024;
constexpr std::uint64_t kMinClientDelay = 2;

// A player name by the name rules: trimmed of white space, "Player" when
// empty, at most 63 bytes.
std::string clean_player_name(const std::string& name);
// The name the service starts with: USERNAME, else USER, by the name rules.
std::string default_player_name();

class MultiplayerService {
public:
    explicit MultiplayerService(std::string build_label, MultiplayerServiceConfig config = {});
    // Stops and joins the network thread; does not leave the room.
    ~MultiplayerService();
    MultiplayerService(const MultiplayerService&) = delete;
    MultiplayerService& operator=(const MultiplayerService&) = delete;

    // ---- Wiring ----
    void set_local_hero(const std::vector<std::uint8_t>& hero);
    void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink);
    void set_network_wake(std::function<void()> wake);
    void set_player_name(const std::string& name);
    std::string player_name() const;
    // Starts the network thread once, with the clock it reads (ms).
    void start_network_thread(std::function<std::uint64_t()> clock_ms);
    // One pump pass at `now_ms`; nothing while the network thread runs.
    void pump(std::uint64_t now_ms);

    // ---- Party operations ----
    bool host_lan();
    bool search_lan();
    bool join_endpoint(const std::string& address);
    // Online lobbies. Without an online service in the build both refuse
    // with "Internet multiplayer is not available in this build".
    bool host_eos(const std::string& lobby_name);
    bool search_eos();
    bool join(const std::string& room_id);
    bool quick_join();
    bool launch();
    void leave();
    void close();

    // ---- Queries ----
    MultiplayerServiceSnapshot snapshot() const;
    bool active() const;
    bool launched() const;
    bool synchronizing() const;
    std::uint32_t local_player() const;
    std::uint64_t next_tick() const;
    bool take_launch_request();
    std::vector<MultiplayerNotification> take_notifications();
    void set_presence_watch(bool on);
    OnlinePresence presence() const;
    void set_lan_port(std::uint16_t port);
    std::string last_error() const;
    std::int64_t take_clock_nudge_us();
    Transport transport() const;

    // The per-tick exchange: this machine's pad for `tick` in, the party's
    // agreed pads out, or none yet (ask again for the same tick).
    std::optional<TickInputs> advance(std::uint64_t tick, const PadState& pad);

    // Runs the save or load of a party checkpoint outside the lock. The
    // host's `save` returns its checkpoint in storage it keeps (it may save
    // over it next time); the work appends to it for a while and leaves it
    // as it was.
    void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& save,
                         const std::function<void(const std::vector<std::uint8_t>&)>& load);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::net
