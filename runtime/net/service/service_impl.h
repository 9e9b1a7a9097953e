// The service's state, behind its one mutex, and the operations of the
// party machinery that run under it.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/net/lockstep/fill_policy.h"
#include "runtime/net/lockstep/multiplayer_runtime.h"
#include "runtime/net/online/eos_multiplayer.h"
#include "runtime/net/service/multiplayer_service.h"
#include "runtime/net/service/peer_link.h"
#include "runtime/net/sync/checkpoint_receiver.h"
#include "runtime/net/sync/sync_packet.h"

namespace qel::net {

constexpr std::size_t kTickArrivals = 64;

// An environment variable's value when it is set and not empty, else null.
const char* set_environment(const char* name);

// The room Quick Join takes from a search's rooms; none when no room fits.
const EosRoom* quick_join_choice(const std::vector<EosRoom>& rooms);

struct MultiplayerService::Impl {
    explicit Impl(std::string label, MultiplayerServiceConfig config);

    // One member of the transport in use, as the service sees it.
    struct RosterEntry {
        std::string id;
        std::string name;
        std::uint32_t player = 0;
        bool local = false;
        bool host = false;
    };

    mutable std::mutex mutex;
    std::string build_label;
    std::string player_name;
    std::string status = "Choose LAN or Internet multiplayer";
    std::string last_error;
    Transport transport = Transport::none;
    LanMultiplayer lan;
    OnlineSdk& online_sdk;
    std::unique_ptr<EosMultiplayer> eos;
    bool eos_open = false;
    bool online_refusal_logged = false;
    std::function<std::string()> program_folder;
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
    std::int32_t lan_port = -1;       // -1: bind search_port
    std::uint16_t search_port = kLanPort;  // where LAN searches send their queries
    // ---- Party synchronization by machine checkpoint ----
    bool syncing = false;
    bool checkpoint_ready = false;
    bool sending = false;
    bool sync_failed = false;
    bool begin_accepted = false;
    std::uint64_t sync_epoch = 0;
    std::uint64_t epoch_counter = 0;
    std::uint64_t sync_started = 0;
    std::uint64_t last_request = 0;
    std::uint64_t checkpoint_digest_value = 0;
    std::uint64_t received_digest = 0;
    std::uint64_t next_loaded_ack = 0;
    std::uint64_t failed_at = 0;
    std::uint64_t last_sync_done = 0;
    std::uint64_t last_pace = 0;
    std::uint32_t sync_retries = 0;
    std::string sync_owner;
    std::string sync_roster_key;
    std::string done_roster_key;
    std::map<std::string, std::uint32_t> synced_members;
    Bytes checkpoint;
    CheckpointReceiver receiver;
    std::map<std::string, std::uint64_t> send_cursor;
    std::set<std::string> accepted_peers, loaded_peers, resumed_peers, removed_peers;
    std::map<std::string, std::uint64_t> begin_sent, first_begin, all_sent_at;
    // Host: when each member accepted and loaded this synchronization, and
    // since when the checkpoint was ready to send (a joiner's allowances
    // follow how long the party's own machines took).
    std::map<std::string, std::uint64_t> accepted_at, loaded_at;
    std::uint64_t sending_since = 0;
    std::deque<std::pair<std::string, Bytes>> held_messages;
    Bytes resume_data;
    std::map<std::uint32_t, std::uint32_t> resume_pieces;
    std::map<std::string, std::uint64_t> last_session_message;
    bool orphaned = false;  // host: a member reported a launched game this machine never reached
    // Host, running party: members the room seated since the last
    // synchronization (joiners), since when, and those that asked for the
    // game; joiners cut from the running synchronization.
    std::map<std::string, std::uint64_t> joiners_since;
    std::set<std::string> joiners_asked;
    std::set<std::string> cut_joiners;
    // Host, running party: before the party stops for a joiner, the joiner
    // loads the checkpoint of the last synchronization (kept for it) while
    // the party plays on; this is its trial, timed by the host.
    struct JoinerTrial {
        std::uint64_t epoch = 0, first_begin = 0, begin_sent = 0, accepted = 0, cursor = 0, all_sent = 0, loaded = 0;
    };
    std::map<std::string, JoinerTrial> trials;
    Bytes trial_checkpoint;
    std::uint64_t trial_digest = 0;
    std::uint64_t trial_pace = 0;
    std::uint64_t last_epoch = 0;  // the latest epoch this machine made
    bool presence_watch = false;
    // ---- Online presence count ----
    std::uint64_t next_presence_poll = 0;
    std::uint64_t presence_at = 0;
    std::uint32_t presence_generation = 0;
    OnlinePresence presence;
    std::atomic<std::int64_t> clock_nudge_us{0};
    std::thread network_thread;
    std::atomic<bool> stop_thread{false};
    std::atomic<bool> thread_started{false};
    std::function<std::uint64_t()> clock;
    std::function<std::uint64_t()> steady_us;
    std::function<Bytes(const Bytes&)> compress;
    std::function<Bytes(const Bytes&)> decompress;
    // ---- Link health and watchdogs ----
    struct KickTry {
        std::uint64_t last_try = 0;
        std::uint32_t tries = 0;
    };
    std::uint64_t next_probe = 0;
    std::map<std::string, std::uint64_t> lag_notices;
    std::set<std::string> reported_peers;
    std::map<std::string, KickTry> kick_tries;
    // ---- Input delay and clock correction (members only) ----
    std::uint64_t delay_low_since = 0;
    std::uint64_t delay_changed_at = 0;
    std::uint64_t seen_overrides = 0;
    std::uint64_t delay_hold_until = 0;
    std::int64_t min_slack_us = -1;
    std::int64_t pending_nudge_us = 0;
    std::uint32_t slack_samples = 0;
    std::uint32_t tight_samples = 0;
    // ---- Membership observation ----
    std::string last_room;
    std::string last_host;
    std::map<std::string, std::string> known_names;
    std::map<std::string, std::uint32_t> known_players;
    std::map<std::string, std::uint64_t> pending_joins;

