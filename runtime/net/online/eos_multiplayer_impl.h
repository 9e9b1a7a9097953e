// The online transport's state and its inner operations, shared by the
// files that split it: sign-in, lobbies, roster and packets.
#pragma once

#include <deque>
#include <map>

#include "runtime/net/online/eos_multiplayer.h"

namespace qel::net {

// Holds the state that sign-in, lobby, roster and packet code share through one Impl object.
// Completions and notices capture that object and write its fields while the platform ticks, and
// the rest of the tick then acts on them. The pending flags stop a second request from overlapping
// the first, and the time fields schedule retries and refreshes.
struct PingProbe {
    std::string owner;
    std::uint64_t next_send_ms = 0;
    std::deque<std::int32_t> samples;
};

// Pairs the public room row with its owner's id, which the row lacks and the ping probes need as
// their target.
struct SearchRoom {
    EosRoom room;
    std::string owner;
};

// An action asked for before sign-in finished; signed_in takes it and resets it to none, so it
// runs once.
enum class AfterSignIn : std::uint8_t { none = 0, host = 1, search = 2 };

struct EosMultiplayer::Impl {
    explicit Impl(OnlineSdk& s) : sdk(s) {}

    OnlineSdk& sdk;
    std::unique_ptr<OnlineBackend> platform;
    bool notices_registered = false;
    std::string local_user;
    // Keyed by room id, not by owner, so one reply updates each room that its sender owns.
    std::map<std::string, PingProbe> probes;
    std::uint64_t reply_window_start = 0;
    std::uint32_t reply_window_count = 0;
    std::uint32_t search_generation = 0;
    std::uint32_t search_serial = 0;  // tells a search's completion from a dropped one's
    bool opened = false;
    bool logged_in = false;
    bool login_pending = false;
    bool lobby_owner = false;
    bool lobby_op_pending = false;
    bool failed = false;
    bool searching = false;
    bool leave_after_op = false;
    bool leaving = false;
    // Asks for a roster read at the next tick, ahead of the time in roster_refresh_at.
    bool roster_dirty = false;
    bool cancel_search = false;
    bool member_update_pending = false;
    // The published name or slot differs from the local one, or its last publication failed.
    bool member_attrs_stale = false;
    bool device_id_ready = false;
    bool in_game = false;
    std::uint32_t local_slot = 0;
    std::uint64_t now_ms = 0;
    // Zero means no retry is scheduled, so code that sets a time keeps it at 1 or more.
    std::uint64_t login_retry_at = 0;
    std::uint64_t login_backoff_ms = 500;
    std::uint64_t roster_refresh_at = 0;
    std::string player_name;
    std::string build_id;
    std::string lobby_id;
    std::string status;
    std::string lobby_name;
    std::vector<SearchRoom> search_rooms;
    std::vector<EosRoom> rooms;
    std::vector<EosMember> members;
    std::map<std::string, std::string> member_ids;  // id text to user (the same text here)
    std::vector<EosPacket> inbound;
    AfterSignIn after_sign_in = AfterSignIn::none;

    // ---- Sign-in ----
    bool initialize(const std::string& config_path, std::string& error);
    void device_login();
    void login();
    void login_done(int result, const std::string& user, bool continuance, bool may_create);
    void signed_in(const std::string& user);
    void register_notifications();
    void report(const std::string& what, int result, bool fatal);

    // ---- Lobbies ----
    void create_lobby();
    void find_lobbies();
    void search_done(std::uint32_t serial, int result, std::vector<std::optional<OnlineLobby>> found);
    void drop_search();
    void begin_leave();
    void finish_leave(const std::string& text);
    void clear_search_rooms_only();
    void update_lobby_attributes();

    // ---- Roster ----
    void refresh_roster();
    void update_member_name();
    bool is_lobby_member(const std::string& user);

    // ---- Packets ----
    bool send(const std::string& member_id, const Bytes& bytes, bool reliable);
    void drain_packets();
    void service_pings();
    void retarget_pings();
    void connection_request(const std::string& local, const std::string& remote, const std::string& socket);
};

}  // namespace qel::net
