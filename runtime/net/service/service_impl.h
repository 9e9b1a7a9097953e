// The service's state, behind its one mutex, and the operations of the
// party machinery that run under it.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/net/lockstep/fill_policy.h"
#include "runtime/net/lockstep/multiplayer_runtime.h"
#include "runtime/net/service/multiplayer_service.h"
#include "runtime/net/service/peer_link.h"
#include "runtime/net/sync/sync_packet.h"

namespace qel::net {

constexpr std::size_t kTickArrivals = 64;

struct MultiplayerService::Impl {
    explicit Impl(std::string label, MultiplayerServiceConfig config);

    mutable std::mutex mutex;
    std::string build_label;
    std::string player_name;
    std::string status = "Choose LAN or Internet multiplayer";
    std::string last_error;
    Transport transport = Transport::none;
    LanMultiplayer lan;
    MultiplayerRuntime runtime;
    bool launched = false;
    bool launch_requested = false;
    bool lan_open = false;
    std::vector<std::uint8_t> local_hero;
    std::map<std::string, std::vector<std::uint8_t>> peer_heroes;
    std::function<void(const std::vector<std::uint8_t>&)> seat_table_sink;
    std::map<std::string, std::uint32_t> session_players;
    std::vector<MultiplayerPacket> outbound;
    std::uint64_t now = 0;
    std::vector<MultiplayerNotification> notifications;
    std::map<std::string, PeerLink> links;
    FillPolicy fills;  // its stall_since is the exchange's stall time
    bool stall_notified = false;
    bool wake_pending = false;
    std::array<std::uint64_t, kTickArrivals> tick_arrivals{};
    std::uint64_t arrivals_until = 0;
    std::function<void()> network_wake;
    std::int32_t lan_port = -1;
    std::uint64_t sync_epoch = 1;
    bool syncing = false;
    bool presence_watch = false;
    std::atomic<std::int64_t> clock_nudge_us{0};
    std::thread network_thread;
    std::atomic<bool> stop_thread{false};
    std::atomic<bool> thread_started{false};
    std::function<std::uint64_t()> clock;
    std::function<std::uint64_t()> steady_us;

    // ---- Under the mutex ----
    bool ensure_lan();
    void party_reset();
    bool initialize_runtime();
    void begin_party();
    void end_session(const std::string& reason);
    std::vector<MultiplayerPeer> roster() const;
    std::vector<std::uint8_t> seat_table() const;
    bool hosting() const;
    const std::string& room_id() const;
    void notify(std::string text, MultiplayerNotification::Kind kind, std::string detail, std::int32_t player);
    std::string local_id() const;

    void pump_now(std::uint64_t now_ms);
    void stamp_arrivals();
    void accept_packet(const std::string& peer_id, const Bytes& bytes);
    void queue_outbound();
    void flush_outbound();
    bool send_sync(const std::string& peer, const SyncPacket& packet, bool reliable);
    void run_thread();
    // The per-tick exchange under the mutex.
    std::optional<TickInputs> exchange(std::uint64_t tick, const PadState& pad);
};

}  // namespace qel::net