    // ---- Under the mutex ----
    bool ensure_lan();
    bool ensure_eos();
    // The online configuration file the search order finds (may not exist).
    std::string online_config_path() const;
    // ---- The transport in use ----
    std::vector<RosterEntry> roster_entries() const;
    std::uint32_t transport_local_player() const;
    bool transport_send(const std::string& peer, const Bytes& bytes, bool reliable);
    bool transport_broadcast(const Bytes& bytes, bool reliable);
    bool remove_member(const std::string& id);
    // Takes out a member that did not take up the party's game (the LAN
    // transport then refuses its address a while should it keep at it).
    bool turn_away(const std::string& id);
    // Leaves the room or lobby of the transport in use.
    void leave_transport();
    bool search_online();
    void service_presence(std::uint64_t now_ms);
    bool take_up_lan();
    void party_reset();
    bool initialize_runtime();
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

    // ---- Party synchronization (under the mutex) ----
    std::string roster_key() const;
    // The roster key of these members.
    static std::string key_of(const std::vector<MultiplayerPeer>& peers);
    // The members of a roster key, by id: player number and host flag.
    static std::map<std::string, std::pair<std::uint32_t, bool>> key_members(const std::string& key);
    // Whether every member of `key` is in the roster as the key has it.
    bool roster_holds(const std::string& key) const;
    // Host: the members the next synchronization is for (a joiner that has
    // not asked for the game waits), as a roster key.
    std::string participants_key() const;
    // Non-local members of a running party's roster that the last
    // synchronization did not hold.
    std::vector<std::string> newcomers() const;
    // Host: a running party synchronizes once every joiner asked for the
    // game; a joiner that does not ask in time is turned away.
    void begin_when_joiners_asked(std::uint64_t now_ms);
    // Host: runs a joiner's trial one step (true once it loaded); a joiner
    // that fails it is turned away.
    bool joiner_tried(const std::string& id, std::uint64_t& budget, std::uint64_t now_ms);
    void fail_trial(const std::string& id);
    // Host: a joiner's answer to its trial (false: not one).
    bool trial_packet(const std::string& from, const SyncPacket& packet, std::uint64_t now_ms);
    // A new epoch: the counter's low 16 bits under the time, always rising.
    std::uint64_t next_epoch(std::uint64_t now_ms);
    // Host: a joiner that does not take the game in time leaves this
    // synchronization (and the room); the others go on with it.
    void cut_joiner(const std::string& id);
    // How long a joiner may take to accept (or to load) before it is cut:
    // a short grace over twice the longest the party's own machines took
    // for the same step; for one that passed its trial, a shorter grace
    // over the party's own longest.
    std::uint64_t joiner_accept_allowance(std::uint64_t now_ms, bool tried) const;
    std::uint64_t joiner_load_allowance(std::uint64_t now_ms, bool tried) const;
    std::string owner_id() const;
    std::string member_name(const std::string& id) const;
    bool roster_member(const std::string& id) const;  // a non-local member
    void sync_begin(std::uint64_t now_ms);
    void sync_pump(std::uint64_t now_ms);
    // The steps of sync_pump: the party ends, the next synchronization is
    // started or asked for, a failure is held and then acted on, the host
    // sends the checkpoint and resumes the party, a member acknowledges it.
    bool sync_party_gone(bool host);
    void sync_start_or_request(bool host, const std::string& key, const std::string& owner, std::uint64_t now_ms);
    void sync_check_timeout(bool host, const std::vector<MultiplayerPeer>& peers, std::uint64_t now_ms);
    void sync_hold_failure(bool host, std::uint64_t now_ms);
    void sync_send_checkpoint(const std::vector<MultiplayerPeer>& peers, std::uint64_t now_ms);
    void sync_send_to_peer(const MultiplayerPeer& p, std::uint64_t& budget, std::uint64_t now_ms);
    void sync_resume_when_loaded(const std::vector<MultiplayerPeer>& peers);
    void sync_packet(const std::string& from, const SyncPacket& packet, std::uint64_t now_ms);
    void sync_finish();
    void sync_cancel();
    // Empties the checkpoint transfer and every per-member record of it.
    void clear_transfer();
    bool sync_send(const std::string& to, SyncMessage kind, std::uint64_t offset, Bytes payload);
    bool send_resume(const std::string& to, const Bytes& seat_table);
    bool send_request(const std::string& owner, std::uint64_t now_ms);

    // ---- Link health and watchdogs (under the mutex) ----
    void mark_links_alive(std::uint64_t now_ms);
    void service_links(std::uint64_t now_ms);
    // Whether the link to a member explains its late inputs (see party_links.cpp).
    bool link_impaired(const std::string& id, std::uint64_t now_ms) const;
    void note_lag(std::uint16_t mask, std::uint64_t now_ms);
    void service_watchdogs(std::uint64_t now_ms);
    void reset_session_tracking();
    std::int32_t member_slot(const std::string& id) const;
    void send_probe(const std::string& to, bool reply, std::uint64_t value);

    // ---- Input delay and clock correction (under the mutex) ----
    std::uint64_t wanted_input_delay() const;
    void adapt_input_delay(std::uint64_t now_ms);
    void note_guest_take(std::uint64_t tick);
    void reset_delay_tracking();

    // ---- Membership (under the mutex) ----
    bool removal_only() const;
    void apply_removals();
    void observe_membership(std::uint64_t now_ms);
    // The per-tick exchange under the mutex.
    std::optional<TickInputs> exchange(std::uint64_t tick, const PadState& pad);
};

}  // namespace qel::net
